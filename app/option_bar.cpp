// Laying out the option bar below the job list whenever the dialog's size changes.
#include "app/option_layout.h"
#include "app/vexlo_dlg.h"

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

    // The bar sits below the list's client area; the list itself is never moved.
    CRect listClient;
    m_listJobs.GetClientRect(&listClient);
    CRect resolutionClient;
    GetDlgItem(IDC_RESOLUTION).GetClientRect(&resolutionClient);
    CRect rotationClient;
    GetDlgItem(IDC_ROTATION).GetClientRect(&rotationClient);
    const int buttonTextLength = GetDlgItem(IDOK).GetWindowTextLength();

    for (const ControlPlace& place : ComputeOptionBarLayout(
             m_bEnglish != FALSE, metrics, listClient.bottom, resolutionClient.Height(),
             rotationClient.Height(), buttonTextLength))
        GetDlgItem(place.id).MoveWindow(place.left, place.top, place.width, place.height, TRUE);
}
