// Sound, picture and date through the tool with the real ffmpeg.exe: TV recordings with a dropout
// of both streams or of the sound alone, two recordings joined end to end, sound that starts after
// the picture and a phone clip whose frame rate drops from 30 to 15 keep every beep on its flash,
// every flash and their whole timeline; a game capture at 120 frames a second and then 30 keeps
// the 60-fps ceiling (frames at least 1/60 s apart, a level a 1080p60 player takes) while the
// phone clip keeps every frame; an MP4's own creation time and an AVI's file time reach the output
// as its date, with the MP4's other tags, and a date an MP4 cannot carry is left out.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "process/output_names.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// Generous: seven short encodes under Wine on a busy machine.
constexpr DWORD kRunTimeoutMs = 600000;

// The markers every clip carries: a white frame on a grey picture, and a beep of 1 kHz starting
// with it, 40 ms long, at 0.6 s into every 1.2 s of the clip's own timeline. Those are whole
// numbers of frames at 15, 25 and 30 frames a second, so each flash is one frame. The bundled
// FFmpeg has no filter that draws or gates a tone, so the beeps are written here as a WAV file
// and the flashes are a white picture laid over the grey one for the chosen frames.
constexpr double kMarkerPeriod = 1.2;
constexpr double kMarkerAt = 0.6;
constexpr int kSampleRate = 48000;
constexpr double kBeepSeconds = 0.04;

// The markers' times in [from, to) of a clip's timeline.
std::vector<double> MarkersBetween(double from, double to) {
    std::vector<double> times;
    for (int k = 0; kMarkerAt + k * kMarkerPeriod < to; ++k)
        if (kMarkerAt + k * kMarkerPeriod >= from) times.push_back(kMarkerAt + k * kMarkerPeriod);
    return times;
}

// Mono 16-bit sound of that many seconds, silent but for a beep at each of the times.
std::string BeepsWav(double seconds, const std::vector<double>& beeps) {
    std::vector<short> samples(static_cast<size_t>(seconds * kSampleRate), 0);
    for (double at : beeps) {
        const size_t first = static_cast<size_t>(std::lround(at * kSampleRate));
        for (size_t i = 0; i < static_cast<size_t>(kBeepSeconds * kSampleRate); ++i)
            if (first + i < samples.size())
                samples[first + i] = static_cast<short>(
                    16383 * std::sin(2 * 3.14159265358979 * 1000.0 * i / kSampleRate));
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kSampleRate) +
           u32(kSampleRate * 2) + u16(2) + u16(16) + "data" + u32(bytes) +
           std::string(reinterpret_cast<const char*>(samples.data()), bytes);
}

// A grey picture of that many seconds at that rate with a white frame wherever flash (an FFmpeg
// expression of the frame's time t or number n) is true; the chain ends in [v].
CString Picture(int rate, double seconds, const CString& flash) {
    CString text;
    text.Format(
        L"color=c=0x404040:s=320x180:r=%d:d=%g[bg];color=c=white:s=320x180:r=%d:d=%g[w];"
        L"[bg][w]overlay=enable='%s'",
        rate, seconds, rate, seconds, flash.GetString());
    return text;
}
CString FlashAtMarkers() {
    CString text;
    text.Format(L"lt(abs(mod(t,%g)-%g),0.005)", kMarkerPeriod, kMarkerAt);
    return text;
}

// Viewers notice sound ahead of the picture from 45 ms on (ITU-R BT.1359).
constexpr double kMostOffsetMs = 45.0;

int Ffmpeg(const CString& args, std::string* output = nullptr) {
    return RunProgram(FfmpegExe(), L"\"" + FfmpegExe() + L"\" -hide_banner -nostats -y " + args,
                      output, 300000);
}

CString Quoted(const CString& path) { return L"\"" + path + L"\""; }

// What a decode of a file shows, as a player shows it: when each flash starts (a run of white
// frames is one flash) and when each beep starts. The picture is read at 100 frames a second,
// each frame at its own time; the sound is played from its first sample's time on, one sample
// after the other, as players play an MP4's sound, whatever the timestamps in between say.
struct Decoded {
    std::vector<double> flashes;
    std::vector<double> beeps;
    double duration = -1;
};

