// Tests of CVexloDlg::ProbeMedia with the real ffmpeg.exe, a missing one and a stand-in that hangs.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <string>

#include "process/ffmpeg_command.h"
#include "process/probe_text.h"
#include "transcode/progress_text.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

struct ProbeResult {
    CString duration = L"untouched";
    CString bitrate = L"untouched";
    CString frameRate = L"untouched";
};

ProbeResult Probe(CVexloDlg& dlg, const CString& path) {
    ProbeResult r;
    dlg.ProbeMedia(path, r.duration, r.bitrate, r.frameRate);
    return r;
}

const MediaInfo kDefaults{L"00:00:00.00", L"0000 kb/s", L"0"};

void ExpectTexts(const ProbeResult& got, const MediaInfo& want, const char* label) {
    EXPECT_EQ(got.duration, want.strDuration)
        << label << ": duration " << Narrow(got.duration) << ", want " << Narrow(want.strDuration);
    EXPECT_EQ(got.bitrate, want.strBitrate)
        << label << ": bit rate " << Narrow(got.bitrate) << ", want " << Narrow(want.strBitrate);
    EXPECT_EQ(got.frameRate, want.strFrameRate) << label << ": frame rate " << Narrow(got.frameRate)
                                                << ", want " << Narrow(want.strFrameRate);
}

// True while a process with this id runs the given program (compared by file name).
bool ProcessListed(DWORD pid, const wchar_t* exeName) {
    for (const ProcessEntry& p : ListProcesses(exeName))
        if (p.pid == pid) return true;
    return false;
}

DWORD ReadPidFile(const CString& path) {
    UniqueFileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    char text[32] = {};
    DWORD read = 0;
    ::ReadFile(file.get(), text, sizeof(text) - 1, &read, nullptr);
    return static_cast<DWORD>(strtoul(text, nullptr, 10));
}

}  // namespace

class ProbeMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_clip = s_dir->File(L"two seconds.avi");
        ASSERT_TRUE(MakeClip(s_clip, 2)) << "FFmpeg could not make the test clip";
        s_expected = CutProbeTexts(ProbeReport(s_clip));
        ASSERT_NE(s_expected.strDuration, kDefaults.strDuration)
            << "FFmpeg could not read the clip";
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<TempDir> s_dir;
    static CString s_clip;
    static MediaInfo s_expected;  // what FFmpeg's own report says of the clip

    DialogFixture m_fixture;
};

std::unique_ptr<TempDir> ProbeMediaTest::s_dir;
CString ProbeMediaTest::s_clip;
MediaInfo ProbeMediaTest::s_expected;

TEST_F(ProbeMediaTest, RealClipGivesItsOwnTexts) {
    ProbeResult r = Probe(m_fixture.dlg(), s_clip);
    ExpectTexts(r, s_expected, "real clip");
    EXPECT_NEAR(ParseClock(CStringToAnsi(r.duration)), 2.0, 0.05) << Narrow(r.duration);
    EXPECT_NE(r.bitrate, kDefaults.strBitrate);
    EXPECT_EQ(r.bitrate.Right(5), L" kb/s") << Narrow(r.bitrate);
    EXPECT_EQ(ParseFrameRate(r.frameRate), 25.0f) << Narrow(r.frameRate);
}

TEST_F(ProbeMediaTest, WhatFfmpegCannotTellGivesTheDefaults) {
    struct Case {
        const char* name;
        CString ffmpeg;  // empty: the real one beside the test
        CString file;
    };
    const Case cases[] = {
        // FFmpeg runs and prints "No such file or directory": output, but no markers in it.
        {"missing file", CString(), s_dir->File(L"no such clip.avi")},
        // Nothing starts at all.
        {"missing ffmpeg.exe", s_dir->File(L"no ffmpeg here.exe"), s_clip},
    };
    for (const Case& c : cases) {
        CVexloDlg& dlg = m_fixture.dlg();
        dlg.m_strFfmpegPath = c.ffmpeg.IsEmpty() ? FfmpegExe() : c.ffmpeg;
        ExpectTexts(Probe(dlg, c.file), kDefaults, c.name);
    }
}

// A probe that hangs is ended at its time limit, leaves no process, and what it wrote before
// the end is not taken for the next file's report.
TEST_F(ProbeMediaTest, HangingProbeEndsAfterItsLimitAndLeavesNothingBehind) {
    CVexloDlg& dlg = m_fixture.dlg();
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\fake_ffmpeg.exe";
    const CString pidFile = s_dir->File(L"stand-in pid.txt");

    const ULONGLONG start = ::GetTickCount64();
    ProbeResult hung = Probe(dlg, pidFile);
    const double seconds = static_cast<double>(::GetTickCount64() - start) / 1000.0;

    ExpectTexts(hung, kDefaults, "stand-in past the limit");
    EXPECT_GE(seconds, 2.5) << "the probe returned before its limit";
    EXPECT_LE(seconds, 6.0) << "the probe was not ended at its limit";
    const DWORD pid = ReadPidFile(pidFile);
    ASSERT_NE(pid, 0u) << "the stand-in did not run";
    // The same look finds a process that does run: this one.
    ASSERT_TRUE(ProcessListed(::GetCurrentProcessId(), L"joblist_tests.exe"));
    EXPECT_FALSE(ProcessListed(pid, L"fake_ffmpeg.exe")) << "the stand-in still runs, pid " << pid;

    dlg.m_strFfmpegPath = FfmpegExe();
    ProbeResult next = Probe(dlg, s_clip);
    ExpectTexts(next, s_expected, "real clip after the stand-in");
}

// A report larger than the pipe (an MKV with many chapters and long tags) is read in full while
// FFmpeg writes it: the stream line behind the chapters gives the frame rate, and the probe does
// not wait for its time-out.
TEST_F(ProbeMediaTest, AReportLargerThanThePipeIsReadInFull) {
    CVexloDlg& dlg = m_fixture.dlg();
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";
    const CString source = s_dir->File(L"many chapters.mkv");
    ASSERT_TRUE(WriteFileBytes(source, "exit 0\n"));
    std::string report =
        "Input #0, matroska,webm, from 'many chapters.mkv':\r\n"
        "  Metadata:\r\n"
        "    title           : " + std::string(20000, 't') + "\r\n"
        "  Duration: 01:02:03.04, start: 0.000000, bitrate: 1234 kb/s\r\n";
    for (int i = 0; report.size() < 200000; ++i) {
        char chapter[160];
        std::snprintf(chapter, sizeof chapter,
                      "    Chapter #0:%d: start %d.000000, end %d.000000\r\n"
                      "      Metadata:\r\n        title           : Chapter %d\r\n",
                      i, i, i + 1, i);
        report += chapter;
    }
    report +=
        "    Stream #0:0: Video: h264 (High), yuv420p, 1920x1080, 29.97 fps, 29.97 tbr, 1k tbn\r\n"
        "At least one output file must be specified\r\n";
    ASSERT_GT(report.size(), 131072u);
    ASSERT_TRUE(WriteFileBytes(source + L".report", report));

    const ULONGLONG start = ::GetTickCount64();
    ProbeResult r = Probe(dlg, source);
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    std::printf("a %zu-byte report probed in %llu ms\n", report.size(), elapsed);
    ExpectTexts(r, MediaInfo{L"01:02:03.04", L"1234 kb/s", L"29.97 "}, "large report");
    EXPECT_LT(elapsed, 2500u) << "the probe waited for its time-out";
    dlg.m_strFfmpegPath = FfmpegExe();
}
