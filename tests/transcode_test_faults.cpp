// The real worker against an FFmpeg stand-in that ends its encodes as real machines make FFmpeg
// end them: a failed trailer after the summary, a kill that leaves exit code 0, long silences, a
// row deleted while it is probed, and closes that arrive while the window is already waiting.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/unique_handle.h"
#include "process/ffmpeg_command.h"
#include "process/output_names.h"
#include "process/plain_text.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr int kProgress = 4;
constexpr DWORD kRunTimeoutMs = 60000;

// A script for the stand-in: a clean encode of its 10-second clip.
const char kCleanEncode[] =
    "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nsummary\nexit 0\n";
// What the stand-in's "mp4 whole" writes: ftyp (24 bytes), mdat (4104), moov (208).
constexpr ULONGLONG kWholeMp4Bytes = 24 + 4104 + 208;
const char kEarlierOutput[] = "the good output of an earlier run";

CString StandIn() { return GetProgramFolder() + L"\\scripted_ffmpeg.exe"; }

bool WaitForRunEnd(CVexloDlg& dlg) {
    return PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs);
}

// Waits for the run to end, keeping every text the first row's progress cell showed meanwhile.
bool RunSeeingTexts(DialogFixture& fixture, std::set<std::string>& seen) {
    return PumpUntil(
        [&] {
            seen.insert(Narrow(fixture.list().GetItemText(0, kProgress)));
            return fixture.dlg().m_runState.load() == 0;
        },
        kRunTimeoutMs);
}

// Deletes a row as the user does: selected, then the list's Delete command.
void DeleteRowAsUser(CVexloDlg& dlg, int row) {
    dlg.m_listJobs.SetItemState(-1, 0, LVIS_SELECTED);
    dlg.m_listJobs.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    dlg.OnDeleteItems();
}

// Ends the test program when a wait of the window never returns: a deadlock fails the test with
// a message instead of hanging the suite until ctest's time-out.
class Watchdog {
public:
    Watchdog(DWORD ms, const char* what)
        : m_thread([this, ms, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(ms),
                                   [this] { return m_over; })) {
                  std::fprintf(stderr, "FAILED: %s did not return within %lu ms (deadlock)\n", what,
                               ms);
                  std::fflush(stderr);
                  ::TerminateProcess(::GetCurrentProcess(), 3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

class StandInRunTest : public testing::Test {
protected:
    // A "clip" in this test's folder whose content is the stand-in's script.
    CString Script(const wchar_t* name, const std::string& script) {
        const CString path = m_dir.File(name);
        EXPECT_TRUE(WriteFileBytes(path, script));
        return path;
    }
    void UseStandIn(CVexloDlg& dlg) { dlg.m_strFfmpegPath = StandIn(); }
    // The file the stand-in's last encode of this source was told to write.
    CString WrittenBy(const wchar_t* source) {
        return AnsiToCString(ReadFileBytes(m_dir.File(source) + L".output"), CP_UTF8);
    }
    const CString& Finished(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextFinished]; }
    const CString& Ready(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextReady]; }

    TempDir m_dir;
};

// How an encode ends, and what its row must show afterwards. A second, clean row follows each
// one: the run goes on after a failure, and nothing of the first row reaches it.
struct EndingCase {
    const char* name;
    const char* script;
    bool finished;
    const wchar_t* lastText;  // the text a row that is not finished keeps
};

TEST_F(StandInRunTest, ARowIsOkOnlyOverAWholeFileOfTheWholeSource) {
    const EndingCase cases[] = {
        {"the disk fills: the summary, then the trailer fails",
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 cut\nsummary\n"
         "text Error writing trailer of D:\\play_a.mp4: No space left on device\n"
         "text Conversion failed!\nexit 1\n",
         false, L"99.00%"},
        {"the trailer fails after the data, and exit code 0",
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 noindex\n"
         "text [mp4 @ 0000000000cdba00] muxer does not support non seekable output\n"
         "text Error writing trailer of D:\\play_a.mp4: No space left on device\n"
         "summary\nexit 0\n",
         false, L"99.00%"},
        {"a file cut short, the summary and exit code 0",
         "progress 00:00:10.00\nmp4 cut\nsummary\nexit 0\n", false, L"99.00%"},
        {"the summary and exit code 0, but short of the duration (a source cut on disk)",
         "progress 00:00:04.00\nmp4 whole\nsummary\nexit 0\n", false, L"40.00%"},
        {"ended from outside at 10% with exit code 0", "progress 00:00:01.00\nexit 0\n", false,
         L"10.00%"},
        {"ended with exit code 0 before any progress", "text banner\nexit 0\n", false, nullptr},
        {"at the end of the clip, but a failure code",
         "progress 00:00:10.00\nmp4 whole\nsummary\nexit 1\n", false, L"99.00%"},
        {"at 99.5% of the clip and a clean exit, without a summary",
         "progress 00:00:09.95\nmp4 whole\nexit 0\n", false, L"99.00%"},
        {"a summary forged by a tag in the report",
         "text     comment         : video:1kB audio:1kB subtitle:0kB other streams:0kB global "
         "headers:0kB muxing overhead: 1%\nprogress 00:00:10.00\nmp4 whole\nexit 0\n",
         false, L"99.00%"},
        {"a summary forged behind another prefix",
         "text [mp4 @ 0000000000cdba00] video:1kB audio:1kB subtitle:0kB other streams:0kB global "
         "headers:0kB\nprogress 00:00:10.00\nmp4 whole\nexit 0\n",
         false, L"99.00%"},
        {"at 99.5% of the clip with the summary", "progress 00:00:09.95\nmp4 whole\nsummary\n",
         true, nullptr},
        {"FFmpeg 7's time held at 0 by a one-frame cover picture, the file's index whole",
         "progress 00:00:00.00\nmp4 whole 10.00\nsummary7\nexit 0\n", true, nullptr},
        {"time held at 0, and the file's index short of the duration",
         "progress 00:00:00.00\nmp4 whole 4.00\nsummary7\nexit 0\n", false, L" 0.00%"},
        {"the summary and a clean exit", kCleanEncode, true, nullptr},
        {"FFmpeg 7: time=N/A lines, the prefixed summary before the last progress line",
         "text frame=    0 fps=0.0 q=0.0 size=       0KiB time=N/A bitrate=N/A speed=N/A    \r"
         "\nprogress 00:00:05.00\n"
         "text frame=  130 fps= 50 q=28.0 size=     300KiB time=N/A bitrate=N/A speed=N/A    \r"
         "\nmp4 whole\nsummary7\nprogress 00:00:10.00\nexit 0\n",
         true, nullptr},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture fixture;
        CVexloDlg& dlg = fixture.dlg();
        UseStandIn(dlg);
        const CString output = m_dir.File(L"play_a.mp4");
        ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
        DropFiles(fixture.hwnd(), {Script(L"a.avi", c.script), Script(L"b.avi", kCleanEncode)});
        ASSERT_EQ(2, fixture.list().GetItemCount());
        PressTranscode(fixture.hwnd());
        ASSERT_TRUE(WaitForRunEnd(dlg));

        const RowText first = ReadRow(fixture.list(), 0);
        EXPECT_EQ(c.finished ? 1u : 0u, first.mark);
        const CString expected =
            c.finished ? Finished(dlg) : (c.lastText ? CString(c.lastText) : Ready(dlg));
        EXPECT_EQ(Narrow(expected), Narrow(first.cells[kProgress]));
        if (c.finished) {
            EXPECT_EQ(kWholeMp4Bytes, FileSize(output)) << "the output was not replaced";
        } else {
            EXPECT_EQ(kEarlierOutput, ReadFileBytes(output)) << "the earlier output was touched";
        }
        EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path())) << "a temporary file was left";
        // FFmpeg wrote a temporary file beside the output, never the output itself.
        const CString written = WrittenBy(L"a.avi");
        EXPECT_TRUE(SamePath(m_dir.Path(), FolderOfPath(written))) << Narrow(written);
        EXPECT_TRUE(IsTempOutputName(NameOfPath(written))) << Narrow(written);
        const RowText second = ReadRow(fixture.list(), 1);
        EXPECT_EQ(1u, second.mark) << "the clean row after it";
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(second.cells[kProgress])) << "the clean row";
    }
}

