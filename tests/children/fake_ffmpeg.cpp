// Test child: an FFmpeg stand-in that hangs on a probe. Called as FFmpeg is, "-i FILE": writes
// its process id into FILE, writes an "-i" report whose texts no real clip has, then sleeps.
// Usage: fake_ffmpeg.exe -i FILE
#include <windows.h>

#include <cstdio>

namespace {

// Far past the tool's 3000 ms probe limit, so only the tool's own time-out ends it.
constexpr DWORD kHangMs = 30000;

// The markers of FFmpeg's report with values that tell this stand-in's texts from a real clip's.
const char kReport[] =
    "Input #0, avi, from 'stand-in':\r\n"
    "  Duration: 09:59:59.99, start: 0.000000, bitrate: 4321 kb/s\r\n"
    "    Stream #0:0: Video: mpeg4, yuv420p, 320x240, 4000 kb/s, 99 fps, 99 tbr\r\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 2) {
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char pid[32];
            int length = std::snprintf(pid, sizeof(pid), "%lu", GetCurrentProcessId());
            DWORD written = 0;
            WriteFile(file, pid, static_cast<DWORD>(length), &written, nullptr);
            CloseHandle(file);
        }
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kReport, sizeof(kReport) - 1, &written, nullptr);
    Sleep(kHangMs);
    return 0;
}
