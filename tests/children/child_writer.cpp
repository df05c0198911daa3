// Test child: writes a given number of pattern bytes to standard output and to standard error,
// and optionally creates a marker file that shows it ran and holds its process and thread ids.
// Usage: child_writer.exe OUT_BYTES [ERR_BYTES [MARKER_FILE]]
#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

// Every byte value occurs, line ends and zero bytes included, so any text-mode translation or
// C-string truncation on the way shows. The tests compute the same patterns.
unsigned char OutByte(size_t i) { return static_cast<unsigned char>(i * 7 + 3); }
unsigned char ErrByte(size_t i) { return static_cast<unsigned char>(i * 13 + 200); }

bool WriteAll(HANDLE handle, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr)) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    size_t outBytes = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 0;
    size_t errBytes = argc > 2 ? wcstoul(argv[2], nullptr, 10) : 0;
    std::vector<unsigned char> out(outBytes), err(errBytes);
    for (size_t i = 0; i < outBytes; ++i) out[i] = OutByte(i);
    for (size_t i = 0; i < errBytes; ++i) err[i] = ErrByte(i);
    if (!WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), out)) return 2;
    if (!WriteAll(GetStdHandle(STD_ERROR_HANDLE), err)) return 3;
    if (argc > 3) {
        HANDLE marker = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker == INVALID_HANDLE_VALUE) return 4;
        char ids[64];
        int length = wsprintfA(ids, "%lu %lu", GetCurrentProcessId(), GetCurrentThreadId());
        DWORD written = 0;
        WriteFile(marker, ids, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(marker);
    }
    return 0;
}