// An FFmpeg that stops making progress is ended after the hang limit: one that prints nothing
// and never ends, and one that repeats the same progress line (as FFmpeg 7 does while it waits).
// One that is slow but moves on within the limit each time is not. The run goes on each time.
TEST_F(StandInRunTest, AHungEncoderIsEndedAfterTheLimitAndTheRunGoesOn) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    EXPECT_GE(kFfmpegStallLimitMs, 60000u) << "the product's limit";
    // The real mechanism with a limit a test can wait for.
    dlg.m_dwStallLimitMs = 3000;
    const CString output = m_dir.File(L"play_hung.mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    DropFiles(fixture.hwnd(),
              {Script(L"hung.avi", "text banner\nhang\n"),
               Script(L"stalled.avi", "progress 00:00:01.00\nstall 100 200\nmp4 whole\nsummary\n"),
               Script(L"slow.avi",
                      "ticks 3 2000\nprogress 00:00:05.00\nsleep 2000\nprogress 00:00:10.00\n"
                      "mp4 whole\nsummary\n"),
               Script(L"next.avi", kCleanEncode)});
    const ULONGLONG start = ::GetTickCount64();
    PressTranscode(fixture.hwnd());
    ULONGLONG stalledStarted = 0, hungEnded = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!hungEnded && FileExists(m_dir.File(L"stalled.avi.encodes")))
                hungEnded = ::GetTickCount64();
            if (!stalledStarted && FileExists(m_dir.File(L"slow.avi.encodes")))
                stalledStarted = ::GetTickCount64();
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    ASSERT_NE(0u, hungEnded);
    const ULONGLONG hungFor = hungEnded - start;
    std::printf("the hung stand-in was ended and the next started after %llu ms\n", hungFor);
    EXPECT_GE(hungFor, 3000u);
    EXPECT_LT(hungFor, 12000u);
    const DWORD_PTR marks[] = {0, 0, 1, 1};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(marks[row], fixture.list().GetItemData(row)) << "row " << row;
    EXPECT_EQ(Narrow(Ready(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(kEarlierOutput, ReadFileBytes(output));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
    EXPECT_TRUE(ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()).empty() || [] {
        for (const ProcessEntry& p : ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()))
            if (ProcessStillRuns(p.pid)) return false;
        return true;
    }()) << "a stand-in still runs";
}

// A song whose one cover frame holds FFmpeg 7's time at 0 (or at N/A, as the bundled FFmpeg prints
// an MP3's) writes all the same: only size= grows. Such an encode runs past the hang limit to its
// end and is "OK", its row showing a per-cent from the written size meanwhile; one whose lines
// repeat without growing is still ended.
TEST_F(StandInRunTest, AnEncodeThatOnlyWritesRunsPastTheHangLimitToItsEnd) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    dlg.m_dwStallLimitMs = 3000;
    // Fourteen lines half a second apart, 7 s in all; 12 KiB a line, 0.77 s of the sound each.
    DropFiles(
        fixture.hwnd(),
        {Script(L"held at zero.mp3", "grow 14 500 12\nmp4 whole 10.00\nsummary7\nexit 0\n"),
         Script(L"time unknown.mp3", "grow 14 500 12 na\nmp4 whole 10.00\nsummary7\nexit 0\n"),
         Script(L"nothing grows.mp3", "grow 14 500 0\nmp4 whole 10.00\nsummary7\nexit 0\n")});
    PressTranscode(fixture.hwnd());
    std::vector<std::set<std::string>> seen(3);
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int row = 0; row < 3; ++row)
                seen[row].insert(Narrow(fixture.list().GetItemText(row, kProgress)));
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        EXPECT_EQ(1u, fixture.list().GetItemData(row));
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)));
        std::string texts;
        bool estimated = false;
        for (const std::string& text : seen[row]) {
            texts += " [" + text + "]";
            const double percent = std::atof(text.c_str());
            if (!text.empty() && text.back() == '%' && percent >= 10 && percent < 100)
                estimated = true;
        }
        EXPECT_TRUE(estimated) << "no per-cent from the written size:" << texts;
    }
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_held at zero.mp4")));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_time unknown.mp4")));
    EXPECT_EQ(0u, fixture.list().GetItemData(2)) << "an encode that writes nothing is still ended";
    EXPECT_FALSE(FileExists(m_dir.File(L"play_nothing grows.mp4")));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// Windows often holds a new file for a moment (Explorer's thumbnails, the indexer, a virus
