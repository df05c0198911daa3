// Cutting the duration, bit rate and frame rate out of FFmpeg's "-i" report.
#include <gtest/gtest.h>

#include <string>

#include "process/probe_text.h"

namespace {

struct ProbeCase {
    const char* name;
    std::string output;
    const wchar_t* duration;
    const wchar_t* bitrate;
    const wchar_t* frameRate;
};

void ExpectTexts(const ProbeCase& c) {
    MediaInfo info = CutProbeTexts(c.output);
    EXPECT_EQ(std::wstring(c.duration), info.strDuration.str()) << c.name;
    EXPECT_EQ(std::wstring(c.bitrate), info.strBitrate.str()) << c.name;
    EXPECT_EQ(std::wstring(c.frameRate), info.strFrameRate.str()) << c.name;
}

TEST(ProbeText, DefaultsAreWhatARowShowsWithoutAProbe) {
    MediaInfo info = DefaultMediaInfo();
    EXPECT_EQ(L"00:00:00.00", info.strDuration.str());
    EXPECT_EQ(L"0000 kb/s", info.strBitrate.str());
    EXPECT_EQ(L"0", info.strFrameRate.str());
}

// FFmpeg 4.1's report for a two-second test clip, captured as it writes it on Windows.
TEST(ProbeText, RealFfmpegReport) {
    ExpectTexts({"ffmpeg 4.1 -i clip.avi",
                 "ffmpeg version N-92722-gf22fcd4483 Copyright (c) 2000-2018 the FFmpeg "
                 "developers\r\n"
                 "  built with gcc 8.2.1 (GCC) 20181201\r\n"
                 "  libavutil      56. 24.101 / 56. 24.101\r\n"
                 "Input #0, avi, from 'clip.avi':\r\n"
                 "  Metadata:\r\n"
                 "    encoder         : Lavf58.24.101\r\n"
                 "  Duration: 00:00:02.01, start: 0.000000, bitrate: 768 kb/s\r\n"
                 "    Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, "
                 "320x240 [SAR 1:1 DAR 4:3], 341 kb/s, 25 fps, 25 tbr, 25 tbn, 25 tbc\r\n"
                 "    Stream #0:1: Audio: mp2 (P[0][0][0] / 0x0050), 44100 Hz, mono, s16p, "
                 "384 kb/s\r\n",
                 L"00:00:02.01", L"768 kb/s", L"25 "});
}

TEST(ProbeText, CutsEachTextByItsOwnMarker) {
    const ProbeCase cases[] = {
        {"worked example",
         "Input: Duration: 00:01:02.50, start: 0.000000, bitrate: 1205 kb/s, x\n"
         "Video: h264, 640x480, 25 fps, 25 tbr\n",
         L"00:01:02.50", L"1205 kb/s", L"25 "},
        {"no markers: an error message",
         "ffmpeg version N-92722\r\nD:\\a.avi: No such file or directory\r\n", L"00:00:00.00",
         L"0000 kb/s", L"0"},
        {"empty output", "", L"00:00:00.00", L"0000 kb/s", L"0"},
        {"duration without a comma behind keeps the rest of the output",
         "  Duration: 00:00:07.00\r\n  Stream x\r\n", L"00:00:07.00\r\n  Stream x\r\n",
         L"0000 kb/s", L"0"},
        {"marker without its blank", "Duration:00:00:01.00, bitrate:5 kb/s, 25fps,", L"00:00:00.00",
         L"0000 kb/s", L"25"},
        {"markers in the wrong case", "duration: 00:00:01.00, Bitrate: 5 kb/s, 25 FPS,",
         L"00:00:00.00", L"0000 kb/s", L"0"},
        {"the first of several occurrences counts",
         "Duration: 00:00:01.00, bitrate: 100 kb/s\nDuration: 00:00:02.00, bitrate: 200 kb/s\n",
         L"00:00:01.00", L"100 kb/s", L"0"},
        {"the last \", \" ahead of the first fps, counts", "a, b, c 30 fps, d, 25 fps,",
         L"00:00:00.00", L"0000 kb/s", L"c 30 "},
        {"fps, with no \", \" ahead takes everything before it", "Video 25 fps, 25 tbr",
         L"00:00:00.00", L"0000 kb/s", L"Video 25 "},
        {"fps, at the very start", "fps, 25 tbr", L"00:00:00.00", L"0000 kb/s", L""},
        {"a fractional rate", "Stream #0:0: Video: h264, 29.97 fps, 29.97 tbr", L"00:00:00.00",
         L"0000 kb/s", L"29.97 "},
        {"fps without a comma is no marker", "Video: h264, 25 fps\r\n", L"00:00:00.00",
         L"0000 kb/s", L"0"},
        {"bit rate ends at the line end when no comma is on its line",
         "  Duration: N/A, start: 0.000000, bitrate: N/A\n"
         "    Stream #0:0: Video: h264, yuv420p, 25 fps, 25 tbr\n",
         L"N/A", L"N/A", L"25 "},
        {"bit rate ends at a carriage return", "bitrate: 768 kb/s\r\nx, y", L"00:00:00.00",
         L"768 kb/s", L"0"},
        {"bit rate runs to the end of the output", "bitrate: 99 kb/s", L"00:00:00.00", L"99 kb/s",
         L"0"},
        {"each search starts at the beginning", "bitrate: 5 kb/s, 12 fps, Duration: 00:00:03.00,",
         L"00:00:03.00", L"5 kb/s", L"12 "},
        {"an empty cut text", "Duration: , bitrate: ,", L"", L"", L"0"},
    };
    for (const ProbeCase& c : cases) ExpectTexts(c);
}

TEST(ProbeText, AZeroByteEndsTheCutText) {
    const char bytes[] = "Duration: 00:0\0 1:02, bitrate: 12\0 kb/s, a, 2\0 5 fps,";
    ExpectTexts({"zero bytes inside each text", std::string(bytes, sizeof bytes - 1), L"00:0",
                 L"12", L"2"});
}

}  // namespace
