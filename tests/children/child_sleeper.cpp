// Test child: writes an optional text, sleeps a given number of milliseconds, then writes an
// optional second text to standard output.
// Usage: child_sleeper.exe MILLISECONDS [BEFORE [AFTER]]
#include <windows.h>

#include <cwchar>

namespace {

void WriteText(const wchar_t* text) {
    char narrow[1024];
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    if (length <= 1) return;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), narrow, static_cast<DWORD>(length - 1), &written,
              nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD ms = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 0;
    if (argc > 2) WriteText(argv[2]);
    Sleep(ms);
    if (argc > 3) WriteText(argv[3]);
    return 0;
}
