// The duration, bit rate and frame rate texts cut out of FFmpeg's "-i" report.
#pragma once

#include <string>

#include "framework/cstring.h"

struct MediaInfo {
    CString strDuration;   // "00:01:02.50"
    CString strBitrate;    // "1205 kb/s"
    CString strFrameRate;  // "25 " (the blank in front of "fps," stays)
};

// What the encode must know of the picture beyond the three texts.
enum class HdrTransfer {
    None,  // ordinary video (or a transfer FFmpeg does not name)
    Pq,    // SMPTE ST 2084, "HDR10": FFmpeg's "smpte2084"
    Hlg,   // ARIB STD-B67, hybrid log-gamma: FFmpeg's "arib-std-b67"
};

// How the picture's lines were taken, as the video stream's line names it. FFmpeg says nothing
// when the codec and the container do not tell.
enum class FieldOrder {
    Unknown,
    Progressive,  // "progressive": whole pictures
    // Interlaced: each frame holds two fields taken a field's time apart, in alternate lines.
    TopFirst,          // "top first"
    BottomFirst,       // "bottom first"
    TopCodedFirst,     // "top coded first (swapped)": stored top first, shown bottom first
    BottomCodedFirst,  // "bottom coded first (swapped)"
};

// Whether frames of that order weave two moments of time together.
bool IsInterlaced(FieldOrder order);

struct PictureTraits {
    // Every video stream is an attached picture (an MP3's or an audio file's cover art): FFmpeg
    // would carry that mark into the MP4, whose muxer refuses an encoded video stream with it.
    bool bCoverArtOnly = false;
    // The colours of the video FFmpeg encodes (the first that is not a cover picture), as the
    // report names them: its transfer, and its primaries ("bt2020"; empty when not named).
    HdrTransfer hdr = HdrTransfer::None;
    std::string primaries;
    // That video is full range ("pc"), as MJPEG and many phone and camera files are: FFmpeg
    // would keep the range into the H.264, which players that ignore the tag show washed out or
    // crushed.
    bool bFullRange = false;
    // Its matrix as the report names it ("bt709", "bt470bg", "smpte170m"; "unknown" or empty when
    // not named), its field order, and its size in pixels (0 by 0 when the report gives none):
    // together they say whether the picture is BT.601, which an HD output must not keep.
    std::string matrix;
    FieldOrder fieldOrder = FieldOrder::Unknown;
    int width = 0;
    int height = 0;
    // Its codec, the first word after "Video: " ("h264", "dvvideo"), and its decoder's pixel
    // format ("yuv420p", "yuv422p10le", "rgb24"; empty when the line names none).
    std::string codec;
    std::string pixelFormat;
    // Whether the report states the shape of its pixels: "[SAR 16:15 DAR 4:3]" in its size item,
    // or the container's own "SAR 64:45 DAR 16:9" item behind it. FFmpeg states none where
    // neither the codec nor the container says (Cinepak, MS-MPEG4 and FLV clips: ffprobe's
    // "SAR N/A"), and players show such a picture with square pixels.
    bool bPixelShapeStated = false;
    // Its frame rates as its line gives them, 0 where it gives none: the average ("24.70 fps")
    // and the rate FFmpeg finds the frames' times to lie on ("30 tbr"). A phone's clip that drops
    // from 30 to 15 frames a second in dim light averages less than that rate.
    double averageRate = 0.0;
    double baseRate = 0.0;

    // Beyond the picture, the date the output carries: whether the source has a creation time of
    // its own (a "creation_time" tag of the input, as phones' and cameras' MP4 and MOV files
    // have), and the file's last-write time in FFmpeg's form of it ("2019-03-04T05:06:07.000000Z",
    // UTC; empty when not read), which stands in for a source without one (AVI, MTS).
    // Its own creation time is kept as its tag's value says it ("2021-06-05T14:30:00.000000Z").
    bool bOwnCreationTime = false;
    std::string ownCreationTime;
    std::string fileWriteTime;
};

// What a row shows before (or without) a successful probe: "00:00:00.00", "0000 kb/s", "0".
MediaInfo DefaultMediaInfo();

// Cuts the three texts out of FFmpeg's captured console bytes: the duration and bit rate from the
// input's "Duration: " line, the frame rate from its first video stream's line, never from the
// file's name or its tags. A text FFmpeg does not give keeps its default, and so does a frame rate
// that is not a positive number. The bytes are read in the thread's ANSI code page and each text
// ends at its first zero byte.
MediaInfo CutProbeTexts(const std::string& output);

// Reads the picture's traits from the same report lines as CutProbeTexts: the video streams'
// own lines, never a name or a tag (whether the input has a creation time is read from the names
// of its own tags; only that tag's value is taken, as a date, never as a line of the report). The
// colours and the field order are FFmpeg's "pix_fmt(range, matrix/primaries/transfer, field order)"
// group, which shortens the colours to one name when all three agree ("yuv420p(tv, bt709, top
// first)") and leaves out what it does not know; the pixel format is the name the group is glued
// to, and the size the first "WxH" item after it.
PictureTraits CutPictureTraits(const std::string& output);
