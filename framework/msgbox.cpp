// Message boxes and string resources.
#include "framework/msgbox.h"

#include <mutex>

#include "framework/app.h"

namespace {
// Guards g_hook, which any thread may replace while another is about to show a message.
std::mutex g_hookMutex;
MessageBoxHook g_hook;
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

int AfxMessageBox(const CString& text, UINT type, UINT) {
    // The hook is copied under the lock and called outside it, so a hook that shows a message or
    // sets another hook does not deadlock on this non-recursive mutex.
    MessageBoxHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) return hook(text, type);
    CWinApp* app = AfxGetApp();
    CString caption = app != nullptr ? app->GetAppName() : CString();
    HWND owner = ::GetActiveWindow();
    // GetActiveWindow sees only the calling thread's windows, so a worker thread falls back to the
    // main window as owner.
    if (owner == nullptr && app != nullptr && app->m_pMainWnd != nullptr)
        owner = app->m_pMainWnd->m_hWnd;
    return ::MessageBoxW(owner, text, caption, type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    return AfxMessageBox(LoadResourceString(stringId), type, helpId);
}

CString LoadResourceString(UINT id) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW hands out a read-only pointer into the resource.
    int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    // Strings in the resource are not null-terminated, so the length must go along with the
    // pointer.
    if (length <= 0 || text == nullptr) return CString();
    return CString(text, length);
}
