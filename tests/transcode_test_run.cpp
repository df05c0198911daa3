// Tests of whole runs with the real ffmpeg.exe on real clips: the outputs, failed rows, rows
// deleted or dropped during a run, a second press, and closing the window in the middle.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "app/job_row.h"
#include "app/ui_wait.h"
#include "framework/unique_handle.h"
#include "process/plain_text.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr int kProgress = 4;
// Generous: an encode under Wine on a busy machine may run well below real time.
constexpr DWORD kRunTimeoutMs = 240000;

bool EndsWithPerCent(const CString& text) {
    return !text.IsEmpty() && text.GetAt(text.GetLength() - 1) == L'%';
}

bool WaitForRunEnd(CVexloDlg& dlg, DWORD timeoutMs = kRunTimeoutMs) {
    return PumpUntil([&] { return dlg.m_runState.load() == 0; }, timeoutMs);
}

// Deletes a row as the list's Delete command does: under m_mutex, taken while pumping.
void DeleteRow(CVexloDlg& dlg, int row) {
    auto lock = LockPumpingSent(dlg.m_mutex);
    dlg.m_listJobs.DeleteItem(row);
}

// Writes an MP3 of that many seconds of noise without an MP3 encoder (the FFmpeg here has none):
// MPEG-1 Layer III frames at 128 kb/s, 44.1 kHz, stereo, padded to the exact rate. Each of a
// frame's four granule channels holds its 576 values in the count1 region, -1, 0 or 1, four to a
// code of table B (four bits, then a sign bit for the one value that is not 0). Noise, so that
// the AAC encode writes its full 128 kb/s, as a real song makes it do.
bool WriteNoiseMp3(const CString& path, int seconds) {
    std::string bytes;
    unsigned random = 12345;
    auto next = [&random] { return (random = random * 1103515245u + 12345u) >> 16; };
    std::vector<unsigned char> frame;
    size_t bit = 0;
    auto put = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i, ++bit)
            if ((value >> i) & 1) frame[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    };
    const int frames = seconds * 44100 / 1152 + 1;
    double owed = 0;
    for (int f = 0; f < frames; ++f) {
        owed += 144.0 * 128000 / 44100;
        const size_t size = static_cast<size_t>(owed);
        owed -= static_cast<double>(size);
        frame.assign(size, 0);
        bit = 0;
        put(0xFFFB, 16);                    // sync, MPEG-1, Layer III, no CRC
        put(size == 418 ? 0x92 : 0x90, 8);  // 128 kb/s, 44.1 kHz, padding when owed
        put(0, 8);                          // stereo
        put(0, 9 + 3 + 8);                  // main_data_begin, private bits, scfsi
        for (int granuleChannel = 0; granuleChannel < 4; ++granuleChannel) {
            put(720, 12);  // part2_3_length: 144 codes of 4 bits and a sign
            put(0, 9);     // big_values
            put(170, 8);   // global_gain: quiet noise
            put(0, 4 + 1 + 15 + 4 + 3 + 1 + 1);
            put(1, 1);  // count1 table B
        }
        for (int granuleChannel = 0; granuleChannel < 4; ++granuleChannel)
            for (int quad = 0; quad < 144; ++quad) {
                put(15 - (8 >> (next() % 4)), 4);
                put(next() % 2, 1);
            }
        bytes.append(frame.begin(), frame.end());
    }
    return WriteFileBytes(path, bytes);
}

bool RunFfmpeg(const wchar_t* arguments) {
    return RunProgram(FfmpegExe(), L"\"" + FfmpegExe() + L"\" -y -loglevel error " + arguments,
                      nullptr) == 0;
}

