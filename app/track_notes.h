// What an "OK" row's tip adds about its tracks, in the interface's language: which subtitle track
// was burned into the picture and why, and picture subtitles that were left out.
#pragma once

#include "framework/cstring.h"
#include "process/track_rules.h"

// The texts of the note in one language; {1} and {2} stand for a track's number and language.
struct TrackNoteTexts {
    CString burned;           // "Subtitle track {1}{2} is burned into the picture: "
    CString because[4];       // by BurnReason; [0] unused
    CString pictureLeftOut;   // picture subtitles not burned: "{1} picture subtitle track(s)..."
    CString languageOpen;     // " (" before a language's name
    CString languageClose;    // ")"
    CString chinese, english, japanese;
};
extern const TrackNoteTexts g_trackNotesChinese;
extern const TrackNoteTexts g_trackNotesEnglish;

// The note for a plan, one sentence a line; empty when nothing was burned or left out that the
// viewer would miss.
CString TrackNoteText(const TrackNoteTexts& texts, const TrackPlan& plan);
