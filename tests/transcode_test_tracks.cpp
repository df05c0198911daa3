// Subtitles and sound tracks through the tool with the real ffmpeg.exe, in the window's language:
// a fan-sub episode (Japanese and Chinese sound, Chinese ASS with its font attached, English SRT)
// burns the track a viewer of that window reads, at its times and with its glyphs, also on a
// rotated picture, and keeps every text track and both sound tracks; a Blu-ray's forced picture
// subtitles are drawn over the picture; a film's unflagged track is burned only for a viewer who
// does not understand its sound; an OBS recording keeps both sound tracks whole; a TV recording
// with teletext, a damaged ASS track and a name full of a filter's special characters each give a
// whole output. The frames a viewer sees are kept in build/tracks-shots/.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app/text_tables.h"
#include "process/child_process.h"
#include "process/output_names.h"
#include "tests/support/stream_writers.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// Generous: ten short encodes under Wine on a busy machine.
constexpr DWORD kRunTimeoutMs = 600000;

// Every clip: 3 s at 25 frames a second, 640x360, a moving test picture on a dark ground whose
// bottom sixth stays dark, so that text drawn there is found by its bright pixels on any frame;
// the outputs are 1280x720.
constexpr double kClipSeconds = 3.0;
constexpr int kOutWidth = 1280, kOutHeight = 720;
// The output's bottom rows where subtitles land, also on the rotated picture (its test picture,
// the source's columns stretched, ends above them).
constexpr int kBandTop = 600;
constexpr double kFrame = 0.04;
// A frame of the burned text's times, and the 10 ms steps the outputs are read in.
constexpr double kTimeSlack = kFrame + 0.011;

const wchar_t kPicture[] =
    L"color=c=0x181818:s=640x360:r=25:d=3[bg];testsrc2=s=400x200:r=25:d=3[in];"
    L"[bg][in]overlay=120:20";

// The Chinese event of the episode's ASS track and the English one of its SRT track, at times of
// their own, so the frames say which of the two was burned.
constexpr double kChineseFrom = 0.6, kChineseTo = 1.4;
constexpr double kEnglishFrom = 1.8, kEnglishTo = 2.6;
const char kChineseLine[] = "我们回家吧";
const char kEnglishLine[] = "Let's go home";
// The picture subtitle: a white box with a black border, at (220, 280) of the 640x360 video.
constexpr double kPgsFrom = 0.8, kPgsTo = 2.0;
// The odd name's one line.
constexpr double kOddFrom = 0.6, kOddTo = 1.4;
// Each film's one line.
constexpr double kFilmFrom = 1.0, kFilmTo = 2.0;

bool ChineseWindow() { return IsChineseDisplayLanguage(::GetUserDefaultUILanguage()); }

int Ffmpeg(const CString& args, std::string* output = nullptr) {
    return RunProgram(FfmpegExe(), L"\"" + FfmpegExe() + L"\" -hide_banner -nostats -y " + args,
                      output, 300000);
}

CString Quoted(const CString& path) { return L"\"" + path + L"\""; }

// A path as an option of a filter in a graph: forward slashes, and the drive's colon escaped for
// the option parser and that escape again for the graph's. The test's own folders hold no other
// special character.
CString FilterPath(const CString& path) {
    std::wstring out;
    for (wchar_t c : path.str()) {
        if (c == L'\\')
            out += L'/';
        else if (c == L':')
            out += L"\\\\:";
        else
            out += c;
    }
    return out;
}

std::string AssFile(const std::string& font, const std::string& events) {
    return "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 640\r\nPlayResY: 360\r\n\r\n"
           "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
           "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
           "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
           "Encoding\r\nStyle: Default," +
           font +
           ",28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,"
           "12,1\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
           "MarginV, Effect, Text\r\n" +
           events;
}

std::string AssEvent(const char* from, const char* to, const std::string& text) {
    return std::string("Dialogue: 0,") + from + "," + to + ",Default,,0,0,0,," + text + "\r\n";
}

std::string SrtFile(const char* from, const char* to, const std::string& text) {
    return std::string("1\r\n") + from + " --> " + to + "\r\n" + text + "\r\n\r\n";
}

// Each CJK character of the line as the hollow box a renderer without its glyphs draws in its
// place, an em high, as an ASS drawing (the outer and inner outlines wound against each other).
std::string AsBoxes(const std::string& line) {
    std::string boxes;
    for (size_t i = 0; i < line.size(); i += 3)
        boxes += "{\\p1}m 0 0 l 26 0 26 30 0 30 m 3 3 l 3 27 23 27 23 3{\\p0}";
    return boxes;
}

// The bundled CJK font, as a fan group attaches it.
const wchar_t kFontFile[] = L"Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc";
const char kFontFamily[] = "WenQuanYi Micro Hei";

// A language as its code's family: chi, zho and zh alike.
std::string LanguageOf(std::string code) {
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (code == "chi" || code == "zho" || code == "zh") return "zh";
    if (code == "eng" || code == "en") return "en";
    if (code == "jpn" || code == "ja") return "ja";
    if (code == "fre" || code == "fra" || code == "fr") return "fr";
    if (code == "und") return "";
    return code;
}

// One stream of FFmpeg's report of a file.
struct Stream {
    std::string kind;  // Video, Audio, Subtitle, Data, Attachment
    std::string codec;
    std::string language;  // as its family ("zh", "en"), empty when unknown
    std::string title;
    bool isDefault = false;
    bool forced = false;
};