// Clips made once for the whole suite; each test copies the ones it needs into its own folder,
// so that outputs of one test never stand in for another's.
class TranscodeRunTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_clips = new TempDir;
        s_made = MakeClip(Clip(2), 2) && MakeClip(Clip(4), 4) && MakeClip(Clip(8), 8) &&
                 MakeClip(Clip(20), 20) && MakeClip(Clip(60), 60);
    }
    static void TearDownTestSuite() {
        delete s_clips;
        s_clips = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "FFmpeg could not make the test clips"; }

    static CString Clip(int seconds) {
        CString name;
        name.Format(L"clip%d.avi", seconds);
        return s_clips->File(name);
    }
    // A copy of the clip of that length in this test's folder.
    CString CopyClip(int seconds, const wchar_t* name = nullptr) {
        CString target;
        if (name) {
            target = m_dir.File(name);
        } else {
            target.Format(L"%s\\clip%d.avi", m_dir.Path().GetString(), seconds);
        }
        EXPECT_TRUE(::CopyFileW(Clip(seconds), target, FALSE));
        return target;
    }

    // For a test whose checks do not depend on the picture's size: the smaller size at the
    // default bit rate, which encodes in less than half the processor time. The default size is
    // run by the tests that need a long encode and by the end-to-end scenarios.
    static void ChooseTheSmallerSize(HWND dialog) { ChooseOptions(dialog, L"1280x720", L"4000", 0); }

    const CString& Ready(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextReady]; }
    const CString& Finished(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextFinished]; }

    TempDir m_dir;
    static TempDir* s_clips;
    static bool s_made;
};

TempDir* TranscodeRunTest::s_clips = nullptr;
bool TranscodeRunTest::s_made = false;

TEST_F(TranscodeRunTest, ThreeClipsAtTheChosenOptions) {
    const int seconds[] = {2, 4, 8};
    std::vector<CString> sources;
    std::vector<std::string> sourceBytes;
    for (int s : seconds) {
        sources.push_back(CopyClip(s));
        sourceBytes.push_back(ReadFileBytes(sources.back()));
    }
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    // The 8 s clip encodes for at least 3.75 s, however fast the machine: its per-cent is seen.
    PaceFfmpeg(dlg, L"2");
    DropFiles(fixture.hwnd(), sources);
    ASSERT_EQ(3, fixture.list().GetItemCount());

    ChooseOptions(fixture.hwnd(), L"1280x720", L"1500", 1);
    PressTranscode(fixture.hwnd());
    EXPECT_EQ(1, dlg.m_runState.load());

    // Sample the longest clip's cell while the run goes on.
    std::set<std::string> perCents;
    const bool ended = PumpUntil(
        [&] {
            const CString text = fixture.list().GetItemText(2, kProgress);
            if (EndsWithPerCent(text)) perCents.insert(Narrow(text));
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(perCents.empty()) << "no per-cent text was seen on the 8 s clip";
    std::string seen;
    for (const std::string& p : perCents) seen += " [" + p + "]";
    std::printf("per-cent texts seen on the 8 s clip:%s\n", seen.c_str());

    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(Narrow(sources[row]));
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)));
        EXPECT_EQ(1u, fixture.list().GetItemData(row));

        CString output;
        output.Format(L"%s\\play_clip%d.mp4", m_dir.Path().GetString(), seconds[row]);
        ASSERT_TRUE(FileExists(output)) << Narrow(output);
        const MediaFacts out = ReadFacts(output);
        const MediaFacts in = ReadFacts(sources[row]);
        EXPECT_NE(std::string::npos, out.videoLine.find("Video: h264")) << out.videoLine;
        // -s sizes the picture after the filter chain: the transposed picture is scaled back to
        // 1280x720, and only the display aspect (3:4 instead of 4:3) shows the turn.
        EXPECT_NE(std::string::npos, out.videoLine.find("1280x720")) << out.videoLine;
        EXPECT_NE(std::string::npos, out.videoLine.find("DAR 3:4")) << out.videoLine;
        EXPECT_NE(std::string::npos, out.audioLine.find("Audio: aac")) << out.audioLine;
        EXPECT_NE(std::string::npos, out.audioLine.find("48000 Hz, stereo")) << out.audioLine;
        EXPECT_GE(out.videoKbps, 750) << out.videoLine;
        EXPECT_LE(out.videoKbps, 2250) << out.videoLine;
        EXPECT_NEAR(in.durationSeconds, out.durationSeconds, 0.1);
        std::printf("%s: %d kb/s video, %.2f s (source %.2f s)\n", Narrow(output).c_str(),
                    out.videoKbps, out.durationSeconds, in.durationSeconds);

        EXPECT_TRUE(ReadFileBytes(sources[row]) == sourceBytes[row]) << "the source changed";
    }
    EXPECT_TRUE(RunningFfmpegChildren().empty());
}