Decoded Decode(const CString& path, const TempDir& scratch) {
    Decoded decoded;
    const CString frames = scratch.File(L"frames.gray");
    const CString sound = scratch.File(L"sound.wav");
    Ffmpeg(L"-i " + Quoted(path) +
           L" -map 0:v:0 -vf fps=100:start_time=0,scale=8:8,format=gray -f rawvideo " +
           Quoted(frames) +
           L" -map 0:a:0 -af aresample=min_comp=0.001:min_hard_comp=100000:first_pts=0 -ac 1 -ar "
           L"48000 -c:a pcm_s16le -f wav " +
           Quoted(sound));
    const std::string gray = ReadFileBytes(frames);
    bool white = false;
    for (size_t frame = 0; (frame + 1) * 64 <= gray.size(); ++frame) {
        int sum = 0;
        for (size_t i = 0; i < 64; ++i) sum += static_cast<unsigned char>(gray[frame * 64 + i]);
        const bool now = sum / 64 > 150;
        if (now && !white) decoded.flashes.push_back(frame / 100.0);
        white = now;
    }
    const std::string wav = ReadFileBytes(sound);
    const size_t data = wav.find("data");
    const size_t window = 240;  // 5 ms
    bool loud = false;
    for (size_t at = data == std::string::npos ? wav.size() : data + 8;
         at + 2 * window <= wav.size(); at += 2 * window) {
        double power = 0;
        for (size_t i = 0; i < window; ++i) {
            short sample;
            std::memcpy(&sample, wav.data() + at + 2 * i, 2);
            power += double(sample) * sample;
        }
        const bool now = std::sqrt(power / window) > 1000.0;  // the beep's is 11585
        if (now && !loud) decoded.beeps.push_back((at - data - 8) / 2.0 / kSampleRate);
        loud = now;
    }
    decoded.duration = ReadFacts(path).durationSeconds;
    return decoded;
}

// The markers of an output against what its source holds: the flashes found near their markers'
// times (the picture keeps its times), the beeps taken in order, and the largest distance
// between a beep and its own marker's flash.
struct MarkerCount {
    int flashes = 0;
    int beeps = 0;
    double worstOffsetMs = -1;  // -1 without a pair
};

MarkerCount CountMarkers(const Decoded& decoded, const std::vector<double>& flashMarkers,
                         const std::vector<double>& beepMarkers) {
    MarkerCount count;
    count.beeps = static_cast<int>(decoded.beeps.size());
    std::vector<double> flashOf(beepMarkers.size(), -1.0);
    for (double marker : flashMarkers) {
        for (double flash : decoded.flashes) {
            if (std::fabs(flash - marker) > 0.3) continue;
            ++count.flashes;
            for (size_t i = 0; i < beepMarkers.size(); ++i)
                if (beepMarkers[i] == marker) flashOf[i] = flash;
            break;
        }
    }
    for (size_t i = 0; i < beepMarkers.size() && i < decoded.beeps.size(); ++i)
        if (flashOf[i] >= 0)
            count.worstOffsetMs =
                (std::max)(count.worstOffsetMs, std::fabs(decoded.beeps[i] - flashOf[i]) * 1000.0);
    return count;
}

std::string Describe(const std::vector<double>& times) {
    std::string text;
    for (double t : times) {
        char item[16];
        std::snprintf(item, sizeof item, " %.3f", t);
        text += item;
    }
    return text;
}

// The phone clip: 30 frames a second, but 15 from 3 s to 6 s and from 9 s to 11 s, 12 s in all;
// the time of frame n, as an FFmpeg expression of N and here.
const wchar_t kPhoneTimes[] =
    L"if(lt(N,90),N/30,if(lt(N,135),3+(N-90)/15,if(lt(N,225),6+(N-135)/30,if(lt(N,255),"
    L"9+(N-225)/15,11+(N-255)/30))))";
constexpr int kPhoneFrames = 285;
double PhoneFrameTime(int n) {
    if (n < 90) return n / 30.0;
    if (n < 135) return 3 + (n - 90) / 15.0;
    if (n < 225) return 6 + (n - 135) / 30.0;
    if (n < 255) return 9 + (n - 225) / 15.0;
    return 11 + (n - 255) / 30.0;
}

// The game capture: 120 frames a second for its first second, then 30 for 5 s; the time of
// frame n, as an FFmpeg expression of N. FFmpeg reports it as "45.57 fps, 120 tbr".
const wchar_t kGameTimes[] = L"if(lt(N,120),N/120,1+(N-120)/30)";
constexpr int kGameFastFrames = 120;
constexpr int kGameSlowFrames = 150;

