// Widths of the job list's five columns.
#pragma once

#include <array>

// The widths follow the dialog's client width w: the file name gets four eighths, the other
// four columns one eighth each (integer division, remainder dropped).
std::array<int, 5> JobListColumnWidths(int dialogClientWidth);
