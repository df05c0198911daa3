// A row's progress text and finished mark, updated from FFmpeg's console output during a run.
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
    CString text = sizeEstimate;
    if (text.IsEmpty()) {
        const StatusChunk status = LastProgressLine(chunk);
        if (status.kind != ChunkKind::Progress) return;
        text = RowProgressText(durationText, AnsiToCString(status.timeText));
    }
    ShowRowProgress(row, text);
}

void CVexloDlg::ShowRowProgress(int row, const CString& text) {
    m_listJobs.SetItemText(row, kColumnProgress, text);
    // The taskbar button follows the row's per-cent.
    m_runStatus.SetCurrentPercent(PercentOfText(text));
    PostRunStatus();
}

void CVexloDlg::MarkRowFinished(int row) {
    // The mark before the text: the text change repaints the row, and the custom draw reads the
    // mark to paint it yellow.
    m_listJobs.SetItemData(row, kMarkFinished);
    m_listJobs.SetItemText(row, kColumnProgress, (*m_pText)[kTextFinished]);
}