// What an MP4's video track says of its frames, read from the file's own boxes: its time scale,
// each frame's duration in it (the "stts" table, in the order the frames are shown: the tool's
// H.264 has no B-frames), and the H.264 level its decoder configuration names (avcC's
// AVCLevelIndication, ten times the level: 42 for 4.2); -1 where the file does not say.
struct VideoTrack {
    uint32_t timescale = 0;
    std::vector<uint32_t> durations;
    int level = -1;
};

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The boxes directly inside [begin, end): each one's type and the range of its content.
struct Mp4Box {
    std::string type;
    size_t begin, end;
};
std::vector<Mp4Box> Mp4Boxes(const std::string& bytes, size_t begin, size_t end) {
    std::vector<Mp4Box> boxes;
    while (begin + 8 <= end) {
        uint64_t size = BigEndian32(bytes, begin);
        size_t header = 8;
        if (size == 1) {
            size = uint64_t(BigEndian32(bytes, begin + 8)) << 32 | BigEndian32(bytes, begin + 12);
            header = 16;
        } else if (size == 0) {
            size = end - begin;
        }
        if (size < header || size > end - begin) break;
        boxes.push_back({bytes.substr(begin + 4, 4), begin + header, begin + size});
        begin += size;
    }
    return boxes;
}
const Mp4Box* FindBox(const std::vector<Mp4Box>& boxes, const char* type) {
    for (const Mp4Box& box : boxes)
        if (box.type == type) return &box;
    return nullptr;
}

VideoTrack ReadVideoTrack(const CString& path) {
    const std::string bytes = ReadFileBytes(path);
    VideoTrack track;
    const Mp4Box* moov = FindBox(Mp4Boxes(bytes, 0, bytes.size()), "moov");
    if (moov == nullptr) return track;
    for (const Mp4Box& trak : Mp4Boxes(bytes, moov->begin, moov->end)) {
        if (trak.type != "trak") continue;
        const std::vector<Mp4Box> trakBoxes = Mp4Boxes(bytes, trak.begin, trak.end);
        const Mp4Box* mdia = FindBox(trakBoxes, "mdia");
        if (mdia == nullptr) continue;
        const std::vector<Mp4Box> mdiaBoxes = Mp4Boxes(bytes, mdia->begin, mdia->end);
        const Mp4Box* hdlr = FindBox(mdiaBoxes, "hdlr");
        const Mp4Box* mdhd = FindBox(mdiaBoxes, "mdhd");
        const Mp4Box* minf = FindBox(mdiaBoxes, "minf");
        if (hdlr == nullptr || bytes.compare(hdlr->begin + 8, 4, "vide") != 0 || mdhd == nullptr ||
            minf == nullptr)
            continue;
        track.timescale = BigEndian32(bytes, mdhd->begin + (bytes[mdhd->begin] == 1 ? 20 : 12));
        const Mp4Box* stbl = FindBox(Mp4Boxes(bytes, minf->begin, minf->end), "stbl");
        if (stbl == nullptr) return track;
        const std::vector<Mp4Box> stblBoxes = Mp4Boxes(bytes, stbl->begin, stbl->end);
        if (const Mp4Box* stts = FindBox(stblBoxes, "stts")) {
            const uint32_t entries = BigEndian32(bytes, stts->begin + 4);
            for (uint32_t i = 0; i < entries && stts->begin + 16 + 8 * i <= stts->end; ++i) {
                const uint32_t count = BigEndian32(bytes, stts->begin + 8 + 8 * i);
                const uint32_t duration = BigEndian32(bytes, stts->begin + 12 + 8 * i);
                for (uint32_t k = 0; k < count && track.durations.size() < 1000000; ++k)
                    track.durations.push_back(duration);
            }
        }
        // stsd: its version and flags, its count, then the sample entries; an "avc1" entry holds
        // 78 bytes of picture fields before its own boxes, "avcC" among them.
        if (const Mp4Box* stsd = FindBox(stblBoxes, "stsd")) {
            const Mp4Box* avc1 = FindBox(Mp4Boxes(bytes, stsd->begin + 8, stsd->end), "avc1");
            if (avc1 != nullptr && avc1->begin + 78 <= avc1->end) {
                const Mp4Box* avcC = FindBox(Mp4Boxes(bytes, avc1->begin + 78, avc1->end), "avcC");
                if (avcC != nullptr && avcC->begin + 4 <= avcC->end)
                    track.level = static_cast<unsigned char>(bytes[avcC->begin + 3]);
            }
        }
        return track;
    }
    return track;
}

