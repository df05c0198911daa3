// Reading FFmpeg's progress output: clock values, the per-cent text, and what a chunk of
// console output says.
#pragma once

#include <string>

#include "framework/cstring.h"

// "hh:mm:ss.ff" in seconds, read as the scan pattern "%02d:%02d:%02d.%d": up to two characters
// for each of hours, minutes and seconds (a sign counts), then a number of any length after the
// dot counting hundredths (so "00:00:05.5" is 5.05 s). Reading stops at the first character that
// does not fit; fields not reached count 0. Never faults, whatever the text.
float ParseClock(const std::string& text);

// The progress column's text for a row: "100%" when the two texts are the same, otherwise the
// elapsed time as a share of the duration with two decimals, where 99% and more read "100.00%".
CString FormatProgress(CString durationText, CString timeText);

// The row is done: only "100%" and "100.00%" hold "100" among the texts FormatProgress gives.
bool IsFinishedProgressText(const CString& text);

enum class ChunkKind {
    Summary,   // FFmpeg's closing statistics: the transcode is over
    Progress,  // a progress line with its time= field
    NoChange,  // anything else: banner, error text, a progress line cut short
};

struct StatusChunk {
    ChunkKind kind;
    std::string timeText;  // only for Progress: "00:00:05.01"
};

// What one read of FFmpeg's output says. Only the last progress line of a chunk counts.
StatusChunk AnalyzeStatusChunk(const std::string& chunk);
