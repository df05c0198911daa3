// CPoint, CRect and CWnd: a non-owning view of a window handle, one message per method.
#pragma once

#include <windows.h>

#include "framework/cmdtarget.h"
#include "framework/cstring.h"

// Gives Win32 points, rectangles and window handles a class form. The two structs add no data to
// their bases, so their addresses go straight to calls that expect POINT or RECT. CWnd holds just
// a handle and forwards to the system, so copies refer to the same window.
struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
};

struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Destroying a CWnd leaves its window alive.
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(HWND hwnd) : m_hWnd(hwnd) {}
    virtual ~CWnd() = default;

    // Waits until the window's own thread has handled the message, so a caller must not hold a
    // lock that thread is blocked on.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }

    // A view of a child control; it owns nothing and may be copied freely.
    CWnd GetDlgItem(int id) const { return CWnd(::GetDlgItem(m_hWnd, id)); }

    void SetWindowText(const CString& text) { ::SetWindowTextW(m_hWnd, text); }
    CString GetWindowText() const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    // The result tells whether the window was visible before, not whether the call worked.
    BOOL ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    // Each DC obtained here must go back through ReleaseDC.
    HDC GetDC() const { return ::GetDC(m_hWnd); }
    int ReleaseDC(HDC dc) const { return ::ReleaseDC(m_hWnd, dc); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }

    HWND m_hWnd = nullptr;
};
