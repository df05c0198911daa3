// Test child: holds a file open for reading as another program would (a media player, a virus
// scanner), so the tool meets a file held by another process, not by a handle of its own.
// Usage: child_holder.exe PATH SHARING EVENT_NAME [MILLISECONDS]
//   SHARING: "rw" lets others read and write (the C runtime's fopen, most players), "r" lets them
//   only read (a scanner, a thumbnailer). Once the file is open the named event (created by the
//   caller) is set; the file is held for the milliseconds given, or until the process is ended.
//   Exits 0 after letting go, 1 when the file could not be opened.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const DWORD sharing = std::wcscmp(argv[2], L"rw") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                           : FILE_SHARE_READ;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (held != nullptr) {
        SetEvent(held);
        CloseHandle(held);
    }
    Sleep(argc > 4 ? wcstoul(argv[4], nullptr, 10) : INFINITE);
    CloseHandle(file);
    return 0;
}
