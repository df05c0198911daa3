// A row's marks and their look: finished rows of the job list get a yellow background.
#include "app/vexlo_dlg.h"
#include "app/job_row.h"

namespace {

// Only a row whose mark is exactly the finished mark is painted; any other value paints as the
// control's default.
constexpr COLORREF kFinishedBackground = RGB(255, 255, 0);

}  // namespace

void CVexloDlg::MarkRowWaiting(int row) {
    // The mark before the text, as for a finished row: the text change repaints the row white.
    m_listJobs.SetItemData(row, kMarkWaiting);
    m_listJobs.SetItemText(row, kColumnProgress, (*m_pText)[kTextReady]);
}

void CVexloDlg::OnListCustomDraw(NMHDR* header, LRESULT* result) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            *result = CDRF_NOTIFYITEMDRAW;
            break;
        case CDDS_ITEMPREPAINT:
            *result = CDRF_NOTIFYSUBITEMDRAW;
            break;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            if (draw->nmcd.lItemlParam == static_cast<LPARAM>(kMarkFinished))
                draw->clrTextBk = kFinishedBackground;
            *result = CDRF_DODEFAULT;
            break;
        default:
            *result = 0;
            break;
    }
}
