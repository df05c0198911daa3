// Test child: an FFmpeg stand-in whose encode does what the "source" file tells it, so the real
// worker can meet the ways a real FFmpeg ends (a failed trailer, a kill that leaves exit code 0,
// a long silence) on cue.
//
// Called as the tool calls FFmpeg:
//   probe:     scripted_ffmpeg.exe -i SOURCE
//     appends a line to SOURCE.probes, writes a report of a 10-second clip at 25 fps and exits 1,
//     as FFmpeg does without an output. When SOURCE.slowprobe exists, it first creates
//     SOURCE.probing and sleeps for the milliseconds written in SOURCE.slowprobe;
//     SOURCE.slowprobeonce does the same for one probe only (it is deleted first); while
//     SOURCE.probewait exists (at most 60 s) the probe waits for a test to delete it. When
//     SOURCE.report exists, its bytes are the report instead (in one write, however large).
//   encode:    scripted_ffmpeg.exe -y -i SOURCE ... OUTPUT
//     appends a line to SOURCE.encodes, writes its own OUTPUT path to SOURCE.output and its whole
//     command line to SOURCE.command (both in UTF-8), creates
//     OUTPUT empty (as -y does), then carries out the lines of SOURCE (of SOURCE.scriptN instead
//     for its Nth encode, counted by SOURCE.encodes, when that file exists) on its standard error:
//       sleep MS                  writes nothing for MS milliseconds
//       progress HH:MM:SS.FF      one progress line at that time, ended by a carriage return
//       audioprogress HH:MM:SS.FF the progress line of an encode without video (no frame=)
//       ticks N MS                N progress lines from 00:00:00.00 on, a tenth of a second of
//                                 clip each, MS milliseconds apart
//       stall N MS                the same progress line (frame and time) N times, MS apart, as
//                                 FFmpeg 7 repeats it while it waits
//       grow N MS KIB [na]        N progress lines MS milliseconds apart whose frame= and time=
//                                 stand still while size= grows by KIB each line, as FFmpeg 7
//                                 prints a song whose one cover frame holds the time
//                                 ("frame=    1 ... time=00:00:00.00"; with "na" "frame=    0
//                                 ... time=N/A", as the bundled FFmpeg prints an MP3's)
//       real                      runs the real ffmpeg.exe beside the stand-in with the same
//                                 arguments on the same standard handles, and ends with its exit
//                                 code (in the tool's job: the tool's kill ends both)
//       summary                   the closing statistics line (FFmpeg 4)
//       summary7                  the closing statistics line as FFmpeg 7 writes it, with its
//                                 "[out#0/mp4 @ ...]" prefix
//       mp4 whole|noindex|cut     writes OUTPUT as a small MP4: whole (ftyp, mdat, moov), without
//                                 its index (ftyp, mdat: a failed trailer), or cut short (the
//                                 mdat's size runs past the end: a full disk)
//       mp4 whole SECONDS         whole, its index naming the movie's duration (an "mvhd" box in
//                                 "moov", version 0, 1000 units a second)
//       mp4 big MIB               whole, with MIB MiB of data (a file a copy takes a while over)
//       text ANYTHING             that text and a line end; "{source}" and "{output}" in it
//                                 stand for the two paths as given (in UTF-8), as FFmpeg's report
//                                 quotes them
//       await NAME                waits until SOURCE.NAME exists (a test's cue), at most 60 s
//       moveaway                  renames OUTPUT's folder to its name with " moved" behind it, as
//                                 a user who moves the folder (or deletes it to the recycle bin)
//                                 once the encode has written its file
//       hang                      writes nothing and never ends (until killed)
//       exit CODE                 ends with that exit code (the end of the script ends with 0)
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "real_ffmpeg.h"