// scanner). A replace refused with a sharing violation for half a second (the finished temporary
// file held without delete sharing) is tried again, and the row is "OK"; one refused for good
// (the earlier output held open without write sharing: access denied) fails the row, leaves the
// earlier output byte for byte, keeps the encode beside it and no temporary file, and the run
// goes on. (tests/transcode_test_held.cpp holds files from another process, as users' programs
// do.)
TEST_F(StandInRunTest, ABusyReplaceIsTriedAgainAndOneThatKeepsFailingIsKeptBeside) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    dlg.m_dwHeldOutputWaitMs = 1000;
    const CString briefOutput = m_dir.File(L"play_briefly.mp4");
    const CString heldOutput = m_dir.File(L"play_always.mp4");
    ASSERT_TRUE(WriteFileBytes(briefOutput, kEarlierOutput));
    ASSERT_TRUE(WriteFileBytes(heldOutput, kEarlierOutput));
    UniqueFileHandle output(::CreateFileW(heldOutput, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(output);
    DropFiles(fixture.hwnd(),
              {Script(L"briefly.avi",
                      "progress 00:00:05.00\nmp4 whole\nsleep 1500\nprogress 00:00:10.00\n"
                      "summary\nexit 0\n"),
               Script(L"always.avi", kCleanEncode), Script(L"next.avi", kCleanEncode)});
    PressTranscode(fixture.hwnd());

    // The first row's temporary file, held from when its stand-in has named it until half a
    // second after that stand-in has ended.
    UniqueFileHandle temp;
    UniqueKernelHandle encoder;
    ULONGLONG encoderEnded = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!temp && FileExists(m_dir.File(L"briefly.avi.output"))) {
                temp.reset(::CreateFileW(WrittenBy(L"briefly.avi"), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
                for (const ProcessEntry& p :
                     ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()))
                    if (ProcessStillRuns(p.pid))
                        encoder.reset(::OpenProcess(SYNCHRONIZE, FALSE, p.pid));
            }
            if (encoder && !encoderEnded &&
                ::WaitForSingleObject(encoder.get(), 0) == WAIT_OBJECT_0)
                encoderEnded = ::GetTickCount64();
            return encoderEnded != 0 && ::GetTickCount64() - encoderEnded >= 500;
        },
        kRunTimeoutMs));
    ASSERT_TRUE(temp) << "the temporary file could not be held";
    temp.reset();
    ASSERT_TRUE(WaitForRunEnd(dlg));
    output.reset();

    EXPECT_EQ(1u, fixture.list().GetItemData(0)) << "a replace busy for half a second";
    EXPECT_EQ(kWholeMp4Bytes, FileSize(briefOutput));
    EXPECT_EQ(0u, fixture.list().GetItemData(1)) << "a replace that keeps failing";
    EXPECT_EQ("99.00%", Narrow(fixture.list().GetItemText(1, kProgress)));
    EXPECT_EQ(kEarlierOutput, ReadFileBytes(heldOutput));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_always (new).mp4")));
    EXPECT_EQ(1u, fixture.list().GetItemData(2)) << "the run went on";
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// The rule that an output never replaces a listed source holds at the replace too: play_a.mp4, an
// earlier output, dropped while a.avi encodes, stays as it was, and a.avi's row fails; its
// finished encode is kept beside it.
TEST_F(StandInRunTest, AnOutputDroppedAsASourceDuringItsEncodeIsNotReplaced) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, kEarlierOutput));
    DropFiles(fixture.hwnd(), {Script(L"a.avi",
                                      "progress 00:00:05.00\nsleep 2500\nprogress 00:00:10.00\n"
                                      "mp4 whole\nsummary\nexit 0\n")});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return fixture.list().GetItemText(0, kProgress) == L"50.00%"; },
                          kRunTimeoutMs));
    DropFiles(fixture.hwnd(), {output});
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(kEarlierOutput, ReadFileBytes(output)) << "a listed source was replaced";
    EXPECT_EQ(0u, fixture.list().GetItemData(0));
    EXPECT_EQ("99.00%", Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_a (new).mp4"))) << "the encode was lost";
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// A temporary file never takes the name of a listed source: a leftover with the name a row's
// encode wrote before, dropped beside it, stays as it was and the encode writes another name; so
// it does when the listed file is gone from the disk.
TEST_F(StandInRunTest, ATemporaryFileNeverTakesTheNameOfAListedSource) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString output = m_dir.File(L"play_a.mp4");
    DropFiles(fixture.hwnd(), {Script(L"a.avi", kCleanEncode)});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1u, fixture.list().GetItemData(0));
    const CString first = WrittenBy(L"a.avi");
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_TRUE(::DeleteFileW(output));

    const char leftover[] = "a leftover someone dropped";
    ASSERT_TRUE(WriteFileBytes(first, leftover));
    DropFiles(fixture.hwnd(), {first});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(leftover, ReadFileBytes(first)) << "a listed file was written";
    EXPECT_FALSE(SamePath(first, WrittenBy(L"a.avi"))) << "the encode wrote a listed file";
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(output));

    // Listed, but gone from the disk.
    ASSERT_TRUE(::DeleteFileW(first));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_FALSE(SamePath(first, WrittenBy(L"a.avi"))) << "the encode wrote a listed name";
    EXPECT_FALSE(FileExists(first));
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// The row being encoded deleted a moment after its encode started: its FFmpeg is gone within a
// second or two of the deletion (not at its natural end, a minute later), no temporary file is
// left, and the next row starts at once instead of waiting for the long encode.
TEST_F(StandInRunTest, DeletingTheRowBeingEncodedEndsItsEncodeAtOnce) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    // A minute of progress lines, a tenth of a second of the clip every 100 ms.
    const CString longOne = Script(L"long.avi", "ticks 600 100\nmp4 whole\nsummary\nexit 0\n");
    const CString next = Script(L"next.avi", kCleanEncode);
    DropFiles(fixture.hwnd(), {longOne, next});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil(
        [&] {
            const CString text = fixture.list().GetItemText(0, kProgress);
            return text.GetLength() > 0 && text.GetAt(text.GetLength() - 1) == L'%';
        },
        kRunTimeoutMs));
    // Its stand-in: the one child still running now.
    UniqueKernelHandle encoder;
    for (const ProcessEntry& p : ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()))
        if (ProcessStillRuns(p.pid)) encoder.reset(::OpenProcess(SYNCHRONIZE, FALSE, p.pid));
    ASSERT_TRUE(encoder);
    const CString temp = WrittenBy(L"long.avi");
    ASSERT_TRUE(FileExists(temp));

    const ULONGLONG deleted = ::GetTickCount64();
    DeleteRowAsUser(dlg, 0);
    ULONGLONG gone = 0, nextStarted = 0;
    const bool both = PumpUntil(
        [&] {
            const ULONGLONG now = ::GetTickCount64();
            if (!gone && ::WaitForSingleObject(encoder.get(), 0) == WAIT_OBJECT_0) gone = now;
            if (!nextStarted && FileExists(next + L".encodes")) nextStarted = now;
            return gone != 0 && nextStarted != 0;
        },
        30000);
    ASSERT_TRUE(both) << "30 s after the deletion: the deleted row's FFmpeg "
                      << (gone ? "is gone" : "still runs") << ", the next row "
                      << (nextStarted ? "started" : "has not started");
    std::printf("after the deletion: FFmpeg gone in %llu ms, the next encode started in %llu ms\n",
                gone - deleted, nextStarted - deleted);
    EXPECT_LT(gone - deleted, 4000u) << "the deleted row's FFmpeg ran on";
    EXPECT_LT(nextStarted - deleted, 8000u) << "the next row waited for the deleted row's encode";
    EXPECT_FALSE(FileExists(temp)) << "the deleted row's temporary file was left";
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1, fixture.list().GetItemCount());
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_FALSE(FileExists(m_dir.File(L"play_long.mp4")));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// The same file listed twice: the first row is "OK", the second's encode is stopped half-way (its
// row deleted). The first row's output is still the whole file it wrote.
TEST_F(StandInRunTest, ASecondEncodeOfTheSameSourceStoppedHalfWayCostsNothing) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(L"a.avi", kCleanEncode);
    ASSERT_TRUE(WriteFileBytes(source + L".script2", "progress 00:00:01.00\nticks 400 50\n"));
    DropFiles(fixture.hwnd(), {source, source});
    const CString output = m_dir.File(L"play_a.mp4");
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil(
        [&] {
            return fixture.list().GetItemData(0) == 1 &&
                   fixture.list().GetItemText(1, kProgress).Right(1) == L"%";
        },
        kRunTimeoutMs));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(output)) << "the second encode wrote over the output";
    DeleteRowAsUser(dlg, 1);
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1, fixture.list().GetItemCount());
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(output));
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// a.avi's output would be play_a.mp4, which is itself listed: that row fails without an encode,
// and the listed file stays as it was (also when its name differs in case).
TEST_F(StandInRunTest, AnOutputThatIsAnotherRowsSourceIsNeverWritten) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(L"a.avi", kCleanEncode);
    const CString listed = Script(L"PLAY_A.mp4", kCleanEncode);
    DropFiles(fixture.hwnd(), {source, listed, Script(L"b.avi", kCleanEncode)});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_FALSE(FileExists(source + L".encodes")) << "an encode was started";
    EXPECT_EQ(kCleanEncode, ReadFileBytes(listed));
    EXPECT_EQ(0u, fixture.list().GetItemData(0));
    EXPECT_EQ(Narrow(Ready(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(1u, fixture.list().GetItemData(1)) << "the listed file's own row";
    EXPECT_EQ(1u, fixture.list().GetItemData(2));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_PLAY_A.mp4")));
}

// A duration of 100 hours and more: per-cent and the end test read every hour digit.
TEST_F(StandInRunTest, A120HourSourceShowsItsPerCentAndFinishes) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(L"long.mkv",
                                  "progress 60:00:00.00\nsleep 1500\nprogress 118:48:00.00\n"
                                  "sleep 1500\nprogress 120:00:00.00\nmp4 whole\nsummary\n");
    ASSERT_TRUE(
        WriteFileBytes(source + L".report",
                       "Input #0, matroska,webm, from 'long.mkv':\r\n"
                       "  Duration: 120:00:00.00, start: 0.000000, bitrate: 500 kb/s\r\n"
                       "    Stream #0:0: Video: h264, yuv420p, 320x240, 25 fps, 25 tbr, 1k tbn\r\n"
                       "At least one output file must be specified\r\n"));
    DropFiles(fixture.hwnd(), {source});
    EXPECT_EQ("120:00:00.00", Narrow(fixture.list().GetItemText(0, 2)));
    PressTranscode(fixture.hwnd());
    std::set<std::string> seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen));
    EXPECT_EQ(1u, seen.count("50.00%"));
    EXPECT_EQ(1u, seen.count("99.00%")) << "118:48 of 120:00";
    EXPECT_EQ(0u, seen.count("100.00%") + seen.count("100%")) << "before the row was OK";
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
}

