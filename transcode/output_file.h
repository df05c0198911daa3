// The encode's temporary file and the replace of the output with it: a row's play_<name>.mp4 is
// only ever replaced whole, by a file that is a whole MP4.
#pragma once

#include <windows.h>

#include "framework/cstring.h"
#include "framework/unique_handle.h"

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

// What one attempt at a step on a file came to. Busy: Windows refused with a sharing violation, a
// lock violation or access denied, as it does while another program (Explorer's thumbnails, the
// search indexer, a virus scanner, a player) holds the file; another attempt later may succeed.
// Taken: the name to rename to is already a file's. Failed: any other refusal (the folder gone, a
// name the file system refuses, a disk error). After Busy, Taken and Failed the files are as they
// were, unless the step says otherwise.
enum class FileStep { Done, Busy, Taken, Failed };

// Writes the file's data from the system's cache to the disk (FlushFileBuffers), so that a rename
// that follows never stands over data still in the cache. Needs the file opened for writing: a
// program that holds it without write sharing makes it Busy. A disk that has no cache to flush
// counts as done.
FileStep TryFlushToDisk(const CString& path);

// One attempt to replace target with source in one step (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH: a rename within one folder, so the target
// is either the old file or the new one, never a mix). Busy while another program holds either
// file (a player keeps the old output open: Windows never renames over an open file).
FileStep TryReplaceFileWith(const CString& target, const CString& source);
// How often, and how far apart, a busy finished encode is tried within its own row: about three
// seconds in all (a thumbnailer or a scanner lets go within that); after that the run goes on and
// tries it again later.
constexpr int kReplaceAttempts = 60;
constexpr DWORD kReplaceRetryMs = 50;

// Renames source to target within its folder, never over an existing file: Taken when target is a
// file already.
FileStep TryRenameUnlessTaken(const CString& source, const CString& target);

// Whether the file could be renamed or deleted now: no program holds it without delete sharing
// (an open asking for delete access is refused exactly then). Tells which of two files a refused
// replace was held by.
bool CanBeMoved(const CString& path);

// Opens an existing file for writing while letting others read, write and delete: the way into an
// output that a player holds open for reading and lets others write (the C runtime's fopen shares
// both, and so do most players), which Windows never renames over. Busy when its holder does not
// share writes; the outcome in step.
UniqueFileHandle OpenHeldFileForWriting(const CString& path, FileStep& step);

// Writes source's bytes over the file open in target, from its start, and makes it exactly that
// long; then flushes it to the disk. The length is set first, so a disk that cannot hold a longer
// file refuses before a byte of the old one changes (NTFS allocates at that step; Wine's file
// systems may not). A failure while writing leaves the target a mix of both: the caller keeps
// source whole until this has returned Done. Busy when source cannot be opened for reading.
FileStep CopyIntoOpenFile(HANDLE target, const CString& source);

// Deletes the file if it exists; a file another process still holds for a moment (an FFmpeg just
// ended) is tried again for up to about a second. True when it is gone.
bool RemoveFileIfPresent(const CString& path);
