// The driver's eyes inside Windows (for the tests, the demo and the benchmark alike): a console
// program that reads the tool's window from outside its process, as any other program could, and
// answers one command per input line with one JSON line. It reads, and never writes into the
// tool; what it changes is the processes it is told to end, as the Task Manager would.
//
//   window                 the tool's main window: handle, process id, title, visible, rectangle
//   rows                   every row of the list: five cell texts, the item data mark, selected
//   progress               the Progress cell of every row (what waits poll: one text a row)
//   cellcolor ROW COL      the colour on screen inside one cell, left of its text
//   rect ID                a control's rectangle on the screen
//   client                 the main window's client area on the screen
//   fit ID                 a control's text, its extent in the control's font, and the room the
//                          control draws it in
//   text ID                a control's text; for a combo box its selected item
//   closepoint             a screen point over the window's close button (hit-tested)
//   responsive             whether the window answers a message within two seconds
//   pulse start / stop     from start on, asks the window to answer a message every 10 ms and
//                          keeps the longest wait for an answer (the window's longest silence);
//                          stop gives it, with the number of answers
//   procs NAME             the processes whose file name is NAME
//   kill NAME [CODE]       ends them with exit code CODE, 1 if not given (TerminateProcess)
//   mem PID                the process's working set and its peak, in bytes
//   windows NAME           visible top-level windows of processes named NAME: handles, titles
//   closewindow HWND       posts WM_CLOSE to a window, as its close button would
//   rowrect ROW            a row's rectangle on the screen
//   tip                    the text of a tooltip the tool shows on the screen, or null
//   menu                   whether a popup menu of the tool is open on the screen
//   dropped ID             whether a combo box's drop-down list is open
//   lock PATH / unlock     holds a file open for writing with no sharing, as an editor might
#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "driver/json_text.h"

namespace {

using json_text::Json;
using json_text::Utf8;

std::string JsonRect(const RECT& r) {
    std::ostringstream s;
    s << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
    return s.str();
}

struct ProcessEntry {
    DWORD pid;
    std::wstring exeName;
};

std::vector<ProcessEntry> Processes() {
    std::vector<ProcessEntry> processes;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry))
        processes.push_back({entry.th32ProcessID, entry.szExeFile});
    ::CloseHandle(snap);
    return processes;
}

std::wstring ExeNameOf(DWORD pid) {
    for (const ProcessEntry& p : Processes())
        if (p.pid == pid) return p.exeName;
    return {};
}

std::vector<DWORD> ProcessesNamed(const std::wstring& exeName) {
    std::vector<DWORD> pids;
    for (const ProcessEntry& p : Processes())
        if (::_wcsicmp(p.exeName.c_str(), exeName.c_str()) == 0) pids.push_back(p.pid);
    return pids;
}

struct WindowQuery {
    std::wstring exeName;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (::IsWindowVisible(hwnd) && ::_wcsicmp(ExeNameOf(pid).c_str(), query->exeName.c_str()) == 0)
        query->found.push_back(hwnd);
    return TRUE;
}

std::wstring TitleOf(HWND hwnd) {
    wchar_t title[512] = {};
    ::GetWindowTextW(hwnd, title, 512);
    return title;
}

// The tool's main window: the top-level dialog of a process named vexlo.exe. Hidden ones count
// too, so a closing window can be told from a gone one.
HWND FindToolWindow() {
    HWND hwnd = nullptr;
    while ((hwnd = ::FindWindowExW(nullptr, hwnd, L"#32770", nullptr)) != nullptr) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        if (::_wcsicmp(ExeNameOf(pid).c_str(), L"vexlo.exe") == 0 &&
            ::GetDlgItem(hwnd, IDC_JOB_LIST) != nullptr)
            return hwnd;
    }
    return nullptr;
}