// An encode without video prints its progress without "frame=": its per-cent shows all the same.
TEST_F(StandInRunTest, AnAudioOnlyEncodeShowsItsPerCent) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    DropFiles(fixture.hwnd(),
              {Script(L"song.mp3",
                      "audioprogress 00:00:02.50\nsleep 1500\naudioprogress 00:00:05.00\n"
                      "sleep 1500\nmp4 whole\nsummary\naudioprogress 00:00:10.00\n")});
    PressTranscode(fixture.hwnd());
    std::set<std::string> seen;
    ASSERT_TRUE(RunSeeingTexts(fixture, seen));
    EXPECT_EQ(1u, seen.count("25.00%"));
    EXPECT_EQ(1u, seen.count("50.00%"));
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
}

// The row is finished at FFmpeg's exit, not at its last line: between the two it shows the
// per-cent text, and a long silence before the first line does not end the row.
TEST_F(StandInRunTest, QuietEncoderAndALateExitFinishOnlyAtTheExit) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    DropFiles(fixture.hwnd(),
              {Script(L"quiet.avi",
                      "sleep 2500\nprogress 00:00:05.00\nsleep 1200\nprogress 00:00:10.00\n"
                      "mp4 whole\nsummary\nsleep 2000\nexit 0\n"),
               Script(L"next.avi", kCleanEncode)});
    const CString encodesOfNext = m_dir.File(L"next.avi.encodes");
    PressTranscode(fixture.hwnd());

    bool sawHalf = false, sawWholeUnmarked = false, finishedEarly = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const RowText row = ReadRow(fixture.list(), 0);
            const bool nextStarted = FileExists(encodesOfNext);
            if (row.cells[kProgress] == L"50.00%") sawHalf = true;
            if (row.cells[kProgress] == L"99.00%" && row.mark == 0) sawWholeUnmarked = true;
            if (row.mark == 1 && !sawWholeUnmarked) finishedEarly = true;
            // The next row's encode must wait for this FFmpeg's end.
            if (nextStarted && row.mark != 1) finishedEarly = true;
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    EXPECT_TRUE(sawHalf) << "no per-cent after the silence";
    EXPECT_TRUE(sawWholeUnmarked) << "the row never showed its last per-cent before the exit";
    EXPECT_FALSE(finishedEarly);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(1u, fixture.list().GetItemData(row)) << "row " << row;
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)))
            << "row " << row;
    }
}

