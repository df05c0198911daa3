// Cutting the duration, bit rate and frame rate out of FFmpeg's "-i" report.
#include <gtest/gtest.h>

#include <string>

#include "process/probe_text.h"

namespace {

// Feeds hand-written FFmpeg reports to the text cutters and compares what comes out with expected
// values, row by row. CutProbeTexts supplies the display texts checked by ExpectTexts;
// CutPictureTraits supplies the picture's properties, checked by ExpectTraits or directly in a
// test's loop. Most reports are put together by Report from a file name, tags, a duration line and
// stream lines, so that misleading words can be planted in one part while the true values stand in
// another. The tests share only constant lines and no changing state, so they can run in any
// order.
struct ProbeCase {
    const char* name;
    // The whole report as bytes. A std::string is needed here because one test puts zero bytes
    // inside it, which a plain character pointer could not carry.
    std::string output;
    const wchar_t* duration;
    // Expected with its unit, as on the duration line; "0000 kb/s" where the report gives none.
    const wchar_t* bitrate;
    // A rate that was cut keeps the blank that stood before "fps", so "25 fps" gives "25 " with a
    // trailing space. The fallback "0" has no such blank, which tells the two apart.
    const wchar_t* frameRate;
};

// Runs one report through CutProbeTexts and compares the three texts. The checks are the non-fatal
// kind, so one wrong text hides neither the others nor the rows that follow, and the row's name in
// each message says which report failed.
void ExpectTexts(const ProbeCase& c) {
    MediaInfo info = CutProbeTexts(c.output);
    // The expected literal is made a std::wstring so that characters are compared and not
    // addresses.
    EXPECT_EQ(std::wstring(c.duration), info.strDuration.str()) << c.name;
    EXPECT_EQ(std::wstring(c.bitrate), info.strBitrate.str()) << c.name;
    EXPECT_EQ(std::wstring(c.frameRate), info.strFrameRate.str()) << c.name;
}

// Pins the starting values on which other rows rely: a report that lacks a part, or an empty one,
// is expected to leave exactly these texts in place.
TEST(ProbeText, DefaultsAreWhatARowShowsWithoutAProbe) {
    MediaInfo info = DefaultMediaInfo();
    EXPECT_EQ(L"00:00:00.00", info.strDuration.str());
    EXPECT_EQ(L"0000 kb/s", info.strBitrate.str());
    EXPECT_EQ(L"0", info.strFrameRate.str());
}

// FFmpeg 4.1's report for a two-second test clip, captured as it writes it on Windows.
TEST(ProbeText, RealFfmpegReport) {
    // Three bit rates appear in this report: 768 on the duration line, 341 for the video and 384
    // for the audio. Only the first is the file's own. The duration ends at its comma, so "start"
    // is not part of it, and the frame rate comes from the "fps" item and not from the "tbr",
    // "tbn" or "tbc" behind it.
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

// A report as FFmpeg writes one for the named file: its name line, the input's tags, the
// duration line and the streams.
std::string Report(const std::string& name, const std::string& tags, const std::string& duration,
                   const std::string& streams) {
    // The "Metadata:" heading is written only when there are tags, so an empty string gives a
    // report without that block. Each part passed in must bring its own line end, since none is
    // added between them. The parentheses around the choice are needed because + binds tighter
    // than ?:. The last line starts without indentation and so stands outside the input's indented
    // block.
    return "ffmpeg version N-92722-gf22fcd4483\r\n"
           "Input #0, avi, from '" +
           name + "':\r\n" + (tags.empty() ? "" : "  Metadata:\r\n" + tags) + duration + streams +
           "At least one output file must be specified\r\n";
}

// Shared by most rows, which is why they expect "00:00:02.01" and "768 kb/s". A row that plants
// other values in a name or tag fails if one of those is picked up instead.
const char kDurationLine[] = "  Duration: 00:00:02.01, start: 0.000000, bitrate: 768 kb/s\r\n";
// Its own 341 kb/s differs from the 768 of the duration line, so a bit rate taken from the wrong
// line shows up at once. Rows using it expect 25 frames per second.
const char kVideoLine[] =
    "    Stream #0:0: Video: mpeg4, yuv420p, 320x240 [SAR 1:1 DAR 4:3], 341 kb/s, 25 fps, 25 "
    "tbr, 25 tbn, 25 tbc\r\n";

// Position in the report decides, not the marker words alone: the duration and bit rate belong to
// the input's duration line, the frame rate to its first video stream line. Rows with a part
// missing, malformed or in the wrong case expect the text from DefaultMediaInfo for that part,
// while the other parts are still cut.
TEST(ProbeText, TextsComeFromFfmpegsOwnLinesNeverFromANameOrATag) {
    // Some rows show rules that are easy to break. A tag's continued lines begin with blanks and a
    // colon, so "Stream #0:9" behind one is still tag text. With "25 tbr" but no "fps" the rate
    // stays "0", as tbr is no substitute. "N/A" is passed on as it stands, and "1k fps" gives "1k
    // " without conversion, whereas "x fps" gives "0". An unindented line such as "Something else"
    // ends the input's report, so an indented duration line after it no longer counts.
    const ProbeCase cases[] = {
        {"a name holding every marker",
         Report("D:\\GoPro 60fps, Duration: 01:00:00.00, bitrate: 9 kb/s, slow.avi", "",
                kDurationLine, kVideoLine),
         L"00:00:02.01", L"768 kb/s", L"25 "},
        {"a title tag holding every marker",
         Report("a.avi", "    title           : 30fps, 30 fps, Duration: 1, bitrate: 2,\r\n",
                kDurationLine, kVideoLine),
         L"00:00:02.01", L"768 kb/s", L"25 "},
        {"a tag whose value runs over several lines",
         Report("a.avi",
                "    comment         : first\r\n"
                "                    :   Duration: 09:09:09.09, bitrate: 1 kb/s\r\n"
                "                    :     Stream #0:9: Video: x, 99 fps, 99 tbr\r\n",
                kDurationLine, kVideoLine),
         L"00:00:02.01", L"768 kb/s", L"25 "},
        {"a stream's tags and its language",
         Report("a.avi", "", kDurationLine,
                "    Stream #0:0(1 fps, 2): Video: h264, yuv420p, 640x480, 29.97 fps, 29.97 "
                "tbr\r\n"
                "      Metadata:\r\n"
                "        handler_name    : 7 fps, x\r\n"),
         L"00:00:02.01", L"768 kb/s", L"29.97 "},
        {"tags of a stream before the video one",
         Report("a.mkv", "", kDurationLine,
                "    Stream #0:0: Audio: aac, 48000 Hz, stereo, fltp\r\n"
                "      Metadata:\r\n"
                "        title           : Stream #0:5: Video: v, 5 fps, 5 tbr\r\n"
                "    Stream #0:1: Video: h264, yuv420p, 640x480, 50 fps, 50 tbr\r\n"),
         L"00:00:02.01", L"768 kb/s", L"50 "},
        {"the first video stream counts",
         Report("a.mp4", "", kDurationLine,
                "    Stream #0:0: Video: h264, 24 fps, 24 tbr\r\n"
                "    Stream #0:1: Video: mjpeg, 90k tbr, 90k tbn (attached pic)\r\n"),
         L"00:00:02.01", L"768 kb/s", L"24 "},
        {"a video stream without an average rate",
         Report("a.mkv", "", kDurationLine,
                "    Stream #0:0: Video: h264, yuv420p, 640x480, 25 tbr, 1k tbn, 50 tbc\r\n"),
         L"00:00:02.01", L"768 kb/s", L"0"},
        {"no video stream",
         Report("a.mp3", "", "  Duration: 00:03:00.05, start: 0.025057, bitrate: 128 kb/s\r\n",
                "    Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\r\n"),
         L"00:03:00.05", L"128 kb/s", L"0"},
        {"fps last on its line, with no comma behind",
         Report("a.avi", "", kDurationLine, "    Stream #0:0: Video: h264, 25 fps\r\n"),
         L"00:00:02.01", L"768 kb/s", L"25 "},
        {"a rate of a thousand frames",
         Report("a.avi", "", kDurationLine, "    Stream #0:0: Video: h264, 1k fps, 1k tbr\r\n"),
         L"00:00:02.01", L"768 kb/s", L"1k "},
        {"a rate that is no number",
         Report("a.avi", "", kDurationLine, "    Stream #0:0: Video: h264, x fps, 1 tbr\r\n"),
         L"00:00:02.01", L"768 kb/s", L"0"},
        {"no duration or bit rate known",
         Report("a.ts", "", "  Duration: N/A, start: 1.400000, bitrate: N/A\r\n", kVideoLine),
         L"N/A", L"N/A", L"25 "},
        {"a duration line without a bit rate",
         Report("a.avi", "", "  Duration: 00:00:07.00, start: 0.000000\r\n", kVideoLine),
         L"00:00:07.00", L"0000 kb/s", L"25 "},
        {"line ends written as a bare line feed",
         "Input #0, avi, from 'a.avi':\n  Duration: 00:00:01.00, bitrate: 5 kb/s\n"
         "    Stream #0:0: Video: h264, 12 fps, 12 tbr\n",
         L"00:00:01.00", L"5 kb/s", L"12 "},
        {"no input report: an error message holding markers",
         "ffmpeg version N-92722\r\nD:\\Duration: 1, bitrate: 2, 3 fps, 4.avi: No such file or "
         "directory\r\n",
         L"00:00:00.00", L"0000 kb/s", L"0"},
        {"markers after the input's report are not its own",
         "Input #0, avi, from 'a.avi':\r\nSomething else\r\n  Duration: 00:00:05.00, "
         "bitrate: 5 kb/s\r\n    Stream #0:0: Video: h264, 5 fps\r\n",
         L"00:00:00.00", L"0000 kb/s", L"0"},
        {"markers in the wrong case",
         Report("a.avi", "", "  duration: 00:00:01.00, Bitrate: 5 kb/s\r\n",
                "    Stream #0:0: Video: h264, 25 FPS, 25 tbr\r\n"),
         L"00:00:00.00", L"0000 kb/s", L"0"},
        {"empty output", "", L"00:00:00.00", L"0000 kb/s", L"0"},
    };
    for (const ProbeCase& c : cases) ExpectTexts(c);
}

// Each of the three texts is expected to stop at a zero byte inside it: "00:0\0 1:02" gives
// "00:0", and "2\0 5 fps" gives "2", without the usual trailing blank because the text ends
// earlier. The zero must not stop the search itself, since the bit rate and frame rate stand
// behind the first one.
TEST(ProbeText, AZeroByteEndsTheCutText) {
    // The blank after each \0 matters: a digit directly behind it would be read as part of the
    // octal escape and change the byte.
    const char bytes[] =
        "Input #0, avi, from 'a.avi':\r\n  Duration: 00:0\0 1:02, bitrate: 12\0 kb/s\r\n"
        "    Stream #0:0: Video: h264, 2\0 5 fps, 25 tbr\r\n";
    // The length is given explicitly because building the string from the pointer alone would stop
    // at the first zero byte. Subtracting 1 leaves out the terminator that the compiler adds to
    // the literal.
    ExpectTexts({"zero bytes inside each text", std::string(bytes, sizeof bytes - 1), L"00:0",
                 L"12", L"2"});
}

// One row of expected picture properties. The rows fill these fields by position, so a field added
// or moved here means changing every row in both tables that use it.
struct TraitsCase {
    const char* name;
    // Only the stream lines; ExpectTraits adds the name, the tags and the duration line around
    // them.
    std::string streams;
    // True when the only video stream is marked "(attached pic)". The remaining fields are then
    // expected empty or zero, even though the cover's line names a codec and a size. A file with
    // no video stream gives false here.
    bool coverArtOnly;
    // Taken from the transfer, the last of three names joined by slashes: "smpte2084" gives Pq and
    // "arib-std-b67" gives Hlg; the other names in the tables give None.
    HdrTransfer hdr;
    // The middle one of three names, or the single name when one stands for all three. A written
    // "unknown" is kept as that word, while an empty text means that no colours were named.
    const char* primaries;
    // True for "pc" in the group behind the pixel format, false for "tv" or when no range is
    // given.
    bool fullRange;
    // The first of three names, so "bt2020nc/bt2020/smpte2084" gives "bt2020nc" here and "bt2020"
    // as the primaries.
    const char* matrix;
    // Read from the same bracketed group as the colours; Unknown when the group is missing, has no
    // such item, or words it differently from FFmpeg.
    FieldOrder fieldOrder;
    // The number behind the x of the size item, or 0 when the line has no size.
    int height;
    // The bare name in front of any profile or tag in brackets: "hevc (Main 10) (hvc1 /
    // 0x31637668)" gives "hevc".
    const char* codec;
    int width;
    // The name without its brackets, so "yuv420p10le (10 bpc)(tv, ...)" gives "yuv420p10le".
    const char* pixelFormat;
};

// Checks all properties of one row, with non-fatal checks so that a single run shows everything a
// change has altered.
void ExpectTraits(const TraitsCase& c) {
    // Every row gets the same decoys: a name and a comment tag that carry an HDR transfer, field
    // orders, a size and the cover art mark. A row such as the ordinary 320x240 clip, which
    // expects no HDR and an unknown field order, therefore fails as soon as anything outside the
    // stream lines is read.
    const PictureTraits traits =
        CutPictureTraits(Report("smpte2084 top first 1920x1080 (attached pic).mkv",
                                "    comment         : Video: h264, yuv420p(tv, "
                                "bt2020nc/bt2020/smpte2084, bottom first), 1920x1080 (attached "
                                "pic)\r\n",
                                kDurationLine, c.streams));
    EXPECT_EQ(c.coverArtOnly, traits.bCoverArtOnly) << c.name;
    EXPECT_EQ(c.hdr, traits.hdr) << c.name;
    EXPECT_EQ(std::string(c.primaries), traits.primaries) << c.name;
    EXPECT_EQ(c.fullRange, traits.bFullRange) << c.name;
    EXPECT_EQ(std::string(c.matrix), traits.matrix) << c.name;
    EXPECT_EQ(c.fieldOrder, traits.fieldOrder) << c.name;
    EXPECT_EQ(c.height, traits.height) << c.name;
    EXPECT_EQ(std::string(c.codec), traits.codec) << c.name;
    EXPECT_EQ(c.width, traits.width) << c.name;
    EXPECT_EQ(std::string(c.pixelFormat), traits.pixelFormat) << c.name;
}

// The picture's traits from the stream lines FFmpeg 7.1 writes; the name and tags of the file
// cannot fake them.
TEST(ProbeText, PictureTraits) {
    // Two rows depend on which stream is chosen. For the film with a cover picture, the 600x800
    // cover comes first but is passed over, and the 1920x1080 HEVC stream supplies every value.
    // For the MP3 there is nothing to pass on to, so only the cover art flag is set. The row with
    // "(smpte2084)" behind the stream number shows that a bracket before "Video:" is not the
    // colour group.
    const TraitsCase cases[] = {
        {"an ordinary clip, colours not named",
         "    Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 320x240 "
         "[SAR 1:1 DAR 4:3], 341 kb/s, 25 fps, 25 tbr, 25 tbn\r\n",
         false, HdrTransfer::None, "", false, "", FieldOrder::Unknown, 240, "mpeg4", 320,
         "yuv420p"},
        {"BT.709 named once for all three",
         "    Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, "
         "progressive), 1920x1080, 4000 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\r\n",
         false, HdrTransfer::None, "bt709", false, "bt709", FieldOrder::Progressive, 1080, "h264",
         1920, "yuv420p"},
        {"PQ (HDR10), 10-bit HEVC",
         "    Stream #0:0[0x1](und): Video: hevc (Main 10) (hvc1 / 0x31637668), "
         "yuv420p10le(tv, bt2020nc/bt2020/smpte2084), 3840x2160, 20000 kb/s, 29.97 fps\r\n",
         false, HdrTransfer::Pq, "bt2020", false, "bt2020nc", FieldOrder::Unknown, 2160, "hevc",
         3840, "yuv420p10le"},
        {"HLG",
         "    Stream #0:0: Video: prores (HQ) (apch / 0x68637061), yuv422p10le(tv, "
         "bt2020nc/bt2020/arib-std-b67, progressive), 1920x1080, 25 fps\r\n",
         false, HdrTransfer::Hlg, "bt2020", false, "bt2020nc", FieldOrder::Progressive, 1080,
         "prores", 1920, "yuv422p10le"},
        {"a language tag in brackets does not count",
         "    Stream #0:0(smpte2084): Video: h264 (High), yuv420p(tv, bt709), 640x480, 25 fps\r\n",
         false, HdrTransfer::None, "bt709", false, "bt709", FieldOrder::Unknown, 480, "h264", 640,
         "yuv420p"},
        {"an MP3's cover art is the only video",
         "    Stream #0:0: Audio: mp3 (mp3float), 44100 Hz, stereo, fltp, 128 kb/s\r\n"
         "    Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), "
         "500x500 [SAR 1:1 DAR 1:1], 90k tbr, 90k tbn (attached pic)\r\n",
         true, HdrTransfer::None, "", false, "", FieldOrder::Unknown, 0, "", 0, ""},
        {"a film with a cover picture: the film counts",
         "    Stream #0:0: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), "
         "600x800, 90k tbr, 90k tbn (attached pic)\r\n"
         "    Stream #0:1: Video: hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/smpte2084), "
         "1920x1080, 25 fps\r\n",
         false, HdrTransfer::Pq, "bt2020", false, "bt2020nc", FieldOrder::Unknown, 1080, "hevc",
         1920, "yuv420p10le"},
        {"MJPEG, full range",
         "    Stream #0:0: Video: mjpeg (Baseline) (MJPG / 0x47504A4D), yuvj444p(pc, "
         "bt470bg/unknown/unknown), 320x240 [SAR 1:1 DAR 4:3], 1094 kb/s, 25 fps, 25 tbr\r\n",
         false, HdrTransfer::None, "unknown", true, "bt470bg", FieldOrder::Unknown, 240, "mjpeg",
         320, "yuvj444p"},
        {"no video at all", "    Stream #0:0: Audio: flac, 48000 Hz, stereo, s16\r\n", false,
         HdrTransfer::None, "", false, "", FieldOrder::Unknown, 0, "", 0, ""},
    };
    for (const TraitsCase& c : cases) ExpectTraits(c);
}

// What says whether a picture is interlaced and BT.601: the field order, the matrix and the
// height, as FFmpeg 7.1 writes them for camcorder, DVD, TV and capture files (lines taken from
// its reports of such clips; the swapped bottom form written as FFmpeg's source writes it).
TEST(ProbeText, FieldOrderMatrixAndSize) {
    // The group in brackets varies in length, so its items cannot be told by position: "(top
    // first)" has neither range nor colours, and the field order must not end up as a colour name.
    // "top coded first (swapped)" holds a bracket of its own, so the first closing bracket does
    // not end the group. In "2vuy / 0x79757632" the tag looks like digits, an x and more digits,
    // yet the size must come out as 720x486. An unrecognised "top last" leaves the field order
    // Unknown without spoiling the other values.
    const TraitsCase cases[] = {
        {"1080i H.264 in MPEG-TS, untagged",
         "    Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), yuv420p(top "
         "first), 1920x1080 [SAR 1:1 DAR 16:9], 25 fps, 25 tbr, 90k tbn\r\n",
         false, HdrTransfer::None, "", false, "", FieldOrder::TopFirst, 1080, "h264", 1920,
         "yuv420p"},
        {"576i MPEG-2 in MPEG-TS, range only",
         "    Stream #0:0[0x100]: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, "
         "top first), 720x576 [SAR 1:1 DAR 5:4], 25 fps, 25 tbr, 90k tbn\r\n",
         false, HdrTransfer::None, "", false, "", FieldOrder::TopFirst, 576, "mpeg2video", 720,
         "yuv420p"},
        {"576i bottom first, BT.601 named once",
         "    Stream #0:0[0x100]: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, "
         "bt470bg, bottom first), 720x576 [SAR 1:1 DAR 5:4], 25 fps, 25 tbr, 90k tbn\r\n",
         false, HdrTransfer::None, "bt470bg", false, "bt470bg", FieldOrder::BottomFirst, 576,
         "mpeg2video", 720, "yuv420p"},
        {"1080i H.264 in Matroska: top coded first, brackets inside the group",
         "    Stream #0:0: Video: h264 (High), yuv420p(tv, bt709, top coded first (swapped)), "
         "1920x1080 [SAR 1:1 DAR 16:9], 25 fps, 25 tbr, 1k tbn\r\n",
         false, HdrTransfer::None, "bt709", false, "bt709", FieldOrder::TopCodedFirst, 1080, "h264",
         1920, "yuv420p"},
        {"bottom coded first",
         "    Stream #0:0: Video: prores (HQ), yuv422p10le(bottom coded first (swapped)), 720x486, "
         "29.97 fps\r\n",
         false, HdrTransfer::None, "", false, "", FieldOrder::BottomCodedFirst, 486, "prores", 720,
         "yuv422p10le"},
        {"three colours that differ, then the field order",
         "    Stream #0:0[0x100]: Video: mpeg2video (Main), yuv420p(tv, "
         "bt470bg/unknown/bt470bg, top first), 720x576 [SAR 1:1 DAR 5:4], 25 fps\r\n",
         false, HdrTransfer::None, "unknown", false, "bt470bg", FieldOrder::TopFirst, 576,
         "mpeg2video", 720, "yuv420p"},
        {"NTSC DVD, SMPTE 170M named once",
         "    Stream #0:0[0x1e0]: Video: mpeg2video (Main), yuv420p(tv, smpte170m, progressive), "
         "720x480 [SAR 8:9 DAR 4:3], 29.97 fps, 29.97 tbr, 90k tbn\r\n",
         false, HdrTransfer::None, "smpte170m", false, "smpte170m", FieldOrder::Progressive, 480,
         "mpeg2video", 720, "yuv420p"},
        {"DV in AVI: no field order, a second aspect after the size",
         "    Stream #0:0: Video: dvvideo (dvsd / 0x64737664), yuv420p, 720x576 [SAR 16:15 DAR "
         "4:3], 28800 kb/s, SAR 1:1 DAR 5:4, 25 fps, 25 tbr, 25 tbn\r\n",
         false, HdrTransfer::None, "", false, "", FieldOrder::Unknown, 576, "dvvideo", 720,
         "yuv420p"},
        {"a PNG: RGB, full range",
         "    Stream #0:0: Video: png, rgb24(pc, gbr/unknown/unknown), 640x480 [SAR 1:1 DAR "
         "4:3], 25 fps, 25 tbr, 25 tbn\r\n",
         false, HdrTransfer::None, "unknown", true, "gbr", FieldOrder::Unknown, 480, "png", 640,
         "rgb24"},
        {"a bit depth before the group",
         "    Stream #0:0: Video: h264 (High 10), yuv420p10le (10 bpc)(tv, bt709, top first), "
         "1440x1080 [SAR 4:3 DAR 16:9], 25 fps\r\n",
         false, HdrTransfer::None, "bt709", false, "bt709", FieldOrder::TopFirst, 1080, "h264",
         1440, "yuv420p10le"},
        {"a field order not FFmpeg's is none",
         "    Stream #0:0: Video: h264, yuv420p(tv, top last), 1920x1080, 25 fps\r\n", false,
         HdrTransfer::None, "", false, "", FieldOrder::Unknown, 1080, "h264", 1920, "yuv420p"},
        {"a codec tag with digits and an x is not the size",
         "    Stream #0:0: Video: rawvideo (2vuy / 0x79757632), uyvy422(bottom first), 720x486, "
         "29.97 fps\r\n",
         false, HdrTransfer::None, "", false, "", FieldOrder::BottomFirst, 486, "rawvideo", 720,
         "uyvy422"},
        {"no size on the line",
         "    Stream #0:0: Video: h264, yuv420p(tv, bt709, top first), 25 fps\r\n", false,
         HdrTransfer::None, "bt709", false, "bt709", FieldOrder::TopFirst, 0, "h264", 0, "yuv420p"},
    };
    for (const TraitsCase& c : cases) ExpectTraits(c);
}

// The video's average rate and the rate its frames' times lie on ("tbr"), as FFmpeg 7.1 writes
// them: a phone's clip whose rate drops from 30 to 15 averages less than its tbr.
TEST(ProbeText, FrameRatesOfTheVideo) {
    // Here the rates are numbers for calculation, unlike the display text that CutProbeTexts
    // leaves as written.
    struct Case {
        const char* name;
        std::string streams;
        // From the "fps" item; 0 when the line has none, with no fallback to the base rate.
        double average;
        // From the "tbr" item, with a k counted as thousand: "1k tbr" gives 1000.
        double base;
    };
    // The phone's clip has to keep 24.70 and 30 apart, since the gap between them is what reveals
    // a varying rate. In the cover art row the first line's "90k tbr" would give 90000 if the
    // wrong stream were read; the film's line gives 14.85 and 30.
    const Case cases[] = {
        {"a phone's clip, 30 fps dropping to 15",
         "    Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, "
         "progressive), 1920x1080, 9864 kb/s, 24.70 fps, 30 tbr, 90k tbn (default)\r\n",
         24.70, 30.0},
        {"a constant rate", kVideoLine, 25.0, 25.0},
        {"NTSC's rate",
         "    Stream #0:0: Video: h264, yuv420p, 720x480, 29.97 fps, 29.97 tbr, 1k tbn\r\n", 29.97,
         29.97},
        {"no average", "    Stream #0:0: Video: h264, yuv420p, 320x240, 1k tbr, 1k tbn\r\n", 0.0,
         1000.0},
        {"the cover art is not the video",
         "    Stream #0:0: Video: mjpeg, yuvj420p(pc), 500x500, 90k tbr, 90k tbn (attached pic)\r\n"
         "    Stream #0:1: Video: h264, yuv420p, 640x360, 14.85 fps, 30 tbr, 15360 tbn\r\n",
         14.85, 30.0},
        {"a language tag that looks like a rate",
         "    Stream #0:0(5 fps, 9 tbr): Video: h264, yuv420p, 640x360, 25 fps, 50 tbr\r\n", 25.0,
         50.0},
    };
    for (const Case& c : cases) {
        // The planted rates 12, 60, 1 and 2 are not expected by any row, so a value taken from the
        // name or the tag cannot pass by coincidence.
        const PictureTraits traits =
            CutPictureTraits(Report("12 fps, 60 tbr.mp4", "    comment         : 1 fps, 2 tbr\r\n",
                                    kDurationLine, c.streams));
        // The rates are decimal fractions held in binary, so they are compared with a tolerance.
        // At 1e-6 it is still far below the 0.01 steps in which the rates are written, so 29.97
        // and 30 stay distinct.
        EXPECT_NEAR(c.average, traits.averageRate, 1e-6) << c.name;
        EXPECT_NEAR(c.base, traits.baseRate, 1e-6) << c.name;
    }
}

// Whether the picture states the shape of its pixels: its codec's "[SAR a:b DAR c:d]" in the size
// item, or its container's own "SAR a:b DAR c:d" item behind it (lines of FFmpeg 7.1's reports of
// such clips), and only on the video's own line: a name or a tag that holds the words does not
// count, nor does the cover picture of a film.
TEST(ProbeText, PixelShapeStatedOnlyOnTheVideosOwnLine) {
    // The name and the tags are fields here, in contrast to the tests with fixed decoys, because
    // some rows plant the shape's words in exactly these places.
    struct Case {
        const char* name;
        std::string file;
        std::string tags;
        std::string streams;
        // Whether a shape is written down, not whether it differs from square: "SAR 1:1" counts as
        // stated too.
        bool stated;
    };
    // The first three rows cover both places where the shape may stand: within the size item in
    // square brackets, or as an item of its own after a comma. In the last row the cover picture
    // states 1:1 but the film behind it states nothing, so the answer is false: the flag has to
    // come from the same stream as the other traits.
    const Case cases[] = {
        {"a DV clip, 16:15", "pal.dv", "",
         "    Stream #0:0: Video: dvvideo, yuv420p, 720x576 [SAR 16:15 DAR 4:3], 28800 kb/s, "
         "25 fps, 25 tbr, 25 tbn\r\n",
         true},
        {"a film, 1:1", "film.avi", "",
         "    Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 320x240 "
         "[SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 25 tbn\r\n",
         true},
        {"the container's shape, the codec's none", "wide.mkv", "",
         "    Stream #0:0: Video: flv1 (flv) (FLV1 / 0x31564C46), yuv420p, 320x240, SAR 4:3 DAR "
         "16:9, 30 fps, 30 tbr, 1k tbn\r\n",
         true},
        {"an FLV download", "clip.flv", "",
         "    Stream #0:0: Video: flv1 (flv), yuv420p, 320x240, 200 kb/s, 30 fps, 30 tbr, 1k "
         "tbn\r\n",
         false},
        {"a Cinepak AVI", "old.avi", "",
         "    Stream #0:0: Video: cinepak (cvid / 0x64697663), rgb24, 320x240, 1036 kb/s, 15 fps, "
         "15 tbr, 15 tbn\r\n",
         false},
        {"the words in the file's name and a tag", "x [SAR 1:1 DAR 4:3], SAR 1:1 DAR 4:3.flv",
         "    comment         : 320x240 [SAR 1:1 DAR 4:3], SAR 1:1 DAR 4:3\r\n",
         "    Stream #0:0: Video: flv1 (flv), yuv420p, 320x240, 200 kb/s, 30 fps, 30 tbr\r\n",
         false},
        {"the words in the stream's language", "a.mkv", "",
         "    Stream #0:0(SAR 1:1): Video: flv1 (flv), yuv420p, 320x240, 30 fps, 30 tbr\r\n",
         false},
        {"a stated cover picture before an unstated film", "a.mkv", "",
         "    Stream #0:0: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 600x800 "
         "[SAR 1:1 DAR 3:4], 90k tbr, 90k tbn (attached pic)\r\n"
         "    Stream #0:1: Video: msmpeg4v3 (DIV3 / 0x33564944), yuv420p, 768x576, 25 fps, 25 "
         "tbr\r\n",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            c.stated,
            CutPictureTraits(Report(c.file, c.tags, kDurationLine, c.streams)).bPixelShapeStated)
            << c.name;
}

// Whether the source has a creation time of its own: a "creation_time" among the names of the
// input's own tags, and nowhere else: not in a stream's tags, a value, a value's second line or
// the file's name.
TEST(ProbeText, CreationTimeOnlyFromTheInputsOwnTagNames) {
    // Rows hold a complete report instead of its parts, since the outcome depends on where in the
    // report the tag stands.
    struct Case {
        const char* name;
        std::string report;
        bool own;
        // The text exactly as written in the tag, with no conversion to a date; empty when the
        // input has no such tag of its own.
        const char* value;  // the own one's, as the tag gives it
    };
    // The stream carries a creation time of its own, in a block indented deeper than the input's
    // tags. With the QuickTime row, whose input tags have none, it must not be taken as a
    // substitute.
    const std::string streams =
        "    Stream #0:0[0x1](und): Video: h264, yuv420p, 1920x1080, 30 fps, 30 tbr\r\n"
        "      Metadata:\r\n"
        "        creation_time   : 2021-06-05T14:30:00.000000Z\r\n";
    // Where the input names the tag twice, the first one wins: the Matroska row expects the 1899
    // date and not the 2021 one below it, which also equals the stream's time. The name has to
    // match in full, so "creation_time_x" does not count, and it has to stand in front of the
    // colon, which rules out the same words in a title or on a comment's continued line.
    const Case cases[] = {
        {"a phone's MP4",
         Report("holiday.mp4",
                "    major_brand     : isom\r\n"
                "    creation_time   : 2021-06-05T14:30:00.000000Z\r\n"
                "    location        : +48.8577+002.2950/\r\n",
                kDurationLine, streams),
         true, "2021-06-05T14:30:00.000000Z"},
        {"a date an MP4 cannot carry, from a Matroska file",
         Report("old.mkv",
                "    creation_time   : 1899-12-31T23:59:59.000000Z\r\n"
                "    creation_time   : 2021-06-05T14:30:00.000000Z\r\n",
                kDurationLine, streams),
         true, "1899-12-31T23:59:59.000000Z"},
        {"only a stream's",
         Report("a.mov", "    major_brand     : qt  \r\n", kDurationLine, streams), false, ""},
        {"no tags at all", Report("a.avi", "", kDurationLine, kVideoLine), false, ""},
        {"in a value",
         Report("a.avi", "    title           : creation_time   : 2020\r\n", kDurationLine,
                kVideoLine),
         false, ""},
        {"on a value's second line",
         Report("a.avi",
                "    comment         : first\r\n"
                "                    : creation_time   : 2020\r\n",
                kDurationLine, kVideoLine),
         false, ""},
        {"in the file's name", Report("creation_time   : 2020.avi", "", kDurationLine, kVideoLine),
         false, ""},
        {"a longer name",
         Report("a.avi", "    creation_time_x : 2020\r\n", kDurationLine, kVideoLine), false, ""},
    };
    // Flag and text are both checked in every row, so a time picked up from a wrong place shows
    // even if the flag stays false.
    for (const Case& c : cases) {
        const PictureTraits traits = CutPictureTraits(c.report);
        EXPECT_EQ(c.own, traits.bOwnCreationTime) << c.name;
        EXPECT_EQ(c.value, traits.ownCreationTime) << c.name;
    }
}

}  // namespace