// A name or a tag may hold what FFmpeg's report itself says ("60fps,", "Duration: "): the texts
// the encode is built from come from FFmpeg's own lines, so such files are transcoded like any.
TEST_F(TranscodeRunTest, NamesAndTagsThatLookLikeTheReportAreTranscoded) {
    const CString named = CopyClip(2, L"GoPro 60fps, slow.avi");
    const CString tagged = m_dir.File(L"tagged.avi");
    CString args;
    args.Format(
        L"\"%s\" -y -loglevel error -i \"%s\" -c copy -metadata \"title=30 fps, "
        L"Duration: 01:00:00.00, bitrate: 9 kb/s, 7 fps,\" \"%s\"",
        FfmpegExe().GetString(), Clip(2).GetString(), tagged.GetString());
    ASSERT_EQ(0, RunProgram(FfmpegExe(), args, nullptr));
    ASSERT_NE(std::string::npos, ProbeReport(tagged).find("Duration: 01:00:00.00"))
        << "the tag did not reach the report";

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {named, tagged});
    ChooseTheSmallerSize(fixture.hwnd());
    // The tagged copy is a remux, a hundredth shorter than its source.
    EXPECT_EQ(L"00:00:02.01", fixture.list().GetItemText(0, 2).str());
    EXPECT_EQ(L"00:00:02.00", fixture.list().GetItemText(1, 2).str());
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    const CString outputs[] = {m_dir.File(L"play_GoPro 60fps, slow.mp4"),
                               m_dir.File(L"play_tagged.mp4")};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(Narrow(outputs[row]));
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)));
        EXPECT_EQ(1u, fixture.list().GetItemData(row));
        const MediaFacts out = ReadFacts(outputs[row]);
        EXPECT_NE(std::string::npos, out.videoLine.find("Video: h264")) << out.videoLine;
        EXPECT_NE(std::string::npos, out.videoLine.find(" 25 fps,")) << out.videoLine;
        EXPECT_NEAR(2.0, out.durationSeconds, 0.1);
    }
}

// FFmpeg repeats a file's name and tags in its output, the tags twice (the input's and, copied,
// the output's): a good clip whose name or comment tag reads like FFmpeg's full disk or error is
// encoded, kept and "OK" like any other.
TEST_F(TranscodeRunTest, AFileWhoseNameOrTagsReadLikeAFullDiskIsOk) {
    const CString named = m_dir.File(L"No space left on device.mp4");
    ASSERT_TRUE(MakeClip(named, 2));
    const CString tagged = m_dir.File(L"tagged.avi");
    CString args;
    args.Format(
        L"\"%s\" -y -loglevel error -i \"%s\" -c copy -metadata \"comment=No space left on "
        L"device\" -metadata \"title=Error writing trailer: Invalid argument\nConversion "
        L"failed! No space left on device\" \"%s\"",
        FfmpegExe().GetString(), Clip(2).GetString(), tagged.GetString());
    ASSERT_EQ(0, RunProgram(FfmpegExe(), args, nullptr));
    const std::string report = ProbeReport(tagged);
    ASSERT_NE(std::string::npos, report.find(": No space left on device\r")) << report;
    ASSERT_NE(std::string::npos, report.find(": Conversion failed!"))
        << "no line break: " << report;

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {named, tagged});
    ChooseTheSmallerSize(fixture.hwnd());
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    const CString outputs[] = {m_dir.File(L"play_No space left on device.mp4"),
                               m_dir.File(L"play_tagged.mp4")};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(Narrow(outputs[row]));
        const RowReport end = dlg.RowEndOf(fixture.list().MapIndexToID(row));
        EXPECT_EQ(RowOutcome::Ok, end.outcome) << Narrow(end.detail);
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)));
        const MediaFacts out = ReadFacts(outputs[row]);
        EXPECT_NE(std::string::npos, out.videoLine.find("Video: h264")) << out.videoLine;
        EXPECT_NEAR(2.0, out.durationSeconds, 0.1);
    }
    EXPECT_NE(std::string::npos, ProbeReport(outputs[1]).find(": No space left on device"))
        << "the tags were copied to the output";
}

