// Checking and placing an encode's output.
#include "transcode/output_file.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/unique_handle.h"

namespace {

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD bytes) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    DWORD read = 0;
    return ::ReadFile(file, buffer, bytes, &read, nullptr) && read == bytes;
}

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The movie's duration from an "mvhd" box among the children of the index at [at, end): version
// 0 has 32-bit times, version 1 64-bit ones. -1 when there is none or it makes no sense.
double MovieSeconds(HANDLE file, uint64_t at, uint64_t end) {
    while (end - at >= 8) {
        unsigned char header[8];
        if (!ReadAt(file, at, header, 8)) return -1;
        const uint64_t boxSize = BigEndian32(header);
        if (boxSize < 8 || boxSize > end - at) return -1;
        if (header[4] == 'm' && header[5] == 'v' && header[6] == 'h' && header[7] == 'd') {
            unsigned char body[32];
            if (boxSize < 8 + 20 || !ReadAt(file, at + 8, body, boxSize >= 8 + 32 ? 32 : 20))
                return -1;
            uint64_t scale = 0, duration = 0;
            if (body[0] == 1) {
                if (boxSize < 8 + 32) return -1;
                scale = BigEndian32(body + 20);
                duration = (uint64_t{BigEndian32(body + 24)} << 32) | BigEndian32(body + 28);
            } else {
                scale = BigEndian32(body + 12);
                duration = BigEndian32(body + 16);
            }
            return scale == 0 ? -1 : static_cast<double>(duration) / static_cast<double>(scale);
        }
        at += boxSize;
    }
    return -1;
}

}  // namespace

Mp4Facts ReadMp4Facts(const CString& path) {
    Mp4Facts facts;
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return facts;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0) return facts;
    const uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
    uint64_t at = 0;
    bool index = false;
    double seconds = -1;
    while (at < fileSize) {
        if (fileSize - at < 8) return facts;  // a box header cut short
        unsigned char header[16];
        if (!ReadAt(file.get(), at, header, 8)) return facts;
        for (int i = 4; i < 8; ++i)
            if (header[i] < 0x20 || header[i] > 0x7e) return facts;  // no box type
        uint64_t boxSize = BigEndian32(header);
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (fileSize - at < 16 || !ReadAt(file.get(), at + 8, header + 8, 8)) return facts;
            boxSize = (uint64_t{BigEndian32(header + 8)} << 32) | BigEndian32(header + 12);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = fileSize - at;  // the last box, up to the end of the file
        }
        if (boxSize < headerSize || boxSize > fileSize - at) return facts;
        if (header[4] == 'm' && header[5] == 'o' && header[6] == 'o' && header[7] == 'v') {
            index = true;
            seconds = MovieSeconds(file.get(), at + headerSize, at + boxSize);
        }
        at += boxSize;
    }
    facts.bWhole = index && at == fileSize;
    if (facts.bWhole) facts.seconds = seconds;
    return facts;
}

CString ExtendedPath(const CString& path) {
    std::wstring text = path.str();
    if (text.empty() || text.compare(0, 4, L"\\\\?\\") == 0) return path;
    DWORD length = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (length != 0) {
        std::wstring full(length, L'\0');
        DWORD written = ::GetFullPathNameW(text.c_str(), length, &full[0], nullptr);
        if (written != 0 && written < length) text.assign(full.c_str(), written);
    }
    if (text.size() < MAX_PATH - 12) return CString(text.c_str());
    if (text.compare(0, 2, L"\\\\") == 0) return CString((L"\\\\?\\UNC\\" + text.substr(2)).c_str());
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\')
        return CString((L"\\\\?\\" + text).c_str());
    return CString(text.c_str());
}

CreateOutcome CreateNewFile(const CString& path) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return CreateOutcome::Created;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateOutcome::Exists
                                                                       : CreateOutcome::Failed;
}

namespace {

// Another program holds the file for a moment: worth another attempt.
bool IsBusyError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// How much of a file one read and write of a copy moves.
constexpr size_t kCopyChunkBytes = 1 << 20;

// Writes an open file's data from the system's cache to the disk. A disk that has no cache to
// flush counts as done.
FileStep FlushOpenFile(HANDLE file) {
    if (::FlushFileBuffers(file)) return FileStep::Done;
    const DWORD error = ::GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ? FileStep::Done
                                                                           : FileStep::Failed;
}

enum class Attempt { Done, Again, Failed };

// Runs an attempt on a file that another process (an FFmpeg just ended, a virus scanner) may hold
// for a moment: again every 50 ms while it answers Again, for about a second. True when Done.
template <typename Try>
bool RetryForAboutASecond(Try attempt) {
    for (int n = 0;; ++n) {
        const Attempt outcome = attempt();
        if (outcome != Attempt::Again) return outcome == Attempt::Done;
        if (n >= 20) return false;
        ::Sleep(50);
    }
}

}  // namespace

FileStep TryFlushToDisk(const CString& path) {
    FileStep step = FileStep::Failed;
    UniqueFileHandle file = OpenHeldFileForWriting(path, step);
    return step == FileStep::Done ? FlushOpenFile(file.get()) : step;
}

FileStep TryReplaceFileWith(const CString& target, const CString& source) {
    if (::MoveFileExW(ExtendedPath(source), ExtendedPath(target),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return FileStep::Done;
    return IsBusyError(::GetLastError()) ? FileStep::Busy : FileStep::Failed;
}

FileStep TryRenameUnlessTaken(const CString& source, const CString& target) {
    if (::MoveFileExW(ExtendedPath(source), ExtendedPath(target), MOVEFILE_WRITE_THROUGH))
        return FileStep::Done;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return FileStep::Taken;
    return IsBusyError(error) ? FileStep::Busy : FileStep::Failed;
}

bool CanBeMoved(const CString& path) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path), DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

UniqueFileHandle OpenHeldFileForWriting(const CString& path, FileStep& step) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file)
        step = FileStep::Done;
    else
        step = IsBusyError(::GetLastError()) ? FileStep::Busy : FileStep::Failed;
    return file;
}

FileStep CopyIntoOpenFile(HANDLE target, const CString& source) {
    UniqueFileHandle from(::CreateFileW(ExtendedPath(source), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!from) return IsBusyError(::GetLastError()) ? FileStep::Busy : FileStep::Failed;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(from.get(), &size)) return FileStep::Failed;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(target, size, nullptr, FILE_BEGIN) || !::SetEndOfFile(target) ||
        !::SetFilePointerEx(target, start, nullptr, FILE_BEGIN))
        return FileStep::Failed;
    std::vector<char> buffer(kCopyChunkBytes);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(from.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                        nullptr))
            return FileStep::Failed;
        if (read == 0) break;
        DWORD written = 0;
        if (!::WriteFile(target, buffer.data(), read, &written, nullptr) || written != read)
            return FileStep::Failed;
    }
    return FlushOpenFile(target);
}

bool RemoveFileIfPresent(const CString& path) {
    const CString extended = ExtendedPath(path);
    return RetryForAboutASecond([&] {
        if (::DeleteFileW(extended)) return Attempt::Done;
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Attempt::Done
                                                                             : Attempt::Again;
    });
}
