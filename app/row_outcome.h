// RowOutcome: how a row's run ended, named by its cause; the row's text, its trace line and what
// the user is told all follow from it.
#pragma once

#include <utility>

#include "framework/cstring.h"

// Each value says what its detail text (CVexloDlg::ReportRowEnd) holds.
enum class RowOutcome {
    // The encode took the output's place. Detail: the output.
    Ok,
    // Another program held the output open for reading alone, sharing writes: the encode was
    // written into the held file. Detail: the output.
    OkWrittenIntoHeldOutput,
    // Another program holds the output (or the new file) past the row's own retries: the encode
    // waits beside the output and is tried again later in the run. Not yet an end: Ok,
    // OkWrittenIntoHeldOutput or HeldToTheEnd follows. Detail: the name it waits under.
    WaitingForHolder,
    // Still held when the run ended (or the window closed). Detail: the name the encode is kept
    // under beside the output.
    HeldToTheEnd,
    // The output is a listed row's source (also one dropped during the encode): it is never
    // written. Detail: the output; the encode, when there was one, is kept beside it.
    ListedSourceInTheWay,
    // The output was dropped as a source while the row was encoded: it is never written, and the
    // finished encode is kept beside it. Detail: the name the encode is kept under.
    OutputListedDuringEncode,
    // A finished encode of another row of this run waits under the output's name for its own
    // holder. Detail: the name this row's encode is kept under.
    KeptEncodeInTheWay,
    // The output cannot be replaced: read-only, or no permission to replace it. Detail: the name
    // the encode is kept under.
    OutputNotWritable,
    // The file system refuses the output's name (too long, a character it does not take).
    // Detail: the name the encode is kept under.
    OutputNameRefused,
    // A folder stands in the output's place. Detail: the name the encode is kept under.
    OutputIsAFolder,
    // The folder is gone (moved, deleted) since the encode began. Detail: the path the encode
    // was last written to.
    FolderGone,
    // Any other refusal of the replace (a disk error). Detail: the name the encode is kept under.
    OutputRefused,
    // A later row of this run has the same output and its encode took (or waits for) the
    // output's place: this row's older encode is deleted, as a later row's output replaces an
    // earlier one's. Detail: the output.
    SupersededByALaterRow,
    // The write into a held output failed part-way: the output holds a part of the new encode.
    // Detail: the name the whole encode is kept under.
    WriteIntoHeldOutputFailed,
    // The output's folder takes no new file (read-only, no permission): nothing was encoded.
    // Detail: the output.
    FolderNotWritable,
    // FFmpeg did not start. Detail: the FFmpeg the tool looked for.
    FfmpegDidNotStart,
    // FFmpeg could not read the file, or ended with an error, or its file is no whole MP4.
    // Detail: FFmpeg's last line of output.
    FfmpegFailed,
    // The disk is full (FFmpeg's "No space left on device", or Windows' ERROR_DISK_FULL).
    // Detail: FFmpeg's last line of output, or the file that could not be written.
    DiskFull,
    // FFmpeg made no progress for the hang limit and was ended. Detail: its last line of output.
    FfmpegHung,
    // The encode ended short of the source's length (a source cut short on disk). Detail: the
    // time reached and the source's duration.
    EndedShort,
    // The row was deleted during its run: its encode, whole or not, is deleted. No detail.
    RowDeleted,
    // A stop (the window closing) ended the row before its encode was finished: the encode is
    // deleted, the output as it was. No detail.
    Stopped,
};

// A row's outcome with its detail text.
struct RowReport {
    RowReport() = default;
    // {outcome, detail} as every end is written; the note is added where a row has one.
    RowReport(RowOutcome o, CString d, CString n = CString())
        : outcome(o), detail(std::move(d)), note(std::move(n)) {}

    RowOutcome outcome = RowOutcome::Stopped;
    CString detail;
    // What a finished row's tip adds below its text (the subtitle track burned, picture
    // subtitles left out); empty for none.
    CString note;
};

// The outcome's name as the trace writes it: "Ok", "HeldToTheEnd"...
const char* RowOutcomeName(RowOutcome outcome);
// Whether the row is finished: its output holds its encode.
inline bool IsPlaced(RowOutcome outcome) {
    return outcome == RowOutcome::Ok || outcome == RowOutcome::OkWrittenIntoHeldOutput;
}
