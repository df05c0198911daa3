// CVexloDlg::OnListCustomDraw: finished rows of the job list get a yellow background.
#include "app/vexlo_dlg.h"

namespace {

// Item data of a row whose file was transcoded; every other value paints as the control's default.
constexpr LPARAM kRowFinished = 1;
constexpr COLORREF kFinishedBackground = RGB(255, 255, 0);

}  // namespace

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
            if (draw->nmcd.lItemlParam == kRowFinished) draw->clrTextBk = kFinishedBackground;
            *result = CDRF_DODEFAULT;
            break;
        default:
            *result = 0;
            break;
    }
}
