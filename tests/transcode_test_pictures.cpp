// Pictures through the tool with the real ffmpeg.exe: interlaced camcorder, TV and DV clips, and a
// TV recording that turns interlaced after a film, come out whole, without comb teeth; SD, RGB and
// untagged 720p film colour bars keep their colours in the HD output as a player reads it; a
// progressive HD clip comes out as it did before; 4:3 FLV, Cinepak and MS-MPEG4 clips that state
// no pixel shape, beside clips that state one, come out at both sizes in the shape their source
// shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "process/ffmpeg_command.h"
#include "process/output_names.h"
#include "process/picture_rules.h"
#include "process/probe_text.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// Generous: five encodes to 1080p under Wine on a busy machine.
constexpr DWORD kRunTimeoutMs = 600000;

// The progressive pictures the interlaced clips are made from: FFmpeg's test picture panning
// steadily to the left, at 50 frames a second, so that every field of the 25-frame interlaced
// clip is a moment of its own. The interlace filter weaves frames 2n and 2n+1 into frame n; the
// same picture at 25 frames a second is therefore the moment of each frame's first field, which a
// deinterlacer that makes one frame per frame should give back. The HD pan moves 8 pixels a field,
// the SD one 2: at 4 a field the SD output's SSIM was 0.964, too near the bar of 0.96 for a test,
// since the interlace filter's own vertical low-pass already takes fine detail no deinterlacer
// gives back (0.971 with a lossless clip and no encode at all).
const wchar_t kHdPan[] = L"testsrc2=size=2560x1080:rate=%d:duration=2,crop=1920:1080:x='t*400':y=0";
// The same pan for 4 s, the interlaced stretch of a recording.
const wchar_t kHdPanLong[] =
    L"testsrc2=size=2560x1080:rate=%d:duration=4,crop=1920:1080:x='t*150':y=0";
const wchar_t kSdPan[] = L"testsrc2=size=1040x576:rate=%d:duration=2,crop=720:576:x='t*100':y=0";

// Runs the bundled ffmpeg.exe with these arguments; its exit code, and what it printed in output.
int Ffmpeg(const CString& args, std::string* output = nullptr) {
    return RunProgram(FfmpegExe(), L"\"" + FfmpegExe() + L"\" -hide_banner -nostats -y " + args,
                      output, 300000);
}

CString Quoted(const CString& path) { return L"\"" + path + L"\""; }

CString Format(const wchar_t* pattern, int value) {
    CString text;
    text.Format(pattern, value);
    return text;
}

// The last match of pattern's first group in text; empty when there is none.
std::string LastMatch(const std::string& text, const char* pattern) {
    std::string found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        found = (*it)[1];
    return found;
}

// FFmpeg's line for the file's first video stream.
std::string VideoLine(const CString& path) {
    return LastMatch(ProbeReport(path), "(Stream #0:\\d+[^\\r\\n]*Video: [^\\r\\n]*)");
}

// idet's count over the whole clip, using several frames for each decision (the single-frame
// count is noisier): how many frames are woven top first, bottom first, or whole.
struct Idet {
    int tff = -1, bff = -1, progressive = -1;
};

Idet CountCombs(const CString& path) {
    std::string text;
    Ffmpeg(L"-i " + Quoted(path) + L" -an -vf idet -f null -", &text);
    // idet reports once per filter graph; FFmpeg may build one that sees no frame first.
    const std::string counts =
        LastMatch(text, "(Multi frame detection: TFF: *\\d+ BFF: *\\d+ Progressive: *\\d+)");
    Idet idet;
    std::sscanf(counts.c_str(), "Multi frame detection: TFF: %d BFF: %d Progressive: %d", &idet.tff,
                &idet.bff, &idet.progressive);
    return idet;
}

// SSIM of the output, scaled back to the reference's size (and, when given, its colours read as a
// player reads them and written back in the reference's matrix), against the reference frame by
// frame; -1 when FFmpeg gives none.
double Ssim(const CString& output, const CString& reference, const wchar_t* size,
            const wchar_t* matrices = L"") {
    CString args;
    args.Format(
        L"-i %s -i %s -lavfi \"[0:v]scale=%s:flags=bicubic%s,format=yuv420p[a];[a][1:v]ssim\" "
        L"-f null -",
        Quoted(output).GetString(), Quoted(reference).GetString(), size, matrices);
    std::string text;
    Ffmpeg(args, &text);
    const std::string all = LastMatch(text, "All:([0-9.]+)");
    return all.empty() ? -1.0 : std::atof(all.c_str());
}

