// Cutting the probe texts out of FFmpeg's report.
#include "process/probe_text.h"

#include <vector>

#include "process/ffmpeg_command.h"

namespace {

const char kDefaultDuration[] = "00:00:00.00";
const char kDefaultBitrate[] = "0000 kb/s";
const char kDefaultFrameRate[] = "0";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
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
    bool inInput = false;
    size_t tagsIndent = std::string::npos;  // indent of the open "Metadata:" line, if any
    size_t begin = 0;
    while (begin < output.size()) {
        size_t end = output.find('\n', begin);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;  // a blank line says nothing
        if (!inInput) {
            inInput = indent == 0 && StartsWith(line, "Input #");
            continue;
        }
        if (indent == 0) break;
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

// The colour group glued to the pixel format ("yuv420p10le(tv, bt2020nc/bt2020/smpte2084)"):
// the first "(" that follows a name directly, where the codec's own brackets ("hevc (Main 10)")
// follow a blank. Gives primaries and transfer, both empty when the report names none, and
// whether the range is full ("pc").
void CutColours(const std::string& details, std::string& primaries, std::string& transfer,
                bool& fullRange) {
    primaries.clear();
    transfer.clear();
    fullRange = false;
    size_t open = details.find('(');
    while (open != std::string::npos && (open == 0 || details[open - 1] == ' '))
        open = details.find('(', open + 1);
    if (open == std::string::npos) return;
    const size_t close = details.find(')', open);
    if (close == std::string::npos) return;
    const std::string group = details.substr(open + 1, close - open - 1);
    size_t begin = 0;
    while (begin <= group.size()) {
        size_t end = group.find(", ", begin);
        if (end == std::string::npos) end = group.size();
        const std::string item = group.substr(begin, end - begin);
        begin = end + 2;
        if (item == "pc") fullRange = true;
        const size_t first = item.find('/');
        const size_t second = first == std::string::npos ? first : item.find('/', first + 1);
        if (second != std::string::npos) {
            primaries = item.substr(first + 1, second - first - 1);
            transfer = item.substr(second + 1);
            return;
        }
        // One name for all three, when they agree; range ("tv"), chroma position ("left") and
        // field order ("progressive") are not colours.
        if (item.rfind("bt", 0) == 0 || item.rfind("smpte", 0) == 0 || item == "arib-std-b67") {
            primaries = transfer = item;
            return;
        }
    }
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
        CutColours(details, traits.primaries, transfer, traits.bFullRange);
        if (transfer == "smpte2084") traits.hdr = HdrTransfer::Pq;
        if (transfer == "arib-std-b67") traits.hdr = HdrTransfer::Hlg;
    }
    traits.bCoverArtOnly = anyVideo && !anyMovingVideo;
    return traits;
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
