// Editing the job list: its context menu, deleting rows and moving them up and down.
#include <algorithm>
#include <vector>

#include "app/ui_wait.h"
#include "app/vexlo_dlg.h"
#include "app/job_row.h"
#include "joblist/list_menu.h"

namespace {

// The selected rows, ascending.
std::vector<int> SelectedRows(const CListCtrl& list) {
    std::vector<int> rows;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

// Exchanges the five texts and the finished marks of two rows. The mark travels with the texts
// on purpose: the yellow belongs to the file that was finished, not to the position; so do a
// probe's answer still to come and how the row's run ended (its tip), both kept by item id.
void ExchangeRows(CVexloDlg& dlg, int a, int b) {
    CListCtrl& list = dlg.m_listJobs;
    dlg.m_dropProbes.Exchange(list.MapIndexToID(a), list.MapIndexToID(b));
    dlg.ExchangeRowEnds(list.MapIndexToID(a), list.MapIndexToID(b));
    CString saved[kJobColumnCount];
    for (int column = 0; column < kJobColumnCount; ++column)
        saved[column] = list.GetItemText(a, column);
    const DWORD_PTR savedMark = list.GetItemData(a);
    for (int column = 0; column < kJobColumnCount; ++column)
        list.SetItemText(a, column, list.GetItemText(b, column));
    list.SetItemData(a, list.GetItemData(b));
    for (int column = 0; column < kJobColumnCount; ++column)
        list.SetItemText(b, column, saved[column]);
    list.SetItemData(b, savedMark);
}

// Moves every selected row one place up (step -1) or down (step +1), the selection with it. A
// block of adjacent rows moves as a whole, so the row nearest the edge goes first; when it is
// already at the edge nothing moves, which keeps the rows' order among themselves.
void MoveSelectedRows(CVexloDlg& dlg, int step) {
    CListCtrl& list = dlg.m_listJobs;
    std::vector<int> rows = SelectedRows(list);
    if (rows.empty()) return;
    if (step > 0) std::reverse(rows.begin(), rows.end());
    const int edge = step < 0 ? 0 : list.GetItemCount() - 1;
    if (rows.front() == edge) return;
    for (int row : rows) {
        const int target = row + step;
        ExchangeRows(dlg, target, row);
        list.SetItemState(target, LVIS_SELECTED, LVIS_SELECTED);
        list.SetItemState(row, 0, LVIS_SELECTED);
    }
}

}  // namespace

void CVexloDlg::OnContextMenu(CWnd*, CPoint point) {
    if (m_listJobs.GetSelectedCount() == 0) return;
    UniqueMenu menu = LoadListMenu(AfxGetResourceHandle(), m_bEnglish != FALSE);
    if (!menu) return;
    // From the keyboard the point is (-1, -1): the system moves a menu that would start off the
    // screen onto it, so it opens at the screen's top-left corner (on a second monitor left of or
    // above the primary one, (-1, -1) is a real point). The chosen item comes back as WM_COMMAND.
    ::TrackPopupMenu(::GetSubMenu(menu.get(), 0), TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd,
                     nullptr);
}

void CVexloDlg::OnDeleteItems() {
    if (m_listJobs.GetSelectedCount() == 0) return;
    // The worker maps its row's id to an index and writes that index under m_mutex; a deletion
    // in between would land its progress on another file's row.
    auto lock = LockPumpingSent(m_mutex);
    for (int row = m_listJobs.GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = m_listJobs.GetNextItem(-1, LVNI_SELECTED)) {
        // A probe still to come for the row answers nothing; one no row waits for is dropped.
        m_dropProbes.Forget(m_listJobs.MapIndexToID(row));
        if (!m_listJobs.DeleteItem(row)) break;
    }
}

// A move exchanges the rows' contents, not their item ids, and the worker follows its row by id:
// during a run a move would send its progress to another file, so moves wait for the run's end.
void CVexloDlg::OnMoveUp() {
    if (m_runState == 1) return;
    MoveSelectedRows(*this, -1);
}

void CVexloDlg::OnMoveDown() {
    if (m_runState == 1) return;
    MoveSelectedRows(*this, +1);
}