std::vector<Stream> ReadStreams(const CString& path) {
    const std::string report = ProbeReport(path);
    std::vector<Stream> streams;
    const std::regex line(
        "^ *Stream #0:\\d+(?:\\[0x[0-9a-f]+\\])?(?:\\(([a-z]+)\\))?: "
        "(Video|Audio|Subtitle|Data|Attachment): ([a-z0-9_]+)([^\\r\\n]*)");
    // MP4 keeps a track's name as its handler's name; FFmpeg's own default names say nothing.
    const std::regex title("^ +(title|handler_name) +: ([^\\r\\n]*)");
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        const std::string text = report.substr(at, end - at);
        std::smatch m;
        if (std::regex_search(text, m, line)) {
            Stream s;
            s.language = LanguageOf(m[1].str());
            s.kind = m[2].str();
            s.codec = m[3].str();
            s.isDefault = m[4].str().find("(default)") != std::string::npos;
            s.forced = m[4].str().find("(forced)") != std::string::npos;
            streams.push_back(s);
        } else if (!streams.empty() && std::regex_search(text, m, title)) {
            const std::string name = m[2].str();
            const bool stock =
                name == "VideoHandler" || name == "SoundHandler" || name == "SubtitleHandler";
            if (m[1].str() == "title" || (streams.back().title.empty() && !stock))
                streams.back().title = name;
        }
        at = end + 1;
    }
    return streams;
}

std::vector<Stream> OfKind(const std::vector<Stream>& streams, const char* kind) {
    std::vector<Stream> found;
    for (const Stream& s : streams)
        if (s.kind == kind) found.push_back(s);
    return found;
}

std::string Describe(const std::vector<Stream>& streams) {
    std::string text;
    for (const Stream& s : streams) {
        text += " [" + s.kind + " " + s.codec;
        if (!s.language.empty()) text += " " + s.language;
        if (!s.title.empty()) text += " \"" + s.title + "\"";
        if (s.isDefault) text += " default";
        if (s.forced) text += " forced";
        text += "]";
    }
    return text;
}

// A stretch of time, [from, to).
struct Span {
    double from, to;
};

std::string Describe(const std::vector<Span>& spans) {
    std::string text;
    for (const Span& s : spans) {
        char item[40];
        std::snprintf(item, sizeof item, " %.2f-%.2f", s.from, s.to);
        text += item;
    }
    return text.empty() ? " none" : text;
}

// When text is in the output's bottom band, read as a player shows the file, at 10 ms steps: the
// band's bright pixels (the fixtures' ground there is dark).
std::vector<Span> TextSpans(const CString& path, const CString& scratch) {
    // Half the size: thin strokes of small text stay bright.
    const int width = kOutWidth / 2, height = (kOutHeight - kBandTop) / 2;
    CString args;
    args.Format(
        L"-i %s -map 0:v:0 -vf \"fps=100:start_time=0,scale=%d:%d,crop=%d:%d:0:%d,format=gray\" "
        L"-f rawvideo %s",
        Quoted(path).GetString(), kOutWidth / 2, kOutHeight / 2, width, height, kBandTop / 2,
        Quoted(scratch).GetString());
    std::vector<Span> spans;
    if (Ffmpeg(args) != 0) return spans;
    const std::string gray = ReadFileBytes(scratch);
    const size_t frameBytes = static_cast<size_t>(width) * height;
    bool inText = false;
    for (size_t frame = 0; (frame + 1) * frameBytes <= gray.size(); ++frame) {
        int bright = 0;
        for (size_t i = 0; i < frameBytes; ++i)
            if (static_cast<unsigned char>(gray[frame * frameBytes + i]) > 150) ++bright;
        const bool now = bright >= 10;
        if (now && !inText) spans.push_back({frame / 100.0, frame / 100.0 + 0.01});
        if (now) spans.back().to = frame / 100.0 + 0.01;
        inText = now;
    }
    return spans;
}

// One frame of a file at a time on its own timeline, through a filter before it is taken, as
// 1280x720 gray; empty when FFmpeg fails.
std::string GrayFrame(const CString& path, const CString& filter, double at, const CString& file) {
    CString args;
    args.Format(
        L"-i %s -map 0:v:0 -vf \"%s,scale=%d:%d,format=gray\" -ss %.3f -frames:v 1 "
        L"-f rawvideo %s",
        Quoted(path).GetString(), filter.GetString(), kOutWidth, kOutHeight, at,
        Quoted(file).GetString());
    if (Ffmpeg(args) != 0) return std::string();
    std::string gray = ReadFileBytes(file);
    if (gray.size() != static_cast<size_t>(kOutWidth) * kOutHeight) gray.clear();
    return gray;
}

// The same as a PNG in colour, for a person to look at.
bool SaveFrame(const CString& path, const CString& filter, double at, const CString& png) {
    CString args;
    args.Format(
        L"-i %s -map 0:v:0 -vf \"%s,scale=%d:%d\" -ss %.3f -frames:v 1 -c:v png -f image2 %s",
        Quoted(path).GetString(), filter.GetString(), kOutWidth, kOutHeight, at,
        Quoted(png).GetString());
    return Ffmpeg(args) == 0;
}

// Where a frame's bright pixels lie within rows [top, bottom): left, top, right, bottom
// (exclusive); right is 0 when there are none.
struct Box {
    int left = kOutWidth, top = kOutHeight, right = 0, bottom = 0;
    bool Empty() const { return right <= left; }
};

Box BrightBox(const std::string& gray, int fromRow, int toRow, int threshold = 160) {
    Box box;
    for (int y = fromRow; y < toRow && !gray.empty(); ++y)
        for (int x = 0; x < kOutWidth; ++x)
            if (static_cast<unsigned char>(gray[static_cast<size_t>(y) * kOutWidth + x]) >
                threshold) {
                box.left = (std::min)(box.left, x);
                box.right = (std::max)(box.right, x + 1);
                box.top = (std::min)(box.top, y);
                box.bottom = (std::max)(box.bottom, y + 1);
            }
    return box;
}

