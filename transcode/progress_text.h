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
// The last progress line of a chunk, whatever else the chunk holds: Progress with its time, or
// NoChange.
StatusChunk LastProgressLine(const std::string& chunk);

// Whether one encode's output has shown that FFmpeg reached the end of its input: its closing
// summary, or a progress line at 99% or more of a known duration (or at the duration's own clock
// text). Fed every chunk of the encode in order; a summary or progress line cut between two
// chunks still counts. Only this together with a clean exit makes a row finished: an exit code
// of 0 alone is also what some process killers leave, and a summary alone is also printed by an
// FFmpeg that then fails to write the file's trailer.
class EndOfInputWatch {
public:
    explicit EndOfInputWatch(const CString& durationText);
    void Feed(const std::string& chunk);
    bool Reached() const { return m_reached; }

private:
    CString m_durationText;
    bool m_durationKnown;
    std::string m_tail;  // the end of what came before, to join a line cut between two reads
    bool m_reached = false;
};