// A decode of every frame of the file's video, as one MD5.
std::string DecodedMd5(const CString& path) {
    std::string text;
    Ffmpeg(L"-i " + Quoted(path) + L" -map 0:v -f md5 -", &text);
    return LastMatch(text, "MD5=([0-9a-f]+)");
}

// The seven bars of the first frame of SMPTE colour bars as RGB, read with the given matrix and
// range: a centre point of each bar in the upper part of the picture, scaled to 700x400
// first so that every bar is 100 pixels wide whatever the source's size.
struct Rgb {
    int r, g, b;
};

std::vector<Rgb> ReadBars(const CString& path, const wchar_t* matrix, const wchar_t* range,
                          const CString& scratch) {
    CString args;
    args.Format(
        L"-i %s -vf \"scale=700:400:in_color_matrix=%s:in_range=%s:"
        L"flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24\" -frames:v 1 -f rawvideo %s",
        Quoted(path).GetString(), matrix, range, Quoted(scratch).GetString());
    std::vector<Rgb> bars;
    if (Ffmpeg(args) != 0) return bars;
    const std::string rgb = ReadFileBytes(scratch);
    if (rgb.size() != 700u * 400u * 3u) return bars;
    for (int bar = 0; bar < 7; ++bar) {
        const size_t at = 3 * (100u * 700u + 50u + 100u * bar);
        bars.push_back({static_cast<unsigned char>(rgb[at]),
                        static_cast<unsigned char>(rgb[at + 1]),
                        static_cast<unsigned char>(rgb[at + 2])});
    }
    return bars;
}

// The matrix a player reads a file's colours with: its tag, else by its size (BT.709 when at least
// 1280 wide or more than 576 lines high, BT.601 otherwise). An RGB picture has none; the scaler
// reads it as it is whatever it is given.
const wchar_t* PlayersMatrix(const std::string& videoLine) {
    if (videoLine.find("bt470bg") != std::string::npos ||
        videoLine.find("smpte170m") != std::string::npos)
        return L"bt601";
    if (videoLine.find("bt709") != std::string::npos) return L"bt709";
    const std::string width = LastMatch(videoLine, ", (\\d+)x\\d+");
    const std::string height = LastMatch(videoLine, ", \\d+x(\\d+)");
    return std::atoi(width.c_str()) >= 1280 || std::atoi(height.c_str()) > 576 ? L"bt709"
                                                                               : L"bt601";
}

// The range a player reads a file's colours in: full when the line says so, else limited.
const wchar_t* PlayersRange(const std::string& videoLine) {
    return videoLine.find("(pc") != std::string::npos ? L"pc" : L"tv";
}

std::string Describe(const std::vector<Rgb>& bars) {
    std::string text;
    for (const Rgb& c : bars) {
        char item[32];
        std::snprintf(item, sizeof item, " (%d,%d,%d)", c.r, c.g, c.b);
        text += item;
    }
    return text;
}

