// Data exchange and validation functions.
#include "framework/ddx.h"

#include <cwctype>

#include "framework/msgbox.h"

// Moves values between controls and variables, one step per call, in the direction given by
// m_bSaveAndValidate: true reads the controls, false fills them. The steps share one
// CDataExchange, which remembers the control prepared last. A range check names no control, so it
// must directly follow the exchange of the value it checks. The first refusal sets a flag that
// makes later steps return at once, so one pass shows at most one message.
HWND CDataExchange::PrepareCtrl(int id) {
    m_hLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_bLastWasEdit = false;
    return m_hLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    // Set after PrepareCtrl, which clears the flag.
    m_bLastWasEdit = true;
    return control;
}

void CDataExchange::Fail(const CString& message) {
    m_bFailed = true;
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    if (m_hLastControl != nullptr) {
        ::SetFocus(m_hLastControl);
        // Selects the whole text, so that typing replaces the refused entry.
        if (m_bLastWasEdit) ::SendMessageW(m_hLastControl, EM_SETSEL, 0, -1);
    }
}

CString DdxUnsignedIntegerMessage() { return CString(L"请输入一个不带正负号的整数。"); }

CString DdxRangeMessage(UINT minValue, UINT maxValue) {
    CString text;
    text.Format(L"请输入 %u 到 %u 之间的整数。", minValue, maxValue);
    return text;
}

bool ParseUnsignedDecimal(const CString& text, UINT& value) {
    const std::wstring& s = text.str();
    size_t i = 0;
    while (i < s.size() && std::iswspace(s[i])) ++i;
    size_t digitsStart = i;
    unsigned long long parsed = 0;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
        parsed = parsed * 10 + static_cast<unsigned>(s[i] - L'0');
        // Checked after each digit, so the 64-bit value cannot overflow: 4294967295 passes,
        // 4294967296 is refused at its tenth digit.
        if (parsed > 0xFFFFFFFFull) return false;
        ++i;
    }
    // Empty text, blanks alone and "-5" all end here; value is untouched on every refusal.
    if (i == digitsStart) return false;
    while (i < s.size() && std::iswspace(s[i])) ++i;
    if (i != s.size()) return false;
    value = static_cast<UINT>(parsed);
    return true;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX->Failed() || control.m_hWnd != nullptr) return;  // attached once, by the first exchange
    control.m_hWnd = pDX->PrepareCtrl(id);
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
    if (pDX->Failed()) return;
    HWND edit = pDX->PrepareEditCtrl(id);
    CWnd view(edit);
    if (pDX->m_bSaveAndValidate) {
        UINT parsed = 0;
        if (!ParseUnsignedDecimal(view.GetWindowText(), parsed)) {
            pDX->Fail(DdxUnsignedIntegerMessage());
            return;
        }
        value = parsed;
    } else {
        CString text;
        text.Format(L"%u", value);
        view.SetWindowText(text);
    }
}

// Both bounds are allowed: with 1 and 100, 0 and 101 are refused. The value is already stored by
// then, and a refusal does not restore the old one.
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minValue, UINT maxValue) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minValue || value > maxValue) pDX->Fail(DdxRangeMessage(minValue, maxValue));
}

void DDX_CBString(CDataExchange* pDX, int id, CString& value) {
    if (pDX->Failed()) return;
    HWND combo = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        value = CWnd(combo).GetWindowText();
    } else {
        // Starting at -1 searches the whole list. Text that is not in it leaves the selection as
        // it was.
        LRESULT index = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(value.GetString()));
        if (index != CB_ERR) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// No selection reads as -1 (CB_ERR), and writing -1 clears the selection, so that state survives a
// round trip.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    if (pDX->Failed()) return;
    HWND combo = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
