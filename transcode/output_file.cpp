// Checking and placing an encode's output.
#include "transcode/output_file.h"

#include <windows.h>

#include <algorithm>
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

namespace {

// Opens an existing file for the access given, sharing as given.
UniqueFileHandle OpenExisting(const CString& path, DWORD access, DWORD sharing) {
    return UniqueFileHandle(::CreateFileW(ExtendedPath(path), access, sharing, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Access denied says several things: a read-only file, a folder in the file's place, a
// permission, or (for a rename over a file, or a delete) a file another program has open. The
// file itself tells which: only a refusal by sharing of an open for deleting is a holder.
FileStep WhyAccessDenied(const CString& path) {
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileStep::NotWritable;  // the folder refuses
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileStep::IsAFolder;
    if (attributes & FILE_ATTRIBUTE_READONLY) return FileStep::NotWritable;
    if (OpenExisting(path, DELETE, kShareAll)) return FileStep::Busy;  // open, with delete shared
    return ::GetLastError() == ERROR_ACCESS_DENIED ? FileStep::NotWritable : FileStep::Busy;
}

// How much of a file one read and write of a copy moves.
constexpr size_t kCopyChunkBytes = 1 << 20;

}  // namespace

FileStep StepForError(DWORD error, const CString& path) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FileStep::Busy;
        case ERROR_ACCESS_DENIED:
            return WhyAccessDenied(path);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FileStep::Taken;
        case ERROR_WRITE_PROTECT:
            return FileStep::NotWritable;
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return FileStep::NameRefused;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return FileStep::Gone;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileStep::DiskFull;
        default:
            return FileStep::Failed;
    }
}

FileStep CreateNewFile(const CString& path) {
    UniqueFileHandle file(::CreateFileW(ExtendedPath(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return FileStep::Done;
    const DWORD error = ::GetLastError();
    // A name that is a folder's (or a read-only file's) is taken all the same.
    if (error == ERROR_ACCESS_DENIED &&
        ::GetFileAttributesW(ExtendedPath(path)) != INVALID_FILE_ATTRIBUTES)
        return FileStep::Taken;
    return StepForError(error, path);
}

namespace {

// Writes an open file's data from the system's cache to the disk. A disk that has no cache to
// flush counts as done.
FileStep FlushOpenFile(HANDLE file, const CString& path) {
    if (::FlushFileBuffers(file)) return FileStep::Done;
    const DWORD error = ::GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED
               ? FileStep::Done
               : StepForError(error, path);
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
    // Shares everything: the flush is no reason to keep anyone out.
    UniqueFileHandle file = OpenExisting(path, GENERIC_WRITE, kShareAll);
    if (!file) return StepForError(::GetLastError(), path);
    return FlushOpenFile(file.get(), path);
}

FileStep TryReplaceFileWith(const CString& target, const CString& source) {
    // Windows refuses to replace a read-only file (access denied); Wine 8 replaces it. Asked
    // first, so that the tool behaves as on Windows wherever it runs.
    const DWORD before = ::GetFileAttributesW(ExtendedPath(target));
    if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY) &&
        !(before & FILE_ATTRIBUTE_DIRECTORY))
        return FileStep::NotWritable;
    if (::MoveFileExW(ExtendedPath(source), ExtendedPath(target),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return FileStep::Done;
    const DWORD error = ::GetLastError();
    // Whatever the error, a folder in the target's place never passes by waiting (Windows
    // answers access denied for it).
    const DWORD attributes = ::GetFileAttributesW(ExtendedPath(target));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FileStep::IsAFolder;
    // The encode gone with its folder is no refusal of the target's.
    if (::GetFileAttributesW(ExtendedPath(source)) == INVALID_FILE_ATTRIBUTES)
        return FileStep::Gone;
    // A scanner that holds the new file without delete sharing: the rename waits for it too.
    if (error == ERROR_ACCESS_DENIED && !CanBeMoved(source)) return FileStep::Busy;
    const FileStep step = StepForError(error, target);
    // "Not found" for a target beside the encode, which is there: the name itself is refused.
    // Windows answers ERROR_INVALID_NAME or ERROR_FILENAME_EXCED_RANGE for a name over 255
    // characters; Wine 8 answers ERROR_PATH_NOT_FOUND.
    return step == FileStep::Gone ? FileStep::NameRefused : step;
}

FileStep TryRenameUnlessTaken(const CString& source, const CString& target) {
    if (::MoveFileExW(ExtendedPath(source), ExtendedPath(target), MOVEFILE_WRITE_THROUGH))
        return FileStep::Done;
    const DWORD error = ::GetLastError();
    // A folder or a read-only file of that name is a name taken as well.
    if (error == ERROR_ACCESS_DENIED &&
        ::GetFileAttributesW(ExtendedPath(target)) != INVALID_FILE_ATTRIBUTES)
        return FileStep::Taken;
    return StepForError(error, source);
}

bool CanBeMoved(const CString& path) {
    return static_cast<bool>(OpenExisting(path, DELETE, kShareAll));
}

UniqueFileHandle OpenHeldOutputAlone(const CString& path, FileStep& step) {
    UniqueFileHandle file = OpenExisting(path, GENERIC_WRITE, FILE_SHARE_READ);
    step = file ? FileStep::Done : StepForError(::GetLastError(), path);
    return file;
}

FileStep CopyIntoOpenFile(HANDLE target, const CString& source, bool& touched, HANDLE stop,
                          DWORD pauseMs) {
    touched = false;
    UniqueFileHandle from(::CreateFileW(ExtendedPath(source), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!from) return StepForError(::GetLastError(), source);
    LARGE_INTEGER size, oldSize;
    if (!::GetFileSizeEx(from.get(), &size) || !::GetFileSizeEx(target, &oldSize))
        return FileStep::Failed;
    // A byte-range lock of the holder's refuses this one, and the file is left as it was; held,
    // this lock keeps any other out until the handle is closed.
    const ULONGLONG span = static_cast<ULONGLONG>(std::max(size.QuadPart, oldSize.QuadPart)) + 1;
    OVERLAPPED whole{};
    if (!::LockFileEx(target, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      static_cast<DWORD>(span), static_cast<DWORD>(span >> 32), &whole))
        return StepForError(::GetLastError(), source);
    // The new length first: a disk without room for it, or a view the holder has mapped (which
    // refuses a shorter length), refuses before a byte of the old data changes.
    if (!::SetFilePointerEx(target, size, nullptr, FILE_BEGIN) || !::SetEndOfFile(target))
        return StepForError(::GetLastError(), source);
    touched = size.QuadPart != oldSize.QuadPart;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(target, start, nullptr, FILE_BEGIN)) return FileStep::Failed;
    std::vector<char> buffer(kCopyChunkBytes);
    for (;;) {
        if (stop != nullptr && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
            return FileStep::Stopped;
        DWORD read = 0;
        if (!::ReadFile(from.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                        nullptr))
            return StepForError(::GetLastError(), source);
        if (read == 0) break;
        touched = true;
        DWORD written = 0;
        if (!::WriteFile(target, buffer.data(), read, &written, nullptr))
            return StepForError(::GetLastError(), source);
        if (written != read) return FileStep::DiskFull;
        if (pauseMs != 0 && stop != nullptr) ::WaitForSingleObject(stop, pauseMs);
    }
    return FlushOpenFile(target, source);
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
