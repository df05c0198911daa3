// What a run shows beyond the rows' cells: how each row ended (kept for its tip, written to its
// trace line in the interface's language), and the run's progress, failures and end on the
// taskbar button.
#include "app/job_row.h"
#include "app/vexlo_dlg.h"
#include "process/plain_text.h"

namespace {

// Not a failure: the row is finished, waits for a holder (its end comes later), or was ended by
// the user.
bool IsFailure(RowOutcome outcome) {
    return !IsPlaced(outcome) && outcome != RowOutcome::WaitingForHolder &&
           outcome != RowOutcome::RowDeleted && outcome != RowOutcome::Stopped;
}

}  // namespace

void CVexloDlg::ReportRowEnd(UINT id, RowOutcome outcome, const CString& detail,
                             const CString& note) {
    const RowReport report{outcome, detail, note};
    CString line;
    line.Format(L"row %u ends: %s: ", id, AnsiToCString(RowOutcomeName(outcome)).GetString());
    line += RowReasonText(*m_pReasons, report);
    // A detail the text does not quote (FFmpeg's last line of a hang) still reaches the trace.
    if (!detail.IsEmpty() && line.Find(detail) < 0) line += L" [" + detail + L"]";
    TraceLine(line);
    {
        std::lock_guard<std::mutex> lock(m_rowEndLock);
        m_rowEnds[id] = report;
    }
    if (IsFailure(outcome)) {
        m_runStatus.SetFailed();
        PostRunStatus();
    }
}

bool CVexloDlg::FindRowEnd(UINT id, RowReport& report) const {
    std::lock_guard<std::mutex> lock(m_rowEndLock);
    const auto found = m_rowEnds.find(id);
    if (found == m_rowEnds.end()) return false;
    report = found->second;
    return true;
}

RowReport CVexloDlg::RowEndOf(UINT id) const {
    RowReport report;
    FindRowEnd(id, report);
    return report;
}

void CVexloDlg::ExchangeRowEnds(UINT a, UINT b) {
    std::lock_guard<std::mutex> lock(m_rowEndLock);
    const auto first = m_rowEnds.find(a), second = m_rowEnds.find(b);
    const bool hadFirst = first != m_rowEnds.end(), hadSecond = second != m_rowEnds.end();
    const RowReport saved = hadFirst ? first->second : RowReport();
    if (hadSecond)
        m_rowEnds[a] = second->second;
    else
        m_rowEnds.erase(a);
    if (hadFirst)
        m_rowEnds[b] = saved;
    else
        m_rowEnds.erase(b);
}

void CVexloDlg::ForgetRowEnds() {
    std::lock_guard<std::mutex> lock(m_rowEndLock);
    m_rowEnds.clear();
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
    RowReport report;
    if (!FindRowEnd(m_listJobs.MapIndexToID(row), report)) return CString();
    CString text = RowReasonText(*m_pReasons, report);
    if (IsPlaced(report.outcome) && !report.note.IsEmpty()) text += L"\r\n" + report.note;
    return text;
}
