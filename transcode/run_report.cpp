// What a run shows beyond the rows' cells: why each row ended as it did (its tip and its trace
// line), and the run's progress, failures and end on the taskbar button.
#include "app/job_row.h"
#include "app/vexlo_dlg.h"
#include "process/plain_text.h"

void CVexloDlg::ReportRowEnding(UINT row, const RowEnding& ending) {
    m_rowEndings.Set(row, ending);
    TraceLine(RowReasonText(*m_pReasons, ending));
    if (ending.reason != RowReason::kOk && ending.reason != RowReason::kStopped) {
        m_runStatus.SetFailed();
        PostRunStatus();
    }
}

void CVexloDlg::PostRunStatus() {
    // One message in the queue is enough: it reads the latest status when it is carried out.
    if (m_bRunStatusPosted.exchange(true)) return;
    if (!::PostMessageW(m_hAnswerWindow.load(), kMsgRunStatus, 0, 0)) m_bRunStatusPosted = false;
}

void CVexloDlg::OnRunStatus() {
    // Cleared before the read: a report made after it posts again.
    m_bRunStatusPosted = false;
    m_taskbar.Show(m_hWnd, m_runStatus.Read());
}

void CVexloDlg::OnTaskbarButtonCreated() { m_taskbar.ButtonCreated(m_hWnd); }

CString CVexloDlg::RowTipText(int row) const {
    RowEnding ending;
    if (!m_rowEndings.Find(m_listJobs.MapIndexToID(row), ending)) return CString();
    return RowReasonText(*m_pReasons, ending);
}
