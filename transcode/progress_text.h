// Reading FFmpeg's progress output: clock values, the per-cent text, and what a chunk of
// console output says.
#pragma once

#include <string>

#include "framework/cstring.h"

// "hh:mm:ss.ff" in seconds, read as the scan pattern "%d:%02d:%02d.%d": the hours with any number
// of digits (FFmpeg writes 100 hours and more with three or more), up to two characters for each
// of minutes and seconds (a sign counts), then a number of any length after the dot counting
// hundredths (so "00:00:05.5" is 5.05 s). Reading stops at the first character that does not fit;
// fields not reached count 0. Never faults, whatever the text.
float ParseClock(const std::string& text);

// The progress column's text for a row: "100%" when the two texts are the same, otherwise the
// elapsed time as a share of the duration with two decimals, where 99% and more read "100.00%".
CString FormatProgress(CString durationText, CString timeText);

// The row is done: only "100%" and "100.00%" hold "100" among the texts FormatProgress gives.
bool IsFinishedProgressText(const CString& text);

// The per-cent a row shows while it is not finished: FormatProgress's text, but 99.00% in place
// of the two that read as done. A row turns "OK" only once FFmpeg has ended, the file is checked
// and has taken its output's place; until then, and on a row that never gets there (a full disk
// at the index, a refused replace), "100%" would tell the user that it had.
CString RowProgressText(const CString& durationText, const CString& timeText);

// The number a per-cent text shows ("25.00%", " 6.25%"), for the taskbar button; 0 for any text
// that is no per-cent.
double PercentOfText(const CString& text);

enum class ChunkKind {
    Summary,   // FFmpeg's closing statistics as a line of its own
    Progress,  // a progress line with a clock value in its time= field
    NoChange,  // anything else: banner, error text, a line cut short, "time=N/A"
};

struct StatusChunk {
    ChunkKind kind;
    std::string timeText;  // only for Progress: "00:00:05.01"
};

// FFmpeg's progress lines, as this file reads them: a line (the text after a carriage return or a
// line feed, or at the start of a chunk) that starts with "frame=", or with "size=" or "Lsize="
// for an encode without video, and holds " time=" followed by a clock value and a blank. Its
// closing summary: a line that starts with "video:" (FFmpeg 7: behind the prefix
// "[out#0/mp4 @ 0000000000cdba00] ") and holds " audio:" and " global headers:". Both stand at
// the line's very start: a file's tags in FFmpeg's report are always behind an indent (a tag's
// key too, and the continuation "      : more" of a value holding a line break), and its name
// behind "Input #0, avi, from '", so they cannot pass for either.

// What one read of FFmpeg's output says: Summary when a line of it is the summary, otherwise its
// last progress line.
StatusChunk AnalyzeStatusChunk(const std::string& chunk);
// The last progress line of a chunk, whatever else the chunk holds: Progress with its time, or
// NoChange ("time=N/A" lines do not count).
StatusChunk LastProgressLine(const std::string& chunk);

// One encode's output, fed in order, read line by line (a line cut between two reads is joined
// again). It tells whether FFmpeg showed that it reached the end of its input, whether it showed
// any sign of work, for the worker's hang limit, and how far it has come where its time cannot say.
//
// Reached: the closing summary appeared as a line of its own, and, where the duration is known,
// the last progress line's time is at 99% or more of it (or is the duration's own clock text).
// FFmpeg 4 prints its last progress line before the summary, FFmpeg 7 after it; both count. This
// is only one of the worker's conditions for a finished row (see worker.cpp): a summary is also
// printed by an FFmpeg whose trailer then fails, and a source cut short on disk ends the encode
// with a summary early.
// What FFmpeg itself says of an encode, read line by line from its console output: the line that
// names why it failed, and whether it said the disk is full. FFmpeg repeats the user's data in its
// report: the source's path ("Input #0, avi, from 'D:\No space left on device.avi':"), the output's
// ("Output #0, mp4, to '...'"), and the tags of both (indented "key : value" lines, a value's line
// breaks as indented "      : more" lines). Those lines are data, never a verdict: every line of
// the report is passed over (it starts with a blank, "Input #" or "Output #"), and in FFmpeg's
// other lines the source's and the temporary file's paths are blanked before a word is looked
// for ("D:\No space left on device.avi: Invalid data found when processing input" is a damaged
// file, not a full disk). A full disk is FFmpeg's error text at a line's end, after ": ", the way
// FFmpeg appends a system error to its message.
// FFmpeg ends every failure with "Conversion failed!" after its closing statistics (an encoder's
// "Qavg: 488.253"), so the last line is seldom the cause: the last line that reports an error is,
// and the last other line only where none did.
class FfmpegLastLine {
public:
    FfmpegLastLine() = default;
    // The paths the tool passed to FFmpeg, as it wrote them on the command line.
    FfmpegLastLine(std::string sourcePath, std::string tempPath);
    void Feed(const std::string& chunk);
    // FFmpeg has ended: a last line without its line end counts too.
    void Finish() { TakeLine(); }
    // The line quoted to the user, as FFmpeg wrote it.
    const std::string& Last() const { return m_lastError.empty() ? m_last : m_lastError; }
    bool DiskFull() const { return m_diskFull; }

private:
    void TakeLine();
    std::string Blanked(const std::string& line) const;

