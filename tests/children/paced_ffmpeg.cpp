// Test child: the real FFmpeg held to a pace the test chooses, so that a check which needs an
// encode still under way when it looks gets one on any machine. It runs the real ffmpeg.exe with
// this program's own arguments behind "-readrate RATE": FFmpeg then reads its input at no more
// than RATE times its own speed, so an encode of a clip of S seconds lasts at least S / RATE
// seconds however fast the machine is, and a slow machine is slowed no further. Everything else
// is the real FFmpeg's: its output on the same standard handles, its files, its exit code.
//
// Called as the tool calls FFmpeg (the probe's "-i FILE", or an encode's "-y -i FILE ...").
//   VEXLO_PACED_READRATE  the pace (FFmpeg's -readrate: 1 is the clip's own speed); 1 when unset
//   VEXLO_PACED_FFMPEG    the real ffmpeg.exe; when unset, the ffmpeg.exe beside this program
// The real FFmpeg joins this program's job, so a tool that ends the job ends both.
#include <windows.h>

#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

// The arguments as they came, after the first one (this program's own path), with the blank
// before them.
std::wstring ArgumentsAfterProgram() {
    std::wstring line = GetCommandLineW();
    size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        at = line.find(L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    } else {
        at = line.find(L' ');
        if (at == std::wstring::npos) at = line.size();
    }
    return line.substr(at);
}

}  // namespace

int wmain() {
    std::wstring application = Environment(L"VEXLO_PACED_FFMPEG");
    if (application.empty()) {
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring path(self, length);
        application = path.substr(0, path.rfind(L'\\') + 1) + L"ffmpeg.exe";
    }
    std::wstring rate = Environment(L"VEXLO_PACED_READRATE");
    if (rate.empty()) rate = L"1";
    // -readrate is an input option: in front of everything it applies to the first input.
    std::wstring commandLine =
        L"\"" + application + L"\" -readrate " + rate + ArgumentsAfterProgram();
    // The standard handles this program got are the tool's pipe: the real FFmpeg writes there.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &process))
        return 2;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