// Sets a file's last-write time to a moment in UTC; false when it cannot.
bool SetLastWriteTime(const CString& path, WORD year, WORD month, WORD day, WORD hour, WORD minute,
                      WORD second) {
    SYSTEMTIME utc = {};
    utc.wYear = year;
    utc.wMonth = month;
    utc.wDay = day;
    utc.wHour = hour;
    utc.wMinute = minute;
    utc.wSecond = second;
    FILETIME time;
    if (!::SystemTimeToFileTime(&utc, &time)) return false;
    HANDLE file =
        ::CreateFileW(path.GetString(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool set = ::SetFileTime(file, nullptr, nullptr, &time) != 0;
    ::CloseHandle(file);
    return set;
}

// The value of a tag in the input's own block of FFmpeg's report ("    title           : x").
std::string InputTag(const CString& path, const char* name) {
    const std::string report = ProbeReport(path);
    const std::regex tag(std::string("\\n    ") + name + " *: ([^\\r\\n]*)");
    std::smatch m;
    return std::regex_search(report, m, tag) ? m[1].str() : std::string();
}

class TranscodeTimingTest : public testing::Test {
protected:
    // The clips and one run of the tool over all of them, made once.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_scratch = new TempDir;
        // Each part starts its clock at 1 s: a first timestamp below zero (MPEG-2's first frame
        // is decoded before it is shown) would make the muxer move that part's clock, and the
        // parts of one recording would no longer meet.
        const CString ts =
            L" -output_ts_offset 1 -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -f mpegts ";
        const CString beeps12 = File(L"beeps 12.wav"), beeps8 = File(L"beeps 8.wav");
        // A part of a recording: the marked picture at 25 frames a second and the beeps, cut.
        auto Part = [&](const CString& beeps, double seconds, const CString& cut,
                        const wchar_t* name) {
            return Ffmpeg(L"-i " + Quoted(beeps) + L" -filter_complex \"" +
                          Picture(25, seconds, FlashAtMarkers()) + L"[v];[0:a]anull[a];" + cut +
                          L"\" -map [v1] -map [a1]" + ts + Quoted(File(name))) == 0;
        };
        // The phone clip's flashes: the frames nearest the markers' times, and its beeps at
        // those frames' times.
        CString phoneFlashes;
        std::vector<double> phoneBeeps;
        for (double marker : MarkersBetween(0, 12)) {
            int nearest = 0;
            for (int n = 0; n < kPhoneFrames; ++n)
                if (std::fabs(PhoneFrameTime(n) - marker) <
                    std::fabs(PhoneFrameTime(nearest) - marker))
                    nearest = n;
            CString term;
            term.Format(L"%seq(n,%d)", phoneFlashes.IsEmpty() ? L"" : L"+", nearest);
            phoneFlashes += term;
            phoneBeeps.push_back(PhoneFrameTime(nearest));
        }
        s_ready =
            WriteFileBytes(beeps12, BeepsWav(12, MarkersBetween(0, 12))) &&
            WriteFileBytes(beeps8, BeepsWav(8, MarkersBetween(0, 8))) &&
            WriteFileBytes(File(L"beeps phone.wav"), BeepsWav(12, phoneBeeps)) &&
            // A TV recording of 12 s (MPEG-2 and MP2 in MPEG-TS) whose packets from 5.5 s to
            // 7.1 s are lost, as a receiver records a moment of bad reception: the recording
            // before the dropout and the one after it, with their own timestamps, one after the
            // other.
            Part(beeps12, 12, L"[v]trim=end=5.5[v1];[a]atrim=end=5.5[a1]", L"before.ts") &&
            Part(beeps12, 12, L"[v]trim=start=7.1[v1];[a]atrim=start=7.1[a1]", L"after.ts") &&
            WriteFileBytes(File(kBothDrop),
                           ReadFileBytes(File(L"before.ts")) + ReadFileBytes(File(L"after.ts"))) &&
            // The same recording where only the sound drops out: the whole picture, and the
            // sound of the one above, each packet at its own time.
            Ffmpeg(L"-filter_complex \"" + Picture(25, 12, FlashAtMarkers()) +
                   L"[v]\" -map [v] -output_ts_offset 1 -c:v mpeg2video -b:v 2M -f mpegts " +
                   Quoted(File(L"picture.ts"))) == 0 &&
            Ffmpeg(L"-copyts -i " + Quoted(File(L"picture.ts")) + L" -copyts -i " +
                   Quoted(File(kBothDrop)) + L" -map 0:v -map 1:a -c copy -copyts -f mpegts " +
                   Quoted(File(kSoundDrop))) == 0 &&
            // Two recordings of 6 s joined end to end (copy /b a.ts+b.ts): the second one's clock
            // starts again.
            Part(beeps12, 12, L"[v]trim=end=6[v1];[a]atrim=end=6[a1]", L"first.ts") &&
            Part(beeps12, 12,
                 L"[v]trim=start=6,setpts=PTS-STARTPTS[v1];[a]atrim=start=6,asetpts=PTS-STARTPTS["
                 L"a1]",
                 L"second.ts") &&
            WriteFileBytes(File(kJoined),
                           ReadFileBytes(File(L"first.ts")) + ReadFileBytes(File(L"second.ts"))) &&
            // A recording of 8 s whose sound starts 0.5 s after its picture.
            Part(beeps8, 8, L"[v]null[v1];[a]atrim=start=0.5[a1]", kLateSound) &&
            // A phone's clip of 12 s (H.264 and AAC in MP4) at 30 frames a second, and 15 in two
            // stretches, each frame at its own time.
            Ffmpeg(L"-i " + Quoted(File(L"beeps phone.wav")) + L" -filter_complex \"" +
                   Picture(30, kPhoneFrames / 30.0, phoneFlashes) + L",setpts='(" + kPhoneTimes +
                   L")/TB'[v]\" -map [v] -map 0:a -fps_mode passthrough -c:v libx264 -preset "
                   L"veryfast -c:a aac -f mp4 " +
                   Quoted(File(kPhone))) == 0 &&
            // A phone clip with its creation time, title, artist and place, and a camera's AVI
            // without a creation time, whose file time is set below.
            Ffmpeg(L"-i " + Quoted(beeps8) + L" -filter_complex \"" +
                   Picture(25, 1, FlashAtMarkers()) +
                   L"[v]\" -map [v] -map 0:a -t 1 -c:v libx264 -preset veryfast -c:a aac "
                   L"-metadata creation_time=2021-06-05T14:30:00.000000Z -metadata title=\"Beach "
                   L"day\" -metadata artist=Ana -metadata location=+48.8577+002.2950/ -f mp4 " +
                   Quoted(File(kDatedMp4))) == 0 &&
            Ffmpeg(L"-i " + Quoted(beeps8) + L" -filter_complex \"" +
                   Picture(25, 1, FlashAtMarkers()) +
                   L"[v]\" -map [v] -map 0:a -t 1 -c:v mpeg4 -c:a mp2 -f avi " +
                   Quoted(File(kUndatedAvi))) == 0 &&
            SetLastWriteTime(File(kUndatedAvi), 2019, 3, 4, 5, 6, 7) &&
            // Dates an MP4 cannot carry: a Matroska file's own creation time in 2050, with its
            // title, and an AVI whose file time is in 1903.
            Ffmpeg(L"-i " + Quoted(beeps8) + L" -filter_complex \"" +
                   Picture(25, 1, FlashAtMarkers()) +
                   L"[v]\" -map [v] -map 0:a -t 1 -c:v mpeg4 -c:a mp2 "
                   L"-metadata creation_time=2050-06-05T14:30:00.000000Z -metadata title=Launch "
                   L"-f matroska " +
                   Quoted(File(kFutureMkv))) == 0 &&
            Ffmpeg(L"-i " + Quoted(beeps8) + L" -filter_complex \"" +
                   Picture(25, 1, FlashAtMarkers()) +
                   L"[v]\" -map [v] -map 0:a -t 1 -c:v mpeg4 -c:a mp2 -f avi " +
                   Quoted(File(kOldAvi))) == 0 &&
            SetLastWriteTime(File(kOldAvi), 1903, 6, 1, 12, 0, 0) &&
            // A game capture of 6 s (H.264 in MP4, no sound): 120 frames a second for a second,
            // then 30, each frame at its own time.
            Ffmpeg(L"-f lavfi -i \"testsrc=size=320x180:rate=120:duration=2.25,setpts='(" +
                   CString(kGameTimes) +
                   L")/TB'\" -fps_mode passthrough -c:v libx264 -preset veryfast -pix_fmt "
                   L"yuv420p -f mp4 " +
                   Quoted(File(kGame))) == 0;
        if (!s_ready) return;

        const ToolRun run = RunTheTool(
            {File(kBothDrop), File(kSoundDrop), File(kJoined), File(kLateSound), File(kPhone),
             File(kDatedMp4), File(kUndatedAvi), File(kFutureMkv), File(kOldAvi)},
            kRunTimeoutMs, L"1280x720", L"2000");
        s_ranOut = !run.bEnded;
        s_finished = run.finished;
        // The level counts at the larger size: 1080p at 120 frames a second is past 4.2's rate of
        // macroblocks, 720p at 120 is not.
        const ToolRun game = RunTheTool({File(kGame)}, kRunTimeoutMs, L"1920x1080", L"4000");
        s_ranOut = s_ranOut || !game.bEnded;
        s_finished.insert(s_finished.end(), game.finished.begin(), game.finished.end());
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        delete s_scratch;
        s_scratch = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready) << "FFmpeg could not make the test clips";
        ASSERT_FALSE(s_ranOut) << "the run did not end";
        ASSERT_EQ(10u, s_finished.size());
        for (size_t row = 0; row < s_finished.size(); ++row)
            ASSERT_TRUE(s_finished[row]) << "row " << row << " is not finished";
    }

    static CString File(const wchar_t* name) { return s_dir->File(name); }
    static CString Output(const wchar_t* name) { return OutputPathFor(File(name)); }

    static constexpr const wchar_t* kBothDrop = L"tv dropout.ts";
    static constexpr const wchar_t* kSoundDrop = L"tv sound dropout.ts";
    static constexpr const wchar_t* kJoined = L"two recordings.ts";
    static constexpr const wchar_t* kLateSound = L"late sound.ts";
    static constexpr const wchar_t* kPhone = L"phone vfr.mp4";
    static constexpr const wchar_t* kDatedMp4 = L"holiday.mp4";
    static constexpr const wchar_t* kUndatedAvi = L"camera.avi";
    static constexpr const wchar_t* kFutureMkv = L"launch.mkv";
    static constexpr const wchar_t* kOldAvi = L"scan 1903.avi";
    static constexpr const wchar_t* kGame = L"game capture.mp4";

    static TempDir* s_dir;
    static TempDir* s_scratch;  // the decodes of the outputs, outside the tool's folder
    static bool s_ready;
    static bool s_ranOut;
    static std::vector<bool> s_finished;
};

