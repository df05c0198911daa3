// Opening a row's folder in Explorer on a double click.
#include <vector>

#include "app/vexlo_dlg.h"
#include "joblist/folder_text.h"
#include "app/job_row.h"

namespace {

CString WindowsFolder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT length = ::GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {  // too small: the answer is the size needed
        buffer.resize(length + 1);
        length = ::GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    return length == 0 || length >= buffer.size()
               ? CString()
               : CString(buffer.data(), static_cast<int>(length));
}

}  // namespace

// Works the same during a run: Explorer is started detached, with no record of ours, so the
// worker's FFmpeg record is never touched, and nobody waits for Explorer.
void CVexloDlg::OnListDblClk(NMHDR* header, LRESULT* result) {
    *result = 0;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;  // -1 below the last row
    const CString path = row < 0 ? CString() : m_listJobs.GetItemText(row, kColumnPath);
    const CString windows = WindowsFolder();
    if (windows.IsEmpty()) return;
    const CString explorer = ExplorerPath(windows);
    const std::optional<CString> commandLine = ExplorerCommandLine(explorer, path);
    if (!commandLine) return;
    if (FAILED(LaunchDetached(explorer, *commandLine))) {
        CString trace;
        trace.Format(L"Explorer did not start: error %lu", ::GetLastError());
        TraceLine(trace);
    }
}
