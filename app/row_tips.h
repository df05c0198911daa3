// A tip over the job list: while the pointer rests on a row, a tooltip shows that row's text
// (why it ended as it did), and nothing for a row without one. The list view's own info tips
// (LVS_EX_INFOTIP) would do on Windows, but Wine's list view does not implement them, so the
// list gets a tooltip control of its own, which both show: one tool whose rectangle follows the
// row under the pointer, and whose text is asked for when it shows.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "framework/cstring.h"

class RowTips {
public:
    // The text for a row by its index; empty for no tip.
    using TextOf = std::function<CString(int row)>;

    RowTips() = default;
    RowTips(const RowTips&) = delete;
    RowTips& operator=(const RowTips&) = delete;
    ~RowTips();

    // User-interface thread, once the list exists.
    void Attach(HWND list, TextOf textOf);
    // Before the list is destroyed.
    void Detach();
    // The tooltip window (tests read it).
    HWND Tooltip() const { return m_tip; }

private:
    static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    void Follow(POINT client);
    void ToolInfo(TTTOOLINFOW& info) const;

    HWND m_list = nullptr;
    HWND m_tip = nullptr;
    TextOf m_textOf;
    int m_row = -1;
    std::wstring m_text;  // what the tooltip shows; it reads it after the notification returns
};
