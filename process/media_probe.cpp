// The media probe: FFmpeg's report of one file, cut into texts and traits.
#include "process/media_probe.h"

#include <cstdio>
#include <string>

#include "process/ffmpeg_command.h"
#include "process/plain_text.h"

namespace {

// The file's last-write time as a creation time; empty when Windows cannot tell it.
std::string FileWriteTimeText(const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(ExtendedPath(path), GetFileExInfoStandard, &data))
        return std::string();
    return CreationTimeText(data.ftLastWriteTime);
}

}  // namespace

std::string CreationTimeText(const FILETIME& time) {
    SYSTEMTIME utc;
    if (!::FileTimeToSystemTime(&time, &utc)) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000Z", utc.wYear,
                  utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return text;
}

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
        probe.traits.fileWriteTime = FileWriteTimeText(path);
        probe.streams = CutStreamFacts(cmd.strOutput);
        // The window's language does not change which picture is encoded.
        const int video = PlanTracks(probe.streams, WindowLanguage::English).video;
        if (video >= 0) probe.pictureAspect = CutDisplayAspect(cmd.strOutput, video);
        probe.startSeconds = CutStartSeconds(cmd.strOutput);
    }
    return probe;
}
