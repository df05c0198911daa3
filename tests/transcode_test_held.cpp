// Finished encodes and files that another program holds: an old output a player keeps open, a
// new file a scanner opens, an output name the file system refuses. A good encode is never thrown
// away for them, and a row that is not "OK" never reads as done. The holders are other processes
// (tests/children/child_holder.cpp), as a user's player or scanner is.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ui_wait.h"
#include "framework/unique_handle.h"
#include "process/ffmpeg_command.h"
#include "process/plain_text.h"
#include "tests/support/test_support.h"
#include "transcode/output_file.h"
#include "transcode/placement.h"

namespace {

using namespace testing_support;

constexpr int kProgress = 4;
constexpr DWORD kRunTimeoutMs = 240000;
const char kEarlierOutput[] = "the good output of an earlier run";
// What the stand-in's "mp4 whole" writes: ftyp (24 bytes), mdat (4104), moov (208).
constexpr ULONGLONG kWholeMp4Bytes = 24 + 4104 + 208;
// A clean encode of the stand-in's 10-second clip.
const char kCleanEncode[] =
    "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nsummary\nexit 0\n";

// Another process that holds a file open for reading, sharing reads and writes ("rw", a player)
// or only reads ("r", a scanner); for a number of milliseconds, or until Release.
class Holder {
public:
    Holder(const CString& path, const wchar_t* sharing, DWORD ms = 0) {
        static int s_count = 0;
        CString name;
        name.Format(L"vexlo-holder-%lu-%d", ::GetCurrentProcessId(), ++s_count);
        m_held.reset(::CreateEventW(nullptr, TRUE, FALSE, name));
        CString commandLine;
        commandLine.Format(L"\"%s\" \"%s\" %s %s", Exe().GetString(), path.GetString(), sharing,
                           name.GetString());
        if (ms != 0) {
            CString tail;
            tail.Format(L" %lu", ms);
            commandLine += tail;
        }
        std::wstring buffer = commandLine.str();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (::CreateProcessW(Exe(), &buffer[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &process)) {
            ::CloseHandle(process.hThread);
            m_process.reset(process.hProcess);
        }
    }
    ~Holder() { Release(); }
    // Waits until the file is open in the holder; false when it could not open it.
    bool WaitUntilHeld() {
        if (!m_process) return false;
        const HANDLE both[] = {m_held.get(), m_process.get()};
        return ::WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
    }
    bool StillHolds() const {
        return m_process && ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT;
    }
    void Release() {
        if (!m_process) return;
        ::TerminateProcess(m_process.get(), 0);
        ::WaitForSingleObject(m_process.get(), 10000);
        m_process.reset();
    }

private:
    static CString Exe() { return GetProgramFolder() + L"\\child_holder.exe"; }
    UniqueKernelHandle m_held;
    UniqueKernelHandle m_process;
};

// The names of the files in a folder, sorted.
std::vector<std::string> FolderNames(const CString& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW(folder + L"\\*", &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Narrow(CString(name.c_str())));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The file's identity on its volume (its index): a rename keeps it with the file renamed, a write
// into a file keeps that file's. 0 when the file cannot be opened.
ULONGLONG FileIndex(const CString& path) {
    UniqueFileHandle file(::CreateFileW(path, 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.get(), &info)) return 0;
    return (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// How the row's run ended, as the worker reported it.
RowOutcome OutcomeOf(DialogFixture& fixture, int row) {
    return fixture.dlg().RowEndOf(fixture.list().MapIndexToID(row)).outcome;
}
std::string DetailOf(DialogFixture& fixture, int row) {
    return Narrow(fixture.dlg().RowEndOf(fixture.list().MapIndexToID(row)).detail);
}

// Every text a row's progress cell showed during a run, other than the finished text.
using SeenTexts = std::map<int, std::set<std::string>>;

// Waits for the run to end, keeping every progress text of every row meanwhile.
bool RunSeeingTexts(DialogFixture& fixture, SeenTexts& seen,
                    const std::function<void()>& each = nullptr) {
    const std::string finished = Narrow((*fixture.dlg().m_pText)[kTextFinished]);
    return PumpUntil(
        [&] {
            if (each) each();
            for (int row = 0; row < fixture.list().GetItemCount(); ++row) {
                const std::string text = Narrow(fixture.list().GetItemText(row, kProgress));
                if (text != finished) seen[row].insert(text);
            }
            return fixture.dlg().m_runState.load() == 0;
        },
        kRunTimeoutMs);
}

// A text that reads as done although the row is not: "100%" or "100.00%".
std::string TextsReadingDone(const std::set<std::string>& texts) {
    std::string done;
    for (const std::string& text : texts)
        if (text.find("100") != std::string::npos) done += " [" + text + "]";
    return done;
}

class HeldOutputTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_clips = new TempDir;
        s_made = MakeClip(s_clips->File(L"clip.avi"), 2);
    }
    static void TearDownTestSuite() {
        delete s_clips;
        s_clips = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "FFmpeg could not make the test clip"; }

    // A copy of the 2-s test clip in this test's folder.
    CString Clip(const wchar_t* name) {
        const CString target = m_dir.File(name);
        EXPECT_TRUE(::CopyFileW(s_clips->File(L"clip.avi"), target, FALSE));
        return target;
    }
    // A "clip" for the FFmpeg stand-in whose content is its script.
    CString Script(const CString& path, const std::string& script) {
        EXPECT_TRUE(WriteFileBytes(path, script));
        return path;
    }
    void UseStandIn(CVexloDlg& dlg) {
        dlg.m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";
    }
    const CString& Finished(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextFinished]; }
    // The temporary file the stand-in's encode of source writes, once it holds the whole encode;
    // empty before.
    static CString WholeEncodeOf(const CString& source) {
        if (!FileExists(source + L".output")) return CString();
        const CString temp = AnsiToCString(ReadFileBytes(source + L".output"), CP_UTF8);
        return FileSize(temp) == kWholeMp4Bytes ? temp : CString();
    }

    TempDir m_dir;
    static TempDir* s_clips;
    static bool s_made;
};

TempDir* HeldOutputTest::s_clips = nullptr;
bool HeldOutputTest::s_made = false;

// The old output open in a player that shares reads and writes (the C runtime's fopen), for the
// whole of a second run at another bit rate: Windows refuses the rename over it, so the new encode
// is written into it. The row is "OK", the output is the new encode, and nothing is left beside it.
// (Under Wine as on Windows, the rename is refused and the open for writing is allowed: Wine keeps
// Windows' sharing rules between processes.)
TEST_F(HeldOutputTest, AnOutputAPlayerHoldsSharingWritesGetsTheNewEncode) {
    const CString source = Clip(L"clip.avi");
    const CString output = m_dir.File(L"play_clip.mp4");
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {source});
    ChooseOptions(fixture.hwnd(), L"1280x720", L"3000", 0);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    ASSERT_EQ(1u, fixture.list().GetItemData(0));
    const int firstKbps = ReadFacts(output).videoKbps;