TempDir* TranscodeTimingTest::s_dir = nullptr;
TempDir* TranscodeTimingTest::s_scratch = nullptr;
bool TranscodeTimingTest::s_ready = false;
bool TranscodeTimingTest::s_ranOut = false;
std::vector<bool> TranscodeTimingTest::s_finished;

// Each output keeps every marker the source has, each beep within 45 ms of its own marker's
// flash, and the source's whole timeline, gaps included.
TEST_F(TranscodeTimingTest, EveryBeepStaysOnItsFlash) {
    const std::vector<double> all = MarkersBetween(0, 12);
    std::vector<double> outsideDropout = MarkersBetween(0, 5.5);
    for (double t : MarkersBetween(7.1, 12)) outsideDropout.push_back(t);
    struct Case {
        const wchar_t* source;
        double timeline;  // seconds
        std::vector<double> flashes, beeps;
    };
    const Case cases[] = {
        // The marker in the dropout (at 6.6 s) is lost with it.
        {kBothDrop, 12.0, outsideDropout, outsideDropout},
        {kSoundDrop, 12.0, all, outsideDropout},
        {kJoined, 12.0, all, all},
        // The first flash comes 0.1 s after the sound starts.
        {kLateSound, 8.0, MarkersBetween(0, 8), MarkersBetween(0, 8)},
        {kPhone, 12.0, all, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source));
        const Decoded out = Decode(Output(c.source), *s_scratch);
        const MarkerCount count = CountMarkers(out, c.flashes, c.beeps);
        std::printf(
            "%s: %d of %d flashes, %d of %d beeps, worst offset %.0f ms, duration %.2f s "
            "of %.2f s\n  flashes%s\n  beeps  %s\n",
            Narrow(c.source).c_str(), count.flashes, static_cast<int>(c.flashes.size()),
            count.beeps, static_cast<int>(c.beeps.size()), count.worstOffsetMs, out.duration,
            c.timeline, Describe(out.flashes).c_str(), Describe(out.beeps).c_str());
        EXPECT_EQ(c.flashes.size(), out.flashes.size()) << "flashes";
        EXPECT_EQ(static_cast<int>(c.flashes.size()), count.flashes) << "flashes at their times";
        EXPECT_EQ(c.beeps.size(), out.beeps.size()) << "beeps";
        EXPECT_GE(count.worstOffsetMs, 0.0);
        EXPECT_LE(count.worstOffsetMs, kMostOffsetMs);
        EXPECT_NEAR(c.timeline, out.duration, 0.15);
    }
}

