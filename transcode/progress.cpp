// A row's progress text and finished mark, updated from FFmpeg's console output during a run.
#include "app/vexlo_dlg.h"
#include "joblist/job_row.h"
#include "transcode/progress_text.h"

void CVexloDlg::HandleStatusChunk(int row, const std::string& chunk, const CString& durationText) {
    const StatusChunk status = AnalyzeStatusChunk(chunk);
    switch (status.kind) {
        case ChunkKind::Summary:
            MarkRowFinished(row);
            return;
        case ChunkKind::NoChange:
            // The banner, "No such file or directory", an encoder's error: none of them says the
            // row is done, so a failed row keeps its last text and stays unmarked.
            return;
        case ChunkKind::Progress:
            break;
    }
    const CString text = FormatProgress(durationText, AnsiToCString(status.timeText));
    m_listJobs.SetItemText(row, kColumnProgress, text);
    if (IsFinishedProgressText(text)) MarkRowFinished(row);
}

void CVexloDlg::MarkRowFinished(int row) {
    // The mark before the text: the text change repaints the row, and the custom draw reads the
    // mark to paint it yellow.
    m_listJobs.SetItemData(row, kMarkFinished);
    m_listJobs.SetItemText(row, kColumnProgress, (*m_pText)[kTextFinished]);
}
