// For the FFmpeg stand-ins among the test children: the real ffmpeg.exe run with the stand-in's
// own arguments, on its standard handles.
#pragma once

#include <windows.h>

#include <string>

// The ffmpeg.exe beside this program.
inline std::wstring FfmpegBesideThisProgram() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, length);
    return path.substr(0, path.rfind(L'\\') + 1) + L"ffmpeg.exe";
}

// Runs application with `options` (each behind a blank, or empty) and then this program's own
// arguments as they came, on this program's standard handles (the tool's pipe); its exit code, or
// 2 when it could not start; flags are CreateProcessW's. It is in the job the tool starts this
// program in, so the tool's kill ends it too.
inline int RunWithOwnArguments(const std::wstring& application, const std::wstring& options,
                               DWORD flags) {
    // The arguments after the first one (this program's own path), with the blank before them.
    std::wstring rest = GetCommandLineW();
    size_t at = 0;
    if (!rest.empty() && rest[0] == L'"') {
        at = rest.find(L'"', 1);
        at = at == std::wstring::npos ? rest.size() : at + 1;
    } else {
        at = rest.find(L' ');
        if (at == std::wstring::npos) at = rest.size();
    }
    std::wstring commandLine = L"\"" + application + L"\"" + options + rest.substr(at);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup, &process))
        return 2;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
