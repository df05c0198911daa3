// Test child: holds a file open for reading as another program would (a media player, a virus
// scanner), so the tool meets a file held by another process, not by a handle of its own.
// Usage: child_holder.exe PATH SHARING EVENT_NAME [MILLISECONDS]
//   SHARING: "rw" lets others read and write (the C runtime's fopen, most players), "r" lets them
//   only read (a scanner, a thumbnailer); "w" opens it for writing too and lets others read and
//   write (another program writing the file: a converter, a copy into it); "lock" is "rw" with a
//   byte-range lock on the file's first byte, "map" is "rw" with a view of the whole file mapped
//   into memory (as programs that read a file through its mapping do). Once the file is open (and
//   locked or mapped) the named event (created by the
//   caller) is set; the file is held for the milliseconds given, or until the process is ended.
//   Exits 0 after letting go, 1 when the file could not be opened.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring mode = argv[2];
    const DWORD sharing = mode == L"r" ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD access = mode == L"w" ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE file = CreateFileW(argv[1], access, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    if (mode == L"lock") {
        OVERLAPPED first{};
        if (!LockFileEx(file, 0, 0, 1, 0, &first)) return 1;
    }
    if (mode == L"map") {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping == nullptr || MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) == nullptr)
            return 1;
    }
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (held != nullptr) {
        SetEvent(held);
        CloseHandle(held);
    }
    Sleep(argc > 4 ? wcstoul(argv[4], nullptr, 10) : INFINITE);
    CloseHandle(file);
    return 0;
}