    std::string m_source;
    std::string m_temp;
    std::string m_line;
    std::string m_last;
    std::string m_lastError;
    bool m_diskFull = false;
};

class EndOfInputWatch {
public:
    // frameRate: the source's frame rate when known (0 when not), for the end test's slack.
    // videoKbps: the encode's video bit rate, for the per-cent estimated from the written size.
    explicit EndOfInputWatch(const CString& durationText, float frameRate = 0.0f,
                             unsigned videoKbps = 0);
    // Takes the next bytes. True when they held a progress line that showed work: a later time,
    // more frames, or more bytes written (its size= or Lsize= above any before) than any line
    // before (the first progress line counts). The same line repeated, as FFmpeg 7 does while it
    // waits, is no progress. A song with a one-frame cover picture moves only its size: FFmpeg 7
    // keeps frame= and time= where the picture left them (or at N/A) for the whole encode.
    bool Feed(const std::string& chunk);
    // FFmpeg has ended: a last line without its line end counts too. Same result as Feed.
    bool Finish();
    bool SummarySeen() const { return m_summary; }
    // Where the duration is known: the last progress time reached it, that is 99% of it or more,
    // or it lies within the slack of the end (EndSlackSeconds). FFmpeg 7 prints the start of the
    // last packet, not its end, so a complete 1.02-s clip ends at time=00:00:01.00 (98.04%).
    // Without a known duration: true.
    bool DurationReached() const;
    // Whether a time in seconds stands at the end of the known duration by the same test (99% or
    // more, or within the slack); true without a known duration.
    bool IsAtEnd(float seconds) const;
    bool Reached() const { return m_summary && DurationReached(); }
    // The time text of the last progress line that held one; empty before.
    const std::string& LastTimeText() const { return m_lastTimeText; }
    // The time text of the last progress line the latest Feed completed; empty when it completed
    // none with a time. A line cut between two reads counts in the read that ends it, so a tag
    // cut in the middle never passes for a progress line.
    const std::string& FedTimeText() const { return m_fedTimeText; }
    // The per-cent text where FFmpeg's time cannot say how far the encode has come: the last
    // progress line did not move the time on (time=N/A, or held by a one-frame cover picture),
    // but the written size grew since the time last moved. The seconds written since then are
    // the growth over the rate the encode writes (EstimatedSeconds), added to that time; shown
    // as a share of the duration, at most 99.00% (only FFmpeg's end finishes a row). Empty
    // where the time says it, before any growth and without a known duration.
    CString SizeEstimateText() const;

private:
    void TakeLine(const std::string& line, bool& advanced);

    CString m_durationText;
    bool m_durationKnown;
    float m_frameRate;
    unsigned m_videoKbps;
    std::string m_partial;    // a line not yet ended
    bool m_overlong = false;  // the line being read is too long to be FFmpeg's own: dropped
    bool m_summary = false;
    bool m_anyTime = false;
    float m_latestTime = 0.0f;
    long long m_mostFrames = -1;
    double m_mostKiB = -1;  // the largest size= seen, in KiB; -1 before any
    // Where the time last moved on: the size and frames then (0 and -1 before any time).
    double m_kibAtLatestTime = 0;
    long long m_framesAtLatestTime = -1;
    bool m_lastLineMovedTime = false;  // the last progress line brought a later time
    std::string m_lastTimeText;
    std::string m_fedTimeText;
};

// The slack of the end test: how far short of the duration a last progress time may be and still
// count as the end. 0.25 s, or two frames at a slow frame rate, but never more than 2 s: a source
// whose frames lie further apart (a still picture over a long sound, "0.0017 fps") is judged by
// the 99% rule and by the written file's own index, so one cut short on disk still fails.
float EndSlackSeconds(float frameRate);

// The seconds of source an encode has written in that many KiB at its bit rates: the sound's
// 128 kb/s, and the video's bit rate too when the encode writes moving pictures.
double EstimatedSeconds(double kib, bool movingPictures, unsigned videoKbps);
