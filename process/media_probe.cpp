// CVexloDlg::ProbeMedia: the duration, bit rate and frame rate of one file, from FFmpeg's "-i"
// report.
#include "app/vexlo_dlg.h"

#include "process/ffmpeg_command.h"
#include "process/probe_text.h"

namespace {

// FFmpeg reads a file's header in well under a second; one it hangs on (a stalled network
// share, a device name) must not hold the dropping user for longer than this.
constexpr int kProbeTimeoutMs = 3000;

}  // namespace

void CVexloDlg::ProbeMedia(CString path, CString& strDuration, CString& strBitrate,
                           CString& strFrameRate) {
    const CString commandLine = BuildProbeCommandLine(m_strFfmpegPath, path);
    TraceLine(commandLine);

    ChildCommand cmd;
    cmd.nTimeout = kProbeTimeoutMs;
    cmd.strApplication = m_strFfmpegPath;
    cmd.strCommandLine = commandLine;
    HRESULT hr = E_FAIL;
    {
        std::lock_guard<std::mutex> lock(m_probeLock);
        // Nothing of an earlier child may be taken for this file's report. RunAndCapture reads
        // the pipe while FFmpeg writes, so a report larger than the pipe is read in full, and
        // drops what a child that ran out of time wrote; this only guards against anything else.
        m_probeProc.DrainPipe();
        hr = m_probeProc.RunAndCapture(cmd, CString());
    }

    const MediaInfo info = hr == S_OK ? CutProbeTexts(cmd.strOutput) : DefaultMediaInfo();
    strDuration = info.strDuration;
    strBitrate = info.strBitrate;
    strFrameRate = info.strFrameRate;
}