// The bright pixels inside a box, resampled to a grid of 96x24 cells whatever the box's size, so
// two renders of one line compare by their shapes; flipped turns the grid half a turn.
std::vector<bool> Shape(const std::string& gray, const Box& box, bool flipped) {
    constexpr int kW = 96, kH = 24;
    std::vector<bool> cells(kW * kH, false);
    if (box.Empty()) return cells;
    for (int cy = 0; cy < kH; ++cy)
        for (int cx = 0; cx < kW; ++cx) {
            const int x = box.left + (2 * cx + 1) * (box.right - box.left) / (2 * kW);
            const int y = box.top + (2 * cy + 1) * (box.bottom - box.top) / (2 * kH);
            const bool bright =
                static_cast<unsigned char>(gray[static_cast<size_t>(y) * kOutWidth + x]) > 160;
            const int at = flipped ? (kH - 1 - cy) * kW + (kW - 1 - cx) : cy * kW + cx;
            cells[static_cast<size_t>(at)] = bright;
        }
    return cells;
}

// The mean difference of two gray frames over a box, in levels of 255.
double Difference(const std::string& a, const std::string& b, const Box& box) {
    if (a.size() != b.size() || a.empty() || box.Empty()) return 255;
    double sum = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const size_t at = static_cast<size_t>(y) * kOutWidth + x;
            sum += std::abs(static_cast<unsigned char>(a[at]) - static_cast<unsigned char>(b[at]));
        }
    return sum / (static_cast<double>(box.right - box.left) * (box.bottom - box.top));
}

// The smallest box holding both, grown by a margin on each side, within the frame.
Box Around(const Box& a, const Box& b, int margin) {
    Box box;
    box.left = (std::max)(0, (std::min)(a.left, b.left) - margin);
    box.top = (std::max)(0, (std::min)(a.top, b.top) - margin);
    box.right = (std::min)(kOutWidth, (std::max)(a.right, b.right) + margin);
    box.bottom = (std::min)(kOutHeight, (std::max)(a.bottom, b.bottom) + margin);
    return box;
}

double Mismatch(const std::vector<bool>& a, const std::vector<bool>& b) {
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return static_cast<double>(differ) / static_cast<double>(a.size());
}

// The width of a file's pixels for their height, from its report's "SAR a:b" (1 when it has
// none).
double PixelAspect(const CString& path) {
    const std::string video = ReadFacts(path).videoLine;
    std::smatch m;
    const std::regex sar("\\[SAR (\\d+):(\\d+) ");
    if (!std::regex_search(video, m, sar) || std::atoi(m[2].str().c_str()) == 0) return 1.0;
    return std::atof(m[1].str().c_str()) / std::atof(m[2].str().c_str());
}

// One sound track of a file as a player plays it: how long, and its tone's frequency (from its
// rising zero crossings).
struct Sound {
    double seconds = -1;
    double hertz = -1;
};

Sound ReadSound(const CString& path, int track, const CString& scratch) {
    CString args;
    args.Format(L"-i %s -map 0:a:%d -ac 1 -ar 48000 -c:a pcm_s16le -f wav %s",
                Quoted(path).GetString(), track, Quoted(scratch).GetString());
    Sound sound;
    if (Ffmpeg(args) != 0) return sound;
    const std::string wav = ReadFileBytes(scratch);
    const size_t data = wav.find("data");
    if (data == std::string::npos) return sound;
    const size_t first = data + 8;
    const size_t samples = (wav.size() - first) / 2;
    sound.seconds = samples / 48000.0;
    int rising = 0;
    short before = 0;
    // The middle of the track, away from the encoder's ramps at either end.
    const size_t from = samples / 4, to = samples * 3 / 4;
    for (size_t i = from; i < to; ++i) {
        short sample;
        std::memcpy(&sample, wav.data() + first + 2 * i, 2);
        if (before < 0 && sample >= 0) ++rising;
        before = sample;
    }
    if (to > from) sound.hertz = rising / ((to - from) / 48000.0);
    return sound;
}

// How long a file's picture lasts: its frames at its frame rate.
double PictureSeconds(const CString& path) {
    std::string text;
    Ffmpeg(L"-i " + Quoted(path) + L" -map 0:v:0 -f null -", &text);
    int frames = -1;
    for (size_t at = text.find("frame="); at != std::string::npos; at = text.find("frame=", at + 1))
        std::sscanf(text.c_str() + at, "frame= %d", &frames);
    std::smatch m;
    const std::string video = ReadFacts(path).videoLine;
    const std::regex fps(", ([0-9.]+) fps");
    if (frames < 0 || !std::regex_search(video, m, fps)) return -1;
    return frames / std::atof(m[1].str().c_str());
}

// A text subtitle track of an output as SRT text; empty when FFmpeg cannot read it.
std::string SubtitleText(const CString& path, int track, const CString& scratch) {
    CString args;
    args.Format(L"-i %s -map 0:s:%d -c:s subrip -f srt %s", Quoted(path).GetString(), track,
                Quoted(scratch).GetString());
    return Ffmpeg(args) == 0 ? ReadFileBytes(scratch) : std::string();
}

// The tool's run over files with the options a user chose: 1280x720 at 2000 kb/s and a rotation
// (0 none, 1 a quarter clockwise). Which rows ended "OK", and each row's tip; false in bEnded on a
// time-out.
struct TracksRun {
    bool bEnded = false;
    std::vector<bool> finished;
    std::vector<std::string> tips;
};

TracksRun RunWithRotation(const std::vector<CString>& files, int rotation) {
    TracksRun run;
    DialogFixture fixture;
    DropFiles(fixture.hwnd(), files);
    ChooseOptions(fixture.hwnd(), L"1280x720", L"2000", rotation);
    PressTranscode(fixture.hwnd());
    run.bEnded = PumpUntil([&] { return fixture.dlg().m_runState.load() == 0; }, kRunTimeoutMs);
    for (int row = 0; row < fixture.list().GetItemCount(); ++row) {
        run.finished.push_back(fixture.list().GetItemData(row) == 1);
        run.tips.push_back(Narrow(fixture.dlg().RowTipText(row)));
    }
    return run;
}

class TranscodeTracksTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_scratch = new TempDir;
        s_ready = MakeClips();
        if (!s_ready) return;
        const std::vector<CString> sources = {File(kEpisode),   File(kPgs),    File(kFilm),
                                              File(kForeign),   File(kObs),    File(kTeletext),
                                              File(kBrokenAss), File(kOddName)};
        const TracksRun run = RunWithRotation(sources, 0);
        const TracksRun rotated = RunWithRotation({File(kRotated)}, 1);
        s_ended = run.bEnded && rotated.bEnded;
        auto Note = [](const CString& source, const TracksRun& r, size_t row) {
            const bool ok = row < r.finished.size() && r.finished[row];
            const std::string tip = row < r.tips.size() ? r.tips[row] : "(no row)";
            std::printf("row %s: %s; tip: %s\n", Narrow(source).c_str(), ok ? "OK" : "not OK",
                        tip.c_str());
            if (!ok) s_failedRows += " " + Narrow(source);
            s_tips.push_back({Narrow(source), tip});
        };
        for (size_t i = 0; i < sources.size(); ++i) Note(sources[i], run, i);
        Note(File(kRotated), rotated, 0);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        delete s_scratch;
        s_scratch = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready) << "FFmpeg could not make the test clips";
        ASSERT_TRUE(s_ended) << "a run did not end";
    }

    static bool MakeClips();

    static CString File(const wchar_t* name) { return s_dir->File(name); }
    static CString Scratch(const wchar_t* name) { return s_scratch->File(name); }
    static CString Output(const wchar_t* name) { return OutputPathFor(File(name)); }
    // A row that did not end "OK" fails the checks of its output by name.
    static bool RowEnded(const wchar_t* name) {
        return s_failedRows.find(Narrow(File(name))) == std::string::npos;
    }

    static constexpr const wchar_t* kEpisode = L"episode 01.mkv";
    static constexpr const wchar_t* kRotated = L"episode 01 rotated.mkv";
    static constexpr const wchar_t* kPgs = L"bluray forced.mkv";
    static constexpr const wchar_t* kFilm = L"film.mkv";
    static constexpr const wchar_t* kForeign = L"film fr.mkv";
    static constexpr const wchar_t* kObs = L"obs recording.mkv";
    static constexpr const wchar_t* kTeletext = L"tv teletext.ts";
    static constexpr const wchar_t* kBrokenAss = L"broken ass.mkv";
    // Every character a filter graph or its options treat as their own.
    static constexpr const wchar_t* kOddName = L"it's 100%, [v2]; a=b.mkv";

    static TempDir* s_dir;
    static TempDir* s_scratch;  // renders and decodes, outside the tool's folder
    static bool s_ready;
    static bool s_ended;
    static std::string s_failedRows;
    static std::vector<std::pair<std::string, std::string>> s_tips;  // source, its row's tip

    static std::string TipOf(const wchar_t* name) {
        for (const auto& tip : s_tips)
            if (tip.first == Narrow(File(name))) return tip.second;
        return std::string();
    }
};

TempDir* TranscodeTracksTest::s_dir = nullptr;
TempDir* TranscodeTracksTest::s_scratch = nullptr;
bool TranscodeTracksTest::s_ready = false;
bool TranscodeTracksTest::s_ended = false;
std::string TranscodeTracksTest::s_failedRows;
std::vector<std::pair<std::string, std::string>> TranscodeTracksTest::s_tips;

