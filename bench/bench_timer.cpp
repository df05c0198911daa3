// Times programs from inside Windows, so that the tool and its baselines are started the same
// way a user's shell starts them (CreateProcessW), and answers with one JSON line.
//
//   bench_timer start EXE [TIMEOUT_S]   starts EXE in its own folder and waits until it shows a
//                                       visible dialog that answers a message; the time from
//                                       just before CreateProcessW, the process id and the
//                                       window. The program is left running.
//   bench_timer run LIST                runs each line of the UTF-8 file LIST as a command line,
//                                       one after the other, output to NUL; each one's time and
//                                       exit code, and the total.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

int Start(const std::wstring& exe, double timeoutSeconds) {
    std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/") + 1);
    std::wstring commandLine = L"\"" + exe + L"\"";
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
            std::printf("{\"seconds\":%.4f,\"create_seconds\":%.4f,\"pid\":%lu,\"hwnd\":%llu}\n",
                        Seconds(start, shown), Seconds(start, created), pi.dwProcessId,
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

int Run(const std::wstring& listPath) {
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
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = nul;
        si.hStdError = nul;
        PROCESS_INFORMATION pi{};
        const LARGE_INTEGER start = Now();
        if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && ::lstrcmpW(argv[1], L"start") == 0)
        return Start(argv[2], argc >= 4 ? _wtof(argv[3]) : 60.0);
    if (argc == 3 && ::lstrcmpW(argv[1], L"run") == 0) return Run(argv[2]);
    std::printf("{\"error\":\"usage: bench_timer start EXE [TIMEOUT_S] | run LIST\"}\n");
    return 2;
}
