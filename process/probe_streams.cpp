// Reading the streams out of FFmpeg's report.
#include "process/probe_streams.h"

#include <cmath>
#include <cstdlib>

namespace {

bool StartsWith(const std::string& text, size_t at, const std::string& prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One stream line of the first input with the names of its tags, the block below it:
//
//   Input #0, matroska,webm, from 'D:\Stream #0:9(eng): Subtitle: ass.mkv':   <- a name: not read
//     Duration: 00:23:40.01, start: 0.000000, bitrate: 1205 kb/s
//     Stream #0:3(chi): Subtitle: ass (default)
//         Metadata:
//           title           : Stream #0:4: Audio: aac (forced)               <- a value: not read
//
// In a transport stream the streams stand deeper, under their "Program" lines.
struct StreamLine {
    std::string text;  // without its indent
    std::vector<std::string> tagNames;
    // The turn a player gives the picture, from its "displaymatrix: rotation of -90.00 degrees"
    // side data (FFmpeg's own line, under "Side data:"); 0 when none.
    double rotationDegrees = 0.0;
};

std::vector<StreamLine> StreamLines(const std::string& output) {
    std::vector<StreamLine> streams;
    bool inInput = false;
    size_t tagsIndent = std::string::npos;  // of the open "Metadata:" line
    size_t streamIndent = std::string::npos;
    size_t begin = 0;
    while (begin < output.size()) {
        size_t end = output.find('\n', begin);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        if (!inInput) {
            inInput = indent == 0 && StartsWith(line, 0, "Input #");
            continue;
        }
        if (indent == 0) break;  // the input's report has ended
        if (tagsIndent != std::string::npos) {
            if (indent > tagsIndent) {
                // A tag's name: two deeper than its "Metadata:", before its ": ". Deeper lines
                // go on with a value of several lines.
                if (indent == tagsIndent + 2 && streamIndent != std::string::npos &&
                    tagsIndent > streamIndent) {
                    const size_t colon = line.find(':', indent);
                    const size_t last = colon == std::string::npos
                                            ? std::string::npos
                                            : line.find_last_not_of(' ', colon - 1);
                    if (last != std::string::npos && last >= indent)
                        streams.back().tagNames.push_back(line.substr(indent, last + 1 - indent));
                }
                continue;
            }
            tagsIndent = std::string::npos;
        }
        const std::string text = line.substr(indent);
        if (text == "Metadata:") {
            tagsIndent = indent;
            continue;
        }
        if (streamIndent != std::string::npos && indent <= streamIndent)
            streamIndent = std::string::npos;
        if (StartsWith(text, 0, "Stream #")) {
            streams.push_back({text, {}, 0.0});
            streamIndent = indent;
        } else if (streamIndent != std::string::npos && indent > streamIndent &&
                   StartsWith(text, 0, "displaymatrix: rotation of ")) {
            streams.back().rotationDegrees = std::strtod(text.c_str() + 27, nullptr);
        }
    }
    return streams;
}

// The flags FFmpeg writes at the end of a stream line, each " (name)".
const char* const kDispositions[] = {
    "default",         "dub",           "original",     "comment",
    "lyrics",          "karaoke",       "forced",       "hearing impaired",
    "visual impaired", "clean effects", "attached pic", "timed thumbnails",
    "non-diegetic",    "captions",      "descriptions", "metadata",
    "dependent",       "still image",   "multilayer",
};

bool IsDisposition(const std::string& name) {
    for (const char* d : kDispositions)
        if (name == d) return true;
    return false;
}

StreamKind KindNamed(const std::string& name) {
    if (name == "Video") return StreamKind::Video;
    if (name == "Audio") return StreamKind::Audio;
    if (name == "Subtitle") return StreamKind::Subtitle;
    if (name == "Data") return StreamKind::Data;
    if (name == "Attachment") return StreamKind::Attachment;
    return StreamKind::Other;
}

// "Stream #0:3[0x1100](chi): Subtitle: ass (default)": the number, the optional id in square
// brackets, the optional language in round ones, then the kind; the details behind it. False for
// a line of another shape.
bool ParseStreamLine(const std::string& text, StreamFacts& facts, std::string& details) {
    size_t at = 0;
    if (!StartsWith(text, at, "Stream #0:")) return false;
    at += 10;
    if (at >= text.size() || !IsDigit(text[at])) return false;
    int index = 0;
    while (at < text.size() && IsDigit(text[at]) && index < 100000)
        index = index * 10 + (text[at++] - '0');
    facts.index = index;
    if (at < text.size() && text[at] == '[') {
        const size_t close = text.find(']', at);
        if (close == std::string::npos) return false;
        at = close + 1;
    }
    if (at < text.size() && text[at] == '(') {
        // The language as the file has it: compared only, never written anywhere.
        const size_t close = text.find("): ", at);
        if (close == std::string::npos) return false;
        facts.language = text.substr(at + 1, close - at - 1);
        at = close + 1;
    }
    if (!StartsWith(text, at, ": ")) return false;
    at += 2;
    const size_t kindEnd = text.find(": ", at);
    const size_t lineEnd = text.size();
    const std::string kind =
        text.substr(at, (kindEnd == std::string::npos ? lineEnd : kindEnd) - at);
    facts.kind = KindNamed(kind);
    details = kindEnd == std::string::npos ? std::string() : text.substr(kindEnd + 2);
    facts.codec = details.substr(0, details.find_first_of(" ,"));
    // The flags at the end, read from the last backwards while they are flags.
    std::string rest = details;
    while (!rest.empty() && rest.back() == ')') {
        const size_t open = rest.rfind(" (");
        if (open == std::string::npos) break;
        const std::string name = rest.substr(open + 2, rest.size() - open - 3);
        if (!IsDisposition(name)) break;
        if (name == "default") facts.bDefault = true;
        if (name == "forced") facts.bForced = true;
        if (name == "attached pic") facts.bAttachedPic = true;
        rest.erase(open);
    }
    return true;
}

// The "WxH" and "[SAR a:b DAR c:d]" of a video line's details.
double DisplayAspectOf(const std::string& details) {
    // The first item "digits x digits" that stands alone between separators.
    int width = 0, height = 0;
    size_t at = 0;
    while (at < details.size()) {
        const size_t start = at;
        if (IsDigit(details[at]) && (start == 0 || details[start - 1] == ' ')) {
            size_t i = start;
            long w = 0, h = 0;
            while (i < details.size() && IsDigit(details[i]) && w < 1000000)
                w = w * 10 + (details[i++] - '0');
            if (i < details.size() && details[i] == 'x') {
                const size_t hs = ++i;
                while (i < details.size() && IsDigit(details[i]) && h < 1000000)
                    h = h * 10 + (details[i++] - '0');
                if (i > hs && (i == details.size() || details[i] == ' ' || details[i] == ',')) {
                    width = static_cast<int>(w);
                    height = static_cast<int>(h);
                    at = i;
                    break;
                }
            }
        }
        ++at;
    }
    if (width <= 0 || height <= 0) return 0.0;
    const size_t dar = details.find(" DAR ", at);
    const size_t sar = details.find("[SAR ", at);
    if (sar != std::string::npos && dar != std::string::npos && dar > sar) {
        const int num = std::atoi(details.c_str() + dar + 5);
        const size_t colon = details.find(':', dar + 5);
        const int den = colon == std::string::npos ? 0 : std::atoi(details.c_str() + colon + 1);
        if (num > 0 && den > 0) return static_cast<double>(num) / den;
    }
    return static_cast<double>(width) / height;
}

}  // namespace

std::vector<StreamFacts> CutStreamFacts(const std::string& output) {
    std::vector<StreamFacts> streams;
    for (const StreamLine& line : StreamLines(output)) {
        StreamFacts facts;
        std::string details;
        if (!ParseStreamLine(line.text, facts, details)) continue;
        for (const std::string& name : line.tagNames)
            if (name == "title") facts.bHasTitle = true;
        streams.push_back(facts);
    }
    return streams;
}

double CutStartSeconds(const std::string& output) {
    bool inInput = false;
    size_t begin = 0;
    while (begin < output.size()) {
        size_t end = output.find('\n', begin);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(begin, end - begin);
        begin = end + 1;
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        if (!inInput) {
            inInput = indent == 0 && StartsWith(line, 0, "Input #");
            continue;
        }
        if (indent == 0) break;
        // The input's own line, two deep; its tags' lines stand deeper and may hold any text.
        if (indent != 2 || !StartsWith(line, indent, "Duration: ")) continue;
        const size_t at = line.find(", start: ");
        return at == std::string::npos ? 0.0 : std::strtod(line.c_str() + at + 9, nullptr);
    }
    return 0.0;
}

double CutDisplayAspect(const std::string& output, int streamIndex) {
    for (const StreamLine& line : StreamLines(output)) {
        StreamFacts facts;
        std::string details;
        if (!ParseStreamLine(line.text, facts, details) || facts.index != streamIndex ||
            facts.kind != StreamKind::Video)
            continue;
        // FFmpeg turns such a picture upright before any filter sees it (a phone held upright
        // records its picture on its side): a quarter turn shows it the other way round.
        const double aspect = DisplayAspectOf(details);
        const long quarter = std::lround(line.rotationDegrees / 90.0);
        return aspect > 0.0 && quarter % 2 != 0 ? 1.0 / aspect : aspect;
    }
    return 0.0;
}