TEST_F(TranscodeRunTest, ASecondRunStartsAfreshAndOverwritesTheOutput) {
    const CString source = CopyClip(2);
    const CString output = m_dir.File(L"play_clip2.mp4");
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {source});

    ChooseOptions(fixture.hwnd(), L"1280x720", L"3000", 0);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1u, fixture.list().GetItemData(0));
    const ULONGLONG firstSize = FileSize(output);
    const ULONGLONG firstTime = ReadFileStamp(output).lastWrite;
    const int firstKbps = ReadFacts(output).videoKbps;

    ChooseOptions(fixture.hwnd(), L"1280x720", L"300", 0);
    PressTranscode(fixture.hwnd());
    // Every row starts the run waiting and unmarked.
    EXPECT_EQ(Narrow(Ready(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(0u, fixture.list().GetItemData(0));
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    const int secondKbps = ReadFacts(output).videoKbps;
    std::printf("video bit rate: %d kb/s at 3000k, then %d kb/s at 300k\n", firstKbps, secondKbps);
    EXPECT_NE(firstSize, FileSize(output));
    EXPECT_NE(firstTime, ReadFileStamp(output).lastWrite);
    EXPECT_LT(secondKbps, firstKbps);
}

TEST_F(TranscodeRunTest, FailedRowsNeverShowFinishedAndTheToolStaysUsable) {
    const CString notVideo = m_dir.File(L"notes.avi");
    ASSERT_TRUE(WriteFileBytes(notVideo, "This is a text file, not a video.\r\n"));
    const CString gone = CopyClip(2, L"gone.avi");
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {notVideo, gone});
    ChooseTheSmallerSize(fixture.hwnd());
    ASSERT_TRUE(::DeleteFileW(gone));

    const ULONGLONG start = ::GetTickCount64();
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg, 60000));
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    std::printf("two failing rows ended the run after %llu ms\n", elapsed);
    EXPECT_LT(elapsed, 20000u);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Narrow(Ready(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)))
            << "row " << row;
        EXPECT_EQ(0u, fixture.list().GetItemData(row)) << "row " << row;
    }
    EXPECT_FALSE(FileExists(m_dir.File(L"play_gone.mp4")));

    // A good clip after them, in a later run.
    DropFiles(fixture.hwnd(), {CopyClip(2)});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    for (int row = 0; row < 2; ++row) {
        EXPECT_NE(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)))
            << "row " << row;
        EXPECT_EQ(0u, fixture.list().GetItemData(row)) << "row " << row;
    }
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(2, kProgress)));
    EXPECT_EQ(1u, fixture.list().GetItemData(2));
    EXPECT_TRUE(FileExists(m_dir.File(L"play_clip2.mp4")));
}

TEST_F(TranscodeRunTest, AMissingEncoderFinishesNoRow) {
    const CString source = CopyClip(2);
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {source});
    const CString encoder = dlg.m_strFfmpegPath;
    ChooseTheSmallerSize(fixture.hwnd());

    // A good run first: a failed start must not take the exit code of the encode before it.
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1u, fixture.list().GetItemData(0));
    ASSERT_TRUE(::DeleteFileW(m_dir.File(L"play_clip2.mp4")));

    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\no_such_ffmpeg.exe";
    const ULONGLONG start = ::GetTickCount64();
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg, 30000));
    EXPECT_LT(::GetTickCount64() - start, 10000u);
    EXPECT_EQ(Narrow(Ready(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(0u, fixture.list().GetItemData(0));
    EXPECT_FALSE(FileExists(m_dir.File(L"play_clip2.mp4")));

    dlg.m_strFfmpegPath = encoder;
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    EXPECT_TRUE(FileExists(m_dir.File(L"play_clip2.mp4")));
}

TEST_F(TranscodeRunTest, RowsAreFollowedByIdThroughDeletionsAboveAndDropsBelow) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    CListCtrl& list = fixture.list();
    const CString current = CopyClip(8);
    // The 8 s clip stays busy for several polls after the deletion, on any machine.
    PaceFfmpeg(dlg, L"2");
    DropFiles(fixture.hwnd(), {CopyClip(2), current});
    ChooseOptions(fixture.hwnd(), L"1280x720", L"1500", 0);
    PressTranscode(fixture.hwnd());

    // The worker is on the second row once it shows a per-cent.
    ASSERT_TRUE(
        PumpUntil([&] { return EndsWithPerCent(list.GetItemText(1, kProgress)); }, kRunTimeoutMs));
    ASSERT_EQ(1u, list.GetItemData(0));
    DeleteRow(dlg, 0);
    const CString lastBefore = list.GetItemText(0, kProgress);
    const CString dropped = CopyClip(4);
    DropFiles(fixture.hwnd(), {dropped});

    // Until the followed row is done, the row below it (now at its old index) stays untouched.
    std::set<std::string> followedPerCents;
    std::string intruder;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const RowText followed = ReadRow(list, 0);
            if (followed.mark == 0 && EndsWithPerCent(followed.cells[kProgress]) &&
                followed.cells[kProgress] != lastBefore)
                followedPerCents.insert(Narrow(followed.cells[kProgress]));
            const RowText below = ReadRow(list, 1);
            if (followed.mark == 0 && intruder.empty() &&
                (below.cells[kProgress] != Ready(dlg) || below.mark != 0))
                intruder = Narrow(below.cells[kProgress]);
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    EXPECT_EQ("", intruder) << "the followed row's progress reached the row below it";
    EXPECT_FALSE(followedPerCents.empty()) << "the followed row got no progress after the deletion";

    ASSERT_EQ(2, list.GetItemCount());
    EXPECT_EQ(Narrow(current), Narrow(list.GetItemText(0, 0)));
    EXPECT_EQ(Narrow(dropped), Narrow(list.GetItemText(1, 0)));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(list.GetItemText(row, kProgress))) << "row " << row;
        EXPECT_EQ(1u, list.GetItemData(row)) << "row " << row;
    }
    EXPECT_TRUE(FileExists(m_dir.File(L"play_clip8.mp4")));
    EXPECT_TRUE(FileExists(m_dir.File(L"play_clip4.mp4")));
}