// Memory inside the tool's process for the list view's answers.
class RemoteBuffer {
public:
    RemoteBuffer(HWND owner, SIZE_T size) : m_size(size) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(owner, &pid);
        m_process =
            ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_base = static_cast<BYTE*>(
                ::VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    }
    ~RemoteBuffer() {
        if (m_base) ::VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
        if (m_process) ::CloseHandle(m_process);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    explicit operator bool() const { return m_base != nullptr; }
    BYTE* at(SIZE_T offset) const { return m_base + offset; }
    bool Write(SIZE_T offset, const void* data, SIZE_T size) {
        return ::WriteProcessMemory(m_process, m_base + offset, data, size, nullptr) != FALSE;
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) {
        return ::ReadProcessMemory(m_process, m_base + offset, data, size, nullptr) != FALSE;
    }

private:
    HANDLE m_process = nullptr;
    BYTE* m_base = nullptr;
    SIZE_T m_size;
};

constexpr int kTextChars = 2048;
constexpr int kProgressColumn = 4;  // the list's fifth column
constexpr SIZE_T kTextOffset = 256;

std::wstring RemoteItemText(HWND list, RemoteBuffer& buf, int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kTextChars;
    item.pszText = reinterpret_cast<LPWSTR>(buf.at(kTextOffset));
    buf.Write(0, &item, sizeof(item));
    const LRESULT n =
        ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(buf.at(0)));
    // Only the characters the list wrote: a poll reads every row, and each read is a copy out of
    // the other process.
    const size_t chars = n > 0 ? std::min(static_cast<size_t>(n), size_t(kTextChars)) : 0;
    std::wstring text(chars, L'\0');
    if (chars) buf.Read(kTextOffset, &text[0], chars * sizeof(wchar_t));
    return text;
}

LPARAM RemoteItemData(HWND list, RemoteBuffer& buf, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    buf.Write(0, &item, sizeof(item));
    ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buf.at(0)));
    buf.Read(0, &item, sizeof(item));
    return item.lParam;
}

// {"KEY":[...]} with one element a row of the list, each written by rowJson from the other
// process's memory.
template <typename RowJson>
std::string ListJson(HWND dlg, const char* key, RowJson rowJson) {
    HWND list = ::GetDlgItem(dlg, IDC_JOB_LIST);
    RemoteBuffer buf(list, kTextOffset + kTextChars * sizeof(wchar_t));
    if (!buf) return "{\"error\":\"no access to the process\"}";
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::string out = std::string("{\"") + key + "\":[";
    for (int row = 0; row < count; ++row) {
        if (row) out += ",";
        out += rowJson(list, buf, row);
    }
    return out + "]}";
}

std::string Rows(HWND dlg) {
    return ListJson(dlg, "rows", [](HWND list, RemoteBuffer& buf, int row) {
        std::string out = "{\"cells\":[";
        for (int column = 0; column < 5; ++column) {
            if (column) out += ",";
            out += Json(RemoteItemText(list, buf, row, column));
        }
        const bool selected = ::SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) != 0;
        return out + "],\"mark\":" + std::to_string(RemoteItemData(list, buf, row)) +
               ",\"selected\":" + (selected ? "true" : "false") + "}";
    });
}

// The column the waits of the scenarios poll, without the rest of each row.
std::string ProgressColumn(HWND dlg) {
    return ListJson(dlg, "progress", [](HWND list, RemoteBuffer& buf, int row) {
        return Json(RemoteItemText(list, buf, row, kProgressColumn));
    });
}

std::string CellColor(HWND dlg, int row, int column) {
    HWND list = ::GetDlgItem(dlg, IDC_JOB_LIST);
    RemoteBuffer buf(list, sizeof(RECT));
    if (!buf) return "{\"error\":\"no access to the process\"}";
    RECT cell{LVIR_BOUNDS, column, 0, 0};  // in: top = sub-item, left = which part
    buf.Write(0, &cell, sizeof(cell));
    if (!::SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(buf.at(0))))
        return "{\"error\":\"no such cell\"}";
    buf.Read(0, &cell, sizeof(cell));
    // Column 0's bounds are the whole row's; its own width is the column's.
    if (column == 0)
        cell.right = cell.left + static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    POINT p{cell.left + 3, (cell.top + cell.bottom) / 2};
    ::ClientToScreen(list, &p);
    HDC screen = ::GetDC(nullptr);
    const COLORREF c = ::GetPixel(screen, p.x, p.y);
    ::ReleaseDC(nullptr, screen);
    char buf2[96];
    std::snprintf(buf2, sizeof(buf2), "{\"rgb\":[%u,%u,%u],\"at\":[%ld,%ld]}", GetRValue(c),
                  GetGValue(c), GetBValue(c), p.x, p.y);
    return buf2;
}

