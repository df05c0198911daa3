// Laying out the option bar below the job list whenever the dialog's size changes.
#include <algorithm>
#include <string>

#include "app/option_layout.h"
#include "app/vexlo_dlg.h"

namespace {

// A combo box draws its selected text a little inside its selection field, by an amount Windows
// does not document; Wine draws it three pixels in from the left and clips it one pixel before the
// right, and three each side leaves room on either. A button's focus rectangle runs three pixels
// inside its edges, and its caption must stay within it.
const int kComboTextInset = 3;
const int kButtonTextInset = 3;

// How wide a text is in the font the control draws it with.
int TextWidth(HWND control, const std::wstring& text) {
    HDC dc = ::GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size.cx;
}

// The least width that shows a label's or a button's caption whole.
int CaptionNeed(HWND control, int inset) {
    return TextWidth(control, CWnd(control).GetWindowText().str()) + 2 * inset;
}

// The least width that shows the widest entry of a drop-down list whole beside its button. The
// button and the edges are taken from the system's metrics, not from the box's present field,
// which shrinks with the box: the layout must not depend on where the controls are now.
int ComboNeed(HWND combo) {
    int widest = 0;
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring item(::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) + 1, L'\0');
        item.resize(::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&item[0])));
        widest = std::max(widest, TextWidth(combo, item));
    }
    return widest + 2 * kComboTextInset + ::GetSystemMetrics(SM_CXVSCROLL) +
           2 * ::GetSystemMetrics(SM_CXEDGE);
}

// The least width that shows the edit's text whole inside its border and margins.
int EditNeed(HWND edit) {
    const CWnd view(edit);
    CRect outer, inner;
    view.GetWindowRect(&outer);
    view.GetClientRect(&inner);
    const LRESULT margins = view.SendMessage(EM_GETMARGINS);
    return TextWidth(edit, view.GetWindowText().str()) + LOWORD(margins) + HIWORD(margins) +
           outer.Width() - inner.Width();
}

}  // namespace

// The layout's samples are counted in the system font, but the controls draw in the dialog's.
std::array<int, 7> CVexloDlg::OptionBarTextWidths() const {
    auto item = [this](int id) { return GetDlgItem(id).m_hWnd; };
    return {CaptionNeed(item(IDC_RESOLUTION_LABEL), 0), ComboNeed(item(IDC_RESOLUTION)),
            CaptionNeed(item(IDC_BITRATE_LABEL), 0),    EditNeed(item(IDC_BITRATE)),
            CaptionNeed(item(IDC_ROTATION_LABEL), 0),   ComboNeed(item(IDC_ROTATION)),
            CaptionNeed(item(IDOK), kButtonTextInset)};
}

void CVexloDlg::OnSize(UINT type, int cx, int cy) {
    CDialogEx::OnSize(type, cx, cy);
    // The template's first size messages arrive before the controls are filled and the language
    // is known; the size change at the end of OnInitDialog brings the first layout.
    if (!m_bInitDone) return;

    // No font is selected into the window's device context: these are the system font's
    // metrics, which the layout is measured in, whatever the dialog's own font is.
    TEXTMETRICW tm{};
    HDC dc = GetDC();
    ::GetTextMetricsW(dc, &tm);
    ReleaseDC(dc);
    const LayoutMetrics metrics{tm.tmHeight, tm.tmAveCharWidth, tm.tmMaxCharWidth};

    // The bar is measured from the list's client height but must clear the list's outer edge
    // (border and scroll bar), which only the list's window rectangle in our coordinates shows.
    CRect listClient;
    m_listJobs.GetClientRect(&listClient);
    CRect listOuter;
    m_listJobs.GetWindowRect(&listOuter);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&listOuter), 2);
    CRect client;
    GetClientRect(&client);
    const OptionBarSpace space{listClient.bottom, listOuter.bottom, client.Width(),
                               client.Height()};
    CRect resolutionClient;
    GetDlgItem(IDC_RESOLUTION).GetClientRect(&resolutionClient);
    CRect rotationClient;
    GetDlgItem(IDC_ROTATION).GetClientRect(&rotationClient);
    const int buttonTextLength = GetDlgItem(IDOK).GetWindowTextLength();
    for (const ControlPlace& place :
         ComputeOptionBarLayout(m_bEnglish != FALSE, metrics, space, resolutionClient.Height(),
                                rotationClient.Height(), buttonTextLength, OptionBarTextWidths()))
        GetDlgItem(place.id).MoveWindow(place.left, place.top, place.width, place.height, TRUE);
}
