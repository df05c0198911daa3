// CVexloDlg::OnDropFiles: one job-list row per item dropped from the shell, listed at once and
// filled in as the probes of the files answer.
#include "app/ui_wait.h"
#include "app/vexlo_dlg.h"
#include "app/job_row.h"

#include <utility>
#include <vector>

#include "joblist/size_text.h"

namespace {

// The index DragQueryFileW takes to answer with the number of dropped items.
constexpr UINT kDropCountQuery = 0xFFFFFFFF;

// The index-th dropped name at its full length (no MAX_PATH limit); empty when the shell has none.
// Always the UTF-16 query: the ANSI one turns characters the code page cannot hold (Japanese on
// an English system, an emoji) into question marks that name no file.
CString DroppedName(HDROP drop, UINT index) {
    const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) return CString();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    const UINT copied = ::DragQueryFileW(drop, index, buffer.data(), length + 1);
    return CString(buffer.data(), static_cast<int>(copied));
}

// Holds a window's drawing for a batch of changes, and draws it whole once they are done: each
// row inserted into a drawn list updates its scroll bar and its window at once, which took 30 ms
// a row under Wine on a busy machine, 100 ms while the first probes started (seen with a drop of
// 60 files).
class RedrawOff {
public:
    explicit RedrawOff(HWND window) : m_window(window) {
        ::SendMessageW(m_window, WM_SETREDRAW, FALSE, 0);
    }
    RedrawOff(const RedrawOff&) = delete;
    RedrawOff& operator=(const RedrawOff&) = delete;
    ~RedrawOff() {
        ::SendMessageW(m_window, WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(m_window, nullptr, nullptr,
                       RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }

private:
    HWND m_window;
};

}  // namespace

void CVexloDlg::OnDropFiles(HDROP drop) {
    const UINT count = ::DragQueryFileW(drop, kDropCountQuery, nullptr, 0);
    // The probes are queued once every row is listed: started beside the inserts, they slow them.
    std::vector<std::pair<UINT, CString>> toProbe;
    {
        // Ordered against the worker's checks of the listed sources and what it does because of
        // them (the replace of an output, a write into a held one): a file dropped meanwhile is
        // listed before the check or after the write, never in between.
        auto lock = LockPumpingSent(m_mutex);
        RedrawOff quiet(m_listJobs.m_hWnd);
        for (UINT i = 0; i < count; ++i) {
            const CString path = DroppedName(drop, i);
            if (path.IsEmpty()) continue;
            TraceLine(path);

            // Only this thread inserts or deletes rows, even during a run, so the index stays valid
            // for this row's writes.
            const int row = m_listJobs.GetItemCount();
            m_listJobs.InsertItem(row, path);

            // Folders, missing or locked files and files another program is writing keep an empty
            // size; they still get their row and their probe.
            CFile file;
            if (file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
                m_listJobs.SetItemText(row, kColumnSize, FormatSizeText(file.GetLength()));
                file.Close();
            }

            toProbe.emplace_back(m_listJobs.MapIndexToID(row), path);
        }
    }
    // Each probe runs on a thread of its own; until it answers, the Progress cell stays empty,
    // as a row under construction. A drop of many files would otherwise keep the window from
    // answering for a fifth of a second per file.
    for (const auto& [id, path] : toProbe) m_dropProbes.Add(id, path);
    CDialogEx::OnDropFiles(drop);
    ::DragFinish(drop);
}

void CVexloDlg::OnDropProbeAnswers() {
    for (const DropProbeAnswer& answer : m_dropProbes.TakeAnswers()) {
        for (UINT id : answer.rows) {
            // Found by id: rows deleted, moved or added since the drop change the index.
            const int row = m_listJobs.MapIDToIndex(id);
            if (row < 0) continue;
            m_listJobs.SetItemText(row, kColumnDuration, answer.probe.info.strDuration);
            m_listJobs.SetItemText(row, kColumnBitrate, answer.probe.info.strBitrate);
            // A run may have reached the row first (the worker probed it itself): its per-cent
            // or finished text stays.
            if (m_listJobs.GetItemText(row, kColumnProgress).IsEmpty()) MarkRowWaiting(row);
        }
    }
}
