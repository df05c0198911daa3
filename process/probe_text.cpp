// Cutting the probe texts out of FFmpeg's report.
#include "process/probe_text.h"

#include <vector>

#include "process/frame_rate.h"
#include "process/plain_text.h"

namespace {

const char kDefaultDuration[] = "00:00:00.00";
const char kDefaultBitrate[] = "0000 kb/s";
const char kDefaultFrameRate[] = "0";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The lines of FFmpeg's report of its first input, after its "Input #" line and up to the first
// line that is not indented, without their line ends; blank lines say nothing and are left out.
std::vector<std::string> InputReportLines(const std::string& output) {
    std::vector<std::string> lines;
    bool inInput = false;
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
            inInput = indent == 0 && StartsWith(line, "Input #");
            continue;
        }
        if (indent == 0) break;
        lines.push_back(line);
    }
    return lines;
}

// The lines in which FFmpeg describes its first input's own structure, without their indent:
//
//   Input #0, avi, from 'D:\GoPro 60fps, slow.avi':      <- the file's name: not taken
//     Metadata:
//       title           : 30 fps, Duration: 1            <- the file's own tags: not taken
//     Duration: 00:00:02.01, start: 0.000000, bitrate: 768 kb/s
//       Stream #0:0: Video: mpeg4 (...), 320x240 [...], 341 kb/s, 25 fps, 25 tbr, ...
//
// A name or a tag may hold any text, markers included, so only these lines are searched. A
// "Metadata:" line opens a block of tags, every line indented deeper than it (a tag's value that
// runs over several lines is continued deeper still); the block ends at the first line that is
// not. The input's report ends at the first line that is not indented at all.
std::vector<std::string> InputStructureLines(const std::string& output) {
    std::vector<std::string> lines;
    size_t tagsIndent = std::string::npos;  // indent of the open "Metadata:" line, if any
    for (const std::string& line : InputReportLines(output)) {
        const size_t indent = line.find_first_not_of(' ');
        if (tagsIndent != std::string::npos) {
            if (indent > tagsIndent) continue;
            tagsIndent = std::string::npos;
        }
        std::string text = line.substr(indent);
        if (text == "Metadata:") {
            tagsIndent = indent;
            continue;
        }
        lines.push_back(text);
    }
    return lines;
}

// The names of the input's own tags, the "Metadata:" block that FFmpeg writes under "Input #0"
// before its "Duration:" line (the streams' tags come later, under their own lines):
//
//   Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'D:\holiday.mp4':
//     Metadata:
//       creation_time   : 2021-06-05T14:30:00.000000Z    <- a name, two deeper than "Metadata:"
//       title           : first line                     <- a value of two lines goes on
//                       : second line                    <- deeper still, with no name
//     Duration: 00:00:10.00, start: 0.000000, bitrate: 96 kb/s
//
// A name is the text before its ": ", blanks behind it dropped; its value is the rest of its own
// line, without the lines that continue it. A value may hold any text: it is only ever data.
struct InputTag {
    std::string name;
    std::string value;
};
std::vector<InputTag> InputTags(const std::string& output) {
    std::vector<InputTag> tags;
    size_t tagsIndent = std::string::npos;  // indent of the input's "Metadata:" line, once seen
    for (const std::string& line : InputReportLines(output)) {
        const size_t indent = line.find_first_not_of(' ');
        if (tagsIndent == std::string::npos) {
            // The input's own block comes first, before anything else of the input.
            if (line.compare(indent, std::string::npos, "Metadata:") != 0) break;
            tagsIndent = indent;
            continue;
        }
        if (indent <= tagsIndent) break;
        if (indent != tagsIndent + 2) continue;  // the rest of a value of several lines
        const size_t colon = line.find(':', indent);
        if (colon == std::string::npos) continue;
        const size_t last = line.find_last_not_of(' ', colon - 1);
        if (last == std::string::npos || last < indent) continue;
        const size_t value =
            colon + 1 < line.size() && line[colon + 1] == ' ' ? colon + 2 : colon + 1;
        tags.push_back({line.substr(indent, last + 1 - indent), line.substr(value)});
    }
    return tags;
}

// The first line that starts with prefix (and holds contains, when given); empty when none does.
std::string FindLine(const std::vector<std::string>& lines, const std::string& prefix,
                     const std::string& contains = std::string()) {
    for (const std::string& line : lines)
        if (StartsWith(line, prefix) && line.find(contains) != std::string::npos) return line;
    return std::string();
}