class TranscodePicturesTest : public testing::Test {
protected:
    // The clips and one run of the tool over all of them, made once: every test reads the
    // outputs of the same run.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const CString sdInterlaced = Format(kSdPan, 50) + L",interlace";
        s_ready =
            // A camcorder's 1080i: H.264 coded as interlaced, top field first, in MPEG-TS.
            Ffmpeg(L"-f lavfi -i \"" + Format(kHdPan, 50) +
                   L",interlace\" -c:v libx264 -flags +ilme+ildct -x264opts tff=1 -b:v 8M -f "
                   L"mpegts " +
                   Quoted(File(kHd1080i))) == 0 &&
            // A TV recording's 576i: MPEG-2, top field first, untagged, in MPEG-TS (DVB).
            Ffmpeg(L"-f lavfi -i \"" + sdInterlaced +
                   L"\" -c:v mpeg2video -flags +ilme+ildct -b:v 8M -f mpegts " +
                   Quoted(File(kSd576i))) == 0 &&
            // A DV camcorder's 576i: bottom field first, in AVI; its stream line names no field
            // order.
            Ffmpeg(L"-f lavfi -i \"" + Format(kSdPan, 50) +
                   L",interlace=scan=bff\" -c:v dvvideo -f avi " + Quoted(File(kDv))) == 0 &&
            // A progressive HD clip, untagged.
            Ffmpeg(L"-f lavfi -i \"" + Format(kHdPan, 25) + L"\" -c:v libx264 -b:v 8M -f mpegts " +
                   Quoted(File(kHd1080p))) == 0 &&
            // SMPTE bars at PAL's size without colour tags (every DV file, many DVDs and capture
            // cards), and at NTSC's size tagged SMPTE 170M in all three.
            Ffmpeg(
                L"-f lavfi -i smptebars=size=720x576:rate=25:duration=1 -vf "
                L"setparams=colorspace=unknown -c:v mpeg2video -b:v 8M -f mpegts " +
                Quoted(File(kBarsUntagged))) == 0 &&
            Ffmpeg(
                L"-f lavfi -i smptebars=size=720x480:rate=30000/1001:duration=1 -vf "
                L"setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m "
                L"-c:v mpeg2video -b:v 8M -f mpegts " +
                Quoted(File(kBarsTagged))) == 0 &&
            // A 2.39:1 film encode of 720p: 1280x544, BT.709 pixels, no colour tags.
            Ffmpeg(
                L"-f lavfi -i smptebars=size=1280x544:rate=24:duration=1 -vf "
                L"\"scale=in_color_matrix=bt601:out_color_matrix=bt709,format=yuv420p,"
                L"setparams=colorspace=unknown:color_primaries=unknown:color_trc=unknown\" "
                L"-c:v libx264 -b:v 8M -f mp4 " +
                Quoted(File(kBarsFilm))) == 0 &&
            // NTSC DV: 4:1:1 chroma, untagged.
            Ffmpeg(
                L"-f lavfi -i smptebars=size=720x480:rate=30000/1001:duration=1 -pix_fmt "
                L"yuv411p -c:v dvvideo -f avi " +
                Quoted(File(kBarsDv))) == 0 &&
            // A camera's MJPEG: full range 4:2:2, BT.601 by its JPEG pictures.
            Ffmpeg(
                L"-f lavfi -i smptebars=size=640x480:rate=30:duration=1 -pix_fmt yuvj422p "
                L"-c:v mjpeg -q:v 2 -f avi " +
                Quoted(File(kBarsJpeg))) == 0 &&
            // A TV recording that starts with a film and turns interlaced: 2 s of whole pictures,
            // then 4 s woven top field first, two MPEG-2 elementary streams one after the other
            // (the raw muxer writes each, and their bytes are joined: the bundled FFmpeg has no
            // concat protocol), in MPEG-TS. FFmpeg names the stream's field order from the first
            // picture alone: "progressive".
            Ffmpeg(L"-f lavfi -i \"" + Format(kHdPan, 25) +
                   L"\" -c:v mpeg2video -b:v 12M -f rawvideo " + Quoted(File(L"film.m2v"))) == 0 &&
            Ffmpeg(L"-f lavfi -i \"" + Format(kHdPanLong, 50) +
                   L",interlace\" -c:v mpeg2video -flags +ilme+ildct -b:v 12M -f rawvideo " +
                   Quoted(File(L"news.m2v"))) == 0 &&
            WriteFileBytes(File(L"joined.m2v"),
                           ReadFileBytes(File(L"film.m2v")) + ReadFileBytes(File(L"news.m2v"))) &&
            Ffmpeg(L"-fflags +genpts -r 25 -f mpegvideo -i " + Quoted(File(L"joined.m2v")) +
                   L" -c copy -f mpegts " + Quoted(File(kTvMixed))) == 0 &&
            // A still picture in RGB, as PNG stores it.
            Ffmpeg(L"-f lavfi -i smptebars=size=640x480 -frames:v 1 -pix_fmt rgb24 " +
                   Quoted(File(kBarsRgb))) == 0 &&
            // The progressive moments, kept losslessly and outside the tool's list.
            Ffmpeg(L"-f lavfi -i \"" + Format(kHdPan, 25) + L"\" -c:v ffv1 " +
                   Quoted(File(kHdReference))) == 0 &&
            Ffmpeg(L"-f lavfi -i \"" + Format(kSdPan, 25) + L"\" -c:v ffv1 " +
                   Quoted(File(kSdReference))) == 0;
        if (!s_ready) return;