namespace {

const char kReport[] =
    "ffmpeg version stand-in\r\n"
    "Input #0, avi, from 'stand-in':\r\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: 500 kb/s\r\n"
    "    Stream #0:0: Video: mpeg4, yuv420p, 320x240, 400 kb/s, 25 fps, 25 tbr, 25 tbn\r\n"
    "At least one output file must be specified\r\n";

void Write(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string ProgressLine(const std::string& time) {
    return "frame=  125 fps= 50 q=28.0 size=     256kB time=" + time +
           " bitrate= 419.4kbits/s speed=2.0x    \r";
}

std::string AudioProgressLine(const std::string& time) {
    return "size=     256kB time=" + time + " bitrate= 128.0kbits/s speed=2.0x    \r";
}

std::string GrowLine(int kib, bool unknownTime) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "frame=    %d fps=0.0 q=-1.0 size=%8dKiB time=%s bitrate=N/A speed=N/A    \r",
                  unknownTime ? 0 : 1, kib, unknownTime ? "N/A" : "00:00:00.00");
    return text;
}

// Runs the real ffmpeg.exe beside this program with this program's own arguments.
int RunRealFfmpeg() {
    return RunWithOwnArguments(FfmpegBesideThisProgram(), std::wstring(), CREATE_NO_WINDOW);
}

std::string ClockText(int hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", hundredths / 360000,
                  hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100);
    return text;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::wstring& path, bool append, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Box(std::string& out, const char* type, uint32_t size, size_t bodyBytes) {
    const unsigned char header[8] = {
        static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8),  static_cast<unsigned char>(size),
        static_cast<unsigned char>(type[0]),    static_cast<unsigned char>(type[1]),
        static_cast<unsigned char>(type[2]),    static_cast<unsigned char>(type[3])};
    out.append(reinterpret_cast<const char*>(header), 8);
    out.append(bodyBytes, 'x');
}

void Put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::string Mp4(const std::string& kind, double seconds) {
    std::string bytes;
    Box(bytes, "ftyp", 24, 16);
    if (kind == "big") {
        // seconds counts MiB of data here.
        const uint32_t data = static_cast<uint32_t>(seconds) << 20;
        Box(bytes, "mdat", 8 + data, data);
        Box(bytes, "moov", 8 + 200, 200);
        return bytes;
    }
    if (kind == "cut") {
        Box(bytes, "mdat", 8 + 4096, 1000);  // says 4096 bytes of data, holds 1000
        return bytes;
    }
    Box(bytes, "mdat", 8 + 4096, 4096);
    if (kind != "whole") return bytes;
    if (seconds < 0) {
        Box(bytes, "moov", 8 + 200, 200);
        return bytes;
    }
    // moov holding an mvhd (version and flags, two times, time scale, duration, the rest) and
    // filler up to the size of the plain whole file's moov.
    const uint32_t mvhd = 8 + 100;
    Put32(bytes, 200 + 8);
    bytes += "moov";
    Put32(bytes, mvhd);
    bytes += "mvhd";
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 1000);
    Put32(bytes, static_cast<uint32_t>(seconds * 1000));
    bytes.append(100 - 20, '\0');
    Box(bytes, "free", 200 - mvhd, 200 - mvhd - 8);
    return bytes;
}

