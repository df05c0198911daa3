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

// What the probe at the drop found of each listed file (the texts, the frame rate and the
// picture's traits, whole), by its path as the row holds it; a path dropped again keeps the later
// probe. The worker probes each file again before its encode; when that probe finds nothing (it
// ran out of time on a busy machine), what the drop found stands in, so an HDR source is still
// converted and a cover-art song still loses its cover mark. Any thread.
class DroppedProbes {
public:
    void Remember(const CString& path, const MediaProbe& probe);
    // What the drop of that path found; the defaults (nothing known) when it was not dropped.
    MediaProbe Find(const CString& path) const;
    // Forgets every path not among these.
    void KeepOnly(const std::set<std::wstring>& paths);

private:
    mutable std::mutex m_lock;
    std::map<std::wstring, MediaProbe> m_probes;
};
