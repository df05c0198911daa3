// Test child: the real FFmpeg held to a pace the test chooses, so that a check which needs an
// encode still under way when it looks gets one on any machine. It runs the real ffmpeg.exe with
// this program's own arguments behind "-readrate RATE": FFmpeg then reads its input at no more
// than RATE times its own speed, so an encode of a clip of S seconds lasts at least S / RATE
// seconds however fast the machine is, and a slow machine is slowed no further. Everything else
// is the real FFmpeg's: its output on the same standard handles, its files, its exit code.
//
// Called as the tool calls FFmpeg (the probe's "-i FILE", or an encode's "-y -i FILE ...").
//   VEXLO_PACED_READRATE  the pace (FFmpeg's -readrate: 1 is the clip's own speed); 1 when unset
//   VEXLO_PACED_FFMPEG    the real ffmpeg.exe; when unset, the ffmpeg.exe beside this program
// The real FFmpeg joins this program's job, so a tool that ends the job ends both.
#include "real_ffmpeg.h"

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int wmain() {
    std::wstring application = Environment(L"VEXLO_PACED_FFMPEG");
    if (application.empty()) application = FfmpegBesideThisProgram();
    std::wstring rate = Environment(L"VEXLO_PACED_READRATE");
    if (rate.empty()) rate = L"1";
    // -readrate is an input option: in front of everything it applies to the first input.
    // No console: the tool starts this program without one, and the real FFmpeg writes only to
    // the handles it is given.
    return RunWithOwnArguments(application, L" -readrate " + rate, DETACHED_PROCESS);
}