        // The options as the tool starts: 1920x1080 at 4000 kb/s, no rotation.
        const ToolRun run =
            RunTheTool({File(kHd1080i), File(kSd576i), File(kDv), File(kHd1080p),
                        File(kBarsUntagged), File(kBarsTagged), File(kBarsRgb), File(kBarsFilm),
                        File(kBarsDv), File(kBarsJpeg), File(kTvMixed)},
                       kRunTimeoutMs);
        s_ranOut = !run.bEnded;
        s_finished = run.finished;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready) << "FFmpeg could not make the test clips";
        ASSERT_FALSE(s_ranOut) << "the run did not end";
        ASSERT_EQ(11u, s_finished.size());
        for (size_t row = 0; row < s_finished.size(); ++row)
            ASSERT_TRUE(s_finished[row]) << "row " << row << " is not finished";
    }

    static CString File(const wchar_t* name) { return s_dir->File(name); }
    static CString Output(const wchar_t* name) { return OutputPathFor(File(name)); }

    static constexpr const wchar_t* kHd1080i = L"camcorder 1080i.ts";
    static constexpr const wchar_t* kSd576i = L"tv 576i.ts";
    static constexpr const wchar_t* kDv = L"camcorder dv.avi";
    static constexpr const wchar_t* kHd1080p = L"progressive 1080p.ts";
    static constexpr const wchar_t* kBarsUntagged = L"bars untagged.ts";
    static constexpr const wchar_t* kBarsTagged = L"bars tagged.ts";
    static constexpr const wchar_t* kBarsRgb = L"bars still.png";
    static constexpr const wchar_t* kBarsFilm = L"bars film 1280x544.mp4";
    static constexpr const wchar_t* kBarsDv = L"bars ntsc dv.avi";
    static constexpr const wchar_t* kBarsJpeg = L"bars mjpeg.avi";
    static constexpr const wchar_t* kTvMixed = L"tv film then news.ts";
    static constexpr const wchar_t* kHdReference = L"reference 1080.mkv";
    static constexpr const wchar_t* kSdReference = L"reference 576.mkv";

    static TempDir* s_dir;
    static bool s_ready;
    static bool s_ranOut;
    static std::vector<bool> s_finished;
};

TempDir* TranscodePicturesTest::s_dir = nullptr;
bool TranscodePicturesTest::s_ready = false;
bool TranscodePicturesTest::s_ranOut = false;
std::vector<bool> TranscodePicturesTest::s_finished;

// Each interlaced clip comes out with no woven frame left and close to the progressive moments it
// was made from. The SD outputs are BT.709 now: a player's reading of them is written back in
// BT.601 to compare with the SD picture.
TEST_F(TranscodePicturesTest, InterlacedClipsComeOutWhole) {
    struct Case {
        const wchar_t* source;
        const wchar_t* reference;
        const wchar_t* size;
        const wchar_t* matrices;
        bool bottomFirst;
    };
    const wchar_t* backTo601 = L":in_color_matrix=bt709:out_color_matrix=bt601";
    const Case cases[] = {
        {kHd1080i, kHdReference, L"1920:1080", L"", false},
        {kSd576i, kSdReference, L"720:576", backTo601, false},
        {kDv, kSdReference, L"720:576", backTo601, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source));
        const std::string line = VideoLine(Output(c.source));
        EXPECT_NE(std::string::npos, line.find("Video: h264")) << line;
        EXPECT_NE(std::string::npos, line.find("1920x1080")) << line;
        // The clip really is woven, as idet sees it at its own size, in its own order.
        const Idet source = CountCombs(File(c.source));
        EXPECT_GT(c.bottomFirst ? source.bff : source.tff, 40) << "the source is not combed";
        const Idet out = CountCombs(Output(c.source));
        const double ssim = Ssim(Output(c.source), File(c.reference), c.size, c.matrices);
        std::printf(
            "%s: source idet TFF %d BFF %d progressive %d; output idet TFF %d BFF %d "
            "progressive %d; SSIM against the progressive picture %.4f\n",
            Narrow(c.source).c_str(), source.tff, source.bff, source.progressive, out.tff, out.bff,
            out.progressive, ssim);
        EXPECT_EQ(0, out.tff);
        EXPECT_EQ(0, out.bff);
        EXPECT_GE(out.progressive, 45);
        EXPECT_GE(ssim, 0.96);
    }
}

