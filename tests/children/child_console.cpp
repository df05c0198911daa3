// Test child: writes "console" to standard output if it has a console of its own, "none" if not.
// Usage: child_console.exe
#include <windows.h>

int wmain() {
    // CONOUT$ opens only in a process attached to a console.
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const bool attached = screen != INVALID_HANDLE_VALUE;
    if (attached) CloseHandle(screen);
    const char* answer = attached ? "console" : "none";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), answer, lstrlenA(answer), &written, nullptr);
    return 0;
}