TEST_F(TranscodeRunTest, ASecondPressStartsNothingAndDeletingTheCurrentRowEndsItsEncode) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    CListCtrl& list = fixture.list();
    const CString next = CopyClip(2);
    // The long encode runs for at least 15 s: it is under way when the second press comes.
    PaceFfmpeg(dlg, L"4");
    DropFiles(fixture.hwnd(), {CopyClip(60), next});
    ChooseOptions(fixture.hwnd(), L"1280x720", L"4000", 0);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(
        PumpUntil([&] { return EndsWithPerCent(list.GetItemText(0, kProgress)); }, kRunTimeoutMs));

    const std::thread::id worker = dlg.m_worker.get_id();
    const RowText before[] = {ReadRow(list, 0), ReadRow(list, 1)};
    ChooseOptions(fixture.hwnd(), L"1280x720", L"800", 0);
    PressTranscode(fixture.hwnd());
    EXPECT_EQ(worker, dlg.m_worker.get_id());
    EXPECT_EQ(1, dlg.m_runState.load());
    for (int row = 0; row < 2; ++row) {
        const RowText after = ReadRow(list, row);
        EXPECT_EQ(Narrow(before[row].cells[kProgress]), Narrow(after.cells[kProgress]))
            << "row " << row;
        EXPECT_EQ(before[row].mark, after.mark) << "row " << row;
    }
    EXPECT_EQ(1u, RunningFfmpegChildren().size());

    // The long encode is abandoned; the next row is encoded with the options of the second press.
    DeleteRow(dlg, 0);
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1, list.GetItemCount());
    EXPECT_EQ(Narrow(next), Narrow(list.GetItemText(0, 0)));
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(list.GetItemText(0, kProgress)));
    EXPECT_EQ(1u, list.GetItemData(0));
    const MediaFacts out = ReadFacts(m_dir.File(L"play_clip2.mp4"));
    std::printf("after the second press: %d kb/s video (asked 800k)\n", out.videoKbps);
    EXPECT_GE(out.videoKbps, 400) << out.videoLine;
    EXPECT_LE(out.videoKbps, 1200) << out.videoLine;
    EXPECT_TRUE(RunningFfmpegChildren().empty());
}