    Holder player(output, L"rw");
    ASSERT_TRUE(player.WaitUntilHeld());
    ChooseOptions(fixture.hwnd(), L"1280x720", L"300", 0);
    PressTranscode(fixture.hwnd());
    SeenTexts seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen));
    EXPECT_TRUE(player.StillHolds()) << "the player let go during the run";
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    player.Release();

    const MediaFacts second = ReadFacts(output);
    std::printf(
        "video bit rate: %d kb/s at 3000k, then %d kb/s at 300k written into the held "
        "output\n",
        firstKbps, second.videoKbps);
    EXPECT_LT(second.videoKbps, firstKbps / 2) << second.videoLine;
    EXPECT_NEAR(2.0, second.durationSeconds, 0.1);
    EXPECT_TRUE(ReadMp4Facts(output).bWhole) << "the output is not exactly the new encode";
    const std::vector<std::string> expected = {"clip.avi", "play_clip.mp4"};
    EXPECT_EQ(expected, FolderNames(m_dir.Path()));
    EXPECT_EQ("", TextsReadingDone(seen[0]));
}

// Outputs held without write sharing (a scanner, a player that shares only reads): the run goes on
// with the next row, and tries them again. One let go while a later row encodes takes its place
// and its row is "OK"; one held to the end of the run (and of its wait) keeps the old output
// untouched, its finished encode beside it as "play_<name> (new).mp4", and its row not "OK".
TEST_F(HeldOutputTest, OutputsHeldWithoutWriteSharingWaitWhileTheRunGoesOn) {
    EXPECT_GT(kHeldOutputWaitMs, kReplaceAttempts * kReplaceRetryMs * 5) << "the product's wait";
    const CString freed = Clip(L"freed.avi");
    const CString kept = Clip(L"kept.avi");
    const CString next = Clip(L"next.avi");
    const CString freedOutput = m_dir.File(L"play_freed.mp4");
    const CString keptOutput = m_dir.File(L"play_kept.mp4");
    ASSERT_TRUE(WriteFileBytes(freedOutput, kEarlierOutput));
    ASSERT_TRUE(WriteFileBytes(keptOutput, kEarlierOutput));
    Holder freedHolder(freedOutput, L"r");
    Holder keptHolder(keptOutput, L"r");
    ASSERT_TRUE(freedHolder.WaitUntilHeld());
    ASSERT_TRUE(keptHolder.WaitUntilHeld());

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    // The real mechanism with a wait a test can sit through.
    dlg.m_dwHeldOutputWaitMs = 6000;
    // Each 2-s clip encodes for at least 3 s, on any machine: the last row's per-cent, which lets
    // the first hold go, is there to be seen.
    PaceFfmpeg(dlg, L"0.5");
    DropFiles(fixture.hwnd(), {freed, kept, next});
    ChooseOptions(fixture.hwnd(), L"1280x720", L"500", 0);
    PressTranscode(fixture.hwnd());
    SeenTexts seen;
    bool nextStartedWhileHeld = false;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen, [&] {
        // The hold on the first output ends once the last row encodes: the run got there
        // without waiting for it.
        const CString text = fixture.list().GetItemText(2, kProgress);
        if (freedHolder.StillHolds() && !text.IsEmpty() && text.Right(1) == L"%") {
            nextStartedWhileHeld = fixture.list().GetItemData(0) == 0;
            freedHolder.Release();
        }
    }));
    EXPECT_TRUE(nextStartedWhileHeld) << "the last row did not start while the first was held";
    EXPECT_TRUE(keptHolder.StillHolds());

    EXPECT_EQ(1u, fixture.list().GetItemData(0)) << "the hold let go during the run";
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_NEAR(2.0, ReadFacts(freedOutput).durationSeconds, 0.1);

    EXPECT_EQ(0u, fixture.list().GetItemData(1)) << "the output held to the end";
    const std::string keptText = Narrow(fixture.list().GetItemText(1, kProgress));
    EXPECT_EQ("99.00%", keptText);
    EXPECT_EQ(kEarlierOutput, ReadFileBytes(keptOutput)) << "the held output was touched";
    const CString keptEncode = m_dir.File(L"play_kept (new).mp4");
    const MediaFacts keptFacts = ReadFacts(keptEncode);
    EXPECT_NEAR(2.0, keptFacts.durationSeconds, 0.1) << "the finished encode was not kept";
    EXPECT_NE(std::string::npos, keptFacts.videoLine.find("1280x720")) << keptFacts.videoLine;

    EXPECT_EQ(1u, fixture.list().GetItemData(2));
    const std::vector<std::string> expected = {
        "freed.avi",           "kept.avi",      "next.avi",     "play_freed.mp4",
        "play_kept (new).mp4", "play_kept.mp4", "play_next.mp4"};
    EXPECT_EQ(expected, FolderNames(m_dir.Path()));
    for (int row = 0; row < 3; ++row) EXPECT_EQ("", TextsReadingDone(seen[row])) << "row " << row;
}

