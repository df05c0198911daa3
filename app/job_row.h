// What a row of the job list holds: its five columns, their widths, the finished mark kept in the
// row's item data, and what the probe at the drop found of its file.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "process/media_probe.h"

enum JobColumn {
    kColumnPath = 0,  // the full path of the file as dropped; the worker reads it back
    kColumnSize = 1,
    kColumnDuration = 2,
    kColumnBitrate = 3,
    kColumnProgress = 4,  // waiting text, per-cent text or finished text
    kJobColumnCount = 5,
};

// The row's item data: 1 marks a finished row (painted yellow); anything else is not finished.
constexpr DWORD_PTR kMarkWaiting = 0;
constexpr DWORD_PTR kMarkFinished = 1;

// The widths follow the dialog's client width w: the file name gets four eighths, the other
// four columns one eighth each (integer division, remainder dropped).
std::array<int, kJobColumnCount> JobListColumnWidths(int dialogClientWidth);

// What says, without reading it, that a file is still the one a probe read: its size, its
// last-write time, its change time and its identity. A save or re-encode changes the last-write
// time, but a copy over the file carries the copied file's own, and a program may set the time
// back (SetFileTime): the change time is the file system's own, moved by every write of data or
// metadata, and neither a copy nor SetFileTime can set it. A file moved or renamed into the path
// is another file, which its ID (the volume's serial number and the file's index) tells.
struct FileStamp {
    bool bKnown = false;  // false for a missing file or a folder
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0;   // FILETIME units
    ULONGLONG changeTime = 0;  // FILETIME units
    DWORD volume = 0;
    ULONGLONG fileIndex = 0;
    bool operator==(const FileStamp& other) const {
        return bKnown && other.bKnown && size == other.size && lastWrite == other.lastWrite &&
               changeTime == other.changeTime && volume == other.volume &&
               fileIndex == other.fileIndex;
    }
};
// Opens the file for its attributes alone and shares everything (reading, writing, deleting), so
// a player, an editor or a copy over the file never finds it in use.
FileStamp ReadFileStamp(const CString& path);

// What the drop found of one file: its probe, and the file's stamp taken just before it.
struct DroppedProbe {
    MediaProbe probe;
    FileStamp stamp;
};

// What the probe at the drop found of each listed file (the texts, the frame rate and the
// picture's traits, whole), by its path as the row holds it; a path dropped again keeps the later
// probe. Before a file's encode the worker reads its stamp: unchanged since the drop, the drop's
// probe is the file's probe and FFmpeg is not started again for it; changed (or never read whole),
// the file is probed again, and when that probe finds nothing (it ran out of time on a busy
// machine) what the drop found stands in, so an HDR source is still converted and a cover-art song
// still loses its cover mark. Any thread.
class DroppedProbes {
public:
    void Remember(const CString& path, const MediaProbe& probe, const FileStamp& stamp);
    // What the drop of that path found; the defaults (nothing known) when it was not dropped.
    DroppedProbe Find(const CString& path) const;
    // Forgets every path not among these.
    void KeepOnly(const std::set<std::wstring>& paths);

private:
    mutable std::mutex m_lock;
    std::map<std::wstring, DroppedProbe> m_probes;
};