// The same clip listed twice: once the first row is "OK", the second's encode is stopped half-way
// (its row deleted). The first row's output is still the whole, playable file it wrote.
TEST_F(TranscodeRunTest, ASecondEncodeOfTheSameSourceStoppedHalfWayLeavesTheFirstOutputWhole) {
    // Each encode of the clip lasts at least 5 s: the second is still under way when its row
    // goes, on any machine, and the first must end whole.
    const CString source = CopyClip(20);
    const CString output = m_dir.File(L"play_clip20.mp4");
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    PaceFfmpeg(dlg, L"4");
    CListCtrl& list = fixture.list();
    DropFiles(fixture.hwnd(), {source, source});
    ChooseOptions(fixture.hwnd(), L"1280x720", L"1000", 0);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil(
        [&] { return list.GetItemData(0) == 1 && EndsWithPerCent(list.GetItemText(1, kProgress)); },
        kRunTimeoutMs));
    const std::string first = ReadFileBytes(output);
    DeleteRow(dlg, 1);
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(1u, list.GetItemData(0));
    EXPECT_TRUE(first == ReadFileBytes(output)) << "the first row's output changed";
    const MediaFacts facts = ReadFacts(output);
    EXPECT_NEAR(20.0, facts.durationSeconds, 0.3);
    EXPECT_NE(std::string::npos, facts.videoLine.find("h264")) << facts.videoLine;
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// A re-run whose encode fails (the source is no video any more) leaves the earlier output byte
// for byte; an output that is another row's source is never written, and its row fails without
// an encode.
TEST_F(TranscodeRunTest, AFailedReRunAndAListedOutputLeaveTheFilesAsTheyWere) {
    const CString source = CopyClip(2);
    const CString output = m_dir.File(L"play_clip2.mp4");
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    CListCtrl& list = fixture.list();
    DropFiles(fixture.hwnd(), {source});
    ChooseTheSmallerSize(fixture.hwnd());
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    ASSERT_EQ(1u, list.GetItemData(0));
    const std::string good = ReadFileBytes(output);
    ASSERT_FALSE(good.empty());

    // The source is now text: FFmpeg fails at once.
    ASSERT_TRUE(WriteFileBytes(source, "This is a text file, not a video.\r\n"));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(0u, list.GetItemData(0));
    EXPECT_TRUE(good == ReadFileBytes(output)) << "the failed re-run changed the earlier output";
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));

    // a.avi beside an unrelated play_a.mp4 (here a real clip), both listed.
    const CString a = CopyClip(2, L"a.avi");
    const CString listed = CopyClip(4, L"play_a.mp4");
    const std::string listedBytes = ReadFileBytes(listed);
    DropFiles(fixture.hwnd(), {a, listed});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_TRUE(listedBytes == ReadFileBytes(listed)) << "a listed source was overwritten";
    EXPECT_EQ(0u, list.GetItemData(1)) << "a.avi, whose output is a listed source";
    EXPECT_EQ(Narrow(Ready(dlg)), Narrow(list.GetItemText(1, kProgress)));
    EXPECT_EQ(1u, list.GetItemData(2)) << "play_a.mp4's own row";
    EXPECT_NEAR(4.0, ReadFacts(m_dir.File(L"play_play_a.mp4")).durationSeconds, 0.3);
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

enum class CloseWay { CloseMessage, CancelCommand, EscapeKey };

const char* Name(CloseWay way) {
    switch (way) {
        case CloseWay::CloseMessage:
            return "WM_CLOSE";
        case CloseWay::CancelCommand:
            return "IDCANCEL";
        case CloseWay::EscapeKey:
            return "Escape key";
    }
    return "?";
}