// A scanner that opens the new temporary file without sharing writes, between FFmpeg's last write
// and the flush, for longer than the flush's own retries: the flush waits it out and the row is
// "OK".
TEST_F(HeldOutputTest, AScannerHoldingTheNewFileDelaysTheFlushOnly) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(m_dir.File(L"a.avi"),
                                  "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\n"
                                  "sleep 1500\nsummary\nexit 0\n");
    DropFiles(fixture.hwnd(), {source});
    PressTranscode(fixture.hwnd());
    std::unique_ptr<Holder> scanner;
    SeenTexts seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen, [&] {
        const CString temp = scanner ? CString() : WholeEncodeOf(source);
        if (temp.IsEmpty()) return;
        scanner = std::make_unique<Holder>(temp, L"r", 6000);
        ASSERT_TRUE(scanner->WaitUntilHeld());
    }));
    ASSERT_TRUE(scanner) << "the new file was never seen whole";
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_a.mp4")));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
    EXPECT_EQ("", TextsReadingDone(seen[0]));
}

// A replace that fails for another reason than a busy file is no replaced output: the row is not
// "OK" and never read as done, and the finished encode stays where its folder still holds it (under
// the name beside the output where the folder takes one). A full disk at the index (FFmpeg reached
// the end, then the trailer failed) never reads as done either. A clean row after them is "OK".
TEST_F(HeldOutputTest, ARefusedReplaceIsNoReplacedOutputAndNeverReadsDone) {
    // 247 + ".avi": its output's name ("play_" + 247 + ".mp4") has 256 characters, one more than
    // a file system takes; the temporary file's short name fits.
    const std::wstring longStem(247, L'x');
    const CString moving = m_dir.File(L"moving");
    ASSERT_TRUE(::CreateDirectoryW(moving, nullptr));
    struct Case {
        const char* name;
        CString source;
        std::string script;
        RowOutcome outcome;
    };
    const Case cases[] = {
        {"an output name the file system refuses", m_dir.File((longStem + L".avi").c_str()),
         kCleanEncode, RowOutcome::OutputNameRefused},
        {"the output's name taken by a folder", m_dir.File(L"folder.avi"), kCleanEncode,
         RowOutcome::OutputIsAFolder},
        {"the folder moved away once the encode was written", moving + L"\\moved.avi",
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nmoveaway\nsummary\nexit 0\n",
         RowOutcome::FolderGone},
        {"the disk full at the index", m_dir.File(L"index.avi"),
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 noindex\nsummary\n"
         "text Error writing trailer of D:\\play_index.mp4: No space left on device\n"
         "text Conversion failed!\nexit 1\n",
         RowOutcome::DiskFull},
    };
    ASSERT_TRUE(::CreateDirectoryW(m_dir.File(L"play_folder.mp4"), nullptr));
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    dlg.m_dwHeldOutputWaitMs = 2000;
    std::vector<CString> sources;
    for (const Case& c : cases) sources.push_back(Script(c.source, c.script));
    sources.push_back(Script(m_dir.File(L"clean.avi"), kCleanEncode));
    DropFiles(fixture.hwnd(), sources);
    ASSERT_EQ(5, fixture.list().GetItemCount());
    PressTranscode(fixture.hwnd());
    SeenTexts seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen));

    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(0u, fixture.list().GetItemData(row));
        EXPECT_EQ("99.00%", Narrow(fixture.list().GetItemText(row, kProgress)));
        EXPECT_EQ("", TextsReadingDone(seen[row]));
        EXPECT_EQ(cases[row].outcome, OutcomeOf(fixture, row));
    }
    // The refused name: the encode beside it, under a name cut to fit, the one the row names.
    const CString keptLong = AnsiToCString(DetailOf(fixture, 0), CP_UTF8);
    EXPECT_EQ(255, NameOfPath(keptLong).GetLength()) << Narrow(keptLong);
    EXPECT_EQ(Narrow(m_dir.File(L"play_")), Narrow(keptLong.Left(m_dir.Path().GetLength() + 6)));
    EXPECT_EQ(" (new).mp4", Narrow(keptLong.Right(10)));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(keptLong)) << "the encode with the refused name was lost";
    // The folder in the way stays a folder, the encode beside it.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(m_dir.File(L"play_folder.mp4")));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_folder (new).mp4")));
    // The moved folder still holds the encode, under its temporary name: nothing could reach it.
    const std::string movedTo = ReadFileBytes(moving + L" moved\\moved.avi.output");
    ASSERT_FALSE(movedTo.empty()) << "the stand-in did not move its folder";
    const CString temp = moving + L" moved\\" + NameOfPath(AnsiToCString(movedTo, CP_UTF8));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(temp)) << Narrow(temp);
    // The failed trailer: nothing is kept of a file without its index.
    EXPECT_FALSE(FileExists(m_dir.File(L"play_index.mp4")));
    EXPECT_FALSE(FileExists(m_dir.File(L"play_index (new).mp4")));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));

    EXPECT_EQ(1u, fixture.list().GetItemData(4)) << "the clean row after them";
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_clean.mp4")));
}