// A TV recording whose stream line says "progressive", since its first pictures are a film's, and
// whose news after them is woven: the news comes out with no woven frame left, as every frame is
// judged by its own flag.
TEST_F(TranscodePicturesTest, ARecordingThatTurnsInterlacedComesOutWhole) {
    const std::string line = VideoLine(File(kTvMixed));
    ASSERT_NE(std::string::npos, line.find("progressive")) << "the stream line names " << line;
    const Idet source = CountCombs(File(kTvMixed));
    const Idet out = CountCombs(Output(kTvMixed));
    std::printf(
        "film then news: source idet TFF %d BFF %d progressive %d; output idet TFF %d BFF %d "
        "progressive %d\n",
        source.tff, source.bff, source.progressive, out.tff, out.bff, out.progressive);
    // 100 woven frames after 50 whole ones; idet's multi-frame count takes a few to settle.
    EXPECT_GT(source.tff, 80) << "the news is not combed";
    EXPECT_EQ(0, out.tff);
    EXPECT_EQ(0, out.bff);
    EXPECT_GE(out.progressive, 140);
}

// A progressive HD clip keeps its pixels: its H.264 may hold interlaced frames, so the deinterlacer
// runs, and passes every frame on as it is; the tool's output decodes to the same frames as the
// command line for a source whose traits are not known (no filter at all), and it says BT.709.
TEST_F(TranscodePicturesTest, AProgressiveClipComesOutAsBefore) {
    const CString source = File(kHd1080p);
    const MediaInfo info = CutProbeTexts(ProbeReport(source));
    const CString plain = s_dir->File(L"plain line.mp4");
    const CString line =
        BuildTranscodeCommandLine(FfmpegExe(), source, RotationFilter(0), L"1920x1080",
                                  ParseFrameRate(info.strFrameRate), 4000, plain);
    std::string report;
    ASSERT_EQ(0, RunProgram(FfmpegExe(), line, &report, 300000)) << Narrow(line) << report;
    const std::string tool = DecodedMd5(Output(kHd1080p));
    EXPECT_FALSE(tool.empty());
    EXPECT_EQ(DecodedMd5(plain), tool);
    const PictureTraits traits = CutPictureTraits(ProbeReport(source));
    EXPECT_TRUE(NeedsDeinterlacing(traits)) << "the deinterlacer's pass-through is not tried";
    const std::string videoLine = VideoLine(Output(kHd1080p));
    EXPECT_NE(std::string::npos, videoLine.find("yuv420p(tv, bt709, progressive)")) << videoLine;
    const double ssim = Ssim(Output(kHd1080p), File(kHdReference), L"1920:1080");
    std::printf("progressive 1080p: SSIM against its picture %.4f\n", ssim);
    EXPECT_GE(ssim, 0.96);
}

