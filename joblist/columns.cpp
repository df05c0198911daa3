// Widths of the job list's columns.
#include "joblist/columns.h"

std::array<int, 5> JobListColumnWidths(int dialogClientWidth) {
    const int w = dialogClientWidth / 8;
    return {4 * w, w, w, w, w};
}