// The name an encode is kept under beside a held output is never another row's output: with
// trip.mp4 and "trip (new).mp4" in one folder and the old play_trip.mp4 held by a scanner to the
// end, trip.mp4's encode waits as "play_trip (new 2).mp4", since "play_trip (new).mp4" is the
// output of "trip (new).mp4", which is encoded after it and is "OK" with its own encode.
TEST_F(HeldOutputTest, AKeptNameIsNeverAnotherRowsOutput) {
    const CString output = m_dir.File(L"play_trip.mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    Holder scanner(output, L"r");
    ASSERT_TRUE(scanner.WaitUntilHeld());
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    dlg.m_dwHeldOutputWaitMs = 1000;
    // Told apart by their index: the first names its duration, the second none.
    DropFiles(fixture.hwnd(),
              {Script(m_dir.File(L"trip.mp4"),
                      "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole 10\nsummary\n"),
               Script(m_dir.File(L"trip (new).mp4"), kCleanEncode)});
    PressTranscode(fixture.hwnd());
    SeenTexts seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen));
    EXPECT_TRUE(scanner.StillHolds());

    EXPECT_EQ(0u, fixture.list().GetItemData(0)) << "held to the end";
    EXPECT_EQ(RowOutcome::HeldToTheEnd, OutcomeOf(fixture, 0));
    const CString kept = m_dir.File(L"play_trip (new 2).mp4");
    EXPECT_EQ(Narrow(kept), DetailOf(fixture, 0));
    EXPECT_EQ(kEarlierOutput, ReadFileBytes(output));
    EXPECT_NEAR(10.0, ReadMp4Facts(kept).seconds, 0.01) << "trip.mp4's encode is not kept";
    EXPECT_EQ(1u, fixture.list().GetItemData(1));
    const Mp4Facts second = ReadMp4Facts(m_dir.File(L"play_trip (new).mp4"));
    EXPECT_TRUE(second.bWhole);
    EXPECT_EQ(-1, second.seconds) << "the second row's output holds the first row's encode";
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// Holders an encode is never written into, and holds a write into an output waits for. The old
// outputs are 64 KiB, longer than the encode, so a write into one must make it shorter.
//  - Another program writing the output (a converter, a copy into it): the tool never writes
//    into it as well; held to the end, the old output stays byte for byte and the encode waits
//    beside it.
//  - A reader's byte-range lock, and a reader's mapped view (which refuses a shorter length):
//    the file is a held file, not a failed one. Both let go while the last row encodes: the rows
//    are "OK" once tried again, the outputs exactly the new encode.
TEST_F(HeldOutputTest, AWriteIntoAHeldOutputTakesItAloneAndWaitsForLocksAndViews) {
    struct Case {
        const wchar_t* name;
        const wchar_t* holding;
        bool letGo;
    };
    const Case cases[] = {
        {L"writer", L"w", false}, {L"lock", L"lock", true}, {L"map", L"map", true}};
    const std::string earlier(64 * 1024, 'o');
    std::vector<CString> sources;
    std::vector<std::unique_ptr<Holder>> holders;
    for (const Case& c : cases) {
        const CString output = m_dir.File(CString(L"play_") + c.name + L".mp4");
        ASSERT_TRUE(WriteFileBytes(output, earlier));
        holders.push_back(std::make_unique<Holder>(output, c.holding));
        ASSERT_TRUE(holders.back()->WaitUntilHeld()) << Narrow(c.name);
        sources.push_back(Script(m_dir.File(CString(c.name) + L".avi"), kCleanEncode));
    }
    sources.push_back(Script(m_dir.File(L"next.avi"),
                             "progress 00:00:05.00\nsleep 1000\nprogress 00:00:10.00\n"
                             "mp4 whole\nsummary\nexit 0\n"));
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    // Long enough for the holders let go at the last row's per-cent to be gone on a busy machine
    // (4 s was not, with a busy loop on the same two cores): the writer held to the end costs the
    // whole wait, the others end it as soon as they are placed.
    dlg.m_dwHeldOutputWaitMs = 12000;
    DropFiles(fixture.hwnd(), sources);
    PressTranscode(fixture.hwnd());
    SeenTexts seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen, [&] {
        const CString text = fixture.list().GetItemText(3, kProgress);
        if (text.IsEmpty() || text.Right(1) != L"%") return;
        for (size_t i = 0; i < holders.size(); ++i)
            if (cases[i].letGo) holders[i]->Release();
    }));
    for (int row = 0; row < 3; ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(Narrow(c.name));
        const CString output = m_dir.File(CString(L"play_") + c.name + L".mp4");
        const CString kept = m_dir.File(CString(L"play_") + c.name + L" (new).mp4");
        if (c.letGo) {
            EXPECT_EQ(1u, fixture.list().GetItemData(row));
            EXPECT_EQ(kWholeMp4Bytes, FileSize(output));
            EXPECT_TRUE(ReadMp4Facts(output).bWhole);
            EXPECT_FALSE(FileExists(kept));
        } else {
            EXPECT_TRUE(holders[row]->StillHolds());
            EXPECT_EQ(0u, fixture.list().GetItemData(row));
            EXPECT_EQ(RowOutcome::HeldToTheEnd, OutcomeOf(fixture, row));
            EXPECT_TRUE(earlier == ReadFileBytes(output)) << "the held output was written";
            EXPECT_EQ(kWholeMp4Bytes, FileSize(kept));
        }
        EXPECT_EQ("", TextsReadingDone(seen[row]));
    }
    EXPECT_EQ(1u, fixture.list().GetItemData(3));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// A player that holds the old output for a moment (sharing writes, as most do) gets the three