bool IsClass(HWND control, const wchar_t* name) {
    wchar_t cls[32] = {};
    ::GetClassNameW(control, cls, 32);
    return ::_wcsicmp(cls, name) == 0;
}

// The text a control shows: a combo box's selected item (selected receives its index, CB_ERR
// when none), any other control's window text.
std::wstring ShownText(HWND control, LRESULT* selected = nullptr) {
    std::wstring text(4096, L'\0');
    LRESULT n = 0;
    if (IsClass(control, L"ComboBox")) {
        const LRESULT sel = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (selected) *selected = sel;
        if (sel != CB_ERR)
            n = ::SendMessageW(control, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(&text[0]));
    } else {
        n = ::SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    }
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

std::string ControlText(HWND dlg, int id) {
    HWND control = ::GetDlgItem(dlg, id);
    if (!control) return "{\"error\":\"no such control\"}";
    LRESULT selected = CB_ERR;
    const std::wstring text = ShownText(control, &selected);
    if (!IsClass(control, L"ComboBox")) return "{\"text\":" + Json(text) + "}";
    return "{\"text\":" + Json(text) +
           ",\"index\":" + std::to_string(selected == CB_ERR ? -1 : selected) + "}";
}

// A hidden copy of the tool's dialog, made in this process from the template inside the tool's
// own exe. A font handle cannot be used across processes on Windows, so the text extents are
// measured with the copy's fonts: the dialog manager gives both windows the template's font.
HWND TemplateCopy(HWND dlg) {
    static HWND copy = nullptr;
    if (copy) return copy;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(dlg, &pid);
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return nullptr;
    wchar_t exe[MAX_PATH * 4] = {};
    DWORD size = MAX_PATH * 4;
    const BOOL named = ::QueryFullProcessImageNameW(process, 0, exe, &size);
    ::CloseHandle(process);
    if (!named) return nullptr;
    HMODULE image = ::LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return nullptr;
    const int kMainDialog = 102;
    HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(kMainDialog), RT_DIALOG);
    const DWORD bytes = found ? ::SizeofResource(image, found) : 0;
    const void* data = found ? ::LockResource(::LoadResource(image, found)) : nullptr;
    if (data && bytes > 16) {
        // The template asks to be shown at once; the copy stays hidden. Its style sits after
        // version, signature, help id and extended style in a DLGTEMPLATEEX.
        std::vector<BYTE> bytesCopy(static_cast<const BYTE*>(data),
                                    static_cast<const BYTE*>(data) + bytes);
        DWORD style = 0;
        std::memcpy(&style, &bytesCopy[12], sizeof(style));
        style &= ~WS_VISIBLE;
        std::memcpy(&bytesCopy[12], &style, sizeof(style));
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
        copy = ::CreateDialogIndirectParamW(
            ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytesCopy.data()),
            nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    }
    ::FreeLibrary(image);
    return copy;
}

// Whether a control can show its whole text: the text's extent in the control's font against
// the rectangle the control draws its text in (an edit's formatting rectangle, a combo box's
// selection field, a button's face inside its focus rectangle, a label's client area).
std::string Fit(HWND dlg, int id) {
    HWND control = ::GetDlgItem(dlg, id);
    HWND copy = TemplateCopy(dlg);
    if (!control) return "{\"error\":\"no such control\"}";
    if (!copy || !::GetDlgItem(copy, id)) return "{\"error\":\"no copy of the template\"}";
    const std::wstring text = ShownText(control);
    RECT room{};
    ::GetClientRect(control, &room);
    if (IsClass(control, L"ComboBox")) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        if (::GetComboBoxInfo(control, &info) && !::IsRectEmpty(&info.rcItem)) {
            room = info.rcItem;
        } else {
            // Wine answers this for another process's combo box with success and an empty
            // rectangle. The selection field is what the client area leaves beside the drop-down
            // button, inside the edges.
            room.right -= ::GetSystemMetrics(SM_CXVSCROLL);
            ::InflateRect(&room, -::GetSystemMetrics(SM_CXEDGE), -::GetSystemMetrics(SM_CYEDGE));
        }
        // The selected text is drawn a little inside the field: under Wine three pixels in from
        // the left and clipped one pixel before the right (read off the screen).
        ::InflateRect(&room, -3, 0);
    } else if (IsClass(control, L"Edit")) {
        // A system message below WM_USER: the system carries the rectangle across processes.
        ::SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
    } else if (IsClass(control, L"Button")) {
        ::InflateRect(&room, -3, -3);
    }
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, GetWindowFont(::GetDlgItem(copy, id)));
    SIZE extent{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    std::ostringstream s;
    s << "{\"text\":" << Json(text) << ",\"extent\":[" << extent.cx << "," << extent.cy
      << "],\"room\":[" << room.right - room.left << "," << room.bottom - room.top << "]}";
    return s.str();
}

