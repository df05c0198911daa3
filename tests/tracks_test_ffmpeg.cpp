// The command line the track rules spell out, run by the real ffmpeg.exe: a source whose name holds
// every character FFmpeg's filter graphs take as special, its subtitle burned from that name, and
// every sound and text track kept.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "process/ffmpeg_command.h"
#include "process/picture_rules.h"
#include "process/probe_streams.h"
#include "process/probe_text.h"
#include "process/track_command.h"
#include "process/track_rules.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// A white box drawn by the subtitle itself (an ASS drawing needs no font) over a black picture,
// from 1 s to 2 s.
const char kBoxAss[] =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 320\r\nPlayResY: 240\r\n\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00FFFFFF,&H00000000,0,0,0,0,100,100,0,0,1,0,"
    "0,7,0,0,0,1\r\n\r\n"
    "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
    "Text\r\n"
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(100,180)\\p1}m 0 0 l 120 0 120 40 0 "
    "40{\\p0}\r\n";
const char kSrt[] = "1\r\n00:00:00,500 --> 00:00:02,500\r\nEnglish line\r\n\r\n";

// The luma of one frame of a file at a time, as 8-bit grey at the given size; empty on failure.
std::string GreyFrame(const TempDir& dir, const CString& file, const wchar_t* at) {
    const CString raw = dir.File(L"frame.gray");
    std::string report;
    const CString line = L"\"" + FfmpegExe() + L"\" -y -ss " + at + L" -i \"" + file +
                         L"\" -frames:v 1 -vf scale=320:180 -pix_fmt gray -f rawvideo \"" + raw +
                         L"\"";
    if (RunProgram(FfmpegExe(), line, &report) != 0) return std::string();
    return ReadFileBytes(raw);
}

// The mean luma of a patch well inside the box as the output shows it, read at 320x180: the
// script's 320x240 spread over the 640x360 output puts the box's corner at about (200, 270) of
// 640x360, and it is at least 180 by 60 pixels there.
double BoxLuma(const std::string& frame) {
    if (frame.size() < 320 * 180) return -1;
    double sum = 0;
    int n = 0;
    for (int y = 140; y < 160; ++y)
        for (int x = 105; x < 175; ++x, ++n) sum += static_cast<unsigned char>(frame[y * 320 + x]);
    return sum / n;
}

// The test clip, its clock starting at startSeconds (a recording's, or a remux's that kept it).
class TracksThroughFfmpeg : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(TracksThroughFfmpeg, OddNameBurnedFromAndEveryTrackKept) {
    const CString startSeconds = GetParam();
    TempDir dir;
    const CString folder = dir.File(L"tracks; [x]");
    ASSERT_TRUE(::CreateDirectoryW(folder, nullptr));
    const CString source = folder + L"\\it's, a;b [c] d=e 50% \x4e2d\x6587.mkv";
    const CString ass = dir.File(L"box.ass"), srt = dir.File(L"en.srt");
    ASSERT_TRUE(WriteFileBytes(ass, kBoxAss));
    ASSERT_TRUE(WriteFileBytes(srt, kSrt));
    std::string report;
    const CString make =
        L"\"" + FfmpegExe() +
        L"\" -y -f lavfi -i color=c=black:s=320x240:r=25:d=3 -f lavfi -i sine=d=3 -f lavfi -i "
        L"sine=d=3:f=880 -i \"" +
        ass + L"\" -i \"" + srt +
        L"\" -map 0 -map 1 -map 2 -map 3 -map 4 -c:v mpeg4 -c:a mp2 -c:s:0 ass -c:s:1 srt "
        L"-metadata:s:a:0 language=jpn -metadata:s:a:1 language=chi -metadata:s:a:1 title=dub "
        L"-metadata:s:s:0 language=chi -metadata:s:s:1 language=eng -disposition:a:0 0 "
        L"-disposition:a:1 default -disposition:s:0 default -disposition:s:1 0 -output_ts_offset " +
        startSeconds + L" \"" + source + L"\"";
    ASSERT_EQ(0, RunProgram(FfmpegExe(), make, &report)) << report;

