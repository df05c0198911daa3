// Spelling out a TrackPlan on FFmpeg's command line.
#include "process/track_command.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "framework/cstring.h"
#include "process/command_line.h"

namespace {

CString EscapeAll(const CString& text, const wchar_t* special) {
    std::wstring out;
    for (wchar_t c : text.str()) {
        for (const wchar_t* s = special; *s; ++s)
            if (c == *s) {
                out += L'\\';
                break;
            }
        out += c;
    }
    return CString(std::move(out));
}

// The display aspect after the user's rotation: a quarter turn shows the picture on its side.
double ShownAspect(const BurnCanvas& canvas) {
    const double source = canvas.sourceAspect > 0.0
                              ? canvas.sourceAspect
                              : static_cast<double>(canvas.width) / canvas.height;
    return canvas.rotation == 1 || canvas.rotation == 3 ? 1.0 / source : source;
}

// The font the plain style of a text track without styles of its own (SRT, WebVTT, MP4 text) is
// drawn in, by the track's language: one every Windows since Vista has, that holds the language's
// glyphs, so none is drawn from a fallback the system picks. FFmpeg's own style for such tracks
// names Arial, which has no Chinese, Japanese or Korean glyphs. ASS and SSA name their own fonts.
const wchar_t* PlainSubtitleFont(const std::string& language) {
    const std::string code = CanonicalLanguage(language);
    if (code == "zh") return L"Microsoft YaHei";
    if (code == "ja") return L"Meiryo";
    if (code == "ko") return L"Malgun Gothic";
    return L"Arial";
}

// Pixels a thousandth off square are square: the report's aspect is a rounded fraction.
constexpr double kSquareTolerance = 0.001;

}  // namespace

CString EscapeFilterOptionValue(const CString& value) { return EscapeAll(value, L"\\':"); }

CString EscapeFilterGraphText(const CString& text) { return EscapeAll(text, L"\\'[],;"); }

bool ParseResolution(const CString& resolution, int& width, int& height) {
    const std::wstring& text = resolution.str();
    const size_t x = text.find(L'x');
    if (x == std::wstring::npos || x == 0 || x + 1 >= text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != x && (text[i] < L'0' || text[i] > L'9')) return false;
    if (x > 5 || text.size() - x - 1 > 5) return false;
    width = std::wcstol(text.c_str(), nullptr, 10);
    height = std::wcstol(text.c_str() + x + 1, nullptr, 10);
    return width > 0 && height > 0;
}

CString TextBurnSteps(const TrackPlan& plan, const CString& source, const BurnCanvas& canvas) {
    if (plan.burned < 0 || plan.burnKind != BurnKind::Text || canvas.width <= 0 ||
        canvas.height <= 0)
        return CString();
    CString subtitles =
        L"subtitles=filename=" + EscapeFilterGraphText(EscapeFilterOptionValue(source));
    CString index;
    index.Format(L":si=%d", plan.burnedSubtitleOrdinal);
    subtitles += index;
    const std::string& codec = plan.burnedFacts.codec;
    if (codec != "ass" && codec != "ssa")
        subtitles += L":force_style=" +
                     EscapeFilterGraphText(EscapeFilterOptionValue(
                         CString(L"FontName=") + PlainSubtitleFont(plan.burnedFacts.language)));
    // Where the output's pixels are not square (a 4:3 picture in a 16:9 frame, or a quarter
    // turn), libass is told the picture's shown width, and draws each glyph as wide as it must be
    // to look right once a player stretches the pixels.
    const double shown = ShownAspect(canvas);
    const double frame = static_cast<double>(canvas.width) / canvas.height;
    if (std::fabs(shown / frame - 1.0) > kSquareTolerance) {
        CString size;
        size.Format(L":original_size=%dx%d", static_cast<int>(std::lround(canvas.height * shown)),
                    canvas.height);
        subtitles += size;
    }
    // Drawn at the output's size, so the glyphs are as sharp as the output can show them; the
    // scaler that -s adds after it then has nothing left to scale.
    CString steps;
    steps.Format(L"scale=%d:%d,", canvas.width, canvas.height);
    if (canvas.startSeconds == 0.0) return steps + subtitles;
    // FFmpeg takes the source's start time off every frame's time (a recording whose clock starts
    // at 10 s shows its first frame at 0), but the subtitles filter reads the track's events at the
    // file's own times: without this, each line of a source starting at 10 s would come 10 s late,
    // or after the end. The frames are put on the file's clock for the filter alone.
    const double start = canvas.startSeconds;
    const wchar_t* toFile = start < 0 ? L"-" : L"+";
    const wchar_t* back = start < 0 ? L"+" : L"-";
    CString onFileClock, offFileClock;
    onFileClock.Format(L"setpts=PTS%s%.6f/TB,", toFile, std::fabs(start));
    offFileClock.Format(L",setpts=PTS%s%.6f/TB", back, std::fabs(start));
    return steps + onFileClock + subtitles + offFileClock;
}

