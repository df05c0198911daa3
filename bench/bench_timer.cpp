// Times programs from inside Windows, so that the tool and its baselines are started the same
// way a user's shell starts them (CreateProcessW), and answers with one JSON line.
//
//   bench_timer start EXE [TIMEOUT_S [WORD...]]
//                                       starts EXE (with the WORDs as its arguments) in its own
//                                       folder and waits until it shows a visible dialog that
//                                       answers a message; the time from just before
//                                       CreateProcessW, the performance counter then (so that a
//                                       program's own trace of the counter can be set against
//                                       it), the process id and the window. The program is left
//                                       running.
//   bench_timer run LIST [CONSOLE]      runs each line of the UTF-8 file LIST as a command line,
//                                       one after the other, output to NUL; each one's time and
//                                       exit code, and the total. CONSOLE is how each gets its
//                                       console: no-window (the default), new-console (a hidden
//                                       new one, as the tool starts FFmpeg) or detached (none).
//   bench_timer describe NAME           every running process whose file name is NAME: what it
//                                       was given at its start (console, standard handles, show
//                                       flag, priority class) and what it holds now (threads,
//                                       handles).
//   bench_timer watch NAME STOPFILE     one line for every process named NAME that starts from now
//                                       until the file STOPFILE exists: its id and its command
//                                       line, exactly as its parent passed it to CreateProcessW;
//                                       a first line says when the watch has begun.
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/json_text.h"

namespace {

// A process lives for a tenth of a second at least under Wine; a look every 10 ms catches each.
constexpr DWORD kWatchPollMs = 10;
// Short enough not to hide a start-up's milliseconds, long enough not to slow the starting
// program down through the Wine server, which every window query goes through.
constexpr DWORD kWindowPollMs = 5;
// The same limit vexlo_peek's "responsive" uses.
constexpr UINT kResponsiveLimitMs = 2000;

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return t;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

int Fail(const char* what) {
    std::printf("{\"error\":\"%s\",\"code\":%lu}\n", what, ::GetLastError());
    return 1;
}

struct WindowSearch {
    DWORD pid;
    HWND found;
};

// A visible top-level dialog of the process: the tool's main window and the baseline's alike.
BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    if (pid == search->pid && ::IsWindowVisible(hwnd) && ::lstrcmpW(cls, L"#32770") == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

int Start(const std::wstring& exe, double timeoutSeconds, const std::wstring& words) {
    std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/") + 1);
    std::wstring commandLine = L"\"" + exe + L"\"" + words;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const LARGE_INTEGER start = Now();
    if (!::CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return Fail("CreateProcessW failed");
    const LARGE_INTEGER created = Now();
    for (;;) {
        WindowSearch search{pi.dwProcessId, nullptr};
        ::EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        DWORD_PTR ignored = 0;
        if (search.found && ::SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                                  kResponsiveLimitMs, &ignored)) {
            const LARGE_INTEGER shown = Now();
            LARGE_INTEGER frequency;
            ::QueryPerformanceFrequency(&frequency);
            std::printf("{\"seconds\":%.4f,\"create_seconds\":%.4f,\"counter\":%lld,"
                        "\"frequency\":%lld,\"pid\":%lu,\"hwnd\":%llu}\n",
                        Seconds(start, shown), Seconds(start, created),
                        static_cast<long long>(start.QuadPart),
                        static_cast<long long>(frequency.QuadPart), pi.dwProcessId,
                        static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(search.found)));
            break;
        }
        if (::WaitForSingleObject(pi.hProcess, kWindowPollMs) == WAIT_OBJECT_0)
            return Fail("the program ended without a window");
        if (Seconds(start, Now()) > timeoutSeconds) return Fail("no window in time");
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return 0;
}

// The creation flag for each way of giving a child its console, or 0 for a name not known.
DWORD ConsoleFlag(const std::wstring& name) {
    if (name == L"no-window") return CREATE_NO_WINDOW;
    if (name == L"new-console") return CREATE_NEW_CONSOLE;
    if (name == L"detached") return DETACHED_PROCESS;
    return 0;
}

int Run(const std::wstring& listPath, DWORD consoleFlag) {
    std::ifstream list(listPath.c_str(), std::ios::binary);
    if (!list) return Fail("cannot read the list");
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return Fail("cannot open NUL");

    std::ostringstream out;
    out << "{\"runs\":[";
    const LARGE_INTEGER begin = Now();
    std::string line;
    bool first = true;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::wstring commandLine = Widen(line);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        si.hStdInput = nullptr;
        si.hStdOutput = nul;
        si.hStdError = nul;
        PROCESS_INFORMATION pi{};
        const LARGE_INTEGER start = Now();
        if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, consoleFlag,
                              nullptr, nullptr, &si, &pi))
            return Fail("CreateProcessW failed");
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        char item[96];
        std::snprintf(item, sizeof(item), "%s{\"seconds\":%.4f,\"exit\":%lu}", first ? "" : ",",
                      Seconds(start, Now()), code);
        out << item;
        first = false;
    }
    char total[64];
    std::snprintf(total, sizeof(total), "],\"total_seconds\":%.4f}", Seconds(begin, Now()));
    out << total;
    ::CloseHandle(nul);
    std::printf("%s\n", out.str().c_str());
    return 0;
}

