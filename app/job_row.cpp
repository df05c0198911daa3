// Widths of the job list's columns, and the store of what the drop found.
#include "app/job_row.h"

#include <iterator>

std::array<int, kJobColumnCount> JobListColumnWidths(int dialogClientWidth) {
    const int w = dialogClientWidth / 8;
    return {4 * w, w, w, w, w};
}

FileStamp ReadFileStamp(const CString& path) {
    FileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return stamp;
    stamp.bKnown = true;
    stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.lastWrite = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                      data.ftLastWriteTime.dwLowDateTime;
    return stamp;
}

void DroppedProbes::Remember(const CString& path, const MediaProbe& probe,
                             const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_probes[path.str()] = DroppedProbe{probe, stamp};
}

DroppedProbe DroppedProbes::Find(const CString& path) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_probes.find(path.str());
    return found == m_probes.end() ? DroppedProbe() : found->second;
}

void DroppedProbes::KeepOnly(const std::set<std::wstring>& paths) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_probes.begin(); it != m_probes.end();)
        it = paths.count(it->first) != 0 ? std::next(it) : m_probes.erase(it);
}