// An MP4 that says when it was filmed keeps that moment and its other tags; an AVI, which says
// nothing, carries its file's last-write time.
TEST_F(TranscodeTimingTest, TheOutputCarriesTheSourcesDate) {
    EXPECT_EQ("", InputTag(File(kUndatedAvi), "creation_time")) << "the AVI has a date of its own";
    EXPECT_EQ("2021-06-05T14:30:00.000000Z", InputTag(Output(kDatedMp4), "creation_time"));
    EXPECT_EQ("Beach day", InputTag(Output(kDatedMp4), "title"));
    EXPECT_EQ("Ana", InputTag(Output(kDatedMp4), "artist"));
    EXPECT_EQ("+48.8577+002.2950/", InputTag(Output(kDatedMp4), "location"));
    EXPECT_EQ("2019-03-04T05:06:07.000000Z", InputTag(Output(kUndatedAvi), "creation_time"));
}

// A date that an MP4 cannot carry (whole seconds from 1904 in 32 bits) is left out rather than
// written as another date: a Matroska file's own, in 2050, which keeps its other tags, and an
// AVI's file time in 1903.
TEST_F(TranscodeTimingTest, ADateAnMp4CannotCarryIsLeftOut) {
    EXPECT_EQ("2050-06-05T14:30:00.000000Z", InputTag(File(kFutureMkv), "creation_time"));
    EXPECT_EQ("", InputTag(Output(kFutureMkv), "creation_time"));
    EXPECT_EQ("Launch", InputTag(Output(kFutureMkv), "title"));
    EXPECT_EQ("", InputTag(File(kOldAvi), "creation_time")) << "the AVI has a date of its own";
    EXPECT_EQ("", InputTag(Output(kOldAvi), "creation_time"));
}

