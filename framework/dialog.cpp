// CDialog: creation from the template, the dialog procedure and message routing.
#include "framework/dialog.h"

#include "framework/app.h"
#include "framework/ddx.h"

// Ties a dialog window made from a template to a C++ object. The object's address travels with
// WM_INITDIALOG into DWLP_USER, where the dialog procedure finds it for later messages until
// WM_NCDESTROY clears the link. HandleMessage tries the message map first, then the built-in OK
// and Cancel, then the application's map. Values fill the controls in OnInitDialog and are read
// back in OnOK, which closes the dialog only when the exchange accepts them.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_hParent(parent ? parent->m_hWnd : nullptr) {}

CDialog::~CDialog() {
    // The link is cut before the window is destroyed, so messages sent during destruction do not
    // reach an object whose derived part is already gone.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        ::SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
        ::DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialog::DoModal() {
    // Set before the call, which returns only when the dialog has ended: handlers running inside
    // it may call EndDialog, which depends on this flag.
    m_bModal = true;
    INT_PTR result =
        ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), m_hParent,
                          &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    m_bModal = false;
    m_hWnd = nullptr;
    return result;
}

BOOL CDialog::Create(HWND parent) {
    m_bModal = false;
    HWND hwnd = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate),
                                     parent, &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    return hwnd != nullptr;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

void CDialog::EndDialog(int result) {
    if (m_hWnd == nullptr) return;
    // A modal loop ends only through ::EndDialog, which also carries the result; for a modeless
    // dialog the result is dropped.
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        // Must precede OnInitDialog, whose data exchange looks up controls through m_hWnd.
        self->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return self->OnInitDialog();
    }
    self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr) return FALSE;  // messages of the creation, before WM_INITDIALOG
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        return FALSE;
    }
    return self->HandleMessage(message, wParam, lParam);
}

// A dialog procedure returns most results through DWLP_MSGRESULT; these few messages are the
// documented exceptions whose result is the procedure's own return value.
static bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_VKEYTOITEM:
            return true;
        default:
            return false;
    }
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        // For example, wParam 0x030003E9 splits into id 1001 and code 0x0300 (EN_CHANGE).
        id = LOWORD(wParam);
        code = HIWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        id = static_cast<UINT>(header->idFrom);
        code = header->code;
    }

    const MessageMapEntry* entry = FindEntry(message, code, id);
    if (entry == nullptr) {
        // BN_CLICKED is 0, so the IDOK and IDCANCEL commands that Enter and Esc produce match as
        // well as real clicks. A map entry for either id takes precedence over these defaults.
        if (message == WM_COMMAND && code == BN_CLICKED) {
            if (id == IDOK) {
                OnOK();
                return TRUE;
            }
            if (id == IDCANCEL) {
                OnCancel();
                return TRUE;
            }
        }
        // Commands the dialog does not handle go on to the application object's map.
        if (message == WM_COMMAND && AfxGetApp() != nullptr && AfxGetApp()->OnCmdMsg(id))
            return TRUE;
        return FALSE;
    }

    // The outer request is saved and put back around the call, so a nested message neither
    // inherits nor erases it.
    bool outer = m_bDefaultRequested;  // a handler may send messages that are handled re-entrantly
    m_bDefaultRequested = false;
    LRESULT result = entry->invoke(this, wParam, lParam);
    bool wantsDefault = m_bDefaultRequested;
    m_bDefaultRequested = outer;
    // FALSE makes the dialog manager run its default handling, after the handler has finished.
    if (wantsDefault) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    // The handler may have destroyed a modeless window, in which case WM_NCDESTROY has already set
    // m_hWnd to null.
    if (m_hWnd != nullptr) ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}