// seconds of retries a brief holder gets: the encode then takes the output's place by a rename
// (the output is the encode's own file, whole at once), not by a rewrite of the old file.
TEST_F(HeldOutputTest, ABriefHolderGetsTheRetriesBeforeAnyWriteIntoTheOutput) {
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    const ULONGLONG oldIndex = FileIndex(output);
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(m_dir.File(L"a.avi"),
                                  "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\n"
                                  "sleep 500\nsummary\nexit 0\n");
    DropFiles(fixture.hwnd(), {source});
    PressTranscode(fixture.hwnd());
    std::unique_ptr<Holder> player;
    ULONGLONG encodeIndex = 0;
    SeenTexts seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen, [&] {
        const CString temp = player ? CString() : WholeEncodeOf(source);
        if (temp.IsEmpty()) return;
        encodeIndex = FileIndex(temp);
        player = std::make_unique<Holder>(output, L"rw", 1500);
        ASSERT_TRUE(player->WaitUntilHeld());
    }));
    ASSERT_TRUE(player) << "the encode was never seen whole";
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_EQ(RowOutcome::Ok, OutcomeOf(fixture, 0));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(output));
    EXPECT_NE(oldIndex, FileIndex(output)) << "the old output was written over";
    EXPECT_EQ(encodeIndex, FileIndex(output));
    EXPECT_EQ((std::vector<std::string>{"a.avi", "a.avi.command", "a.avi.encodes", "a.avi.output",
                                        "a.avi.probes", "play_a.mp4"}),
              FolderNames(m_dir.Path()));
}