// A row deleted while the worker probes it starts no encode: with -y it would have cut the good
// output of an earlier run to nothing.
TEST_F(StandInRunTest, ARowDeletedDuringItsProbeStartsNoEncode) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(L"a.avi", kCleanEncode);
    DropFiles(fixture.hwnd(), {source, Script(L"b.avi", kCleanEncode)});
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "the good output of an earlier run"));
    // From now on the stand-in's probe of a.avi takes two seconds; a.avi changed since the drop,
    // so the worker probes it again.
    ASSERT_TRUE(WriteFileBytes(source + L".slowprobe", "2000"));
    MoveLastWriteTime(source, 2);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(source + L".probing"); }, kRunTimeoutMs));
    DeleteRowAsUser(dlg, 0);
    ASSERT_TRUE(WaitForRunEnd(dlg));

    EXPECT_FALSE(FileExists(source + L".encodes")) << "an encode was started for the deleted row";
    EXPECT_EQ("the good output of an earlier run", ReadFileBytes(output));
    ASSERT_EQ(1, fixture.list().GetItemCount());
    EXPECT_EQ(1u, fixture.list().GetItemData(0)) << "the run did not go on with the next row";
}

// Transcode pressed while the drop's probes still run: the worker waits for a running probe of
// its row's file or runs a queued one itself, so every row is encoded with its file's probe and
// no file is probed twice. Each row's texts come from that one probe.
TEST_F(StandInRunTest, TranscodePressedWhileTheDropsProbesRunProbesEachFileOnce) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    std::vector<CString> sources;
    for (const wchar_t* name : {L"a.avi", L"b.avi", L"c.avi", L"d.avi", L"e.avi"}) {
        sources.push_back(Script(name, kCleanEncode));
        ASSERT_TRUE(WriteFileBytes(sources.back() + L".slowprobe", "600"));
    }
    SendDrop(fixture.hwnd(), sources);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_dropProbes.PendingRows() == 0; }, kRunTimeoutMs));
    PumpMessages(100);

    for (size_t row = 0; row < sources.size(); ++row) {
        const std::string probes = ReadFileBytes(sources[row] + L".probes");
        EXPECT_EQ(1, std::count(probes.begin(), probes.end(), '\n')) << "probes of row " << row;
        const std::string command = ReadFileBytes(sources[row] + L".command");
        EXPECT_NE(std::string::npos, command.find("-r 25.00")) << command;
        const RowText got = ReadRow(fixture.list(), static_cast<int>(row));
        EXPECT_EQ(got.cells[2], L"00:00:10.00") << "row " << row;
        EXPECT_EQ(got.cells[3], L"500 kb/s") << "row " << row;
        EXPECT_EQ(got.cells[4], Finished(dlg)) << "row " << row;
        EXPECT_EQ(got.mark, 1u) << "row " << row;
    }
}

// The drop's probe serves the encode of a file unchanged since: no second FFmpeg is started for
// it. A file written after the drop is probed again, and its encode follows that probe: saved
// again (same bytes, a later time), or replaced by one of another frame rate (a copy carries its
// source's time: only the size tells).
TEST_F(StandInRunTest, OnlyAFileChangedSinceTheDropIsProbedAgain) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString same = Script(L"same.avi", kCleanEncode);
    const CString saved = Script(L"saved.avi", kCleanEncode);
    const CString replaced = Script(L"replaced.avi", kCleanEncode);
    DropFiles(fixture.hwnd(), {same, saved, replaced});
    MoveLastWriteTime(saved, 2);
    {
        ASSERT_TRUE(WriteFileBytes(
            replaced + L".report",
            "Input #0, avi, from 'stand-in':\r\n"
            "  Duration: 00:00:10.00, start: 0.000000, bitrate: 500 kb/s\r\n"
            "    Stream #0:0: Video: mpeg4, yuv420p, 320x240, 400 kb/s, 30 fps, 30 tbr\r\n"));
        ASSERT_TRUE(AppendKeepingLastWriteTime(replaced, "\n"));
    }
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));

    const struct {
        const CString& source;
        size_t probes;
        const char* rate;
    } expected[] = {{same, 1, "-r 25.00"}, {saved, 2, "-r 25.00"}, {replaced, 2, "-r 30.00"}};
    for (size_t row = 0; row < 3; ++row) {
        const std::string probes = ReadFileBytes(expected[row].source + L".probes");
        EXPECT_EQ(expected[row].probes,
                  static_cast<size_t>(std::count(probes.begin(), probes.end(), '\n')))
            << "probes of row " << row;
        const std::string command = ReadFileBytes(expected[row].source + L".command");
        EXPECT_NE(std::string::npos, command.find(expected[row].rate)) << command;
        EXPECT_EQ(1u, fixture.list().GetItemData(static_cast<int>(row))) << "row " << row;
    }
}

// A drop's probe that the worker took over (the file was still queued when its row came) and
// that ran out of its time is run again, as a failed drop probe is: the row then knows the
// source's duration, and an encode that ends at half of it (a source cut short on disk, with a
// summary and exit code 0) is not "OK". The two files before it keep both probe threads busy, so
// the file moved to the top is still queued when Transcode is pressed.
TEST_F(StandInRunTest, AFailedProbeTakenOverIsRunAgain) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString busy1 = Script(L"busy1.avi", kCleanEncode);
    const CString busy2 = Script(L"busy2.avi", kCleanEncode);
    const CString cut = Script(L"cut.avi", "progress 00:00:05.00\nmp4 whole\nsummary\nexit 0\n");
    ASSERT_TRUE(WriteFileBytes(busy1 + L".slowprobe", "1500"));
    ASSERT_TRUE(WriteFileBytes(busy2 + L".slowprobe", "1500"));
    // Past the probe's 3-s limit on its first call only.
    ASSERT_TRUE(WriteFileBytes(cut + L".slowprobeonce", "5000"));
    SendDrop(fixture.hwnd(), {busy1, busy2, cut});
    ASSERT_TRUE(PumpUntil([&] { return FileExists(busy2 + L".probing"); }, kRunTimeoutMs));
    ASSERT_FALSE(FileExists(cut + L".probing")) << "a probe thread took the file";
    dlg.m_listJobs.SetItemState(-1, 0, LVIS_SELECTED);
    dlg.m_listJobs.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    dlg.OnMoveUp();
    dlg.OnMoveUp();
    ASSERT_EQ(cut, fixture.list().GetItemText(0, 0));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));

    const std::string probes = ReadFileBytes(cut + L".probes");
    EXPECT_EQ(2, std::count(probes.begin(), probes.end(), '\n')) << "the failed probe was used";
    EXPECT_EQ(0u, fixture.list().GetItemData(0)) << "a source cut to half was \"OK\"";
    const RowReport report = dlg.RowEndOf(fixture.list().MapIndexToID(0));
    EXPECT_EQ(RowOutcome::EndedShort, report.outcome);
    EXPECT_EQ("00:00:05.00 / 00:00:10.00", Narrow(report.detail));
    EXPECT_EQ(1u, fixture.list().GetItemData(1));
    EXPECT_EQ(1u, fixture.list().GetItemData(2));
}

