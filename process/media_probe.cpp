// The media probe: FFmpeg's report of one file, cut into texts and traits.
#include "process/media_probe.h"

#include "process/ffmpeg_command.h"

MediaProbe ProbeMediaFile(ChildProcess& runner, const CString& ffmpegPath, const CString& path,
                          HANDLE stop) {
    const CString commandLine = BuildProbeCommandLine(ffmpegPath, path);
    TraceLine(commandLine);

    ChildCommand cmd;
    cmd.nTimeout = kProbeTimeoutMs;
    cmd.strApplication = ffmpegPath;
    cmd.strCommandLine = commandLine;
    cmd.hStop = stop;
    // Nothing of an earlier child may be taken for this file's report. RunAndCapture reads the
    // pipe while FFmpeg writes, so a report larger than the pipe is read in full, and drops what a
    // child that ran out of time wrote; this only guards against anything else.
    runner.DrainPipe();
    MediaProbe probe;
    if (runner.RunAndCapture(cmd, CString()) == S_OK) {
        probe.info = CutProbeTexts(cmd.strOutput);
        probe.traits = CutPictureTraits(cmd.strOutput);
    }
    return probe;
}
