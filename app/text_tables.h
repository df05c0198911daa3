// The two tables of user-interface texts and the rule that picks one from the display language.
#pragma once

#include <windows.h>

#include "framework/cstring.h"

// Entries: 0 caption start, 1-5 list headers, 6 "no rotation", 7 waiting text, 8 finished text,
// 9-11 option labels, 12 the Transcode button, 13-15 context-menu items.
struct UiTextTable {
    CString text[16];
    const CString& operator[](int index) const { return text[index]; }
};

enum UiText {
    kTextCaption = 0,
    kTextHeaderFileName = 1,
    kTextHeaderSize = 2,
    kTextHeaderDuration = 3,
    kTextHeaderBitrate = 4,
    kTextHeaderProgress = 5,
    kTextRotationNone = 6,
    kTextReady = 7,
    kTextFinished = 8,
    kTextResolutionLabel = 9,
    kTextBitrateLabel = 10,
    kTextRotationLabel = 11,
    kTextTranscodeButton = 12,
    kTextMenuDelete = 13,
    kTextMenuUp = 14,
    kTextMenuDown = 15,
};

extern const UiTextTable g_textChinese;
extern const UiTextTable g_textEnglish;

// Chinese for the five Chinese display languages (PRC, Taiwan, Hong Kong, Macao, Singapore),
// compared as whole 16-bit language identifiers; English for every other one.
bool IsChineseDisplayLanguage(LANGID language);
