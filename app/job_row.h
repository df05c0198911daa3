// What a row of the job list holds: its five columns, their widths, and the finished mark kept
// in the row's item data.
#pragma once

#include <windows.h>

#include <array>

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
