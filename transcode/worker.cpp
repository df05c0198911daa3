// The worker thread of a run: one FFmpeg per row, in list order, polled for its progress.
#include <set>

#include "app/vexlo_dlg.h"
#include "joblist/job_row.h"
#include "process/ffmpeg_command.h"
#include "process/probe_text.h"
#include "transcode/progress_text.h"

namespace {

// How often a running FFmpeg's output is read; a stop request or FFmpeg's end ends the wait at
// once.
constexpr DWORD kPollIntervalMs = 1000;
// How long to wait for an FFmpeg that has already ended to be gone, so its exit code is known.
constexpr DWORD kExitWaitMs = 1000;

enum class RowEnd {
    Done,     // FFmpeg ended by itself, or the row was deleted: go on with the next row
    Stopped,  // a stop was asked for: end the run
};

// The first row in list order that this run has not taken yet: its id, path and the duration
// text it got when it was dropped. False when every row has been taken. The caller holds m_mutex.
bool NextRow(CVexloDlg& dlg, const std::set<UINT>& taken, UINT& id, CString& path,
             CString& droppedDuration) {
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        const UINT candidate = dlg.m_listJobs.MapIndexToID(index);
        if (taken.count(candidate) != 0) continue;
        id = candidate;
        path = dlg.m_listJobs.GetItemText(index, kColumnPath);
        droppedDuration = dlg.m_listJobs.GetItemText(index, kColumnDuration);
        return true;
    }
    return false;
}

// Finished rows whose output the encode about to start will overwrite: their "OK" would then
// stand over another file's result, and a user who deletes a source once its row says "OK" would
// lose it; so they go back to waiting. The caller holds m_mutex.
void UnmarkRowsWhoseOutputIsOverwritten(CVexloDlg& dlg, const CString& path) {
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        if (dlg.m_listJobs.GetItemData(index) != kMarkFinished) continue;
        if (!OverwritesOutputOf(path, dlg.m_listJobs.GetItemText(index, kColumnPath))) continue;
        dlg.m_listJobs.SetItemData(index, kMarkWaiting);
        dlg.m_listJobs.SetItemText(index, kColumnProgress, (*dlg.m_pText)[kTextReady]);
    }
}

// Transcodes one row, followed by its item id, until its FFmpeg ends, the row is deleted or
// a stop is asked for.
RowEnd TranscodeRow(CVexloDlg& dlg, UINT id, const CString& path, const CString& droppedDuration,
                    const CString& filter) {
    CString duration, bitrate, frameRateText;
    dlg.ProbeMedia(path, duration, bitrate, frameRateText);
    // A probe that ran out of time on a busy machine knows no duration; the one found when the
    // file was dropped still makes the per-cent texts right.
    if (duration == DefaultMediaInfo().strDuration) duration = droppedDuration;
    const float frameRate = ParseFrameRate(frameRateText);
    // A press of Transcode during the run changes the options from the next row on.
    TranscodeOptions options;
    {
        std::lock_guard<std::mutex> lock(dlg.m_optionsLock);
        options = dlg.m_options;
    }

    ChildCommand cmd;
    cmd.nTimeout = 0;
    cmd.strApplication = dlg.m_strFfmpegPath;
    cmd.strCommandLine =
        BuildTranscodeCommandLine(dlg.m_strFfmpegPath, path, filter, options.strResolution,
                                  frameRate, options.nBitrate, OutputPathFor(path));
    bool started = false;
    {
        // The probe may have taken seconds. A stop or a deletion of the row meanwhile must not
        // start an encode: with -y it would cut a good output of an earlier run to nothing. A
        // deletion takes m_mutex too, so none can fall between this look and the start.
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        if (dlg.m_runState == 0) return RowEnd::Stopped;
        if (dlg.m_listJobs.MapIDToIndex(id) < 0) return RowEnd::Done;
        UnmarkRowsWhoseOutputIsOverwritten(dlg, path);
        // A failed start is not reported: it shows as a row that never gets any output.
        started = dlg.m_transcodeProc.Start(cmd, CString()) == S_OK;
    }

    EndOfInputWatch end(duration);
    for (;;) {
        // Waking at FFmpeg's end, not at the next tick, saves up to a second per file; an ended
        // FFmpeg's handle stays signalled, so the reads that follow come without a wait.
        const HANDLE wakers[] = {dlg.m_hStopEvent.get(), dlg.m_transcodeProc.m_pi.hProcess};
        ::WaitForMultipleObjects(wakers[1] ? 2 : 1, wakers, FALSE, kPollIntervalMs);
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        if (dlg.m_runState == 0) {
            dlg.m_transcodeProc.Terminate();
            return RowEnd::Stopped;
        }
        const int index = dlg.m_listJobs.MapIDToIndex(id);
        if (index < 0) {
            // The row was deleted: its encode is of no use, and what it left in the pipe must
            // not reach the next row.
            dlg.m_transcodeProc.Terminate();
            dlg.m_transcodeProc.DrainPipe();
            return RowEnd::Done;
        }
        // Whether FFmpeg still runs is asked before the read: everything an ended FFmpeg wrote is
        // then in the pipe, so its last bytes (the closing summary) are read for this row, not
        // left for the next one.
        const bool running = dlg.m_transcodeProc.IsRunning();
        std::string chunk;
        dlg.m_transcodeProc.ReadAvailable(chunk);
        if (!chunk.empty()) {
            TraceLineAnsi(chunk);
            end.Feed(chunk);
            dlg.HandleStatusChunk(index, chunk, duration);
            continue;
        }
        // A quiet FFmpeg may still be working (a slow start, a long first frame): only an ended
        // one ends the row, or the next row's FFmpeg would write into the same pipe beside it.
        if (!running) break;
    }

    // FFmpeg has ended: this records its exit code and lets go of its handles.
    dlg.m_transcodeProc.WaitForExit(kExitWaitMs);
    if (dlg.m_runState == 0) return RowEnd::Stopped;
    // Finished only when FFmpeg says so twice: it reached the end of the input, and it exited
    // cleanly (a full disk fails the trailer after the summary; a killer may leave exit code 0).
    if (started && dlg.m_transcodeProc.m_dwExitCode == 0 && end.Reached()) {
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        const int index = dlg.m_listJobs.MapIDToIndex(id);
        if (index >= 0) dlg.MarkRowFinished(index);
    }
    return RowEnd::Done;
}

}  // namespace

void CVexloDlg::TranscodeWorker() {
    // Read once: a rotation chosen during the run applies from the next run on.
    int rotation = 0;
    {
        std::lock_guard<std::mutex> lock(m_optionsLock);
        rotation = m_options.nRotation;
    }
    const CString filter = RotationFilter(rotation);

    // Rows are followed by item id, not index: rows deleted above the current one change
    // nothing, and rows dropped during the run are taken when their turn comes.
    std::set<UINT> taken;
    for (;;) {
        UINT id = 0;
        CString path, droppedDuration;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_runState == 0 || !NextRow(*this, taken, id, path, droppedDuration)) break;
        }
        taken.insert(id);
        // Not a file path (an empty cell): the row stays as it is.
        if (path.IsEmpty() || path.Find(L'\\') < 0) continue;
        if (TranscodeRow(*this, id, path, droppedDuration, filter) == RowEnd::Stopped) break;
    }

    m_runState.exchange(0);
    // The last act: from here on the thread touches nothing of the dialog.
    ::SetEvent(m_hWorkerDone.get());
}
