// Builders of message-map entries. Each entry carries a small adapter that unpacks the message's
// parameters for the handler's signature, so handlers keep typed parameters.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>

#include "framework/cmdtarget.h"
#include "framework/wnd.h"

namespace message_map_detail {

template <class F>
struct MemberOf;
template <class C, class R, class... Args>
struct MemberOf<R (C::*)(Args...)> {
    using Class = C;
};

// Parameter crackers, one per handler signature the tool uses.
template <class C>
LRESULT Call(C* self, void (C::*f)(), WPARAM, LPARAM) {
    (self->*f)();
    return 0;
}
template <class C>
LRESULT Call(C* self, HCURSOR (C::*f)(), WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((self->*f)());
}
template <class C>
LRESULT Call(C* self, void (C::*f)(UINT, int, int), WPARAM wParam, LPARAM lParam) {  // WM_SIZE
    (self->*f)(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
               static_cast<short>(HIWORD(lParam)));
    return 0;
}
template <class C>
LRESULT Call(C* self, void (C::*f)(HDROP), WPARAM wParam, LPARAM) {  // WM_DROPFILES
    (self->*f)(reinterpret_cast<HDROP>(wParam));
    return 0;
}
template <class C>
LRESULT Call(C* self, void (C::*f)(CWnd*, CPoint), WPARAM wParam,
             LPARAM lParam) {  // WM_CONTEXTMENU
    CWnd clicked(reinterpret_cast<HWND>(wParam));
    (self->*f)(&clicked,
               CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
    return 0;
}
template <class C>
LRESULT Call(C* self, void (C::*f)(NMHDR*, LRESULT*), WPARAM, LPARAM lParam) {  // WM_NOTIFY
    LRESULT result = 0;
    (self->*f)(reinterpret_cast<NMHDR*>(lParam), &result);
    return result;
}

template <auto Handler>
LRESULT Invoke(CCmdTarget* target, WPARAM wParam, LPARAM lParam) {
    using C = typename MemberOf<decltype(Handler)>::Class;
    return Call(static_cast<C*>(target), Handler, wParam, lParam);
}

}  // namespace message_map_detail

// Entry builders: OnMessage<&CMyDlg::OnPaint>(WM_PAINT), OnCommand<&CMyDlg::OnDelete>(ID_DELETE),
// OnCommand<&CMyDlg::OnGo>(IDOK, BN_CLICKED), OnNotify<&CMyDlg::OnDraw>(IDC_LIST, NM_CUSTOMDRAW).
template <auto Handler>
constexpr MessageMapEntry OnMessage(UINT message) {
    return {message, 0, 0, &message_map_detail::Invoke<Handler>, nullptr};
}
// A registered message: OnRegisteredMessage<&CMyDlg::OnThing>(g_msgThing), where g_msgThing holds
// RegisterWindowMessage's number before any window gets its messages.
template <auto Handler>
constexpr MessageMapEntry OnRegisteredMessage(const UINT& message) {
    return {0, 0, 0, &message_map_detail::Invoke<Handler>, &message};
}
template <auto Handler>
constexpr MessageMapEntry OnCommand(UINT id, UINT code = 0) {
    return {WM_COMMAND, code, id, &message_map_detail::Invoke<Handler>, nullptr};
}
template <auto Handler>
constexpr MessageMapEntry OnNotify(UINT id, UINT code) {
    return {WM_NOTIFY, code, id, &message_map_detail::Invoke<Handler>, nullptr};
}

template <size_t N>
constexpr MessageMap MakeMessageMap(const MessageMap* base, const MessageMapEntry (&entries)[N]) {
    return {base, entries, N};
}
