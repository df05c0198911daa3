// Widths of the job list's columns.
#include "app/job_row.h"

std::array<int, kJobColumnCount> JobListColumnWidths(int dialogClientWidth) {
    const int w = dialogClientWidth / 8;
    return {4 * w, w, w, w, w};
}