// Walks the caption from the right until the window itself says "close button here".
std::string ClosePoint(HWND dlg) {
    RECT r;
    ::GetWindowRect(dlg, &r);
    for (int y = r.top + 2; y < r.top + 40; y += 2) {
        for (int x = r.right - 2; x > r.right - 80; x -= 2) {
            DWORD_PTR hit = 0;
            ::SendMessageTimeoutW(dlg, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000,
                                  &hit);
            if (hit == HTCLOSE) {
                char out[64];
                std::snprintf(out, sizeof(out), "{\"point\":[%d,%d]}", x - 4, y + 4);
                // Step inside the button rather than stay on its edge.
                DWORD_PTR inner = 0;
                ::SendMessageTimeoutW(dlg, WM_NCHITTEST, 0, MAKELPARAM(x - 4, y + 4),
                                      SMTO_ABORTIFHUNG, 2000, &inner);
                if (inner != HTCLOSE) std::snprintf(out, sizeof(out), "{\"point\":[%d,%d]}", x, y);
                return out;
            }
        }
    }
    return "{\"error\":\"no close button\"}";
}

std::string Window() {
    HWND dlg = FindToolWindow();
    if (!dlg) return "{\"hwnd\":0}";
    DWORD pid = 0;
    ::GetWindowThreadProcessId(dlg, &pid);
    RECT r;
    ::GetWindowRect(dlg, &r);
    std::ostringstream s;
    s << "{\"hwnd\":" << reinterpret_cast<UINT_PTR>(dlg) << ",\"pid\":" << pid
      << ",\"title\":" << Json(TitleOf(dlg))
      << ",\"visible\":" << (::IsWindowVisible(dlg) ? "true" : "false")
      << ",\"rect\":" << JsonRect(r)
      << ",\"foreground\":" << (::GetForegroundWindow() == dlg ? "true" : "false") << "}";
    return s.str();
}

std::string Procs(const std::wstring& name) {
    std::string out = "{\"pids\":[";
    bool first = true;
    for (DWORD pid : ProcessesNamed(name)) {
        if (!first) out += ",";
        first = false;
        out += std::to_string(pid);
    }
    return out + "]}";
}

// "ffmpeg.exe" or "ffmpeg.exe 0": some killers end a process with exit code 0, which must not
// pass for a clean end.
std::string Kill(const std::wstring& args) {
    std::wstring name = args;
    UINT code = 1;
    const size_t blank = args.rfind(L' ');
    if (blank != std::wstring::npos && blank + 1 < args.size() &&
        args.find_first_not_of(L"0123456789", blank + 1) == std::wstring::npos) {
        name = args.substr(0, blank);
        code = static_cast<UINT>(std::wcstoul(args.c_str() + blank + 1, nullptr, 10));
    }
    int ended = 0;
    for (DWORD pid : ProcessesNamed(name)) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process) continue;
        if (::TerminateProcess(process, code)) {
            ::WaitForSingleObject(process, 5000);
            ++ended;
        }
        ::CloseHandle(process);
    }
    return "{\"ended\":" + std::to_string(ended) + "}";
}

std::string Mem(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return "{\"error\":\"no such process\"}";
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    const BOOL ok = ::GetProcessMemoryInfo(
        process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    ::CloseHandle(process);
    if (!ok) return "{\"error\":\"no counters\"}";
    std::ostringstream s;
    s << "{\"working_set\":" << counters.WorkingSetSize
      << ",\"peak_working_set\":" << counters.PeakWorkingSetSize
      << ",\"private\":" << counters.PrivateUsage << "}";
    return s.str();
}

std::string Windows(const std::wstring& exeName) {
    WindowQuery query{exeName, {}};
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&query));
    std::string out = "{\"windows\":[";
    for (size_t i = 0; i < query.found.size(); ++i) {
        if (i) out += ",";
        out += "{\"hwnd\":" + std::to_string(reinterpret_cast<UINT_PTR>(query.found[i])) +
               ",\"title\":" + Json(TitleOf(query.found[i])) + "}";
    }
    return out + "]}";
}

