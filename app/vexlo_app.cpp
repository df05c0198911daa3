// The application object and the tool's start-up.
#include "app/vexlo_app.h"

#include <objbase.h>

#include <memory>

#include "app/resource.h"
#include "app/vexlo_dlg.h"

CVexloApp theApp;

CVexloApp::CVexloApp() { m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART; }

const MessageMap* CVexloApp::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        OnCommand<&CWinApp::OnHelp>(ID_HELP),
    };
    static const MessageMap map = MakeMessageMap(nullptr, entries);
    return &map;
}

BOOL CVexloApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    // The taskbar button's progress is a COM object of the shell's, used on this thread.
    const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK);
        return FALSE;
    }

    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    CMFCVisualManager::SetDefaultManager(CMFCVisualManagerWindows::GetThisClass());
    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    {
        // The dialog and its COM objects (the taskbar list) end before COM does on this thread.
        CVexloDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    shellManager.reset();
    if (com) ::CoUninitialize();
    // FALSE: the framework ends the process instead of running a message loop of its own.
    return FALSE;
}