// Writes scratch with path's bytes but its last letter (before any line ends) another, and with
// path's own last-write time: a file that, put in path's place, keeps its size and last-write
// time.
bool LookAlikeOf(const CString& path, const CString& scratch) {
    std::string bytes = ReadFileBytes(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    const size_t last = bytes.find_last_not_of('\n');
    if (last == std::string::npos ||
        !::GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data))
        return false;
    bytes[last] = bytes[last] == 'a' ? 'b' : 'a';
    if (!WriteFileBytes(scratch, bytes)) return false;
    const UniqueFileHandle file(::CreateFileW(scratch.GetString(), FILE_WRITE_ATTRIBUTES, 0,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    return file && ::SetFileTime(file.get(), nullptr, nullptr, &data.ftLastWriteTime);
}

// A copy over the file (copy /Y, Explorer's replace: CopyFileW), which carries the copied file's
// own last-write time.
bool CopyOverKeepingSizeAndTime(const CString& path, const CString& scratch) {
    return LookAlikeOf(path, scratch) &&
           ::CopyFileW(scratch.GetString(), path.GetString(), FALSE) != FALSE;
}

// Another file moved into the path.
bool MoveOverKeepingSizeAndTime(const CString& path, const CString& scratch) {
    return LookAlikeOf(path, scratch) &&
           ::MoveFileExW(scratch.GetString(), path.GetString(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The file written again in place, its last-write time set back as a program may.
bool RewriteSettingTheTimeBack(const CString& path, const CString&) {
    const UniqueFileHandle file(::CreateFileW(path.GetString(),
                                              GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    FILETIME time;
    DWORD written = 0;
    return file && ::GetFileTime(file.get(), nullptr, nullptr, &time) &&
           ::WriteFile(file.get(), "b", 1, &written, nullptr) && written == 1 &&
           ::SetFileTime(file.get(), nullptr, nullptr, &time);
}

bool ReadWhole(const CString& path, const CString&) { return !ReadFileBytes(path).empty(); }
bool LeaveAlone(const CString&, const CString&) { return true; }

// A file copied over a dropped one, of the same size and with the same last-write time, is
// another file: probed again, and its own traits (HDR here) reach the command line.
TEST_F(StandInRunTest, AFileCopiedOverTheDroppedOneIsProbedAgain) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    // The script's last line comes after its end: the copy changes it alone.
    const CString copied = Script(L"copied.avi", std::string(kCleanEncode) + "text a\n");
    DropFiles(fixture.hwnd(), {copied});
    const FileStamp dropped = ReadFileStamp(copied);
    // File systems keep their times in ticks (NTFS's clock moves every 15.6 ms or so): the copy
    // comes a while after the drop, as a user's would.
    ::Sleep(100);
    ASSERT_TRUE(WriteFileBytes(
        copied + L".report",
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'stand-in':\r\n"
        "  Duration: 00:00:10.00, start: 0.000000, bitrate: 500 kb/s\r\n"
        "    Stream #0:0: Video: hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/smpte2084), "
        "1920x1080, 400 kb/s, 30 fps, 30 tbr\r\n"));
    ASSERT_TRUE(CopyOverKeepingSizeAndTime(copied, m_dir.File(L"other.avi")));
    const FileStamp now = ReadFileStamp(copied);
    ASSERT_TRUE(now.bKnown);
    ASSERT_EQ(dropped.size, now.size);
    ASSERT_EQ(dropped.lastWrite, now.lastWrite) << "the copy did not keep the last-write time";
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));

    const std::string probes = ReadFileBytes(copied + L".probes");
    EXPECT_EQ(2, std::count(probes.begin(), probes.end(), '\n')) << "not probed again";
    const std::string command = ReadFileBytes(copied + L".command");
    EXPECT_NE(std::string::npos, command.find("-r 30.00")) << command;
    EXPECT_NE(std::string::npos, command.find("zscale=tin=smpte2084")) << command;
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
}

// The stamp of a file stays while the file is only read or held, and changes with every way of
// putting other bytes in its place, even those that keep its size and last-write time. Windows
// documents the change time as moved by every change of the file's data or metadata, which no
// caller can set back; Wine keeps the Unix file's ctime there, which behaves the same way.
TEST(FileStampTest, ChangesWithEveryWayOfPuttingOtherBytesInPlace) {
    TempDir dir;
    struct Case {
        const char* name;
        bool (*step)(const CString& path, const CString& scratch);
        bool heldWithoutSharing;  // another program holds the file, sharing nothing, meanwhile
        bool changed;
    };
    const Case cases[] = {
        {"left alone", &LeaveAlone, false, false},
        {"read whole", &ReadWhole, false, false},
        {"held by another program that shares nothing", &LeaveAlone, true, false},
        {"written again, its last-write time set back", &RewriteSettingTheTimeBack, false, true},
        {"copied over, same size and last-write time", &CopyOverKeepingSizeAndTime, false, true},
        {"moved over, same size and last-write time", &MoveOverKeepingSizeAndTime, false, true},
    };
    for (const Case& c : cases) {
        const CString path = dir.File(L"clip.avi");
        ASSERT_TRUE(WriteFileBytes(path, std::string(4096, 'a'))) << c.name;
        const FileStamp before = ReadFileStamp(path);
        ASSERT_TRUE(before.bKnown) << c.name;
        // File systems keep their times in ticks (NTFS's clock moves every 15.6 ms or so).
        ::Sleep(100);
        ASSERT_TRUE(c.step(path, dir.File(L"scratch.avi"))) << c.name;
        UniqueFileHandle holder;
        if (c.heldWithoutSharing) {
            holder.reset(::CreateFileW(path.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
            ASSERT_TRUE(holder) << c.name;
        }
        const FileStamp after = ReadFileStamp(path);
        EXPECT_TRUE(after.bKnown) << c.name;
        EXPECT_EQ(before.size, after.size) << c.name;
        EXPECT_EQ(c.changed, !(before == after))
            << c.name << ": last write " << before.lastWrite << " -> " << after.lastWrite
            << ", change time " << before.changeTime << " -> " << after.changeTime << ", file "
            << before.fileIndex << " -> " << after.fileIndex;
    }
    EXPECT_FALSE(ReadFileStamp(dir.File(L"missing.avi")).bKnown);
    EXPECT_FALSE(ReadFileStamp(dir.Path()).bKnown) << "a folder";
}

// D:\a.avi and D:\a.MKV both write D:\play_a.mp4: once the second has overwritten it, the
// first row must not say "OK" any more. The same file dropped twice keeps both marks.
TEST_F(StandInRunTest, ARowWhoseOutputAnotherRowOverwritesIsNoLongerOk) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString twice = Script(L"twice.avi", kCleanEncode);
    DropFiles(fixture.hwnd(),
              {Script(L"a.avi", kCleanEncode), twice, Script(L"a.MKV", kCleanEncode), twice});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    const DWORD_PTR expected[] = {0, 1, 1, 1};
    for (int row = 0; row < 4; ++row) {
        const RowText text = ReadRow(fixture.list(), row);
        EXPECT_EQ(expected[row], text.mark) << "row " << row;
        EXPECT_EQ(Narrow(expected[row] ? Finished(dlg) : Ready(dlg)), Narrow(text.cells[kProgress]))
            << "row " << row;
    }
}

// A finished row goes back to "Ready" only when another row's output replaced its file: a.MKV's
// failed encode leaves a.avi's output and its "OK".
TEST_F(StandInRunTest, AFailedEncodeOfASharedOutputKeepsTheEarlierRowOk) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    DropFiles(fixture.hwnd(), {Script(L"a.avi", kCleanEncode),
                               Script(L"a.MKV", "progress 00:00:05.00\nsleep 1500\nexit 1\n")});
    PressTranscode(fixture.hwnd());
    bool firstUnmarkedDuringSecond = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (FileExists(m_dir.File(L"a.MKV.encodes")) && fixture.list().GetItemData(0) != 1)
                firstUnmarkedDuringSecond = true;
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    EXPECT_FALSE(firstUnmarkedDuringSecond) << "the first row lost its mark when the second began";
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_EQ(0u, fixture.list().GetItemData(1));
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_a.mp4")));
}

// The dialog's window procedure, wrapped to see whether a WM_CLOSE handler ends by throwing. The
// system may swallow an exception that leaves a window procedure (64-bit Windows does for some
// callbacks, and so does Wine), so the window going away alone would not show it.
WNDPROC g_dialogProc = nullptr;
std::atomic<int> g_closesThrown{0};
std::atomic<int> g_closesEntered{0};

LRESULT CALLBACK CloseWatchingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CLOSE) return ::CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
    ++g_closesEntered;
    try {
        return ::CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
    } catch (...) {
        ++g_closesThrown;
        return 0;
    }
}

// A close carried out while another close waits for the worker (another thread sent it, and the
// waiting close carries out sent messages): the worker is stopped and joined once, nothing throws
// through the window procedure, and the window goes.
TEST_F(StandInRunTest, ACloseArrivingWhileAnotherCloseWaits) {
    auto fixture = std::make_unique<DialogFixture>();
    CVexloDlg& dlg = fixture->dlg();
    UseStandIn(dlg);
    const CString source = Script(L"a.avi", kCleanEncode);
    DropFiles(fixture->hwnd(), {source});
    // The worker's probe (of a file changed since the drop) then takes until the probe's own
    // time-out: the first close waits that long for the worker.
    ASSERT_TRUE(WriteFileBytes(source + L".slowprobe", "30000"));
    MoveLastWriteTime(source, 2);
    PressTranscode(fixture->hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(source + L".probing"); }, kRunTimeoutMs));

    const HWND hwnd = fixture->hwnd();
    g_closesThrown = 0;
    g_closesEntered = 0;
    g_dialogProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CloseWatchingProc)));
    std::atomic<int> closesReturned{0};
    std::thread first([&] {
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ++closesReturned;
    });
    std::thread second([&] {
        // Once the first close is under way (it then waits for the worker's probe), not before.
        const ULONGLONG deadline = ::GetTickCount64() + 20000;
        while (g_closesEntered.load() == 0 && ::GetTickCount64() < deadline) ::Sleep(10);
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ++closesReturned;
    });
    {
        Watchdog watchdog(30000, "two closes");
        EXPECT_TRUE(
            PumpUntil([&] { return closesReturned.load() == 2 && dlg.m_hWnd == nullptr; }, 20000));
    }
    first.join();
    second.join();
    EXPECT_EQ(0, g_closesThrown.load()) << "a close ended by throwing";
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_FALSE(dlg.m_worker.joinable());
    EXPECT_EQ(0, dlg.m_runState.load());
    fixture.reset();
}

