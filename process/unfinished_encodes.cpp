// The record of unfinished encodes' temporary files, and the removal of those a killed tool left.
#include "process/unfinished_encodes.h"

#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>
#include <utility>

#include "process/plain_text.h"

namespace {

constexpr wchar_t kListPrefix[] = L"encodes-";
constexpr wchar_t kListSuffix[] = L".txt";

// The folder a path names its file in, with its trailing '\'; compared without case.
CString FolderPart(const CString& path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash + 1);
}

bool SameText(const CString& a, const CString& b) {
    return ::CompareStringOrdinal(a.GetString(), a.GetLength(), b.GetString(), b.GetLength(),
                                  TRUE) == CSTR_EQUAL;
}

bool IdentityOf(HANDLE file, DWORD& volume, ULONGLONG& index) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool DeleteOnClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != FALSE;
}

std::string ListText(const std::vector<UnfinishedEncodes::Entry>& entries) {
    std::string text;
    for (const UnfinishedEncodes::Entry& entry : entries) {
        char head[64];
        std::snprintf(head, sizeof head, "%08lx %016llx ", static_cast<unsigned long>(entry.volume),
                      static_cast<unsigned long long>(entry.index));
        text += head + CStringToAnsi(entry.path, CP_UTF8) + "\n";
    }
    return text;
}

std::vector<UnfinishedEncodes::Entry> ParseList(const std::string& text) {
    std::vector<UnfinishedEncodes::Entry> entries;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        unsigned long volume = 0;
        unsigned long long index = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%8lx %16llx %n", &volume, &index, &used) < 2 || used == 0)
            continue;  // a line cut short by a kill in the middle of a write
        UnfinishedEncodes::Entry entry;
        entry.volume = static_cast<DWORD>(volume);
        entry.index = index;
        entry.path = AnsiToCString(line.substr(static_cast<size_t>(used)), CP_UTF8);
        if (!entry.path.IsEmpty()) entries.push_back(entry);
    }
    return entries;
}

bool WriteWhole(HANDLE file, const std::string& text) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
    DWORD written = 0;
    if (!text.empty() &&
        (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
         written != text.size()))
        return false;
    return ::SetEndOfFile(file) != FALSE;
}

std::string ReadWhole(HANDLE file) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

// Removes the entry's file if it is still that file and nobody has it open. True when the entry
// is settled (removed, gone, or another file, a user's, now has the name); false while held.
bool RemoveIfLeftover(const UnfinishedEncodes::Entry& entry) {
    // No sharing at all: refused while any process (a player, a scanner, an FFmpeg) has it open.
    UniqueFileHandle file(::CreateFileW(ExtendedPath(entry.path), DELETE | FILE_READ_ATTRIBUTES, 0,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    DWORD volume = 0;
    ULONGLONG index = 0;
    if (!IdentityOf(file.get(), volume, index)) return false;
    if (volume != entry.volume || index != entry.index) return true;  // a user's file now
    if (!DeleteOnClose(file.get())) return false;
    CString line = L"A leftover of an encode a closed tool did not finish was removed: ";
    TraceLine(line + entry.path);
    return true;
}

}  // namespace

void UnfinishedEncodes::SetListFolder(const CString& folder) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_listFolder = folder;
}