// A source whose frames come faster than 60 a second keeps the ceiling: no two frames of the
// output closer than 1/60 s, and an H.264 level that a 1080p60 player takes (4.2 at most), with
// every frame of its 30-fps stretch kept. A source at or under 60 keeps every frame.
TEST_F(TranscodeTimingTest, VariableRatesKeepTheCeiling) {
    const std::string sourceLine = ReadFacts(File(kGame)).videoLine;
    EXPECT_NE(std::string::npos, sourceLine.find(" 120 tbr")) << sourceLine;
    const VideoTrack game = ReadVideoTrack(Output(kGame));
    ASSERT_GT(game.timescale, 0u);
    ASSERT_GE(game.durations.size(), 2u);
    // The last frame's duration is no distance to a next one.
    const uint32_t closest = *std::min_element(game.durations.begin(), game.durations.end() - 1);
    int slow = 0;
    for (size_t i = 0; i + 1 < game.durations.size(); ++i)
        if (game.durations[i] * 30 == game.timescale) ++slow;
    std::printf(
        "game capture: %zu frames, %d of them 1/30 s before the next, closest %.4f s, "
        "level %d\n",
        game.durations.size(), slow, double(closest) / game.timescale, game.level);
    EXPECT_GE(uint64_t(closest) * 60, game.timescale) << "frames closer than 1/60 s";
    EXPECT_GE(game.level, 10);
    EXPECT_LE(game.level, 42);
    // The fast second gives one frame in two, the slow stretch each of its frames.
    EXPECT_NEAR(kGameFastFrames / 2 + kGameSlowFrames, double(game.durations.size()), 2);
    EXPECT_GE(slow, kGameSlowFrames - 2);
    EXPECT_NEAR(6.0, ReadFacts(Output(kGame)).durationSeconds, 0.1);

    const VideoTrack phone = ReadVideoTrack(Output(kPhone));
    EXPECT_EQ(static_cast<size_t>(kPhoneFrames), phone.durations.size());
}

}  // namespace