    // The rules on the probe's facts: the Chinese window, the sound's default is the Chinese dub
    // at stream 2 (so it comes first), the sound is Chinese: the default ASS track is burned.
    const std::string probe = ProbeReport(source);
    const TrackPlan plan = PlanTracks(CutStreamFacts(probe), WindowLanguage::Chinese);
    ASSERT_EQ((std::vector<int>{2, 1}), plan.sound);
    ASSERT_EQ(3, plan.burned);
    ASSERT_EQ(BurnReason::Default, plan.burnReason);
    const PictureTraits traits = CutPictureTraits(probe);
    BurnCanvas canvas{640, 360, CutDisplayAspect(probe, plan.video), 0, CutStartSeconds(probe)};
    EXPECT_NEAR(std::wcstod(startSeconds, nullptr), canvas.startSeconds, 0.05);
    const TrackOptions tracks = SpellTracks(plan, VideoFilterFor(0, traits), source, canvas);
    const CString output = folder + L"\\out.mp4";
    const CString line = BuildTranscodeCommandLine(FfmpegExe(), source, tracks.pictureFilter,
                                                   L"640x360", 25.0f, 1000, output, traits, tracks);
    ASSERT_EQ(0, RunProgram(FfmpegExe(), line, &report)) << Narrow(line) << report;

    // Every track, in the plan's order: the dub first and default, both subtitles as MP4 text.
    const std::vector<StreamFacts> out = CutStreamFacts(ProbeReport(output));
    ASSERT_EQ(5u, out.size()) << ProbeReport(output);
    EXPECT_EQ(StreamKind::Audio, out[1].kind);
    EXPECT_EQ("chi", out[1].language);
    EXPECT_TRUE(out[1].bDefault);
    EXPECT_EQ("jpn", out[2].language);
    EXPECT_FALSE(out[2].bDefault);
    EXPECT_EQ("mov_text", out[3].codec);
    EXPECT_EQ("chi", out[3].language);
    EXPECT_EQ("mov_text", out[4].codec);
    EXPECT_EQ("eng", out[4].language);

    // The box is in the picture during its event and not before or after it.
    const double before = BoxLuma(GreyFrame(dir, output, L"0.5"));
    const double during = BoxLuma(GreyFrame(dir, output, L"1.5"));
    const double after = BoxLuma(GreyFrame(dir, output, L"2.5"));
    std::printf("box luma: before %.1f, during %.1f, after %.1f\n", before, during, after);
    EXPECT_GE(during, 200.0);
    EXPECT_GE(before, 0.0);
    EXPECT_LE(before, 30.0);
    EXPECT_GE(after, 0.0);
    EXPECT_LE(after, 30.0);
}

// A text track that FFmpeg cannot decode as UTF-8 (an SRT saved in GBK, muxed as it was) costs
// nothing: FFmpeg would drop every line and end with exit code 69; the output is whole with the
// track kept as it came.
TEST(TracksThroughFfmpegFaults, ASubtitleTrackInAnotherEncodingKeepsTheEncode) {
    TempDir dir;
    const CString srt = dir.File(L"gbk.srt"), source = dir.File(L"film.mkv");
    ASSERT_TRUE(
        WriteFileBytes(srt, "1\r\n00:00:00,500 --> 00:00:01,500\r\n\xc4\xe3\xba\xc3\r\n\r\n"));
    std::string report;
    const CString make = L"\"" + FfmpegExe() +
                         L"\" -y -f lavfi -i color=c=black:s=320x240:r=25:d=2 -f lavfi -i sine=d=2 "
                         L"-i \"" +
                         srt +
                         L"\" -map 0 -map 1 -map 2 -c:v mpeg4 -c:a mp2 -c:s copy -metadata:s:a:0 "
                         L"language=eng -metadata:s:s:0 language=chi -disposition:a:0 default "
                         L"-disposition:s:0 0 \"" +
                         source + L"\"";
    ASSERT_EQ(0, RunProgram(FfmpegExe(), make, &report)) << report;
    const std::string probe = ProbeReport(source);
    const TrackPlan plan = PlanTracks(CutStreamFacts(probe), WindowLanguage::English);
    ASSERT_EQ(-1, plan.burned);
    ASSERT_EQ(std::vector<int>{2}, plan.keptText);
    const PictureTraits traits = CutPictureTraits(probe);
    const TrackOptions tracks = SpellTracks(plan, VideoFilterFor(0, traits), source,
                                            {640, 480, CutDisplayAspect(probe, 0), 0, 0.0});
    const CString output = dir.File(L"out.mp4");
    const CString line = BuildTranscodeCommandLine(FfmpegExe(), source, tracks.pictureFilter,
                                                   L"640x480", 25.0f, 1000, output, traits, tracks);
    EXPECT_EQ(0, RunProgram(FfmpegExe(), line, &report)) << Narrow(line) << report;
    const std::vector<StreamFacts> out = CutStreamFacts(ProbeReport(output));
    ASSERT_EQ(3u, out.size()) << ProbeReport(output);
    EXPECT_EQ("mov_text", out[2].codec);
    EXPECT_NEAR(2.0, ReadFacts(output).durationSeconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, TracksThroughFfmpeg, ::testing::Values(L"0", L"10"));

}  // namespace