// What CreateProcessW put into a child's process parameters, at the offsets of the 64-bit layout:
// winternl.h hides these members behind reserved fields.
struct StartParameters {
    ULONGLONG consoleHandle;
    ULONG consoleFlags;
    ULONGLONG standard[3];
    ULONG windowFlags;
    ULONG showWindow;
};

bool ReadAt(HANDLE process, ULONG_PTR address, void* out, SIZE_T size) {
    SIZE_T read = 0;
    return ::ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &read) &&
           read == size;
}

bool ReadStartParameters(HANDLE process, StartParameters& out) {
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0)
        return false;
    ULONG_PTR parameters = 0;
    const auto peb = reinterpret_cast<ULONG_PTR>(basic.PebBaseAddress);
    return ReadAt(process, peb + 0x20, &parameters, sizeof(parameters)) &&
           ReadAt(process, parameters + 0x10, &out.consoleHandle, 8) &&
           ReadAt(process, parameters + 0x18, &out.consoleFlags, 4) &&
           ReadAt(process, parameters + 0x20, out.standard, sizeof(out.standard)) &&
           ReadAt(process, parameters + 0xA4, &out.windowFlags, 4) &&
           ReadAt(process, parameters + 0xA8, &out.showWindow, 4);
}

// The kind of object behind one of the child's handle values, looked at through a copy of it.
const char* HandleKind(HANDLE process, ULONGLONG value) {
    if (value == 0) return "none";
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)),
                           ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return "invalid";
    const char* kind = "other";
    switch (::GetFileType(copy)) {
        case FILE_TYPE_PIPE:
            kind = "pipe";
            break;
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            kind = ::GetConsoleMode(copy, &mode) ? "console" : "device";
            break;
        }
        case FILE_TYPE_DISK:
            kind = "file";
            break;
        default:
            break;
    }
    ::CloseHandle(copy);
    return kind;
}

// The command line a process was started with, from its process parameters; false while a
// process just created has none yet to read.
bool ReadCommandLine(HANDLE process, std::wstring& out) {
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0 ||
        !basic.PebBaseAddress)
        return false;
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadAt(process, reinterpret_cast<ULONG_PTR>(basic.PebBaseAddress), &peb, sizeof(peb)) ||
        !peb.ProcessParameters ||
        !ReadAt(process, reinterpret_cast<ULONG_PTR>(peb.ProcessParameters), &parameters,
                sizeof(parameters)) ||
        !parameters.CommandLine.Buffer || parameters.CommandLine.Length == 0)
        return false;
    out.assign(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    return ReadAt(process, reinterpret_cast<ULONG_PTR>(parameters.CommandLine.Buffer), &out[0],
                  parameters.CommandLine.Length);
}