std::string RowRect(HWND dlg, int row) {
    HWND list = ::GetDlgItem(dlg, IDC_JOB_LIST);
    RemoteBuffer buf(list, sizeof(RECT));
    if (!buf) return "{\"error\":\"no access to the process\"}";
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    buf.Write(0, &r, sizeof(r));
    if (!::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(buf.at(0))))
        return "{\"error\":\"no such row\"}";
    buf.Read(0, &r, sizeof(r));
    ::MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return "{\"rect\":" + JsonRect(r) + "}";
}

// The tool's row tip: a visible top-level tooltip window of the tool's process, its one tool's
// text asked for in the other process's memory (the text is asked of the tool as it shows).
std::string Tip(HWND dlg) {
    DWORD toolPid = 0;
    ::GetWindowThreadProcessId(dlg, &toolPid);
    HWND tip = nullptr;
    while ((tip = ::FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) != nullptr) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(tip, &pid);
        if (pid == toolPid && ::IsWindowVisible(tip)) break;
    }
    if (tip == nullptr) return "{\"tip\":null}";
    HWND list = ::GetDlgItem(dlg, IDC_JOB_LIST);
    RemoteBuffer buf(tip, kTextOffset + kTextChars * sizeof(wchar_t));
    if (!buf) return "{\"error\":\"no access to the process\"}";
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = list;
    info.uId = 1;
    info.lpszText = reinterpret_cast<LPWSTR>(buf.at(kTextOffset));
    buf.Write(0, &info, TTTOOLINFOW_V2_SIZE);
    const wchar_t none = 0;
    buf.Write(kTextOffset, &none, sizeof none);
    ::SendMessageW(tip, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(buf.at(0)));
    std::wstring text(kTextChars, L'\0');
    buf.Read(kTextOffset, &text[0], kTextChars * sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));
    return "{\"tip\":" + Json(text) + "}";
}

// A popup menu is a top-level window of the system's menu class, #32768, owned by the thread
// that tracks it; Windows may keep a hidden one around, so only a visible one counts.
bool MenuOpen(HWND dlg) {
    DWORD toolPid = 0;
    ::GetWindowThreadProcessId(dlg, &toolPid);
    HWND hwnd = nullptr;
    while ((hwnd = ::FindWindowExW(nullptr, hwnd, L"#32768", nullptr)) != nullptr) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        if (pid == toolPid && ::IsWindowVisible(hwnd)) return true;
    }
    return false;
}

HANDLE g_locked = INVALID_HANDLE_VALUE;

std::string Lock(const std::wstring& path) {
    if (g_locked != INVALID_HANDLE_VALUE) ::CloseHandle(g_locked);
    g_locked = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    return std::string("{\"locked\":") + (g_locked != INVALID_HANDLE_VALUE ? "true" : "false") +
           "}";
}

// The window's pulse, taken on a thread of its own while commands go on being answered.
class Pulse {
public:
    std::string Start(HWND target) {
        Stop();
        m_stop = false;
        m_longestMs = 0;
        m_answers = 0;
        m_thread = std::thread([this, target] { Run(target); });
        return "{\"pulse\":\"started\"}";
    }
    std::string Stop() {
        if (!m_thread.joinable()) return "{\"error\":\"no pulse taken\"}";
        m_stop = true;
        m_thread.join();
        char answer[120];
        std::snprintf(answer, sizeof answer, "{\"longest_ms\":%.1f,\"answers\":%d}", m_longestMs,
                      m_answers);
        return answer;
    }

private:
    void Run(HWND target) {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        while (!m_stop) {
            LARGE_INTEGER before, after;
            ::QueryPerformanceCounter(&before);
            DWORD_PTR ignored = 0;
            // No time limit worth the name: a window that freezes for 14 s shows as one wait of
            // 14 s, not as many failed asks.
            if (!::SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &ignored)) break;
            ::QueryPerformanceCounter(&after);
            const double ms = static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                              static_cast<double>(frequency.QuadPart);
            if (ms > m_longestMs) m_longestMs = ms;
            ++m_answers;
            ::Sleep(10);
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    double m_longestMs = 0;  // written by the pulse thread, read after its join
    int m_answers = 0;
};

Pulse g_pulse;

std::string Answer(const std::wstring& line) {
    std::wistringstream in(line);
    std::wstring command;
    in >> command;
    std::wstring rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == L' ') rest.erase(0, 1);