bool TranscodeTracksTest::MakeClips() {
    const CString picture = CString(L"-filter_complex \"") + kPicture + L"[v]\" -map [v] ";
    const CString codecs = L"-c:v mpeg4 -q:v 4 -c:a mp2 -b:a 64k -c:s copy -threads 1 ";
    // Flags as written, no default inferred for a track left unflagged.
    const CString matroska = L"-default_mode passthrough -f matroska ";
    auto Tone = [](int hertz) {
        CString text;
        text.Format(L"-f lavfi -i sine=frequency=%d:duration=3 ", hertz);
        return text;
    };
    const CString font = Scratch(L"wqy-microhei.ttc");
    const std::string chineseAss =
        AssFile(kFontFamily, AssEvent("0:00:00.60", "0:00:01.40", kChineseLine));
    // The PGS picture: 200x60, white inside a 4-pixel black border.
    PgsPicture box;
    box.start = kPgsFrom;
    box.end = kPgsTo;
    box.x = 220;
    box.y = 280;
    box.width = 200;
    box.height = 60;
    box.pixels.assign(static_cast<size_t>(box.width) * box.height, 2);
    for (int y = 4; y < box.height - 4; ++y)
        for (int x = 4; x < box.width - 4; ++x)
            box.pixels[static_cast<size_t>(y) * box.width + x] = 1;
    const std::vector<PgsColour> palette = {
        {0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 16, 128, 128, 255}};
    // A damaged ASS track: a good line, then a line the muxer stores whole whose fields are
    // overwritten in the file below (the last, as in a file whose end was damaged), and the
    // header's events section misnamed.
    const std::string brokenAss =
        AssFile("Arial", AssEvent("0:00:00.60", "0:00:01.40", "A good line") +
                             AssEvent("0:00:01.80", "0:00:02.60", "BROKEN EVENT"));

    const bool written =
        ::CopyFileW(kFontFile, font, FALSE) &&
        WriteFileBytes(Scratch(L"chinese.ass"), chineseAss) &&
        WriteFileBytes(
            Scratch(L"boxes.ass"),
            AssFile(kFontFamily, AssEvent("0:00:00.60", "0:00:01.40", AsBoxes(kChineseLine)))) &&
        WriteFileBytes(Scratch(L"english.srt"),
                       SrtFile("00:00:01,800", "00:00:02,600", kEnglishLine)) &&
        WriteFileBytes(Scratch(L"film.srt"),
                       SrtFile("00:00:01,000", "00:00:02,000", "Good evening")) &&
        WriteFileBytes(Scratch(L"film zh.srt"),
                       SrtFile("00:00:01,000", "00:00:02,000", "晚上好")) &&
        WriteFileBytes(Scratch(L"odd.srt"),
                       SrtFile("00:00:00,600", "00:00:01,400", "Hello there")) &&
        WriteFileBytes(Scratch(L"broken.ass"), brokenAss) &&
        WriteFileBytes(Scratch(L"forced.sup"), WritePgs(640, 360, palette, {box}, true)) &&
        WriteFileBytes(Scratch(L"teletext.ts"), WriteTeletextTs(1.0, kClipSeconds));
    if (!written) return false;

    const bool made =
        // The fan-sub episode: the Chinese dub first, the Japanese sound second and default, the
        // Chinese ASS default with its font attached, the English SRT not.
        Ffmpeg(Tone(880) + Tone(440) + L"-i " + Quoted(Scratch(L"chinese.ass")) + L" -i " +
               Quoted(Scratch(L"english.srt")) + L" " + picture +
               L"-map 0:a -map 1:a -map 2:s -map 3:s " + codecs + L"-attach " + Quoted(font) +
               L" -metadata:s:t mimetype=application/x-truetype-font "
               L"-metadata:s:a:0 language=chi -metadata:s:a:0 title=国语配音 "
               L"-metadata:s:a:1 language=jpn -metadata:s:s:0 language=chi "
               L"-metadata:s:s:0 title=简体中文 -metadata:s:s:1 language=eng "
               L"-metadata:s:s:1 title=English -disposition:a:0 0 -disposition:a:1 default "
               L"-disposition:s:0 default -disposition:s:1 0 " +
               matroska + Quoted(File(kEpisode))) == 0 &&
        ::CopyFileW(File(kEpisode), File(kRotated), FALSE) &&
        // A Blu-ray rip: its only subtitles are pictures, flagged forced. The pictures keep their
        // own times (-copyts): FFmpeg would otherwise start the .sup's clock at its first picture.
        Ffmpeg(L"-copyts " + Tone(440) + L"-i " + Quoted(Scratch(L"forced.sup")) + L" " + picture +
               L"-map 0:a -map 1:s " + codecs + L"-disposition:s:0 forced " + matroska +
               Quoted(File(kPgs))) == 0 &&
        // A film in English with English subtitles nobody flagged.
        Ffmpeg(Tone(440) + L"-i " + Quoted(Scratch(L"film.srt")) + L" " + picture +
               L"-map 0:a -map 1:s " + codecs +
               L"-metadata:s:a:0 language=eng -metadata:s:s:0 language=eng "
               L"-disposition:a:0 default -disposition:s:0 0 " +
               matroska + Quoted(File(kFilm))) == 0 &&
        // A French film with unflagged Chinese subtitles.
        Ffmpeg(Tone(440) + L"-i " + Quoted(Scratch(L"film zh.srt")) + L" " + picture +
               L"-map 0:a -map 1:s " + codecs +
               L"-metadata:s:a:0 language=fre -metadata:s:s:0 language=chi "
               L"-disposition:a:0 default -disposition:s:0 0 " +
               matroska + Quoted(File(kForeign))) == 0 &&
        // OBS: the desktop's sound and the microphone on two tracks, no languages.
        Ffmpeg(Tone(440) + Tone(880) + picture +
               L"-map 0:a -map 1:a -c:v mpeg4 -q:v 4 -c:a aac -b:a 96k -threads 1 " + matroska +
               Quoted(File(kObs))) == 0 &&
        // A DVB recording with teletext: the picture and sound in MPEG-TS, then the teletext
        // stream written above muxed in beside them. FFmpeg reads a teletext packet's time from
        // the clock reference, which runs ahead of the picture in a muxed TS, as in a receiver's
        // recording: the teletext starts 0.6 s before the picture, and the file's duration,
        // 3.6 s, counts it.
        Ffmpeg(Tone(440) + picture +
               L"-map 0:a -c:v mpeg2video -b:v 2M -c:a mp2 -threads 1 -f mpegts " +
               Quoted(Scratch(L"tv.ts"))) == 0 &&
        Ffmpeg(L"-i " + Quoted(Scratch(L"tv.ts")) + L" -i " + Quoted(Scratch(L"teletext.ts")) +
               L" -map 0 -map 1 -c copy -f mpegts " + Quoted(File(kTeletext))) == 0 &&
        Ffmpeg(Tone(440) + L"-i " + Quoted(Scratch(L"broken.ass")) + L" " + picture +
               L"-map 0:a -map 1:s " + codecs + L"-disposition:s:0 default " + matroska +
               Quoted(Scratch(L"broken whole.mkv"))) == 0 &&
        // The odd name: its English SRT flagged default is burned, so the filter names the file.
        Ffmpeg(Tone(440) + L"-i " + Quoted(Scratch(L"odd.srt")) + L" " + picture +
               L"-map 0:a -map 1:s " + codecs +
               L"-metadata:s:s:0 language=eng -disposition:s:0 default " + matroska +
               Quoted(File(kOddName))) == 0;
    if (!made) return false;

    // The damage, byte for byte in place so the file's structure stays whole: the second line's
    // fields after its read order and layer become bytes that are no text and hold no comma, and
    // the header's "[Events]" a name nobody knows.
    std::string mkv = ReadFileBytes(Scratch(L"broken whole.mkv"));
    const std::string fields = "Default,,0,0,0,,BROKEN EVENT";
    const size_t line = mkv.find(fields);
    const size_t events = mkv.find("[Events]");
    if (line == std::string::npos || events == std::string::npos) return false;
    const std::string damagedFields =
        std::string("\xFF\xFE\xFD{\\") + std::string(fields.size() - 5, 'x');
    const std::string damagedEvents =
        "[\xC3\x28"
        "ents]";  // a broken UTF-8 sequence for "Ev"
    mkv.replace(line, fields.size(), damagedFields);
    mkv.replace(events, damagedEvents.size(), damagedEvents);
    if (mkv.size() != FileSize(Scratch(L"broken whole.mkv"))) return false;
    return WriteFileBytes(File(kBrokenAss), mkv);
}

