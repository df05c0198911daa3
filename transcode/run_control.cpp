// Starting and stopping a run, and closing the window without leaving a thread or an FFmpeg.
#include "app/ui_wait.h"
#include "app/vexlo_dlg.h"
#include "app/job_row.h"
#include "transcode/slow_step.h"

#include <set>
#include <string>

namespace {

// Ends the drop's probes at once (their FFmpegs with them) and closes both pipes. Only once the
// worker is joined: no handle is closed while another thread uses it. A probe holds m_probeLock
// for its whole run, so the probe pipe closes after it.
void EndProbesAndClosePipes(CVexloDlg& dlg) {
    {
        SlowStepTrace step(L"ending the drops' probes");
        dlg.m_dropProbes.Stop();
    }
    SlowStepTrace step(L"closing the pipes");
    {
        std::lock_guard<std::mutex> lock(dlg.m_probeLock);
        dlg.m_probeProc.Close();
    }
    dlg.m_transcodeProc.Close();
}

}  // namespace

void CVexloDlg::OnTranscode() {
    // A press that a closing window's waits carry out (sent from another thread) starts nothing.
    if (m_bClosing) return;
    // A refused value has been shown and its edit focused by the exchange; nothing starts.
    if (!UpdateData(TRUE)) return;
    {
        // The worker reads the copy, never the members the exchange has just written.
        std::lock_guard<std::mutex> lock(m_optionsLock);
        m_options.strResolution = m_strResolution;
        m_options.nBitrate = m_nBitrate;
        m_options.nRotation = m_nRotation;
    }
    if (m_runState == 1) return;  // the running run takes the new options from its next row

    // An earlier run that has ended by itself: its worker wrote 0 as its last but one act and
    // touches nothing of the window after it, so the join is short and needs no pumping. Not
    // pumping here also means no message can re-enter and start or join a run meanwhile.
    if (m_worker.joinable()) m_worker.join();

    const int count = m_listJobs.GetItemCount();
    std::set<std::wstring> listed;
    for (int row = 0; row < count; ++row) {
        // A row whose probe has not answered stays empty until it does (the worker waits for
        // that probe, or runs it itself).
        if (!m_dropProbes.IsPending(m_listJobs.MapIndexToID(row))) MarkRowWaiting(row);
        listed.insert(m_listJobs.GetItemText(row, kColumnPath).str());
    }
    // What the drops found of files no row holds any more is of no use.
    m_droppedProbes.KeepOnly(listed);

    // What the rows' tips said of the last run is gone with their texts.
    ForgetRowEnds();
    m_runStatus.Start(static_cast<unsigned>(count));
    m_taskbar.Show(m_hWnd, m_runStatus.Read());

    ::ResetEvent(m_hStopEvent.get());
    ::ResetEvent(m_hWorkerDone.get());
    m_runState.exchange(1);
    m_worker = std::thread(&CVexloDlg::TranscodeWorker, this);
}

void CVexloDlg::StopRun() {
    // Before the waits below, which carry out sent messages: a Transcode among them must not
    // start a run that nobody would stop.
    m_bClosing = true;
    // At once, before the lock: the worker takes the set event as the stop (StopAsked), and it
    // may hold m_mutex through a long write into a held output, which this ends between two of
    // its chunks.
    ::SetEvent(m_hStopEvent.get());
    {
        SlowStepTrace step(L"waiting for the worker's lock");
        // Under m_mutex, so the worker never sees m_runState change between its look at it
        // and what it does because of it.
        auto lock = LockPumpingSent(m_mutex);
        m_runState.exchange(0);
    }
    if (m_worker.joinable()) {
        // The worker ends its FFmpeg itself when it sees the stop; meanwhile its list calls
        // still need this thread. A second close carried out during this wait stops and joins
        // the same worker, so it may be joined already when the wait returns.
        SlowStepTrace step(L"waiting for the worker to stop");
        WaitPumpingSent(m_hWorkerDone.get());
        if (m_worker.joinable()) m_worker.join();
    }
}

// A worker that waited for m_runState would take the lock again at every wake of the set event,
// at once, and the window's thread, which can only try for the lock between sent messages, could
// then wait seconds for it (14 s was seen, with the window already hidden and the process alive).
bool CVexloDlg::StopAsked() const {
    return m_runState == 0 || ::WaitForSingleObject(m_hStopEvent.get(), 0) == WAIT_OBJECT_0;
}

void CVexloDlg::OnClose() {
    // Gone for the user at once, even if the worker needs up to a probe to stop.
    ShowWindow(SW_HIDE);
    StopRun();
    EndProbesAndClosePipes(*this);
    if (!m_strConsoleTitle.IsEmpty()) {
        // A search by an empty title would find any untitled window.
        HWND console = ::FindWindowW(nullptr, m_strConsoleTitle);
        if (console != nullptr) ::PostMessageW(console, WM_CLOSE, 0, 0);
    }
    // The system's handling turns WM_CLOSE into IDCANCEL, which reaches OnCancel.
    CDialogEx::OnClose();
}

void CVexloDlg::OnCancel() {
    // The Escape key comes here without passing OnClose; a worker still joinable when the
    // dialog is destroyed would end the process.
    ShowWindow(SW_HIDE);
    StopRun();
    EndProbesAndClosePipes(*this);
    CDialogEx::OnCancel();
}
