// Frame rates as FFmpeg's report writes them, read as numbers, and the highest rate an output has.
// Below the probe's reader, the picture rules and the command line, which all read rates.
#pragma once

#include <string>

#include "framework/cstring.h"

// Frame rates above this are encoded at this rate: the players the files are made for do no more.
constexpr float kMaxFrameRate = 60.0f;

// A rate as FFmpeg's report writes it ("24.70", "30", "90k"): the leading decimal number (blanks in
// front skipped, anything behind ignored, no number gives 0), in thousands when a "k" follows it.
double ParseRateNumber(const std::string& text);

// The probe's frame-rate text as a number: the leading decimal number (blanks in front skipped,
// anything behind ignored, no number gives 0), in thousands when a "k" follows it (FFmpeg writes
// 1000 fps as "1k"), limited to kMaxFrameRate.
float ParseFrameRate(const CString& frameRateText);