// The sources hold what their cases say, as FFmpeg reads them: a case whose stream were missing
// would pass without showing anything.
TEST_F(TranscodeTracksTest, TheClipsHoldTheirStreams) {
    struct Case {
        const wchar_t* source;
        const char* streams;
    };
    const Case cases[] = {
        {kEpisode,
         " [Video mpeg4] [Audio mp2 zh \"国语配音\"] [Audio mp2 ja default] [Subtitle ass zh "
         "\"简体中文\" default] [Subtitle subrip en \"English\"] [Attachment ttf]"},
        {kPgs, " [Video mpeg4] [Audio mp2] [Subtitle hdmv_pgs_subtitle forced]"},
        {kFilm, " [Video mpeg4] [Audio mp2 en default] [Subtitle subrip en]"},
        {kForeign, " [Video mpeg4] [Audio mp2 fr default] [Subtitle subrip zh]"},
        {kObs, " [Video mpeg4] [Audio aac default] [Audio aac]"},
        {kTeletext, " [Video mpeg2video] [Audio mp2] [Subtitle dvb_teletext en]"},
        {kBrokenAss, " [Video mpeg4] [Audio mp2] [Subtitle ass default]"},
        {kOddName, " [Video mpeg4] [Audio mp2] [Subtitle subrip en default]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.streams, Describe(ReadStreams(File(c.source)))) << Narrow(c.source);
}

// Every output is whole: its picture as long as the source's, and every sound track it has as
// long as its picture.
TEST_F(TranscodeTracksTest, EveryOutputIsWhole) {
    EXPECT_EQ("", s_failedRows) << "rows not \"OK\"";
    for (const wchar_t* name :
         {kEpisode, kRotated, kPgs, kFilm, kForeign, kObs, kTeletext, kBrokenAss, kOddName}) {
        SCOPED_TRACE(Narrow(name));
        if (!RowEnded(name)) continue;
        const std::vector<Stream> streams = ReadStreams(Output(name));
        std::printf("%s: %s\n", Narrow(name).c_str(), Describe(streams).c_str());
        const double picture = PictureSeconds(Output(name));
        EXPECT_NEAR(kClipSeconds, picture, 0.05) << "the picture";
        const size_t sounds = OfKind(streams, "Audio").size();
        EXPECT_GE(sounds, 1u);
        for (size_t track = 0; track < sounds; ++track) {
            const Sound sound = ReadSound(Output(name), static_cast<int>(track), Scratch(L"a.wav"));
            EXPECT_NEAR(picture, sound.seconds, 0.06) << "sound track " << track;
        }
    }
}

// Which track is burned, and when: the text is in the frames of its event and in no other, within
// a frame of its times. The viewer of each window reads the track in their language where the
// sound is in another one; otherwise the flagged track shows, as a player shows it.
TEST_F(TranscodeTracksTest, TheTrackAViewerReadsIsBurnedAtItsTimes) {
    const bool zh = ChineseWindow();
    const std::vector<Span> none;
    const std::vector<Span> episode = {zh ? Span{kChineseFrom, kChineseTo}
                                          : Span{kEnglishFrom, kEnglishTo}};
    struct Case {
        const wchar_t* source;
        std::vector<Span> burned;
    };
    const Case cases[] = {
        {kEpisode, episode},
        {kRotated, episode},
        // Forced picture subtitles, drawn in both windows.
        {kPgs, {{kPgsFrom, kPgsTo}}},
        // Nobody flagged the film's English track, and its sound is English: no viewer needs it.
        {kFilm, none},
        // French sound: the Chinese viewer gets the Chinese track; nothing fits the English one.
        {kForeign, zh ? std::vector<Span>{{kFilmFrom, kFilmTo}} : none},
        {kOddName, {{kOddFrom, kOddTo}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source));
        if (!RowEnded(c.source)) {
            ADD_FAILURE() << "the row did not end \"OK\"";
            continue;
        }
        const std::vector<Span> found = TextSpans(Output(c.source), Scratch(L"band.gray"));
        std::printf("%s (%s window): text at%s, expected%s\n", Narrow(c.source).c_str(),
                    zh ? "Chinese" : "English", Describe(found).c_str(),
                    Describe(c.burned).c_str());
        EXPECT_EQ(c.burned.size(), found.size()) << "text at" << Describe(found);
        if (c.burned.size() != found.size()) continue;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(c.burned[i].from, found[i].from, kTimeSlack) << "start";
            EXPECT_NEAR(c.burned[i].to, found[i].to, kTimeSlack) << "end";
        }
    }
}

// The Chinese line is drawn with its glyphs: its band matches a render of the line by libass with
// the attached font far better than a render of it as boxes, the way a renderer without the font
// shows CJK text. A frame of it and the player's view of the source are kept for a person to look
// at, side by side.
TEST_F(TranscodeTracksTest, ChineseTextShowsItsGlyphs) {
    if (!ChineseWindow()) GTEST_SKIP() << "the English window burns the English track";
    ASSERT_TRUE(RowEnded(kEpisode));
    const double at = (kChineseFrom + kChineseTo) / 2;
    const CString source = File(kEpisode);
    const CString fonts = L":fontsdir=" + FilterPath(s_scratch->Path());
    const std::string output = GrayFrame(Output(kEpisode), L"null", at, Scratch(L"out.gray"));
    const std::string glyphs = GrayFrame(
        source, L"scale=1280:720,subtitles=filename=" + FilterPath(Scratch(L"chinese.ass")) + fonts,
        at, Scratch(L"glyphs.gray"));
    const std::string boxes = GrayFrame(
        source, L"scale=1280:720,subtitles=filename=" + FilterPath(Scratch(L"boxes.ass")) + fonts,
        at, Scratch(L"boxes.gray"));
    const std::string plain = GrayFrame(source, L"null", at, Scratch(L"plain.gray"));
    ASSERT_FALSE(output.empty());
    ASSERT_FALSE(glyphs.empty()) << "FFmpeg could not render the line";
    ASSERT_FALSE(boxes.empty());
    // Where either render has its line, and a little around it.
    const Box text =
        Around(BrightBox(glyphs, kBandTop, kOutHeight), BrightBox(boxes, kBandTop, kOutHeight), 8);
    ASSERT_FALSE(text.Empty());
    const double toGlyphs = Difference(output, glyphs, text);
    const double toBoxes = Difference(output, boxes, text);
    const double glyphsToBoxes = Difference(glyphs, boxes, text);
    const double toPlain = Difference(output, plain, text);
    std::printf(
        "line at x %d-%d, y %d-%d: mean difference of the output to the glyphs' render %.2f, to "
        "the boxes' %.2f, to the picture without text %.2f; glyphs to boxes %.2f\n",
        text.left, text.right, text.top, text.bottom, toGlyphs, toBoxes, toPlain, glyphsToBoxes);
    // The renders of glyphs and of boxes differ by far more than an encode's noise.
    EXPECT_GT(glyphsToBoxes, 10.0);
    EXPECT_LT(toGlyphs, glyphsToBoxes / 3);
    EXPECT_LT(toGlyphs, toBoxes / 3);
    EXPECT_LT(toGlyphs, toPlain / 3) << "the line is not there";

    // For a person: the frame as the tool burns it, beside the source's frame as a player shows
    // it (the player draws the default track, with the file's own font).
    const CString shots = GetProgramFolder() + L"\\..\\tracks-shots";
    ::CreateDirectoryW(shots, nullptr);
    CString args;
    args.Format(
        L"-i %s -i %s -filter_complex \"[0:v]scale=1280:720,subtitles=filename=%s[a];[a]"
        L"trim=start=%.3f,setpts=PTS-STARTPTS[p];[1:v]trim=start=%.3f,setpts=PTS-STARTPTS[b];"
        L"[p][b]hstack,scale=1280:360\" -frames:v 1 -c:v png -f image2 %s",
        Quoted(source).GetString(), Quoted(Output(kEpisode)).GetString(),
        FilterPath(source).GetString(), at, at,
        Quoted(shots + L"\\subtitles-player-and-tool.png").GetString());
    EXPECT_EQ(0, Ffmpeg(args));
    EXPECT_TRUE(SaveFrame(Output(kEpisode), L"null", at, shots + L"\\burned-zh.png"));
}

// With a quarter turn the line lies along the bottom of the turned picture, upright: the shape of
// its bright pixels is that of the same line on the picture without a turn, not of it upside
// down, and much wider than high.
TEST_F(TranscodeTracksTest, ARotatedPictureKeepsItsLineAlongTheBottomUpright) {
    ASSERT_TRUE(RowEnded(kEpisode));
    ASSERT_TRUE(RowEnded(kRotated));
    const double at =
        ChineseWindow() ? (kChineseFrom + kChineseTo) / 2 : (kEnglishFrom + kEnglishTo) / 2;
    const std::string turned = GrayFrame(Output(kRotated), L"null", at, Scratch(L"turned.gray"));
    const std::string upright = GrayFrame(Output(kEpisode), L"null", at, Scratch(L"upright.gray"));
    const Box line = BrightBox(turned, kBandTop, kOutHeight);
    const Box reference = BrightBox(upright, kBandTop, kOutHeight);
    std::printf("turned picture: line at x %d-%d, y %d-%d; without the turn x %d-%d, y %d-%d\n",
                line.left, line.right, line.top, line.bottom, reference.left, reference.right,
                reference.top, reference.bottom);
    ASSERT_FALSE(line.Empty()) << "no text along the bottom";
    ASSERT_FALSE(reference.Empty());
    EXPECT_GT(line.right - line.left, 3 * (line.bottom - line.top)) << "not a line across";
    const double same = Mismatch(Shape(turned, line, false), Shape(upright, reference, false));
    const double flipped = Mismatch(Shape(turned, line, true), Shape(upright, reference, false));
    std::printf("shape against the unturned line: %.3f, against it upside down: %.3f\n", same,
                flipped);
    EXPECT_LT(same, 0.15);
    EXPECT_LT(same, flipped / 2);
    // As a player shows it, pixels at their aspect: the line is as wide for its height as on the
    // picture without a turn.
    const double shown =
        (line.right - line.left) * PixelAspect(Output(kRotated)) / (line.bottom - line.top);
    const double unturned = (reference.right - reference.left) * PixelAspect(Output(kEpisode)) /
                            (reference.bottom - reference.top);
    std::printf("the line's width for its height as shown: %.2f, without the turn %.2f\n", shown,
                unturned);
    EXPECT_NEAR(unturned, shown, 0.1 * unturned) << "the line is distorted";
    const CString shots = GetProgramFolder() + L"\\..\\tracks-shots";
    ::CreateDirectoryW(shots, nullptr);
    SaveFrame(Output(kRotated), L"null", at,
              shots + (ChineseWindow() ? L"\\rotated-zh.png" : L"\\rotated-en.png"));
}

// An "OK" row's tip says which track was burned, by its language where it has one, and a row
// with nothing burned says nothing of a burn.
TEST_F(TranscodeTracksTest, TheOkTipSaysWhichTrackWasBurned) {
    const bool zh = ChineseWindow();
    const char* burned = zh ? "烧录" : "burned";
    const char* chinese = zh ? "中文" : "Chinese";
    const char* english = zh ? "英语" : "English";
    struct Case {
        const wchar_t* source;
        bool bBurned;
        const char* language;  // the burned track's, or nothing
    };
    const Case cases[] = {
        {kEpisode, true, zh ? chinese : english},
        {kPgs, true, nullptr},
        {kFilm, false, nullptr},
        {kForeign, zh, zh ? chinese : nullptr},
        {kOddName, true, english},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source));
        if (!RowEnded(c.source)) {
            ADD_FAILURE() << "the row did not end \"OK\"";
            continue;
        }
        const std::string tip = TipOf(c.source);
        EXPECT_EQ(c.bBurned, tip.find(burned) != std::string::npos) << "tip: " << tip;
        if (c.language != nullptr) {
            EXPECT_NE(std::string::npos, tip.find(c.language)) << "tip: " << tip;
        }
    }
}