CString PictureBurnGraph(const TrackPlan& plan, const CString& chain, const BurnCanvas& canvas) {
    if (plan.burned < 0 || plan.burnKind != BurnKind::Picture || plan.video < 0 ||
        canvas.width <= 0 || canvas.height <= 0)
        return CString();
    // The subtitles' pictures are drawn for the source's unturned frame (a DVD's 720x576, a
    // Blu-ray's 1920x1080) and cover it. Across the output's width and kept in their own shape,
    // they stand upright along the bottom of the turned picture, as a player lays them over it.
    const double shown = ShownAspect(canvas);
    const double source = canvas.sourceAspect > 0.0
                              ? canvas.sourceAspect
                              : static_cast<double>(canvas.width) / canvas.height;
    int subtitleHeight = static_cast<int>(std::lround(canvas.height * shown / source));
    if (subtitleHeight < 2) subtitleHeight = 2;
    if (subtitleHeight > canvas.height) subtitleHeight = canvas.height;
    CString graph;
    graph.Format(
        L"[0:%d]%s%sscale=%d:%d[vmain];[0:s:%d]scale=%d:%d[vsub];"
        L"[vmain][vsub]overlay=x=0:y=main_h-overlay_h:eof_action=pass[vout]",
        plan.video, chain.GetString(), chain.IsEmpty() ? L"" : L",", canvas.width, canvas.height,
        plan.burnedSubtitleOrdinal, canvas.width, subtitleHeight);
    return graph;
}

CString TrackMapOptions(const TrackPlan& plan, bool pictureFromGraph) {
    if (!plan.bKnown) return CString();
    CString options;
    CString part;
    if (pictureFromGraph) {
        options += L"-map [vout] ";
    } else if (plan.video >= 0) {
        part.Format(L"-map 0:%d ", plan.video);
        options += part;
    }
    for (int index : plan.sound) {
        part.Format(L"-map 0:%d ", index);
        options += part;
    }
    for (int index : plan.keptText) {
        part.Format(L"-map 0:%d ", index);
        options += part;
    }
    // Each output stream's flags named alone: the first sound is the default, as the source's
    // default now stands first; no subtitle track is, so a burned one does not show twice.
    for (size_t i = 0; i < plan.sound.size(); ++i) {
        part.Format(L"-disposition:a:%u %s ", static_cast<unsigned>(i), i == 0 ? L"default" : L"0");
        options += part;
    }
    if (!plan.keptText.empty()) options += L"-c:s mov_text ";
    for (size_t i = 0; i < plan.keptText.size(); ++i) {
        part.Format(L"-disposition:s:%u 0 ", static_cast<unsigned>(i));
        options += part;
    }
    return options;
}

TrackOptions SpellTracks(const TrackPlan& plan, const CString& pictureFilter, const CString& source,
                         const BurnCanvas& canvas) {
    // The picture's option is the tool's own text, "-vf "chain"" or nothing; its chain is what
    // lies between the quotes.
    CString chain;
    const CString prefix = L"-vf \"";
    const int length = pictureFilter.GetLength();
    if (length > prefix.GetLength() + 1 && pictureFilter.Left(prefix.GetLength()) == prefix &&
        pictureFilter.Right(1) == L"\"")
        chain = pictureFilter.Mid(prefix.GetLength(), length - prefix.GetLength() - 1);
    const CString input = plan.keptText.empty() ? CString() : L"-sub_charenc_mode:s ignore ";
    const CString text = TextBurnSteps(plan, source, canvas);
    if (!text.IsEmpty())
        return {L"-vf " + QuoteArgument(chain.IsEmpty() ? text : chain + L"," + text),
                TrackMapOptions(plan, false), input};
    const CString graph = PictureBurnGraph(plan, chain, canvas);
    if (!graph.IsEmpty())
        return {L"-filter_complex " + QuoteArgument(graph), TrackMapOptions(plan, true), input};
    return {pictureFilter, TrackMapOptions(plan, false), input};
}
