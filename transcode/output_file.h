// The encode's temporary file and the replace of the output with it: a row's play_<name>.mp4 is
// only ever replaced whole, by a file that is a whole MP4.
#pragma once

#include "framework/cstring.h"

// What an MP4's own index says of it. Whole: its top-level boxes, read from their headers (32-bit
// sizes, 64-bit sizes behind a size of 1, a size of 0 for a last box that runs to the end), tile
// the file exactly, with no byte short or over, and one of them is the index, "moov"; a file cut
// short (a full disk, an ended FFmpeg) or without its index (a failed trailer) is not, nor one
// that cannot be read. Seconds: the movie's duration from the index's "mvhd" box (the longest
// track); -1 when it names none.
struct Mp4Facts {
    bool bWhole = false;
    double seconds = -1;
};
Mp4Facts ReadMp4Facts(const CString& path);

// The path in the form the file functions take beyond MAX_PATH characters: a full path with the
// "\\?\" (or "\\?\UNC\") prefix when it is that long; otherwise the full path.
CString ExtendedPath(const CString& path);

// Replaces target with source in one step (MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH: a rename within one folder, so the target is either the old file or the
// new one, never a mix, and the call returns once it is on disk). True on success; on failure
// both files are as they were.
bool ReplaceFileWith(const CString& target, const CString& source);

// Deletes the file if it exists; a file another process still holds for a moment (an FFmpeg just
// ended) is tried again for up to about a second. True when it is gone.
bool RemoveFileIfPresent(const CString& path);
