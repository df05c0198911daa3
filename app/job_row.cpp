// Widths of the job list's columns, and the store of what the drop found.
#include "app/job_row.h"

#include <iterator>

#include "framework/unique_handle.h"

// Splits a dialog width among the columns, reads the stamp that tells one state of a file from
// another, and keeps the latest probe and stamp for each path. A probing thread reads the stamp
// first, probes, then remembers both together; a later reader can compare that stamp with a fresh
// one. One lock guards the map. For a width of 805 the columns get 400 and four times 100, and 5
// pixels stay unused.
std::array<int, kJobColumnCount> JobListColumnWidths(int dialogClientWidth) {
    const int w = dialogClientWidth / 8;
    return {4 * w, w, w, w, w};
}

FileStamp ReadFileStamp(const CString& path) {
    FileStamp stamp;
    const UniqueFileHandle file(
        ::CreateFileW(path.GetString(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    // The tests run left to right, so no query gets a failed handle. Any failure leaves bKnown
    // false, and such a stamp equals nothing, not even itself.
    if (!file || !::GetFileInformationByHandle(file.get(), &info) ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return stamp;
    stamp.bKnown = true;
    // Widened before the shift, which a 32-bit value could not take: high 1 and low 0 give
    // 4294967296 bytes.
    stamp.size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.lastWrite = (static_cast<ULONGLONG>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                      info.ftLastWriteTime.dwLowDateTime;
    stamp.changeTime = static_cast<ULONGLONG>(basic.ChangeTime.QuadPart);
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.fileIndex = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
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
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns; an empty
    // set clears the store.
    for (auto it = m_probes.begin(); it != m_probes.end();)
        it = paths.count(it->first) != 0 ? std::next(it) : m_probes.erase(it);
}
