// Dialog data exchange: moving values between a dialog's controls and its members, and
// validating them, with the framework's own messages when a value is refused.
#pragma once

#include <windows.h>

#include "framework/cstring.h"
#include "framework/wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    // Remembers the control that a following validation refers to.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);

    // Shows the refusal, puts the focus on the control last prepared (selecting an edit's text)
    // and stops the exchange: every later step of this exchange does nothing.
    void Fail(const CString& message);
    bool Failed() const { return m_bFailed; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

private:
    HWND m_hLastControl = nullptr;
    bool m_bLastWasEdit = false;
    bool m_bFailed = false;
};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minValue, UINT maxValue);
void DDX_CBString(CDataExchange* pDX, int id, CString& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);

// The refusal texts. Like all of the framework's resources they are Chinese (PRC) whatever the
// tool's own interface language is.
CString DdxUnsignedIntegerMessage();
CString DdxRangeMessage(UINT minValue, UINT maxValue);

// Reads an unsigned decimal integer: optional blanks around the digits, nothing else, no sign,
// at most 4294967295. Plain function so that the rule is tested without a window.
bool ParseUnsignedDecimal(const CString& text, UINT& value);