// The picture subtitle is over the frames of its time where the Blu-ray puts it, scaled with the
// picture: the box's white inside at (224, 284)-(416, 336) of 640x360.
TEST_F(TranscodeTracksTest, PictureSubtitlesAreDrawnWhereTheDiscPutsThem) {
    ASSERT_TRUE(RowEnded(kPgs));
    const std::string frame =
        GrayFrame(Output(kPgs), L"null", (kPgsFrom + kPgsTo) / 2, Scratch(L"pgs.gray"));
    const Box box = BrightBox(frame, kOutHeight / 2 + 100, kOutHeight);
    std::printf("picture subtitle at x %d-%d, y %d-%d\n", box.left, box.right, box.top, box.bottom);
    EXPECT_NEAR(448, box.left, 6);
    EXPECT_NEAR(832, box.right, 6);
    EXPECT_NEAR(568, box.top, 6);
    EXPECT_NEAR(672, box.bottom, 6);
}

// Every text track is kept as the MP4's own text subtitles with its language, none switched on;
// picture subtitles are not kept as tracks; every sound track is kept with its language, the
// source's default first and the MP4's default, each its own sound (by its tone).
TEST_F(TranscodeTracksTest, TracksAreKeptWithTheirLanguages) {
    struct Track {
        const char* language;
        const char* text;  // a text track's line, or nothing
        int hertz;         // a sound track's tone, or 0
        const char* title = nullptr;
    };
    struct Case {
        const wchar_t* source;
        std::vector<Track> subtitles;
        std::vector<Track> sounds;
    };
    const Case cases[] = {
        {kEpisode,
         {{"zh", kChineseLine, 0, "简体中文"}, {"en", kEnglishLine, 0, "English"}},
         {{"ja", nullptr, 440}, {"zh", nullptr, 880, "国语配音"}}},
        {kPgs, {}, {{"", nullptr, 440}}},
        {kFilm, {{"en", "Good evening", 0}}, {{"en", nullptr, 440}}},
        {kForeign, {{"zh", "晚上好", 0}}, {{"fr", nullptr, 440}}},
        {kObs, {}, {{"", nullptr, 440}, {"", nullptr, 880}}},
        {kTeletext, {}, {{"", nullptr, 440}}},
        {kOddName, {{"en", "Hello there", 0}}, {{"", nullptr, 440}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source));
        if (!RowEnded(c.source)) {
            ADD_FAILURE() << "the row did not end \"OK\"";
            continue;
        }
        const std::vector<Stream> streams = ReadStreams(Output(c.source));
        const std::vector<Stream> subtitles = OfKind(streams, "Subtitle");
        const std::vector<Stream> sounds = OfKind(streams, "Audio");
        SCOPED_TRACE("output:" + Describe(streams));
        EXPECT_EQ(OfKind(streams, "Video").size(), 1u);
        EXPECT_EQ(OfKind(streams, "Data").size(), 0u);
        EXPECT_EQ(c.subtitles.size(), subtitles.size()) << "subtitle tracks";
        for (size_t i = 0; i < subtitles.size() && i < c.subtitles.size(); ++i) {
            EXPECT_EQ("mov_text", subtitles[i].codec) << "subtitle track " << i;
            EXPECT_EQ(c.subtitles[i].language, subtitles[i].language) << "subtitle track " << i;
            EXPECT_FALSE(subtitles[i].isDefault) << "subtitle track " << i << " switched on";
            if (c.subtitles[i].title != nullptr) {
                EXPECT_EQ(c.subtitles[i].title, subtitles[i].title) << "subtitle track " << i;
            }
            const std::string text =
                SubtitleText(Output(c.source), static_cast<int>(i), Scratch(L"track.srt"));
            EXPECT_NE(std::string::npos, text.find(c.subtitles[i].text))
                << "subtitle track " << i << " holds: " << text;
        }
        EXPECT_EQ(c.sounds.size(), sounds.size()) << "sound tracks";
        for (size_t i = 0; i < sounds.size() && i < c.sounds.size(); ++i) {
            EXPECT_EQ(c.sounds[i].language, sounds[i].language) << "sound track " << i;
            EXPECT_EQ(i == 0, sounds[i].isDefault) << "sound track " << i << "'s default flag";
            if (c.sounds[i].title != nullptr) {
                EXPECT_EQ(c.sounds[i].title, sounds[i].title) << "sound track " << i;
            }
            const Sound sound =
                ReadSound(Output(c.source), static_cast<int>(i), Scratch(L"track.wav"));
            EXPECT_NEAR(c.sounds[i].hertz, sound.hertz, 20) << "sound track " << i << "'s tone";
        }
    }
}

}  // namespace