// The field behind marker in a line, up to the next comma or the line's end.
std::string CutField(const std::string& line, const std::string& marker, const char* defaultText) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) return defaultText;
    const size_t begin = at + marker.size();
    const size_t comma = line.find(',', begin);
    return line.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
}

// "..., 341 kb/s, 25 fps, 25 tbr, ...": the list item in front of "fps" (the blank before it
// kept), which FFmpeg ends with a comma, or with the line when no tbr, tbn or tbc follows. Only the
// part after "Video: " counts: the stream's language tag, in brackets before it, is the file's
// text. An item that is not a positive rate (a stream without an average rate prints none) gives
// the default, so no zero reaches the encoder's options.
std::string CutFrameRate(const std::string& videoLine) {
    const std::string video = ": Video: ";
    size_t at = videoLine.find(video);
    if (at == std::string::npos) return kDefaultFrameRate;
    const std::string details = videoLine.substr(at + video.size());
    for (size_t fps = details.find(" fps"); fps != std::string::npos;
         fps = details.find(" fps", fps + 1)) {
        const size_t after = fps + 4;
        if (after != details.size() && details[after] != ',') continue;
        const size_t separator = details.rfind(", ", fps);
        const size_t begin = separator == std::string::npos ? 0 : separator + 2;
        const std::string item = details.substr(begin, fps + 1 - begin);
        return ParseFrameRate(AnsiToCString(item)) > 0.0f ? item : kDefaultFrameRate;
    }
    return kDefaultFrameRate;
}

// The part of a stream line after "Video: "; empty for a line of any other stream.
std::string VideoDetails(const std::string& streamLine) {
    const std::string video = ": Video: ";
    const size_t at = streamLine.find(video);
    return at == std::string::npos ? std::string() : streamLine.substr(at + video.size());
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The items of a list written "a, b (c, d), e [f, g]": split at the ", " outside brackets.
std::vector<std::string> TopLevelItems(const std::string& text) {
    std::vector<std::string> items;
    int depth = 0;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (depth == 0 && c == ',' && i + 1 < text.size() && text[i + 1] == ' ') {
            items.push_back(text.substr(begin, i - begin));
            begin = i + 2;
            ++i;
        }
    }
    items.push_back(text.substr(begin));
    return items;
}

FieldOrder FieldOrderNamed(const std::string& name) {
    if (name == "progressive") return FieldOrder::Progressive;
    if (name == "top first") return FieldOrder::TopFirst;
    if (name == "bottom first") return FieldOrder::BottomFirst;
    if (name == "top coded first (swapped)") return FieldOrder::TopCodedFirst;
    if (name == "bottom coded first (swapped)") return FieldOrder::BottomCodedFirst;
    return FieldOrder::Unknown;
}

// The group glued to the pixel format ("yuv420p10le(tv, bt2020nc/bt2020/smpte2084, top first)"):
// the first "(" that follows a name directly, where the codec's own brackets ("hevc (Main 10)")
// and a bit depth ("yuv420p10le (10 bpc)") follow a blank; it ends at its own ")", past the
// brackets of "top coded first (swapped)". Fills the range, colours and field order it names;
// what it does not name keeps its default.
void CutPixelFormatGroup(const std::string& details, PictureTraits& traits, std::string& transfer) {
    size_t open = details.find('(');
    while (open != std::string::npos && (open == 0 || details[open - 1] == ' '))
        open = details.find('(', open + 1);
    if (open == std::string::npos) return;
    int depth = 0;
    size_t close = open;
    for (; close < details.size(); ++close) {
        if (details[close] == '(') ++depth;
        if (details[close] == ')' && --depth == 0) break;
    }
    if (close == details.size()) return;
    for (const std::string& item : TopLevelItems(details.substr(open + 1, close - open - 1))) {
        if (item == "pc") traits.bFullRange = true;
        const FieldOrder order = FieldOrderNamed(item);
        if (order != FieldOrder::Unknown) traits.fieldOrder = order;
        const size_t first = item.find('/');
        const size_t second = first == std::string::npos ? first : item.find('/', first + 1);
        if (second != std::string::npos) {
            traits.matrix = item.substr(0, first);
            traits.primaries = item.substr(first + 1, second - first - 1);
            transfer = item.substr(second + 1);
        } else if (item.rfind("bt", 0) == 0 || item.rfind("smpte", 0) == 0 ||
                   item == "arib-std-b67") {
            // One name for all three, when they agree; range ("tv"), chroma position ("left")
            // and field order are not colours.
            traits.matrix = traits.primaries = transfer = item;
        }
    }
}

