// The application object and the framework's process-wide services: the entry point's view of
// the application, Windows Sockets start-up, and the least stand-ins for the shell manager, the
// visual manager, the control container and the registry key that the start-up names.
#pragma once

#include <windows.h>

#include "framework/cmdtarget.h"
#include "framework/cstring.h"
#include "framework/wnd.h"

// Restart-manager support flags of the application object.
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinApp : public CCmdTarget {
public:
    // The one application object registers itself; the entry point finds it through AfxGetApp.
    // Without a name the application is named after its executable file.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Registers the process with the Windows Restart Manager when the support flags ask for it.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // The key under which the class library would keep settings. This tool keeps none, so the
    // name is only remembered.
    void SetRegistryKey(const wchar_t* company) { m_strRegistryKey = company; }

    CString GetAppName() const;

    // ID_HELP: the tool ships no help file, so there is nothing to open.
    void OnHelp() {}

    // Sends a command id through the application's message map; false when nothing handles it.
    bool OnCmdMsg(UINT id);

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;
    // Result of the restart-manager registration in InitInstance (S_OK, or the failure).
    HRESULT m_hrRestartRegistration = S_FALSE;

private:
    CString m_strAppName;
    CString m_strRegistryKey;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// Windows Sockets 1.1, released again at process exit. FALSE when the system refused.
BOOL AfxSocketInit();

// The dialog hosts no ActiveX controls; the call stays so the start-up reads as the class
// library's does.
void AfxEnableControlContainer();

// Stand-ins for the class library's shell-integration and theming objects: the dialog draws
// with the system's own visual styles, so nothing of theirs is needed at run time.
class CShellManager {};

struct CRuntimeClass {
    const char* m_lpszClassName;
};

class CMFCVisualManager {
public:
    static void SetDefaultManager(const CRuntimeClass* managerClass);
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
public:
    static const CRuntimeClass* GetThisClass();
};