// The worker holds m_mutex while it writes its row, and the write is a message that only the
// user-interface thread carries out. A close that comes just then must keep carrying out such
// messages while it waits for the lock and the worker, or both threads wait for ever.
TEST_F(StandInRunTest, ACloseWhileTheWorkerWaitsInAListCall) {
    auto fixture = std::make_unique<DialogFixture>();
    CVexloDlg& dlg = fixture->dlg();
    UseStandIn(dlg);
    DropFiles(fixture->hwnd(), {Script(L"a.avi", "ticks 400 50\nmp4 whole\nsummary\nexit 0\n")});
    PressTranscode(fixture->hwnd());
    ASSERT_TRUE(PumpUntil(
        [&] {
            const CString text = fixture->list().GetItemText(0, kProgress);
            return !text.IsEmpty() && text.GetAt(text.GetLength() - 1) == L'%';
        },
        kRunTimeoutMs));

    // Not pumping: the worker's next poll takes the lock and waits in its list call. Looked at
    // until both show (or 10 s, five of the worker's polls, have passed) without pumping.
    DWORD pending = 0;
    bool lockFree = true;
    for (const ULONGLONG deadline = ::GetTickCount64() + 10000;;) {
        pending = HIWORD(::GetQueueStatus(QS_SENDMESSAGE));
        lockFree = dlg.m_mutex.try_lock();
        if (lockFree) dlg.m_mutex.unlock();
        if (((pending & QS_SENDMESSAGE) != 0 && !lockFree) || ::GetTickCount64() >= deadline) break;
        ::Sleep(20);
    }
    EXPECT_NE(0u, pending & QS_SENDMESSAGE) << "the worker has sent no list call";
    EXPECT_FALSE(lockFree) << "the worker does not hold its lock";

    const HWND hwnd = fixture->hwnd();
    {
        Watchdog watchdog(30000, "closing while the worker waits in a list call");
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(PumpUntil([&] { return dlg.m_hWnd == nullptr; }, 10000));
    EXPECT_FALSE(dlg.m_worker.joinable());
    fixture.reset();
}

// What FFmpeg repeats of a file is never its verdict on the encode: the source's path in its
// report, the source's tags and the same tags copied to the output, a tag holding a line break
// (FFmpeg prints the rest as "      : more"), tags that read like a progress line, the summary, a
// Duration line or an error, and error words in each. A good encode of such a file ends "OK" with
// its output whole; a failed one quotes FFmpeg's own line, never the file's text.
struct EchoCase {
    const char* name;
    const wchar_t* file;
    // The report's lines that carry the file's text, each a "text" line of the stand-in's script:
    // {source} is the source's path and {output} the file FFmpeg was told to write.
    std::vector<std::string> report;
};

std::string ReportScript(const EchoCase& c, const std::string& ending) {
    std::string script =
        "text ffmpeg version 7.1.5 Copyright (c) 2000-2024 the FFmpeg developers\n";
    for (const std::string& line : c.report) script += "text " + line + "\n";
    return script + "progress 00:00:05.00\nprogress 00:00:10.00\n" + ending;
}

TEST_F(StandInRunTest, WhatAFileSaysIsNeverFfmpegsVerdict) {
    const std::string input = "Input #0, matroska,webm, from '{source}':";
    const std::string output = "Output #0, mp4, to '{output}':";
    const std::string stream =
        "  Stream #0:0: Video: mpeg4, yuv420p, 320x240, 400 kb/s, 25 fps, 25 tbr, 25 tbn";
    const std::string duration = "  Duration: 00:00:10.00, start: 0.000000, bitrate: 500 kb/s";
    // A tag in the input's Metadata block and the same tag copied to the output's.
    auto tagged = [&](const std::string& key, const std::string& value,
                      const std::vector<std::string>& more = {}) {
        std::vector<std::string> lines{input, "  Metadata:"};
        char keyed[512];
        std::snprintf(keyed, sizeof keyed, "    %-16s: %s", key.c_str(), value.c_str());
        lines.push_back(keyed);
        for (const std::string& rest : more) lines.push_back("                    : " + rest);
        lines.insert(lines.end(), {duration, stream, "Stream mapping:",
                                   "  Stream #0:0 -> #0:0 (mpeg4 (native) -> h264 (libx264))",
                                   output, "  Metadata:", keyed});
        for (const std::string& rest : more) lines.push_back("                    : " + rest);
        lines.push_back("    encoder         : Lavf61.7.100");
        return lines;
    };
    const std::vector<std::string> plain{input, duration, stream, output};
    const EchoCase cases[] = {
        {"the path", L"No space left on device.avi", plain},
        {"error words in the path", L"Error - Invalid, denied, not found, failed.avi", plain},
        {"a comment tag", L"comment.avi", tagged("comment", "No space left on device")},
        {"a tag holding a line break", L"broken.avi",
         tagged("comment", "see below", {"No space left on device", "Error: Invalid data"})},
        {"a tag that reads like FFmpeg's error line", L"error tag.avi",
         tagged("title",
                "[out#0/mp4 @ 0000000000cdba00] Error writing trailer: No space left on device")},
        {"a tag whose key reads like a progress line", L"progress key.avi",
         tagged("frame=  250 fps= 25 q=28.0 size=  1024kB time=00:00:10.00 bitrate= 1kbits/s",
                "Invalid")},
        {"a tag that reads like the summary", L"summary tag.avi",
         tagged("comment",
                "video:284kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB "
                "muxing overhead: 3.3% failed")},
        {"a tag that reads like a Duration line", L"duration tag.avi",
         tagged("comment", "Duration: 00:00:01.00, start: 0.000000, bitrate: 1 kb/s denied")},
        {"a tag on a line of its own after a line break, at the line's start", L"start.avi",
         tagged("comment", "x", {"Error opening output files: No space left on device"})},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool good : {true, false}) {
            SCOPED_TRACE(good ? "a good encode" : "a failed encode");
            TempDir dir;
            const CString source = dir.File(c.file);
            // FFmpeg's own failure: an encoder's statistics, then its last words.
            ASSERT_TRUE(WriteFileBytes(
                source,
                ReportScript(c, good ? "mp4 whole\nsummary7\nexit 0\n"
                                     : "mp4 whole\nsummary7\ntext [aac @ 0000000000cdba00] "
                                       "Qavg: 488.253\ntext Conversion failed!\nexit 1\n")));
            // The probe's report holds the same input lines as the encode's.
            std::string probe = "ffmpeg version 7.1.5\r\n";
            for (std::string line : c.report) {
                if (line == "Stream mapping:" || line == output) break;
                const size_t at = line.find("{source}");
                if (at != std::string::npos) line.replace(at, 8, Narrow(source));
                probe += line + "\r\n";
            }
            probe += "At least one output file must be specified\r\n";
            ASSERT_TRUE(WriteFileBytes(source + L".report", probe));
            DialogFixture fixture;
            CVexloDlg& dlg = fixture.dlg();
            UseStandIn(dlg);
            ASSERT_TRUE(DropFiles(fixture.hwnd(), {source}));
            PressTranscode(fixture.hwnd());
            ASSERT_TRUE(WaitForRunEnd(dlg));
            EXPECT_EQ("00:00:10.00", Narrow(fixture.list().GetItemText(0, 2)))
                << "the duration the row was judged by";
            const RowReport report = dlg.RowEndOf(fixture.list().MapIndexToID(0));
            const CString output = OutputPathFor(source);
            if (good) {
                EXPECT_EQ(RowOutcome::Ok, report.outcome) << Narrow(report.detail);
                EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
                EXPECT_EQ(kWholeMp4Bytes, FileSize(output)) << "the encode was not kept";
            } else {
                EXPECT_EQ(RowOutcome::FfmpegFailed, report.outcome) << Narrow(report.detail);
                EXPECT_EQ("[aac @ 0000000000cdba00] Qavg: 488.253", Narrow(report.detail));
                EXPECT_FALSE(FileExists(output));
            }
            EXPECT_FALSE(AnyTemporaryFileIn(dir.Path()));
        }
    }
}

}  // namespace
