// CWinApp and the process-wide services.
#include "framework/app.h"

#include <winsock2.h>

#include <cstdlib>
#include <string>

namespace {
// Keeps one process-wide pointer to the application object, set by the constructor and read by the
// lookup functions. The handle functions also work while no such object exists: they fall back to
// the module of the executable. Commands reach the object through its message map. Socket start-up
// is independent of it and remembers success in a flag of its own.
CWinApp* g_app = nullptr;
const CRuntimeClass* g_visualManager = nullptr;
}  // namespace

CWinApp::CWinApp(const wchar_t* appName) {
    g_app = this;
    if (appName != nullptr) m_strAppName = appName;
}

CWinApp::~CWinApp() {
    // A later object may have taken over the pointer; only the current holder clears it.
    if (g_app == this) g_app = nullptr;
}

CString CWinApp::GetAppName() const {
    if (!m_strAppName.IsEmpty()) return m_strAppName;
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind(L'.');
    // Only the last dot is cut, so C:\t\a.b.exe gives a.b.
    if (dot != std::wstring::npos) name.resize(dot);
    return CString(name);
}

BOOL CWinApp::InitInstance() {
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        // An empty command line restarts the tool as it was started: it takes no arguments.
        m_hrRestartRegistration = ::RegisterApplicationRestart(L"", 0);
    }
    // A refused registration does not stop the start-up; its result is only stored, and stays
    // S_FALSE when the flag is clear.
    return TRUE;
}

int CWinApp::ExitInstance() { return 0; }

bool CWinApp::OnCmdMsg(UINT id) {
    const MessageMapEntry* entry = FindEntry(WM_COMMAND, 0, id);
    if (entry == nullptr) return false;
    entry->invoke(this, MAKEWPARAM(id, 0), 0);
    return true;
}

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetInstanceHandle() {
    if (g_app != nullptr && g_app->m_hInstance != nullptr) return g_app->m_hInstance;
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

BOOL AfxSocketInit() {
    static bool started = false;
    if (started) return TRUE;
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0) return FALSE;
    // WSAStartup has succeeded here, so it must be balanced by WSACleanup before failing.
    if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
        ::WSACleanup();
        return FALSE;
    }
    // Set only on success, so a failed call can be retried and the exit handler is registered
    // once.
    started = true;
    std::atexit([] { ::WSACleanup(); });
    return TRUE;
}

void AfxEnableControlContainer() {}

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* managerClass) {
    g_visualManager = managerClass;
}

const CRuntimeClass* CMFCVisualManagerWindows::GetThisClass() {
    static const CRuntimeClass info{"CMFCVisualManagerWindows"};
    return &info;
}