// Colour bars keep their colours at HD size: SD ones, untagged, tagged, NTSC DV's 4:1:1 and a
// camera's full-range MJPEG, a still RGB picture of them, and a 720p film's in scope shape,
// untagged in BT.709. Each bar of the output, read as a player reads the output (by its tag,
// which must be BT.709), within a few levels of the same bar of the source read as a player reads
// the source (by tag or by size, in its range; RGB as it is).
TEST_F(TranscodePicturesTest, ColourBarsKeepTheirColoursAtHdSize) {
    for (const wchar_t* name :
         {kBarsUntagged, kBarsTagged, kBarsDv, kBarsJpeg, kBarsRgb, kBarsFilm}) {
        SCOPED_TRACE(Narrow(name));
        const std::string sourceLine = VideoLine(File(name));
        const std::string outputLine = VideoLine(Output(name));
        EXPECT_NE(std::string::npos, outputLine.find("yuv420p(tv, bt709, progressive), 1920x1080"))
            << outputLine;
        const std::vector<Rgb> before =
            ReadBars(File(name), PlayersMatrix(sourceLine), PlayersRange(sourceLine),
                     s_dir->File(L"before.rgb"));
        const std::vector<Rgb> after =
            ReadBars(Output(name), PlayersMatrix(outputLine), PlayersRange(outputLine),
                     s_dir->File(L"after.rgb"));
        ASSERT_EQ(7u, before.size());
        ASSERT_EQ(7u, after.size());
        int largest = 0;
        for (size_t bar = 0; bar < before.size(); ++bar) {
            largest = (std::max)({largest, std::abs(before[bar].r - after[bar].r),
                                  std::abs(before[bar].g - after[bar].g),
                                  std::abs(before[bar].b - after[bar].b)});
        }
        std::printf("%s: bars of the source%s\n  of the output%s\n  largest difference %d\n",
                    Narrow(name).c_str(), Describe(before).c_str(), Describe(after).c_str(),
                    largest);
        // The bars are 75% bars: the green bar's green is 191, read with the source's matrix
        // (161 with the wrong one).
        EXPECT_NEAR(191, before[3].g, 4) << "the green bar of the source";
        EXPECT_LE(largest, 5);
    }
}

// The shape a player shows a video line's picture in: its size, times the shape of its pixels
// as the line states it (the codec's "[SAR a:b DAR c:d]", or the container's own "SAR a:b DAR c:d"
// item, which FFmpeg prefers), square when it states none. 0 without a size.
double PlayersAspect(const std::string& videoLine) {
    std::smatch size;
    if (!std::regex_search(videoLine, size, std::regex(", (\\d+)x(\\d+)"))) return 0.0;
    double sar = 1.0;
    for (const char* pattern : {"\\[SAR (\\d+):(\\d+) DAR", ", SAR (\\d+):(\\d+) DAR"}) {
        std::smatch shape;
        if (std::regex_search(videoLine, shape, std::regex(pattern)) && std::stoi(shape[2]) > 0)
            sar = std::stod(shape[1]) / std::stod(shape[2]);
    }
    return std::stod(size[1]) * sar / std::stod(size[2]);
}