// The Escape key as a modeless dialog's message loop sees it: queued for the focused control,
// then handed to IsDialogMessage, which turns it into IDCANCEL.
void PressEscape(HWND dialog) {
    HWND focus = ::GetDlgItem(dialog, IDC_JOB_LIST);
    ::SetFocus(focus);
    ::PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (::IsWindow(dialog) && ::IsDialogMessageW(dialog, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// The dialog's window procedure, wrapped to note when hiding begins (WM_SHOWWINDOW comes first
// thing in ShowWindow): under Wine with managed windows on a display without a window manager,
// ShowWindow(SW_HIDE) itself waits about 2 s for a manager that never answers, so the moment the
// window stops being visible is not what shows the order of the close.
WNDPROC g_dialogProc = nullptr;
ULONGLONG g_hideBegan = 0;

LRESULT CALLBACK WatchingDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SHOWWINDOW && !wParam && g_hideBegan == 0) g_hideBegan = ::GetTickCount64();
    return ::CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
}

TEST_F(TranscodeRunTest, ClosingInTheMiddleOfAnEncode) {
    for (CloseWay way : {CloseWay::CloseMessage, CloseWay::CancelCommand, CloseWay::EscapeKey}) {
        SCOPED_TRACE(Name(way));
        auto fixture = std::make_unique<DialogFixture>();
        CVexloDlg& dlg = fixture->dlg();
        const HWND hwnd = fixture->hwnd();
        ::ShowWindow(hwnd, SW_SHOW);
        // The encode lasts at least 15 s on any machine: the close falls in its middle.
        PaceFfmpeg(dlg, L"4");
        DropFiles(hwnd, {Clip(60)});
        ChooseTheSmallerSize(hwnd);
        // The 60-s clip at 4 times its speed: its encode cannot end before this.
        const ULONGLONG encodeCannotEndBefore = ::GetTickCount64() + 14500;
        PressTranscode(hwnd);
        ASSERT_TRUE(
            PumpUntil([&] { return EndsWithPerCent(fixture->list().GetItemText(0, kProgress)); },
                      kRunTimeoutMs));
        ASSERT_EQ(1u, RunningFfmpegChildren().size()) << "the encode is not seen running";

        g_hideBegan = 0;
        g_dialogProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
            hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchingDialogProc)));
        const ULONGLONG start = ::GetTickCount64();
        switch (way) {
            case CloseWay::CloseMessage:
                ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
                break;
            case CloseWay::CancelCommand:
                ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, IDCANCEL)));
                break;
            case CloseWay::EscapeKey:
                PressEscape(hwnd);
                break;
        }
        const bool gone = PumpUntil([&] { return dlg.m_hWnd == nullptr; }, 10000);
        const ULONGLONG goneAfter = ::GetTickCount64() - start;
        ASSERT_TRUE(gone);
        ASSERT_NE(0u, g_hideBegan) << "the window was never hidden";
        const ULONGLONG hideAfter = g_hideBegan - start;
        std::printf("%s: hiding began after %llu ms, window destroyed after %llu ms\n", Name(way),
                    hideAfter, goneAfter);
        // Hidden first, before the run is stopped: the user sees the window go at once.
        EXPECT_LT(hideAfter, 500u);
        // Not a measure of speed (4.7 s on a busy two-core machine, 15.9 s with a busy loop on
        // the same two cores): the window must be gone before the paced encode could have
        // ended, which a close that waited for it cannot do.
        EXPECT_LT(start + goneAfter, encodeCannotEndBefore);
        EXPECT_FALSE(::IsWindow(hwnd));
        EXPECT_EQ(0, dlg.m_runState.load());
        EXPECT_FALSE(dlg.m_worker.joinable());
        EXPECT_FALSE(dlg.m_transcodeProc.m_bCreated);
        EXPECT_TRUE(RunningFfmpegChildren().empty());
        // A worker still joinable here would end the process.
        fixture.reset();
    }
}

