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
// own lines, never a name or a tag. The colours are FFmpeg's "pix_fmt(range, matrix/primaries/
// transfer)" group, which it shortens to one name when all three agree ("yuv420p(tv, bt709)").
PictureTraits CutPictureTraits(const std::string& output);