// Clips whose pixels' shape is stated and clips that state none, through the tool at each of its
// two sizes: a picture that states no shape is shown with square pixels by players, so each
// output must show the shape its source shows, whatever the output's size.
class TranscodePixelShapeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dirs[0] = new TempDir;
        s_dirs[1] = new TempDir;
        const CString picture = L"-f lavfi -i testsrc=size=%s:rate=25:duration=1 ";
        auto Make = [&](const wchar_t* size, const CString& options, const wchar_t* name) {
            CString input;
            input.Format(picture.GetString(), size);
            return Ffmpeg(input + options + Quoted(s_dirs[0]->File(name))) == 0 &&
                   ::CopyFileW(s_dirs[0]->File(name), s_dirs[1]->File(name), TRUE) != 0;
        };
        s_ready =
            // A 4:3 FLV download at 320x240: Sorenson H.263, no shape stated.
            Make(L"320x240", L"-c:v flv -f flv ", kFlv) &&
            // Old AVIs that state no shape, as FFmpeg reports the Cinepak and MS-MPEG4 clips
            // Debian's packages carry ("SAR N/A"): a Cinepak one at 320x240 and an MS-MPEG4 one
            // at 768x576. Unless told the shape is unknown, the AVI muxer would state the test
            // picture's square pixels.
            Make(L"320x240", L"-vf setsar=0 -c:v cinepak -f avi ", kCinepak) &&
            Make(L"768x576", L"-vf setsar=0 -c:v msmpeg4 -f avi ", kMsMpeg4) &&
            // A PAL DV camcorder's 4:3: 720x576 of pixels 16:15 wide, stated by the DV stream
            // and by the AVI (which would otherwise state the test picture's square pixels, and
            // FFmpeg takes the container's word).
            Make(L"720x576", L"-vf setsar=16/15 -c:v dvvideo -pix_fmt yuv420p -f avi ", kDv) &&
            // A film in scope shape, 1280x544, its square pixels stated.
            Make(L"1280x544", L"-vf setsar=1 -c:v libx264 -f mp4 ", kFilm);
        if (!s_ready) return;
        for (int i = 0; i < 2; ++i) {
            const ToolRun run = RunTheTool(
                {File(i, kFlv), File(i, kCinepak), File(i, kMsMpeg4), File(i, kDv), File(i, kFilm)},
                kRunTimeoutMs, kSizes[i]);
            s_ranOut[i] = !run.bEnded;
            s_finished[i] = run.finished;
        }
    }
    static void TearDownTestSuite() {
        for (TempDir*& dir : s_dirs) {
            delete dir;
            dir = nullptr;
        }
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready) << "FFmpeg could not make the test clips";
        for (int i = 0; i < 2; ++i) {
            ASSERT_FALSE(s_ranOut[i]) << "the run at " << Narrow(kSizes[i]) << " did not end";
            ASSERT_EQ(5u, s_finished[i].size());
            for (size_t row = 0; row < s_finished[i].size(); ++row)
                ASSERT_TRUE(s_finished[i][row])
                    << "row " << row << " at " << Narrow(kSizes[i]) << " is not finished";
        }
    }

    static CString File(int run, const wchar_t* name) { return s_dirs[run]->File(name); }

    static constexpr const wchar_t* kSizes[2] = {L"1920x1080", L"1280x720"};
    static constexpr const wchar_t* kFlv = L"download 4x3.flv";
    static constexpr const wchar_t* kCinepak = L"cinepak 4x3.avi";
    static constexpr const wchar_t* kMsMpeg4 = L"msmpeg4 4x3.avi";
    static constexpr const wchar_t* kDv = L"camcorder 4x3.dv.avi";
    static constexpr const wchar_t* kFilm = L"film 1280x544.mp4";

    static TempDir* s_dirs[2];
    static bool s_ready;
    static bool s_ranOut[2];
    static std::vector<bool> s_finished[2];
};

TempDir* TranscodePixelShapeTest::s_dirs[2] = {nullptr, nullptr};
bool TranscodePixelShapeTest::s_ready = false;
bool TranscodePixelShapeTest::s_ranOut[2] = {false, false};
std::vector<bool> TranscodePixelShapeTest::s_finished[2];

TEST_F(TranscodePixelShapeTest, EachOutputShowsItsSourcesShape) {
    struct Case {
        const wchar_t* source;
        bool stated;    // whether the source's line states its pixels' shape
        double aspect;  // the shape a player shows the source in
    };
    const Case cases[] = {
        {kFlv, false, 4.0 / 3.0}, {kCinepak, false, 4.0 / 3.0},  {kMsMpeg4, false, 4.0 / 3.0},
        {kDv, true, 4.0 / 3.0},   {kFilm, true, 1280.0 / 544.0},
    };
    for (const Case& c : cases) {
        const std::string sourceLine = VideoLine(File(0, c.source));
        EXPECT_EQ(c.stated, sourceLine.find("SAR ") != std::string::npos) << sourceLine;
        EXPECT_NEAR(c.aspect, PlayersAspect(sourceLine), 0.005) << sourceLine;
        for (int i = 0; i < 2; ++i) {
            const std::string outputLine = VideoLine(OutputPathFor(File(i, c.source)));
            std::printf("%s at %s: %.4f (source %.4f)\n  %s\n", Narrow(c.source).c_str(),
                        Narrow(kSizes[i]).c_str(), PlayersAspect(outputLine), c.aspect,
                        outputLine.c_str());
            EXPECT_NE(std::string::npos, outputLine.find(Narrow(kSizes[i]))) << outputLine;
            EXPECT_NEAR(c.aspect, PlayersAspect(outputLine), 0.01)
                << Narrow(c.source) << " at " << Narrow(kSizes[i]) << ": " << outputLine;
        }
    }
}

}  // namespace
