// The names an encode writes beside its source: the output, its temporary file, the name a
// finished encode is kept under, and when two paths name one file.
#pragma once

#include "framework/cstring.h"

// The output file beside the source: D:\a\clip.avi -> D:\a\play_clip.mp4. A name without a dot
// gets no extension (D:\a.b\clip -> D:\a.b\play_clip).
CString OutputPathFor(const CString& source);

// A temporary file an encode may write before it replaces its output: beside it, a short fixed
// name, "~vx" and the number in three base-36 digits (modulo 36^3), D:\a\play_clip.mp4 and 75 ->
// D:\a\~vx023. Never longer than an output's name ("play_" and at least one character), so it
// fits wherever the output's name fits. The worker tries the numbers from its row's id on until
// one names no file and no listed source.
CString TempOutputPathFor(const CString& output, unsigned number);
// Whether a file's name is of that form: an encode's temporary file.
bool IsTempOutputName(const CString& name);

// The name a finished encode is kept under beside its output when it cannot take the output's
// place: D:\a\play_clip.mp4 and 1 -> D:\a\play_clip (new).mp4, 2 -> D:\a\play_clip (new 2).mp4;
// D:\a.b\play_clip -> D:\a.b\play_clip (new). The output's name is cut before its extension
// where needed, so that the kept name has at most 255 characters, the most a file system takes
// (an output's own name may have exactly that many).
CString KeptOutputPathFor(const CString& output, unsigned number);

// Whether two paths name the same file as Windows compares them: each made a full path
// (GetFullPathNameW: "." and ".." resolved, '/' read as '\'), an existing file's short (8.3)
// names made long (GetLongPathNameW), then compared ordinally without case.
bool SamePath(const CString& a, const CString& b);

// Whether encoding source writes over the output of another source: D:\a.avi and D:\A.MKV both
// write D:\play_a.mp4 (paths compared by SamePath). The same file twice does not count: its
// output holds an encode of that same source either way.
bool OverwritesOutputOf(const CString& source, const CString& other);