int Watch(const std::wstring& exeName, const std::wstring& stopFile) {
    // Ids reported, or present before the watch began; an id leaves the set when its process has
    // gone, since Windows gives ids out again.
    std::set<DWORD> known;
    bool first = true;
    while (::GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) return Fail("no process snapshot");
        std::set<DWORD> present;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
            if (::lstrcmpiW(entry.szExeFile, exeName.c_str()) != 0) continue;
            const DWORD pid = entry.th32ProcessID;
            present.insert(pid);
            if (first || known.count(pid)) {
                known.insert(pid);
                continue;
            }
            HANDLE process =
                ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
            std::wstring commandLine;
            const bool read = process && ReadCommandLine(process, commandLine);
            if (process) ::CloseHandle(process);
            // Not readable yet: the next look tries again.
            if (!read) continue;
            known.insert(pid);
            std::printf("{\"pid\":%lu,\"command_line\":%s}\n", pid,
                        json_text::Json(commandLine).c_str());
            std::fflush(stdout);
        }
        ::CloseHandle(snap);
        for (auto it = known.begin(); it != known.end();)
            it = present.count(*it) ? std::next(it) : known.erase(it);
        if (first) {
            // From here on every start is seen: the caller may begin.
            std::printf("{\"watching\":true}\n");
            std::fflush(stdout);
            first = false;
        }
        ::Sleep(kWatchPollMs);
    }
    return 0;
}

int Describe(const std::wstring& exeName) {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return Fail("no process snapshot");
    std::ostringstream out;
    out << "{\"processes\":[";
    bool first = true;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
        if (::lstrcmpiW(entry.szExeFile, exeName.c_str()) != 0) continue;
        char item[512];
        int n = std::snprintf(item, sizeof(item), "%s{\"pid\":%lu,\"parent\":%lu,\"threads\":%lu",
                              first ? "" : ",", entry.th32ProcessID, entry.th32ParentProcessID,
                              entry.cntThreads);
        first = false;
        HANDLE process =
            ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE,
                          entry.th32ProcessID);
        if (process) {
            DWORD handles = 0;
            // Wine may not count a process's handles; -1 says so rather than a made-up figure.
            const long handleCount =
                ::GetProcessHandleCount(process, &handles) ? static_cast<long>(handles) : -1;
            n += std::snprintf(item + n, sizeof(item) - n, ",\"handles\":%ld,\"priority\":\"%lx\"",
                               handleCount, ::GetPriorityClass(process));
            StartParameters start{};
            if (ReadStartParameters(process, start)) {
                std::snprintf(
                    item + n, sizeof(item) - n,
                    ",\"console\":%s,\"console_flags\":%lu,\"window_flags\":\"%lx\","
                    "\"show_window\":%lu,\"stdin\":\"%s\",\"stdout\":\"%s\",\"stderr\":\"%s\"",
                    start.consoleHandle ? "true" : "false", start.consoleFlags, start.windowFlags,
                    start.showWindow, HandleKind(process, start.standard[0]),
                    HandleKind(process, start.standard[1]), HandleKind(process, start.standard[2]));
            }
            ::CloseHandle(process);
        }
        out << item << "}";
    }
    ::CloseHandle(snap);
    out << "]}";
    std::printf("%s\n", out.str().c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && ::lstrcmpW(argv[1], L"start") == 0) {
        std::wstring words;
        for (int i = 4; i < argc; ++i) words += std::wstring(L" ") + argv[i];
        return Start(argv[2], argc >= 4 ? _wtof(argv[3]) : 60.0, words);
    }
    if ((argc == 3 || argc == 4) && ::lstrcmpW(argv[1], L"run") == 0) {
        const DWORD flag = ConsoleFlag(argc == 4 ? argv[3] : L"no-window");
        if (flag == 0) return Fail("unknown console choice");
        return Run(argv[2], flag);
    }
    if (argc == 3 && ::lstrcmpW(argv[1], L"describe") == 0) return Describe(argv[2]);
    if (argc == 4 && ::lstrcmpW(argv[1], L"watch") == 0) return Watch(argv[2], argv[3]);
    std::printf(
        "{\"error\":\"usage: bench_timer start EXE [TIMEOUT_S [WORD...]] | run LIST [CONSOLE] | "
        "describe NAME | watch NAME STOPFILE\"}\n");
    return 2;
}
