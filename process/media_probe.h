// The media probe: FFmpeg's "-i" report of one file, cut into the texts a row shows and the
// picture's traits the encode needs. A plain function of a runner, FFmpeg's path and the file;
// the dialog's ProbeMedia is a thin shell around it.
#pragma once

#include <string>
#include <vector>

#include "framework/cstring.h"
#include "process/child_process.h"
#include "process/probe_streams.h"
#include "process/probe_text.h"
#include "process/track_rules.h"

// FFmpeg reads a file's header in well under a second; one it hangs on (a stalled network
// share, a device name) must not hold the dropping user for longer than this.
constexpr int kProbeTimeoutMs = 3000;

// What one probe found; the defaults (and no traits) when FFmpeg could not tell. With FFmpeg's
// report it holds the file's last-write time (PictureTraits::fileWriteTime), read just after it.
// The same report gives the streams (what the track rules choose from) and the shape the
// picture is shown in (where a burned subtitle is drawn).
struct MediaProbe {
    MediaInfo info = DefaultMediaInfo();
    PictureTraits traits;
    std::vector<StreamFacts> streams;
    // The display aspect (width over height as shown) of the picture the tracks' plan encodes;
    // 0 when not known.
    double pictureAspect = 0.0;
    // The input's start time, on which its subtitles' times lie.
    double startSeconds = 0.0;
};

// A file time as FFmpeg writes a creation time, in UTC to the millisecond:
// "2019-03-04T05:06:07.250000Z"; empty for a time Windows cannot convert.
std::string CreationTimeText(const FILETIME& time);

// Runs ffmpegPath -i path on the runner and waits for its report, at most kProbeTimeoutMs; a
// signalled stop event ends FFmpeg at once and gives the defaults. The runner serves one
// operation at a time: the caller keeps other threads off it.
MediaProbe ProbeMediaFile(ChildProcess& runner, const CString& ffmpegPath, const CString& path,
                          HANDLE stop = nullptr);
