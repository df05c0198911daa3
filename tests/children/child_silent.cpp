// Test child: writes nothing and exits with the code given (decimal or 0x hexadecimal).
// Usage: child_silent.exe EXIT_CODE
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    UINT code = argc > 1 ? static_cast<UINT>(wcstoul(argv[1], nullptr, 0)) : 0;
    // ExitProcess rather than a return: the whole 32-bit code, unchanged by the C runtime.
    ExitProcess(code);
}
