// Widths of the job list's columns, and the store of what the drop found.
#include "app/job_row.h"

#include <iterator>

std::array<int, kJobColumnCount> JobListColumnWidths(int dialogClientWidth) {
    const int w = dialogClientWidth / 8;
    return {4 * w, w, w, w, w};
}

void DroppedProbes::Remember(const CString& path, const MediaProbe& probe) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_probes[path.str()] = probe;
}

MediaProbe DroppedProbes::Find(const CString& path) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_probes.find(path.str());
    return found == m_probes.end() ? MediaProbe() : found->second;
}

void DroppedProbes::KeepOnly(const std::set<std::wstring>& paths) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_probes.begin(); it != m_probes.end();)
        it = paths.count(it->first) != 0 ? std::next(it) : m_probes.erase(it);
}