bool UnfinishedEncodes::OpenListLocked() {
    if (m_list) return true;
    if (m_listFolder.IsEmpty()) {
        PWSTR appData = nullptr;
        if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &appData)))
            return false;
        m_listFolder = CString(appData) + L"\\Vexlo\\encodes";
        ::CoTaskMemFree(appData);
    }
    // Each level, from the top: the folder may not exist yet.
    for (int at = m_listFolder.Find(L'\\', 3);; at = m_listFolder.Find(L'\\', at + 1)) {
        ::CreateDirectoryW(ExtendedPath(at < 0 ? m_listFolder : m_listFolder.Left(at)), nullptr);
        if (at < 0) break;
    }
    // The process id names a running tool's list alone; a number behind it tells apart two
    // dialogs of one process (the tests run several).
    for (unsigned n = 0; n < 1000 && !m_list; ++n) {
        CString name;
        name.Format(L"%s\\%s%lu-%u%s", m_listFolder.GetString(), kListPrefix,
                    ::GetCurrentProcessId(), n, kListSuffix);
        m_list.reset(::CreateFileW(ExtendedPath(name), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (m_list)
            m_listPath = name;
        else if (::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    return static_cast<bool>(m_list);
}

void UnfinishedEncodes::WriteListLocked() {
    if (!m_list) return;
    // Written, not flushed: a write is in the system's cache once WriteFile returns, and a killed
    // tool loses nothing of it; only a crash of the system would, which takes the unfinished
    // encode's own last writes too. A flush waits for the disk, and the list is written when an
    // encode is stopped by a close, which must end at once (on a busy disk a flush can take
    // seconds).
    WriteWhole(m_list.get(), ListText(m_entries));
}

void UnfinishedEncodes::Record(const CString& temp) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(temp), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    Entry entry;
    entry.path = temp;
    if (!file || !IdentityOf(file.get(), entry.volume, entry.index)) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!OpenListLocked()) return;
    m_entries.push_back(entry);
    WriteListLocked();
}

void UnfinishedEncodes::Forget(const CString& temp) {
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t before = m_entries.size();
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = SameText(it->path, temp) ? m_entries.erase(it) : std::next(it);
    if (m_entries.size() != before) WriteListLocked();
}

void UnfinishedEncodes::NewRun() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_swept.clear();
}

void UnfinishedEncodes::RemoveLeftoversBeside(const CString& path) {
    const CString wanted = FolderPart(path);
    std::lock_guard<std::mutex> lock(m_lock);
    std::wstring key = wanted.str();
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    if (!m_swept.insert(key).second) return;
    if (!OpenListLocked()) return;
    // The lists of gone tools (which open without sharing: a running tool holds its own), and
    // the names running tools list, this one's among them: on a file system that gives a deleted
    // file's index to a new file, a running tool's new file may have a gone tool's name and index.
    std::vector<std::pair<UniqueFileHandle, std::vector<Entry>>> gone;
    std::vector<Entry> running = m_entries;
    WIN32_FIND_DATAW found{};
    const CString pattern = m_listFolder + L"\\" + kListPrefix + L"*" + kListSuffix;
    HANDLE search = ::FindFirstFileW(ExtendedPath(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const CString listPath = m_listFolder + L"\\" + found.cFileName;
        if (SameText(listPath, m_listPath)) continue;
        UniqueFileHandle list(::CreateFileW(ExtendedPath(listPath),
                                            GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (list) {
            std::vector<Entry> entries = ParseList(ReadWhole(list.get()));
            gone.emplace_back(std::move(list), std::move(entries));
            continue;
        }
        UniqueFileHandle live(::CreateFileW(ExtendedPath(listPath), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (live)
            for (const Entry& entry : ParseList(ReadWhole(live.get()))) running.push_back(entry);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    auto isRunning = [&](const Entry& entry) {
        for (const Entry& other : running)
            if (SameText(other.path, entry.path)) return true;
        return false;
    };
    for (auto& [list, entries] : gone) {
        std::vector<Entry> kept;
        for (const Entry& entry : entries) {
            if (!SameText(FolderPart(entry.path), wanted)) {
                kept.push_back(entry);
                continue;
            }
            // A name a running tool uses now is no longer the gone tool's file.
            if (!isRunning(entry) && !RemoveIfLeftover(entry)) kept.push_back(entry);
        }
        if (kept.empty())
            DeleteOnClose(list.get());
        else
            WriteWhole(list.get(), ListText(kept));
    }
}

void UnfinishedEncodes::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_list) return;
    // Only files still unfinished keep the list for a later run.
    if (m_entries.empty()) DeleteOnClose(m_list.get());
    m_list.reset();
}