// The digits from at on as a number; at moves past them. It stops below ten million, so that a
// long run cannot overflow, and leaves the rest of the run where it is.
int DigitsAt(const std::string& text, size_t& at) {
    int value = 0;
    while (at < text.size() && IsDigitChar(text[at]) && value < 1000000)
        value = value * 10 + (text[at++] - '0');
    return value;
}

// The first "WxH" item ("720x576 [SAR 16:15 DAR 4:3]") as width and height; both stay 0 when
// there is none.
void CutSize(const std::string& details, int& width, int& height) {
    for (const std::string& item : TopLevelItems(details)) {
        size_t i = 0;
        const int w = DigitsAt(item, i);
        if (i == 0 || i >= item.size() || item[i] != 'x') continue;
        const size_t begin = ++i;
        const int h = DigitsAt(item, i);
        if (i == begin || (i < item.size() && item[i] != ' ')) continue;
        width = w;
        height = h;
        return;
    }
}

// The second item, the pixel format ("yuv420p(tv, bt709)", "yuv420p10le (10 bpc)(tv)"), up to
// its group or a blank; empty when the line has no second item.
std::string CutPixelFormat(const std::string& details) {
    const std::vector<std::string> items = TopLevelItems(details);
    if (items.size() < 2) return std::string();
    return items[1].substr(0, items[1].find_first_of(" ("));
}

}  // namespace

PictureTraits CutPictureTraits(const std::string& output) {
    PictureTraits traits;
    bool anyVideo = false, anyMovingVideo = false;
    for (const std::string& line : InputStructureLines(output)) {
        if (!StartsWith(line, "Stream #")) continue;
        const std::string details = VideoDetails(line);
        if (details.empty()) continue;
        anyVideo = true;
        if (EndsWith(details, "(attached pic)")) continue;
        if (anyMovingVideo) continue;
        anyMovingVideo = true;
        std::string transfer;
        CutPixelFormatGroup(details, traits, transfer);
        CutSize(details, traits.width, traits.height);
        traits.codec = details.substr(0, details.find_first_of(" ,"));
        traits.pixelFormat = CutPixelFormat(details);
        for (const std::string& item : TopLevelItems(details)) {
            if (EndsWith(item, " fps")) traits.averageRate = ParseRateNumber(item);
            if (EndsWith(item, " tbr")) traits.baseRate = ParseRateNumber(item);
            if (StartsWith(item, "SAR ") || item.find(" [SAR ") != std::string::npos)
                traits.bPixelShapeStated = true;
        }
        if (transfer == "smpte2084") traits.hdr = HdrTransfer::Pq;
        if (transfer == "arib-std-b67") traits.hdr = HdrTransfer::Hlg;
    }
    traits.bCoverArtOnly = anyVideo && !anyMovingVideo;
    for (const InputTag& tag : InputTags(output)) {
        if (tag.name != "creation_time" || traits.bOwnCreationTime) continue;
        traits.bOwnCreationTime = true;
        traits.ownCreationTime = tag.value;
    }
    return traits;
}

bool IsInterlaced(FieldOrder order) {
    return order != FieldOrder::Unknown && order != FieldOrder::Progressive;
}

MediaInfo DefaultMediaInfo() {
    return MediaInfo{AnsiToCString(kDefaultDuration), AnsiToCString(kDefaultBitrate),
                     AnsiToCString(kDefaultFrameRate)};
}

MediaInfo CutProbeTexts(const std::string& output) {
    const std::vector<std::string> lines = InputStructureLines(output);
    const std::string durationLine = FindLine(lines, "Duration: ");
    const std::string videoLine = FindLine(lines, "Stream #", ": Video: ");
    // AnsiToCString stops at the first zero byte, so a zero inside a cut text ends that text.
    return MediaInfo{AnsiToCString(CutField(durationLine, "Duration: ", kDefaultDuration)),
                     AnsiToCString(CutField(durationLine, "bitrate: ", kDefaultBitrate)),
                     AnsiToCString(CutFrameRate(videoLine))};
}
