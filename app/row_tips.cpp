// The tooltip that follows the job list's rows.
#include "app/row_tips.h"

#include <commctrl.h>

namespace {
constexpr UINT_PTR kSubclassId = 0x7654;
constexpr UINT_PTR kToolId = 1;
// Not a row index, nor the -1 of no row: the next move sets the tool's rectangle whatever it finds.
constexpr int kNoRowYet = -2;
// Wide enough for a path, then the text wraps.
constexpr int kMaxTipWidth = 480;
// A reason with a path takes a while to read: the tip stays as long as the control allows.
constexpr int kTipShowsMs = 32767;
}  // namespace

RowTips::~RowTips() { Detach(); }

void RowTips::ToolInfo(TTTOOLINFOW& info) const {
    info = TTTOOLINFOW{};
    // Without the reserved member: the size every version of the control takes.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = m_list;
    info.uId = kToolId;
}

void RowTips::Attach(HWND list, TextOf textOf) {
    Detach();
    m_list = list;
    m_textOf = std::move(textOf);
    m_tip = ::CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ::GetParent(list), nullptr,
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(list, GWLP_HINSTANCE)), nullptr);
    if (m_tip == nullptr) return;
    TTTOOLINFOW info;
    ToolInfo(info);
    // The control watches the list's mouse messages itself; the rectangle starts empty and
    // follows the row under the pointer.
    info.uFlags = TTF_SUBCLASS;
    info.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    ::SendMessageW(m_tip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
    ::SendMessageW(m_tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kTipShowsMs, 0));
    // After the control's own subclass, so this one sees each move first and the control
    // judges it against the row's rectangle.
    ::SetWindowSubclass(m_list, &RowTips::ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

void RowTips::Detach() {
    if (m_list != nullptr) ::RemoveWindowSubclass(m_list, &RowTips::ListProc, kSubclassId);
    if (m_tip != nullptr) ::DestroyWindow(m_tip);
    m_list = nullptr;
    m_tip = nullptr;
    m_row = -1;
}

void RowTips::Follow(POINT client) {
    LVHITTESTINFO hit{};
    hit.pt = client;
    const int row = static_cast<int>(
        ::SendMessageW(m_list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (row == m_row) return;
    m_row = row;
    // Another row: the tip of the last one goes, and this one's shows after the usual pause.
    ::SendMessageW(m_tip, TTM_POP, 0, 0);
    TTTOOLINFOW info;
    ToolInfo(info);
    if (row >= 0) {
        info.rect.left = LVIR_BOUNDS;
        if (!::SendMessageW(m_list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                            reinterpret_cast<LPARAM>(&info.rect)))
            info.rect = RECT{};
    }
    ::SendMessageW(m_tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

LRESULT CALLBACK RowTips::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR data) {
    RowTips* self = reinterpret_cast<RowTips*>(data);
    switch (message) {
        case WM_MOUSEMOVE:
            self->Follow(
                POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            break;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom == self->m_tip && header->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                self->m_text = self->m_row >= 0 && self->m_textOf
                                   ? self->m_textOf(self->m_row).str()
                                   : std::wstring();
                info->lpszText = const_cast<wchar_t*>(self->m_text.c_str());
                return 0;
            }
            break;
        }
        case WM_MOUSEWHEEL:
        case WM_VSCROLL:
        case WM_HSCROLL:
            // Other rows come under a pointer that does not move: the next move finds its row.
            ::SendMessageW(self->m_tip, TTM_POP, 0, 0);
            self->m_row = kNoRowYet;
            break;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(window, &RowTips::ListProc, kSubclassId);
            self->m_list = nullptr;
            break;
        default:
            break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