// A refusal that waiting cannot cure fails the row at once, its encode kept beside the output: a
// read-only old output and a folder in the output's place. The run does not wait for them (not
// the row's retries, not the wait after the last row), and a clean row after them is "OK".
TEST_F(HeldOutputTest, ARefusalWaitingCannotCureFailsTheRowAtOnce) {
    const CString readOnly = m_dir.File(L"play_readonly.mp4");
    ASSERT_TRUE(WriteFileBytes(readOnly, kEarlierOutput));
    ASSERT_TRUE(::SetFileAttributesW(readOnly, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::CreateDirectoryW(m_dir.File(L"play_folder.mp4"), nullptr));
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    // Longer than the test waits for the run: a row that waited would fail it.
    dlg.m_dwHeldOutputWaitMs = 120000;
    DropFiles(fixture.hwnd(), {Script(m_dir.File(L"readonly.avi"), kCleanEncode),
                               Script(m_dir.File(L"folder.avi"), kCleanEncode),
                               Script(m_dir.File(L"clean.avi"), kCleanEncode)});
    PressTranscode(fixture.hwnd());
    const bool ended = PumpUntil([&] { return dlg.m_runState.load() == 0; }, 30000);
    ::SetFileAttributesW(readOnly, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(ended) << "the run waited for a refusal";

    EXPECT_EQ(0u, fixture.list().GetItemData(0));
    EXPECT_EQ(RowOutcome::OutputNotWritable, OutcomeOf(fixture, 0));
    EXPECT_EQ(kEarlierOutput, ReadFileBytes(readOnly));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_readonly (new).mp4")));
    EXPECT_EQ(0u, fixture.list().GetItemData(1));
    EXPECT_EQ(RowOutcome::OutputIsAFolder, OutcomeOf(fixture, 1));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_folder (new).mp4")));
    EXPECT_EQ(1u, fixture.list().GetItemData(2));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// A close during a finished encode's retries keeps it beside the output only if the output is
// still held: here its holder has let go by then, so the encode takes the output's place and
// nothing is left beside it. The stop is set while the worker cannot reach the list (as a close
// takes m_mutex), after the holder has gone, so the worker's next step meets the stop first.
TEST_F(HeldOutputTest, ACloseKeepsOnlyAnEncodeThatReallyWaitsForAHolder) {
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    Holder scanner(output, L"r");
    ASSERT_TRUE(scanner.WaitUntilHeld());
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(m_dir.File(L"a.avi"), kCleanEncode);
    DropFiles(fixture.hwnd(), {source});
    PressTranscode(fixture.hwnd());
    // The stand-in has ended and the worker is within the row's three seconds of retries.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return FileExists(source + L".output") &&
                   ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()).empty();
        },
        kRunTimeoutMs));
    PumpMessages(700);
    ASSERT_EQ(1, dlg.m_runState.load()) << "the run ended before the close";
    {
        auto lock = LockPumpingSent(dlg.m_mutex);
        scanner.Release();
        dlg.m_runState.exchange(0);
        ::SetEvent(dlg.m_hStopEvent.get());
    }
    ASSERT_TRUE(fixture.Close());
    EXPECT_EQ(kWholeMp4Bytes, FileSize(output)) << "the encode did not take the output's place";
    EXPECT_FALSE(FileExists(m_dir.File(L"play_a (new).mp4"))) << "kept beside a free output";
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// A held encode is tried again after each later row, not only once the list is done: its holder
// lets go while the next row encodes, and by the time the row after that starts, the encode has
// taken its output's place. The stand-in's rows wait for cues, so no step depends on timing.
TEST_F(HeldOutputTest, AHeldEncodeIsTriedAgainAfterEachLaterRow) {
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    HANDLE player = ::CreateFileW(output, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, player);
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString a = Script(m_dir.File(L"a.avi"), kCleanEncode);
    const CString b = Script(m_dir.File(L"b.avi"), std::string("await letgo\n") + kCleanEncode);
    const CString c = Script(m_dir.File(L"c.avi"), std::string("await end\n") + kCleanEncode);
    DropFiles(fixture.hwnd(), {a, b, c});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(b + L".encodes"); }, kRunTimeoutMs));
    EXPECT_EQ(RowOutcome::WaitingForHolder, OutcomeOf(fixture, 0));
    ::CloseHandle(player);
    ASSERT_TRUE(WriteFileBytes(b + L".letgo", ""));
    ASSERT_TRUE(PumpUntil([&] { return FileExists(c + L".encodes"); }, kRunTimeoutMs));
    // The last row encodes: the first row's encode is in place already.
    EXPECT_EQ(RowOutcome::Ok, OutcomeOf(fixture, 0));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(output));
    EXPECT_EQ(1, dlg.m_runState.load());
    ASSERT_TRUE(WriteFileBytes(c + L".end", ""));
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    for (int row = 0; row < 3; ++row) EXPECT_EQ(1u, fixture.list().GetItemData(row)) << row;
    EXPECT_FALSE(FileExists(m_dir.File(L"play_a (new).mp4")));
}

