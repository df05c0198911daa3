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

// A file's size and last-write time: what says, without opening it, that it is still the file a
// probe read. Any save, re-encode or copy over it changes the time (a copy carries its source's
// time, which a different file of the same size matches only by accident).
struct FileStamp {
    bool bKnown = false;  // false for a missing file or a folder
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0;  // FILETIME units
    bool operator==(const FileStamp& other) const {
        return bKnown && other.bKnown && size == other.size && lastWrite == other.lastWrite;
    }
};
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
