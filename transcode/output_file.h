// The encode's temporary file and the replace of the output with it: a row's play_<name>.mp4 is
// only ever replaced whole, by a file that is a whole MP4.
#pragma once

#include <windows.h>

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

// Creates the file empty if no file of that name exists (CREATE_NEW): a temporary file's name is
// taken only when it is free. Created: true. Exists: the name is taken (also by a file whose short
// 8.3 name it is). Failed: the folder does not take a new file (read-only, gone, full).
enum class CreateOutcome { Created, Exists, Failed };
CreateOutcome CreateNewFile(const CString& path);

// Writes the file's data from the system's cache to the disk (FlushFileBuffers), so that a rename
// that follows never stands over data still in the cache. A file another program holds for a
// moment without write sharing is tried again for about a second; a disk that has no cache to
// flush counts as done. True when done.
bool FlushFileToDisk(const CString& path);

// One attempt to replace target with source in one step (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH: a rename within one folder, so the target
// is either the old file or the new one, never a mix). Busy: Windows refused with a sharing
// violation, a lock violation or access denied, as it does while another program (Explorer's
// thumbnails, the search indexer, a virus scanner) holds either file for a moment; another attempt
// may succeed. Failed: any other refusal. On Busy and Failed both files are as they were.
enum class ReplaceOutcome { Replaced, Busy, Failed };
ReplaceOutcome TryReplaceFileWith(const CString& target, const CString& source);
// How often, and how far apart, a busy replace is tried: about three seconds in all.
constexpr int kReplaceAttempts = 60;
constexpr DWORD kReplaceRetryMs = 50;

// Deletes the file if it exists; a file another process still holds for a moment (an FFmpeg just
// ended) is tried again for up to about a second. True when it is gone.
bool RemoveFileIfPresent(const CString& path);