// A write into a held output refused before any byte of it changed (a reader's byte-range lock
// to the end) leaves the output as it was: the row whose encode it still is stays "OK". x.avi and
// x.mkv write the same play_x.mp4; x.avi's encode is placed, then a reader locks it before
// x.mkv's encode is done.
TEST_F(HeldOutputTest, AWriteRefusedBeforeAnyByteChangedKeepsTheOtherRowsOk) {
    const CString output = m_dir.File(L"play_x.mp4");
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    dlg.m_dwHeldOutputWaitMs = 500;
    const CString first = Script(m_dir.File(L"x.avi"),
                                 "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole 10\n"
                                 "summary\nexit 0\n");
    const CString second = Script(m_dir.File(L"x.mkv"), std::string("await hold\n") + kCleanEncode);
    DropFiles(fixture.hwnd(), {first, second});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(second + L".encodes"); }, kRunTimeoutMs));
    ASSERT_EQ(1u, fixture.list().GetItemData(0)) << "the first row was not placed";
    Holder reader(output, L"lock");
    ASSERT_TRUE(reader.WaitUntilHeld());
    ASSERT_TRUE(WriteFileBytes(second + L".hold", ""));
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    EXPECT_TRUE(reader.StillHolds());
    EXPECT_EQ(RowOutcome::HeldToTheEnd, OutcomeOf(fixture, 1));
    EXPECT_NEAR(10.0, ReadMp4Facts(output).seconds, 0.01) << "the output is not x.avi's encode";
    EXPECT_EQ(1u, fixture.list().GetItemData(0)) << "the row whose encode the output is lost OK";
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_x (new).mp4")));
}

// A write into a held output is one step for the window: a drop of the output as a source and a
// deletion of its row come after it, never in the middle (what they find is the whole encode),
// and a close ends it between two of its chunks (the window does not wait for it; the output is
// part-written, the whole encode kept beside it). The write is paced (a pause after each MiB),
// so each act falls within it on any machine.
TEST_F(HeldOutputTest, TheWriteIntoAHeldOutputIsOneStepForDropsDeletesAndCloses) {
    constexpr ULONGLONG kBigBytes = 24 + 8 + (4u << 20) + 208;
    for (const char* act : {"drop", "delete", "close"}) {
        SCOPED_TRACE(act);
        TempDir dir;
        const CString output = dir.File(L"play_w.mp4");
        const CString kept = dir.File(L"play_w (new).mp4");
        ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
        Holder player(output, L"rw");
        ASSERT_TRUE(player.WaitUntilHeld());
        auto fixture = std::make_unique<DialogFixture>();
        CVexloDlg& dlg = fixture->dlg();
        UseStandIn(dlg);
        dlg.m_dwWritePauseMs = 700;
        dlg.m_dwHeldOutputWaitMs = 500;
        const CString source = Script(dir.File(L"w.avi"),
                                      "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 big 4\n"
                                      "summary\nexit 0\n");
        DropFiles(fixture->hwnd(), {source});
        PressTranscode(fixture->hwnd());
        // The write has begun: the whole encode beside, the output given its length.
        ASSERT_TRUE(
            PumpUntil([&] { return FileSize(kept) == kBigBytes && FileSize(output) == kBigBytes; },
                      kRunTimeoutMs));
        const std::string actName = act;
        if (actName == "drop") {
            SendDrop(fixture->hwnd(), {output});
            EXPECT_TRUE(ReadMp4Facts(output).bWhole) << "the drop fell in the middle of the write";
        } else if (actName == "delete") {
            dlg.m_listJobs.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
            dlg.OnDeleteItems();
            EXPECT_TRUE(ReadMp4Facts(output).bWhole)
                << "the delete fell in the middle of the write";
        } else {
            ASSERT_TRUE(fixture->Close());
            EXPECT_FALSE(ReadMp4Facts(output).bWhole) << "the close waited for the whole write";
            EXPECT_TRUE(ReadMp4Facts(kept).bWhole) << "no whole copy left";
            EXPECT_EQ(kBigBytes, FileSize(kept));
        }
        fixture.reset();
        EXPECT_FALSE(AnyTemporaryFileIn(dir.Path()));
    }
}

