// Cutting the probe texts out of FFmpeg's report.
#include "process/probe_text.h"

namespace {

const char kDefaultDuration[] = "00:00:00.00";
const char kDefaultBitrate[] = "0000 kb/s";
const char kDefaultFrameRate[] = "0";

// "  Duration: 00:00:02.01, start: 0.000000, bitrate: 768 kb/s": everything behind the marker up
// to its first comma. Without a comma the rest of the output is kept as it is.
std::string CutDuration(const std::string& output) {
    const std::string marker = "Duration: ";
    size_t at = output.find(marker);
    if (at == std::string::npos) return kDefaultDuration;
    std::string rest = output.substr(at + marker.size());
    size_t comma = rest.find(',');
    return comma == std::string::npos ? rest : rest.substr(0, comma);
}

// "bitrate: 768 kb/s\r\n" or "bitrate: 768 kb/s, ...": FFmpeg ends the field with a comma when
// more follows on the line, otherwise the line ends; "N/A" is kept as FFmpeg wrote it.
std::string CutBitrate(const std::string& output) {
    const std::string marker = "bitrate: ";
    size_t at = output.find(marker);
    if (at == std::string::npos) return kDefaultBitrate;
    size_t begin = at + marker.size();
    size_t end = output.find_first_of(",\r\n", begin);
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// "..., 341 kb/s, 25 fps, 25 tbr": the list item in front of the first "fps,", found by going back
// to the last ", " ahead of it.
std::string CutFrameRate(const std::string& output) {
    size_t fps = output.find("fps,");
    if (fps == std::string::npos) return kDefaultFrameRate;
    std::string ahead = output.substr(0, fps);
    size_t separator = ahead.rfind(", ");
    return separator == std::string::npos ? ahead : ahead.substr(separator + 2);
}

}  // namespace

MediaInfo DefaultMediaInfo() {
    return MediaInfo{AnsiToCString(kDefaultDuration), AnsiToCString(kDefaultBitrate),
                     AnsiToCString(kDefaultFrameRate)};
}

MediaInfo CutProbeTexts(const std::string& output) {
    // AnsiToCString stops at the first zero byte, so a zero inside a cut text ends that text.
    return MediaInfo{AnsiToCString(CutDuration(output)), AnsiToCString(CutBitrate(output)),
                     AnsiToCString(CutFrameRate(output))};
}
