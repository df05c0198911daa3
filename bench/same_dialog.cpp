// The fair baseline of the tool's start-up: a modal dialog built on the tool's own resources (its
// dialog template with the option controls and the report-style list view, its manifest with
// common controls 6 and DPI awareness, its icon), the common controls initialised as the tool
// does, since a template with a list view needs them, and nothing else of the tool's work. What
// the tool takes beyond this is its own. (bench_min_dialog, a dialog with one button and no
// manifest, is the least a Win32 program with a window costs.)
//
// It takes words that add one piece of the tool's start-up each, so that the
// benchmark can say where the tool's time beyond the baseline goes:
//   columns   the five list columns, the extended list styles, the control texts and the two
//             combo boxes' entries, as the tool's dialog initialisation sets them
//   sockets   Windows Sockets started (ws2_32 loaded at run time: the import table stays the
//             baseline's)
//   restart   the process registered with the restart manager
//   shell     shell32 loaded (the tool imports it for the files dropped on it)
//   icon      the tool's icon loaded and set as the window's big and small icon
//   move      the window moved and grown by one pixel, as the tool centres itself
#include <windows.h>

#include <commctrl.h>

#include <cwchar>

#include "app/resource.h"

namespace {

struct Extras {
    bool columns = false;
    bool sockets = false;
    bool restart = false;
    bool icon = false;
    bool move = false;
    bool shell = false;
};

Extras g_extras;

void AddColumnsAndTexts(HWND dlg) {
    const HWND list = ::GetDlgItem(dlg, IDC_JOB_LIST);
    const LPARAM styles = ::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   styles | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    RECT client{};
    ::GetClientRect(dlg, &client);
    const int w = (client.right - client.left) / 8;
    const wchar_t* headers[] = {L"File Name", L"Size", L"Duration", L"Bitrate", L"Progress"};
    for (int column = 0; column < 5; ++column) {
        LVCOLUMNW col{};
        col.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM | LVCF_WIDTH;
        col.fmt = LVCFMT_LEFT;
        col.pszText = const_cast<wchar_t*>(headers[column]);
        col.iSubItem = column;
        col.cx = column == 0 ? 4 * w : w;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&col));
    }
    ::SetDlgItemTextW(dlg, IDC_RESOLUTION_LABEL, L"Video Size:");
    ::SetDlgItemTextW(dlg, IDC_BITRATE_LABEL, L"Bitrate(kb/s):");
    ::SetDlgItemTextW(dlg, IDC_ROTATION_LABEL, L"Rotate:");
    ::SetDlgItemTextW(dlg, IDOK, L"Transcode");
    ::SetWindowTextW(dlg, L"TranscodeV2.0.0.2");
    const wchar_t* sizes[] = {L"1920x1080", L"1280x720"};
    for (int i = 0; i < 2; ++i)
        ::SendDlgItemMessageW(dlg, IDC_RESOLUTION, CB_INSERTSTRING, i,
                              reinterpret_cast<LPARAM>(sizes[i]));
    const wchar_t* turns[] = {L"Disable", L"90\u00B0", L"180\u00B0", L"270\u00B0"};
    for (int i = 0; i < 4; ++i)
        ::SendDlgItemMessageW(dlg, IDC_ROTATION, CB_INSERTSTRING, i,
                              reinterpret_cast<LPARAM>(turns[i]));
    ::SendDlgItemMessageW(dlg, IDC_RESOLUTION, CB_SETCURSEL, 0, 0);
    ::SendDlgItemMessageW(dlg, IDC_ROTATION, CB_SETCURSEL, 0, 0);
    ::SetDlgItemInt(dlg, IDC_BITRATE, 4000, FALSE);
}

void SetIcons(HWND dlg) {
    const auto icon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0,
                     0, LR_DEFAULTSIZE | LR_SHARED));
    ::SendMessageW(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void StartSockets() {
    using StartupFn = int(WINAPI*)(WORD, void*);
    const HMODULE ws2 = ::LoadLibraryW(L"ws2_32.dll");
    const auto startup = ws2 ? reinterpret_cast<StartupFn>(reinterpret_cast<void*>(
                                   ::GetProcAddress(ws2, "WSAStartup")))
                             : nullptr;
    // A WSADATA is under 600 bytes on either width.
    alignas(8) unsigned char data[1024] = {};
    if (startup) startup(MAKEWORD(1, 1), data);
}

void Grow(HWND dlg) {
    RECT window{};
    ::GetWindowRect(dlg, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    ::MoveWindow(dlg, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height + 1, TRUE);
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            if (g_extras.icon) SetIcons(dlg);
            if (g_extras.columns) AddColumnsAndTexts(dlg);
            if (g_extras.move) Grow(dlg);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                ::EndDialog(dlg, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

bool Is(const wchar_t* word, size_t length, const wchar_t* name) {
    return std::wcslen(name) == length && std::wcsncmp(word, name, length) == 0;
}

// The words after the program's quoted path; CommandLineToArgvW would import shell32, which the
// baseline must not load unless the tool's own start-up does.
void ReadExtras() {
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        p = std::wcschr(p + 1, L'"');
        p = p ? p + 1 : L"";
    } else {
        while (*p && *p != L' ') ++p;
    }
    for (;;) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        const wchar_t* word = p;
        while (*p && *p != L' ' && *p != L'\t') ++p;
        const size_t length = static_cast<size_t>(p - word);
        g_extras.columns |= Is(word, length, L"columns");
        g_extras.sockets |= Is(word, length, L"sockets");
        g_extras.restart |= Is(word, length, L"restart");
        g_extras.icon |= Is(word, length, L"icon");
        g_extras.move |= Is(word, length, L"move");
        g_extras.shell |= Is(word, length, L"shell");
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    ReadExtras();
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    if (g_extras.restart) ::RegisterApplicationRestart(L"", 0);
    if (g_extras.sockets) StartSockets();
    if (g_extras.shell) ::LoadLibraryW(L"shell32.dll");
    return static_cast<int>(
        ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr, DialogProc, 0));
}