// A copy beside an output that a write into it made whole again, which a viewer kept from being
// removed, is removed later; its name stays reserved meanwhile. The user removes it by hand, and
// a later row's encode of the same output then waits beside it: under a name of its own, never
// the copy's, which would be removed with the copy.
TEST_F(HeldOutputTest, ACopyStillToBeRemovedKeepsItsNameFromLaterEncodes) {
    const CString output = m_dir.File(L"play_x.mp4");
    const CString copy = m_dir.File(L"play_x (new).mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    auto player = std::make_unique<Holder>(output, L"rw");
    ASSERT_TRUE(player->WaitUntilHeld());
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    dlg.m_dwWritePauseMs = 300;
    dlg.m_dwHeldOutputWaitMs = 500;
    const CString first = Script(m_dir.File(L"x.avi"),
                                 "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 big 2\n"
                                 "summary\nexit 0\n");
    const CString second = Script(m_dir.File(L"x.mkv"), std::string("await go\n") + kCleanEncode);
    DropFiles(fixture.hwnd(), {first, second});
    PressTranscode(fixture.hwnd());
    // The write into the held output has begun: a viewer opens the copy beside it.
    constexpr ULONGLONG kBigBytes = 24 + 8 + (2u << 20) + 208;
    ASSERT_TRUE(
        PumpUntil([&] { return FileSize(copy) == kBigBytes && FileSize(output) == kBigBytes; },
                  kRunTimeoutMs));
    HANDLE viewer = ::CreateFileW(copy, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, viewer);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(second + L".encodes"); }, kRunTimeoutMs));
    EXPECT_EQ(RowOutcome::OkWrittenIntoHeldOutput, OutcomeOf(fixture, 0));
    // The viewer is closed, the user removes the copy; now a program holds the output without
    // sharing writes, so the next encode waits beside it.
    ::CloseHandle(viewer);
    ASSERT_TRUE(::DeleteFileW(copy));
    player.reset();
    Holder scanner(output, L"r");
    ASSERT_TRUE(scanner.WaitUntilHeld());
    ASSERT_TRUE(WriteFileBytes(second + L".go", ""));
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    EXPECT_EQ(RowOutcome::HeldToTheEnd, OutcomeOf(fixture, 1));
    const CString keptAs = AnsiToCString(DetailOf(fixture, 1), CP_UTF8);
    EXPECT_NE(Narrow(copy), Narrow(keptAs)) << "the encode took the name of a copy to be removed";
    EXPECT_EQ(kWholeMp4Bytes, FileSize(keptAs))
        << "the later encode was removed: " << Narrow(keptAs);
}

// After a write into a held output failed part-way, the encode kept beside it is the only whole
// copy of that output's new content. A newer encode of the same output that only waits for the
// holder takes that older one's place (the older is removed, as a later row's output replaces an
// earlier one's), and with it that part: deleting the newer row then keeps its encode beside the
// broken output, never leaving the output with no whole copy anywhere. A write that fails
// part-way needs a disk that fills after the output was given its length, so the placement is
// driven here directly, on the rows and files of a real window.
TEST_F(HeldOutputTest, ANewerEncodeOfABrokenOutputIsKeptEvenWhenItsRowGoes) {
    const CString output = m_dir.File(L"play_x.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "part old, part new"));
    Holder scanner(output, L"r");
    ASSERT_TRUE(scanner.WaitUntilHeld());
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    DropFiles(fixture.hwnd(), {Script(m_dir.File(L"x.avi"), kCleanEncode),
                               Script(m_dir.File(L"x.mkv"), kCleanEncode)});
    HeldEncodes held;
    FinishedEncode broken;
    broken.id = fixture.list().MapIndexToID(0);
    broken.path = m_dir.File(L"x.avi");
    broken.output = output;
    broken.file = m_dir.File(L"play_x (new).mp4");
    ASSERT_TRUE(WriteFileBytes(broken.file, std::string(kWholeMp4Bytes, 'o')));
    broken.flushed = broken.kept = broken.outputBroken = true;
    held.Add(broken);

    FinishedEncode newer;
    newer.id = fixture.list().MapIndexToID(1);
    newer.path = m_dir.File(L"x.mkv");
    newer.output = output;
    newer.file = m_dir.File(L"~vx001");
    ASSERT_TRUE(WriteFileBytes(newer.file, std::string(kWholeMp4Bytes, 'n')));
    const RowReport waiting = PlaceFinishedEncode(dlg, newer, held);
    ASSERT_EQ(RowOutcome::WaitingForHolder, waiting.outcome);
    EXPECT_EQ(RowOutcome::SupersededByALaterRow, OutcomeOf(fixture, 0));
    EXPECT_FALSE(FileExists(broken.file)) << "the older encode was not superseded";
    const CString newerKept = waiting.detail;
    ASSERT_TRUE(std::string(kWholeMp4Bytes, 'n') == ReadFileBytes(newerKept));

    // The newer row deleted while its encode waits.
    fixture.list().SetItemState(-1, 0, LVIS_SELECTED);
    fixture.list().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dlg.OnDeleteItems();
    held.TryEach(dlg);
    EXPECT_TRUE(held.Empty());
    EXPECT_TRUE(std::string(kWholeMp4Bytes, 'n') == ReadFileBytes(newerKept))
        << "the only whole copy of the broken output went with its row";
    EXPECT_EQ("part old, part new", ReadFileBytes(output));
}

}  // namespace
