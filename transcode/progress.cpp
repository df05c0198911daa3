// A row's progress text and finished mark, updated from FFmpeg's console output during a run,
// and the report of how its run ended.
#include "app/vexlo_dlg.h"
#include "app/job_row.h"
#include "transcode/progress_text.h"

void CVexloDlg::HandleStatusChunk(int row, const std::string& chunk, const CString& durationText,
                                  const CString& sizeEstimate) {
    // Only per-cent texts while FFmpeg runs: whether the row is finished is known only once
    // FFmpeg has ended, from its exit code and from whether it reached the end (the worker's
    // EndOfInputWatch), and its file has taken the output's place. So the text stays below the
    // ones that read as done (RowProgressText), and a failed row keeps its last text.
    // The last read usually holds FFmpeg's final progress line and its summary: the per-cent of
    // that line is shown too. Where FFmpeg's time cannot say (it stands still while the file
    // grows), the estimate from the written size stands instead.
    if (!sizeEstimate.IsEmpty()) {
        m_listJobs.SetItemText(row, kColumnProgress, sizeEstimate);
        return;
    }
    const StatusChunk status = LastProgressLine(chunk);
    if (status.kind != ChunkKind::Progress) return;
    m_listJobs.SetItemText(row, kColumnProgress,
                           RowProgressText(durationText, AnsiToCString(status.timeText)));
}

void CVexloDlg::MarkRowFinished(int row) {
    // The mark before the text: the text change repaints the row, and the custom draw reads the
    // mark to paint it yellow.
    m_listJobs.SetItemData(row, kMarkFinished);
    m_listJobs.SetItemText(row, kColumnProgress, (*m_pText)[kTextFinished]);
}

void CVexloDlg::ReportRowEnd(UINT id, RowOutcome outcome, const CString& detail) {
    CString line;
    line.Format(L"row %u ends: %s", id, AnsiToCString(RowOutcomeName(outcome)).GetString());
    if (!detail.IsEmpty()) line += L": " + detail;
    TraceLine(line);
    std::lock_guard<std::mutex> lock(m_rowEndLock);
    m_rowEnds[id] = {outcome, detail};
}

RowReport CVexloDlg::RowEndOf(UINT id) const {
    std::lock_guard<std::mutex> lock(m_rowEndLock);
    const auto found = m_rowEnds.find(id);
    return found == m_rowEnds.end() ? RowReport{} : found->second;
}