    if (command == L"window") return Window();
    if (command == L"procs") return Procs(rest);
    if (command == L"kill") return Kill(rest);
    if (command == L"windows") return Windows(rest);
    if (command == L"lock") return Lock(rest);
    if (command == L"unlock") {
        if (g_locked != INVALID_HANDLE_VALUE) ::CloseHandle(g_locked);
        g_locked = INVALID_HANDLE_VALUE;
        return "{\"locked\":false}";
    }
    if (command == L"closewindow") {
        HWND target =
            reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(rest.c_str(), nullptr, 10)));
        const bool ok = ::PostMessageW(target, WM_CLOSE, 0, 0) != FALSE;
        return std::string("{\"posted\":") + (ok ? "true" : "false") + "}";
    }
    // The window may be gone by then.
    if (command == L"pulse" && rest == L"stop") return g_pulse.Stop();
    if (command == L"mem") return Mem(static_cast<DWORD>(std::wcstoul(rest.c_str(), nullptr, 10)));

    HWND dlg = FindToolWindow();
    if (!dlg) return "{\"error\":\"no window\"}";
    if (command == L"rows") return Rows(dlg);
    if (command == L"progress") return ProgressColumn(dlg);
    if (command == L"closepoint") return ClosePoint(dlg);
    if (command == L"responsive") {
        DWORD_PTR ignored = 0;
        const bool ok =
            ::SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored) != 0;
        return std::string("{\"responsive\":") + (ok ? "true" : "false") + "}";
    }
    if (command == L"pulse") return g_pulse.Start(dlg);
    if (command == L"rect" || command == L"text") {
        const int id = std::stoi(rest);
        if (command == L"text") return ControlText(dlg, id);
        RECT r;
        if (!::GetWindowRect(::GetDlgItem(dlg, id), &r)) return "{\"error\":\"no such control\"}";
        return "{\"rect\":" + JsonRect(r) + "}";
    }
    if (command == L"rowrect") return RowRect(dlg, std::stoi(rest));
    if (command == L"tip") return Tip(dlg);
    if (command == L"menu")
        return std::string("{\"open\":") + (MenuOpen(dlg) ? "true" : "false") + "}";
    if (command == L"dropped") {
        const LRESULT open =
            ::SendMessageW(::GetDlgItem(dlg, std::stoi(rest)), CB_GETDROPPEDSTATE, 0, 0);
        return std::string("{\"open\":") + (open ? "true" : "false") + "}";
    }
    if (command == L"fit") return Fit(dlg, std::stoi(rest));
    if (command == L"client") {
        RECT r{};
        ::GetClientRect(dlg, &r);
        ::MapWindowPoints(dlg, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return "{\"rect\":" + JsonRect(r) + "}";
    }
    if (command == L"cellcolor") {
        int row = 0, column = 0;
        std::wistringstream(rest) >> row >> column;
        return CellColor(dlg, row, column);
    }
    return "{\"error\":\"unknown command\"}";
}

}  // namespace

int wmain() {
    // Answers go to a pipe read by the test driver: one line each, flushed at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    char line[4096];
    while (std::fgets(line, sizeof(line), stdin)) {
        std::string narrow(line);
        while (!narrow.empty() && (narrow.back() == '\n' || narrow.back() == '\r'))
            narrow.pop_back();
        if (narrow == "quit") break;
        std::wstring wide(narrow.size(), L'\0');
        const int n =
            ::MultiByteToWideChar(CP_UTF8, 0, narrow.data(), static_cast<int>(narrow.size()),
                                  &wide[0], static_cast<int>(wide.size()));
        wide.resize(n > 0 ? n : 0);
        const std::string answer = Answer(wide) + "\n";
        std::fwrite(answer.data(), 1, answer.size(), stdout);
    }
    return 0;
}
