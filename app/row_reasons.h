// Why a row ended as it did: the reason a row shows in its tip when the pointer rests on it, and
// writes to its trace line, in the interface's language. The row's cells never change for it.
//   RowReason       the kinds of ends a row can have
//   RowEnding       a reason with the names and texts it quotes
//   ReasonTexts     one language's texts, beside the two text tables
//   RowReasonText   the text of an ending in one language
//   RowEndings      the last ending of each row, by the list's item id
#pragma once

#include <windows.h>

#include <map>
#include <mutex>

#include "framework/cstring.h"

enum class RowReason {
    kOk,            // first: the output's path
    kUnreadable,    // FFmpeg could not read the file; first: FFmpeg's last line
    kFfmpegError,   // FFmpeg ended with an error; first: its last line
    kDiskFull,      // the disk had no room for the encode
    kHeldOutput,    // another program holds the output; first: the name the encode waits under
    kListedSource,  // the output is a listed source; first: the output's path
    kHung,          // FFmpeg stopped answering and was ended
    kShort,         // the encode ended short of the source; first: how far, second: the length
    kNotReplaced,   // the output could not be replaced; first: why, second: where the encode is
    kStopped,       // the row was deleted or the window closed during its encode
    kCount,
};

struct RowEnding {
    RowReason reason = RowReason::kOk;
    CString first;
    CString second;
};

// Each text may quote the ending's first and second text as {1} and {2}.
struct ReasonTexts {
    CString text[static_cast<int>(RowReason::kCount)];
};
extern const ReasonTexts g_reasonsChinese;
extern const ReasonTexts g_reasonsEnglish;

// The text with {1} and {2} replaced, in one pass: a quoted name that itself holds "{2}" stays
// as it is.
CString RowReasonText(const ReasonTexts& texts, const RowEnding& ending);

// The last ending of each row in a run, by item id (ids are never reused while the list lives).
// The worker writes, the user-interface thread reads for the tips; a new run forgets them all.
class RowEndings {
public:
    void Set(UINT row, const RowEnding& ending);
    // False when the row has not ended in this run.
    bool Find(UINT row, RowEnding& ending) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<UINT, RowEnding> m_endings;
};
