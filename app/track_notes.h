// What a row says about its tracks, in the interface's language: the "OK" row's tip (which
// subtitle track was burned into the picture and why; picture subtitles left out) and the trace
// lines (the track burned, and every stream left out and why).
#pragma once

#include <vector>

#include "framework/cstring.h"
#include "process/track_rules.h"

// The texts in one language; {1} and {2} stand for a number and a language's name or a reason.
struct TrackNoteTexts {
    CString burned;          // the tip: "Subtitle track {1}{2} is burned into the picture: "
    CString because[4];      // by BurnReason; [0] unused
    CString pictureLeftOut;  // the tip: "{1} picture subtitle track(s) left out..."
    CString languageOpen;    // " (" before a language's name
    CString languageClose;   // ")"
    CString chinese, english, japanese;
    CString traceBurned;                   // "Tracks: stream {1} is burned into the picture: {2}"
    CString traceLeftOut;                  // "Tracks: stream {1} is left out: {2}"
    CString leftOut[kLeftOutReasonCount];  // by LeftOutReason
};
extern const TrackNoteTexts g_trackNotesChinese;
extern const TrackNoteTexts g_trackNotesEnglish;

// The tip's note for a plan, one sentence a line; empty when nothing was burned and no picture
// subtitle was left out.
CString TrackNoteText(const TrackNoteTexts& texts, const TrackPlan& plan);

// The row's trace lines for a plan: the track burned and why, then each stream left out and why.
std::vector<CString> TrackTraceLines(const TrackNoteTexts& texts, const TrackPlan& plan);
