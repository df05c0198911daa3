// The encode's temporary file and the replace of the output with it: a row's play_<name>.mp4 is
// only ever replaced whole, by a file that is a whole MP4.
#pragma once

#include <windows.h>

#include "framework/cstring.h"
#include "framework/unique_handle.h"
#include "process/plain_text.h"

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

// What one attempt at a step on a file came to, named by the cause of a refusal, because the
// causes ask for different answers: a holder lets go (wait for it), the others never pass by
// waiting (keep the encode beside the output at once).
enum class FileStep {
    Done,
    // Another program holds the file: a sharing violation, a byte-range lock, a view of it mapped
    // into memory, or access denied on a file that is neither read-only nor a folder and that
    // cannot be opened for deleting because of sharing (Windows refuses a rename over a file
    // that is open). Explorer's thumbnails, the search indexer, a virus scanner, a player.
    Busy,
    // The name to rename to is already a file's (a rename that does not replace).
    Taken,
    // The file is read-only, or its folder or its permissions refuse the change; also a
    // write-protected disk.
    NotWritable,
    // The file system takes no such name (too long, a character it refuses).
    NameRefused,
    // A folder stands in the file's place.
    IsAFolder,
    // The file or its folder is gone.
    Gone,
    // The disk has no room.
    DiskFull,
    // Any other refusal (a disk error).
    Failed,
    // A stop (the window closing) ended the step part-way.
    Stopped,
};
// The step for a Windows error on path: access denied is told apart by a look at the file.
FileStep StepForError(DWORD error, const CString& path);

// Creates the file empty if no file of that name exists (CREATE_NEW): a temporary file's name is
// taken only when it is free. Done: created. Taken: the name is a file's already (also a file
// whose short 8.3 name it is). Otherwise why the folder refused a new file (NotWritable, Gone,
// DiskFull, NameRefused...).
FileStep CreateNewFile(const CString& path);

// Writes the file's data from the system's cache to the disk (FlushFileBuffers), so that a rename
// that follows never stands over data still in the cache. Needs the file opened for writing: a
// program that holds it without write sharing makes it Busy. A disk that has no cache to flush
// counts as done.
FileStep TryFlushToDisk(const CString& path);

// One attempt to replace target with source in one step (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH: a rename within one folder, so the target
// is either the old file or the new one, never a mix). Busy while another program holds either
// file (a player keeps the old output open: Windows never renames over an open file); a refusal
// of the target (read-only, a folder, a name refused) is named by what the target is.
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

// Opens an existing file for writing, letting others only read it: the way into an output that a
// player holds open for reading alone (sharing writes, as the C runtime's fopen and most players
// do), which Windows never renames over. Busy while anyone else has it open for writing or
// deleting, or holds it without sharing writes; once open, nobody else can write, rename or
// delete it until the handle is closed, so the data never lands in a file that has lost its name
// or in one another program writes at the same time. The outcome in step.
UniqueFileHandle OpenHeldOutputAlone(const CString& path, FileStep& step);

// Writes source's bytes over the file open in target (opened by OpenHeldOutputAlone), from its
// start, makes it exactly that long and flushes it to the disk. Before a byte of it changes, the
// whole file is locked against others' byte-range locks (a holder's lock makes it Busy) and it is
// given the new length (a view the holder has mapped makes it Busy, a disk without room DiskFull);
// touched says whether the target was changed at all, so a failure with touched set leaves the
// target a mix of old and new: the caller keeps source whole until this has returned Done. Busy
// when source cannot be opened for reading. A signalled stop event ends the copy between two of
// its chunks (Stopped): a closing window does not wait for a long write. pauseMs: a wait after
// each chunk, for tests that need a write still under way when they look (0 in the tool).
FileStep CopyIntoOpenFile(HANDLE target, const CString& source, bool& touched, HANDLE stop,
                          DWORD pauseMs = 0);

// Deletes the file if it exists; a file another process still holds for a moment (an FFmpeg just
// ended) is tried again for up to about a second. True when it is gone.
bool RemoveFileIfPresent(const CString& path);
