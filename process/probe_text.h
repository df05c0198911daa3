// The duration, bit rate and frame rate texts cut out of FFmpeg's "-i" report.
#pragma once

#include <string>

#include "framework/cstring.h"

struct MediaInfo {
    CString strDuration;   // "00:01:02.50"
    CString strBitrate;    // "1205 kb/s"
    CString strFrameRate;  // "25 " (the blank in front of "fps," stays)
};

// What a row shows before (or without) a successful probe: "00:00:00.00", "0000 kb/s", "0".
MediaInfo DefaultMediaInfo();

// Cuts the three texts out of FFmpeg's captured console bytes: the duration and bit rate from the
// input's "Duration: " line, the frame rate from its first video stream's line, never from the
// file's name or its tags. A text FFmpeg does not give keeps its default, and so does a frame rate
// that is not a positive number. The bytes are read in the thread's ANSI code page and each text
// ends at its first zero byte.
MediaInfo CutProbeTexts(const std::string& output);
