// Why a row ended as it did, in the interface's language: the text a row's tip shows when the
// pointer rests on it, and its trace line. One text for each RowOutcome, in two tables beside the
// two text tables; {1} in a text stands for the outcome's detail (a name, FFmpeg's last line).
#pragma once

#include "app/row_outcome.h"
#include "framework/cstring.h"

constexpr int kRowOutcomeCount = static_cast<int>(RowOutcome::Stopped) + 1;

struct ReasonTexts {
    CString text[kRowOutcomeCount];
};
extern const ReasonTexts g_reasonsChinese;
extern const ReasonTexts g_reasonsEnglish;

// The outcome's text with {1} replaced by the detail, in one pass: a detail that itself holds
// "{1}" stays as it is.
CString RowReasonText(const ReasonTexts& texts, const RowReport& report);