std::string Utf8(const std::wstring& text) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring source;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"-i") source = argv[i + 1];
    if (source.empty()) return 2;

    if (argc == 3) {
        Touch(source + L".probes", true, "probe\n");
        if (Exists(source + L".slowprobe")) {
            Touch(source + L".probing", false, "");
            Sleep(static_cast<DWORD>(std::atoi(ReadAll(source + L".slowprobe").c_str())));
        }
        for (int waited = 0; waited < 60000 && Exists(source + L".probewait"); waited += 20)
            Sleep(20);
        if (Exists(source + L".slowprobeonce")) {
            const std::string ms = ReadAll(source + L".slowprobeonce");
            DeleteFileW((source + L".slowprobeonce").c_str());
            Touch(source + L".probing", false, "");
            Sleep(static_cast<DWORD>(std::atoi(ms.c_str())));
        }
        Write(Exists(source + L".report") ? ReadAll(source + L".report") : std::string(kReport));
        return 1;
    }

    Touch(source + L".encodes", true, "encode\n");
    const std::string encodes = ReadAll(source + L".encodes");
    const size_t number = std::count(encodes.begin(), encodes.end(), '\n');
    const std::wstring output = argv[argc - 1];
    {
        char utf8[4096] = {};
        WideCharToMultiByte(CP_UTF8, 0, output.c_str(), -1, utf8, sizeof utf8 - 1, nullptr,
                            nullptr);
        Touch(source + L".output", false, utf8);
    }
    {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, &utf8[0], bytes, nullptr, nullptr);
        utf8.resize(utf8.size() - 1);
        Touch(source + L".command", false, utf8);
    }
    Touch(output, false, "");
    const std::wstring numbered = source + L".script" + std::to_wstring(number);
    std::istringstream script(ReadAll(Exists(numbered) ? numbered : source));
    std::string line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "sleep") {
            int ms = 0;
            words >> ms;
            Sleep(static_cast<DWORD>(ms));
        } else if (verb == "progress") {
            std::string time;
            words >> time;
            Write(ProgressLine(time));
        } else if (verb == "audioprogress") {
            std::string time;
            words >> time;
            Write(AudioProgressLine(time));
        } else if (verb == "stall") {
            int count = 0, ms = 0;
            words >> count >> ms;
            for (int i = 0; i < count; ++i) {
                Write(ProgressLine("00:00:02.00"));
                Sleep(static_cast<DWORD>(ms));
            }
        } else if (verb == "summary7") {
            Write(
                "[out#0/mp4 @ 0000000000cdba00] video:1485KiB audio:48KiB subtitle:0KiB other "
                "streams:0KiB global headers:0KiB muxing overhead: 0.200792%\r\n");
        } else if (verb == "mp4") {
            std::string kind;
            double seconds = -1;
            words >> kind >> seconds;
            Touch(output, false, Mp4(kind, seconds));
        } else if (verb == "moveaway") {
            const std::wstring folder = output.substr(0, output.rfind(L'\\'));
            MoveFileW(folder.c_str(), (folder + L" moved").c_str());
        } else if (verb == "hang") {
            Sleep(INFINITE);
        } else if (verb == "ticks") {
            int count = 0, ms = 0;
            words >> count >> ms;
            for (int i = 0; i < count; ++i) {
                Write(ProgressLine(ClockText(i * 10)));
                Sleep(static_cast<DWORD>(ms));
            }
        } else if (verb == "grow") {
            int count = 0, ms = 0, kib = 0;
            std::string na;
            words >> count >> ms >> kib >> na;
            for (int i = 0; i < count; ++i) {
                Write(GrowLine(i * kib, na == "na"));
                Sleep(static_cast<DWORD>(ms));
            }
        } else if (verb == "real") {
            return RunRealFfmpeg();
        } else if (verb == "summary") {
            Write(
                "video:284kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB "
                "muxing overhead: 3.331001%\r\n");
        } else if (verb == "text") {
            std::string rest;
            std::getline(words, rest);
            rest = rest.empty() ? rest : rest.substr(1);
            for (const auto& named : {std::make_pair(std::string("{source}"), Utf8(source)),
                                      std::make_pair(std::string("{output}"), Utf8(output))})
                for (size_t at = rest.find(named.first); at != std::string::npos;
                     at = rest.find(named.first, at + named.second.size()))
                    rest.replace(at, named.first.size(), named.second);
            Write(rest + "\r\n");
        } else if (verb == "await") {
            std::string name;
            words >> name;
            const std::wstring cue = source + L"." + std::wstring(name.begin(), name.end());
            for (int waited = 0; waited < 60000 && !Exists(cue); waited += 20) Sleep(20);
        } else if (verb == "exit") {
            int code = 0;
            words >> code;
            return code;
        }
    }
    return 0;
}
