// CDialog and CDialogEx: a dialog made from a template resource, modal or modeless, whose
// procedure stores `this` at WM_INITDIALOG and routes messages through the message map.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "framework/message_map.h"
#include "framework/wnd.h"

class CDataExchange;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally from its template; returns the code given to EndDialog, or -1.
    virtual INT_PTR DoModal();
    // Creates the same dialog modeless (the caller's thread pumps its messages); OnCancel and
    // OnOK then destroy the window instead of ending a modal loop. Returns FALSE on failure.
    BOOL Create(HWND parent = nullptr);

    // Exchanges and validates the controls with the members; FALSE when a validation refused.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void EndDialog(int result);

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    // Asks for the system's default handling of the message now being handled; it runs after
    // the handler returns.
    void Default() { m_bDefaultRequested = true; }

    // The framework's own handling, for derived handlers to pass messages on.
    void OnPaint() { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    void OnClose() { Default(); }
    void OnDropFiles(HDROP) { Default(); }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_nIDTemplate;
    HWND m_hParent;
    bool m_bModal = false;
    bool m_bDefaultRequested = false;
};

// The class library's extended dialog adds visual-manager painting; this tool needs none of it.
class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
};