// A long song with cover art: FFmpeg 7 prints "frame=    0 ... time=N/A" for the whole encode of
// an MP3 with its picture, and only size= grows. With a hang limit well below the encode's length
// (3 s against about 12 s here) it runs to its end all the same: "OK", the whole song in the
// output, and a per-cent from the written size while it runs. Paced, the encode lasts at least
// 12 s on any machine (a fast one encodes the song in 6).
TEST_F(TranscodeRunTest, ALongSongWithCoverArtRunsPastTheHangLimit) {
    const CString noise = m_dir.File(L"noise.mp3");
    const CString cover = m_dir.File(L"cover.png");
    const CString song = m_dir.File(L"song with cover.mp3");
    ASSERT_TRUE(WriteNoiseMp3(noise, 360));
    CString args;
    args.Format(L"-f lavfi -i testsrc2=size=300x300 -frames:v 1 \"%s\"", cover.GetString());
    ASSERT_TRUE(RunFfmpeg(args));
    args.Format(L"-i \"%s\" -i \"%s\" -map 0 -map 1 -c copy -disposition:v attached_pic "
                L"-id3v2_version 3 \"%s\"",
                noise.GetString(), cover.GetString(), song.GetString());
    ASSERT_TRUE(RunFfmpeg(args));
    const MediaFacts in = ReadFacts(song);
    ASSERT_NE(std::string::npos, in.videoLine.find("(attached pic)")) << in.videoLine;

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    const DWORD limit = 3000;
    dlg.m_dwStallLimitMs = limit;
    PaceFfmpeg(dlg, L"30");
    DropFiles(fixture.hwnd(), {song});
    const ULONGLONG start = ::GetTickCount64();
    PressTranscode(fixture.hwnd());
    std::set<std::string> perCents;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const CString text = fixture.list().GetItemText(0, kProgress);
            if (EndsWithPerCent(text)) perCents.insert(Narrow(text));
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    const ULONGLONG took = ::GetTickCount64() - start;
    std::string seen;
    for (const std::string& p : perCents) seen += " [" + p + "]";
    std::printf("a %.0f-s song with cover art took %llu ms (hang limit %lu ms); per-cents:%s\n",
                in.durationSeconds, took, limit, seen.c_str());
    EXPECT_GT(took, 2u * limit) << "the encode was too short to test the hang limit";
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    const MediaFacts out = ReadFacts(m_dir.File(L"play_song with cover.mp4"));
    EXPECT_NEAR(in.durationSeconds, out.durationSeconds, 0.5) << "the whole song";
    EXPECT_NE(std::string::npos, out.audioLine.find("Audio: aac")) << out.audioLine;
    EXPECT_NE(std::string::npos, out.videoLine.find("Video: h264")) << out.videoLine;
    bool estimated = false;
    for (const std::string& p : perCents) estimated = estimated || std::atof(p.c_str()) > 0;
    EXPECT_TRUE(estimated) << "no per-cent while FFmpeg's time said nothing:" << seen;
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

// The probe at the run runs out of time (a busy machine; the hook in the test support): what the
// probe at the drop found stands in, so an HDR (PQ) source is still converted to ordinary BT.709
// and tagged so, not encoded with its HDR tags, washed out.
TEST_F(TranscodeRunTest, AnHdrSourceIsConvertedWhenTheProbeAtTheRunFindsNothing) {
    const CString source = m_dir.File(L"pq.mkv");
    CString args;
    args.Format(
        L"-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 "
        L"-vf \"format=yuv420p,zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:"
        L"m=2020_ncl:p=2020:r=tv:npl=100,format=yuv420p10le\" -c:v ffv1 -color_trc smpte2084 "
        L"-color_primaries bt2020 -colorspace bt2020nc -color_range tv -c:a pcm_s16le \"%s\"",
        source.GetString());
    ASSERT_TRUE(RunFfmpeg(args));
    ASSERT_NE(std::string::npos, ReadFacts(source).videoLine.find("smpte2084"));

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {source});
    EXPECT_EQ(L"00:00:02.00", fixture.list().GetItemText(0, 2).str());
    ChooseTheSmallerSize(fixture.hwnd());
    ASSERT_TRUE(LetTheProbeAtTheRunTimeOut(dlg, source));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_TRUE(FileExists(source + L".probing")) << "the probe at the run was not the stand-in's";
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    const MediaFacts out = ReadFacts(m_dir.File(L"play_pq.mp4"));
    EXPECT_NE(std::string::npos, out.videoLine.find("yuv420p(tv, bt709")) << out.videoLine;
    EXPECT_EQ(std::string::npos, out.videoLine.find("smpte2084")) << out.videoLine;
    EXPECT_EQ(std::string::npos, out.videoLine.find("bt2020")) << out.videoLine;
    EXPECT_NEAR(2.0, out.durationSeconds, 0.1);
}

// A source whose name is 240 characters long: its output's name (245) fits a folder, and the
// encode's temporary file fits wherever that does.
TEST_F(TranscodeRunTest, ASourceWithA240CharacterNameIsOk) {
    std::wstring name;
    while (name.size() < 236) name += L"a long name ";
    name.resize(236);
    const CString source = CopyClip(2, (name + L".avi").c_str());
    ASSERT_TRUE(FileExists(source));
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(fixture.hwnd(), {source});
    ChooseTheSmallerSize(fixture.hwnd());
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(0, kProgress)));
    EXPECT_EQ(1u, fixture.list().GetItemData(0));
    const CString output = m_dir.File((L"play_" + name + L".mp4").c_str());
    EXPECT_EQ(245, NameOfPath(output).GetLength());
    EXPECT_NEAR(2.0, ReadFacts(output).durationSeconds, 0.1);
    EXPECT_FALSE(AnyTemporaryFileIn(m_dir.Path()));
}

}  // namespace
