// Reading FFmpeg's progress output.
#include "transcode/progress_text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "process/plain_text.h"

namespace {

// A small scanner with scanf's rules for "%Nd" (blanks in front skipped and not counted; then at
// most N characters of sign and digits), saturating instead of overflowing: sscanf's behaviour on
// a number too large for an int is undefined.
class ClockScanner {
public:
    explicit ClockScanner(const std::string& text) : m_text(text) {}

    // Reads a number of at most maxChars characters (0: any length) into value; false when no
    // digit is there, leaving value untouched.
    bool ReadInt(size_t maxChars, int& value) {
        while (m_pos < m_text.size() && IsBlankChar(m_text[m_pos])) ++m_pos;
        size_t limit = maxChars == 0 ? m_text.size() - m_pos : maxChars;
        size_t used = 0;
        bool negative = false;
        if (used < limit && m_pos < m_text.size() &&
            (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            negative = m_text[m_pos] == '-';
            ++m_pos, ++used;
        }
        int64_t magnitude = 0;
        bool anyDigit = false;
        while (used < limit && m_pos < m_text.size() && IsDigitChar(m_text[m_pos])) {
            magnitude = magnitude * 10 + (m_text[m_pos] - '0');
            if (magnitude > kSaturation) magnitude = kSaturation;
            anyDigit = true;
            ++m_pos, ++used;
        }
        if (!anyDigit) return false;
        int64_t signedValue = negative ? -magnitude : magnitude;
        if (signedValue > INT_MAX) signedValue = INT_MAX;
        if (signedValue < INT_MIN) signedValue = INT_MIN;
        value = static_cast<int>(signedValue);
        return true;
    }

    bool ReadLiteral(char ch) {
        if (m_pos < m_text.size() && m_text[m_pos] == ch) {
            ++m_pos;
            return true;
        }
        return false;
    }

private:
    // Above any int's magnitude, so clamping afterwards gives INT_MAX or INT_MIN.
    static constexpr int64_t kSaturation = int64_t{1} << 40;

    const std::string& m_text;
    size_t m_pos = 0;
};

// The per-cent a row that is not finished shows at most: 99.00%, the highest text below the two
// that read as done.
constexpr double kMostUnfinishedPercent = 99.0;

// A per-cent with two decimals, at least five characters before the sign: "25.00%", " 6.25%".
CString PercentText(double percent) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%5.2f%%", percent);
    return AnsiToCString(buffer);
}

}  // namespace

float ParseClock(const std::string& text) {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    ClockScanner scan(text);
    // Each step runs only if the ones before it succeeded, as in a scanf call. The hours take any
    // number of digits: FFmpeg writes 100 hours and more with three or more.
    scan.ReadInt(0, hours) && scan.ReadLiteral(':') && scan.ReadInt(2, minutes) &&
        scan.ReadLiteral(':') && scan.ReadInt(2, seconds) && scan.ReadLiteral('.') &&
        scan.ReadInt(0, hundredths);
    // The hours saturate near 2^40, so the sum is computed in 64 bits and clamped to an int.
    int64_t whole = int64_t{3600} * hours + int64_t{60} * minutes + seconds;
    if (whole > INT_MAX) whole = INT_MAX;
    if (whole < INT_MIN) whole = INT_MIN;
    return static_cast<float>(static_cast<int>(whole)) + static_cast<float>(hundredths) / 100.0f;
}

CString FormatProgress(CString durationText, CString timeText) {
    if (durationText == timeText) return L"100%";
    float duration = ParseClock(CStringToAnsi(durationText));
    float elapsed = ParseClock(CStringToAnsi(timeText));
    // A zero duration gives infinity (shown as 100.00%) or, for a zero time too, NaN: floating
    // division does not fault. NaN fails the comparison below and prints as "  nan%": the
    // printf here is MinGW's own, linked into the program, not the system's C runtime.
    float percent = elapsed * 100.0f / duration;
    if (percent >= 99.0f) percent = 100.0f;
    return PercentText(static_cast<double>(percent));
}

bool IsFinishedProgressText(const CString& text) { return text.Find(L"100") >= 0; }

CString RowProgressText(const CString& durationText, const CString& timeText) {
    const CString text = FormatProgress(durationText, timeText);
    return IsFinishedProgressText(text) ? PercentText(kMostUnfinishedPercent) : text;
}

namespace {

bool StartsWithAt(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Whether the text is a clock value as FFmpeg writes it: [-]H...H:MM:SS.F... ("N/A" is not).
bool IsClockText(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigitChar(text[i])) ++i, ++digits;
    if (digits == 0) return false;
    for (int field = 0; field < 2; ++field) {
        if (i + 3 > text.size() || text[i] != ':' || !IsDigitChar(text[i + 1]) ||
            !IsDigitChar(text[i + 2]))
            return false;
        i += 3;
    }
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
    digits = 0;
    while (i < text.size() && IsDigitChar(text[i])) ++i, ++digits;
    return digits > 0 && i == text.size();
}

// One of FFmpeg's progress lines, read from a line's start: "frame=  125 fps= 50 ... size=
// 256kB time=00:00:05.00 bitrate= ...", or without "frame=" for an encode without video
// ("size=     48kB time=00:00:03.00 ...", the last one "Lsize=..."). Only a line that starts
// so counts: a tag or a file name in the report is always behind an indent or other text.
struct ProgressFields {
    std::string timeText;   // a clock value; empty when the line has none ("time=N/A")
    long long frames = -1;  // the frame= count; -1 when the line has none
    double kib = -1;        // the size= (or Lsize=) in KiB; -1 when the line has none ("N/A")
};

// The size field of a progress line, from its "size=" on: blanks, a number, a unit ("256kB" in
// FFmpeg 4 and "1536KiB" in FFmpeg 7 both count 1024 bytes; "B", "MiB" and "GiB" are read too).
// -1 when there is no number ("N/A").
double ReadSizeKiB(const std::string& line, size_t at) {
    const std::string field = line.substr(at);
    size_t i = 0;
    const std::string number = LeadingDecimal(field, i);
    if (number.empty() || !IsDigitChar(number[0])) return -1;
    const double value = std::strtod(number.c_str(), nullptr);
    if (i >= field.size()) return value;
    switch (field[i]) {
        case 'B':
            return value / 1024;
        case 'M':
            return value * 1024;
        case 'G':
            return value * 1024 * 1024;
        default:
            return value;  // kB, KiB
    }
}

bool ReadProgressFields(const std::string& line, ProgressFields& fields) {
    // At the line's very start: an indented line is FFmpeg's report of a file, whose tags (an
    // MKV's keys are free text) may read like anything.
    const size_t begin = 0;
    const bool withFrames = StartsWithAt(line, begin, "frame=");
    if (!withFrames && !StartsWithAt(line, begin, "size=") && !StartsWithAt(line, begin, "Lsize="))
        return false;
    const std::string marker = " time=";
    const size_t time = line.find(marker, begin);
    if (time == std::string::npos) return false;
    fields = ProgressFields();
    // A time not yet followed by its blank may be cut short; the next read brings the rest.
    const size_t from = time + marker.size();
    const size_t blank = line.find(' ', from);
    if (blank != std::string::npos) {
        const std::string text = line.substr(from, blank - from);
        if (IsClockText(text)) fields.timeText = text;
    }
    const size_t size = line.find("size=", begin);
    if (size != std::string::npos && size < time) fields.kib = ReadSizeKiB(line, size + 5);
    if (withFrames) {
        size_t i = line.find_first_not_of(' ', begin + 6);
        if (i != std::string::npos && IsDigitChar(line[i])) {
            long long frames = 0;
            for (; i < line.size() && IsDigitChar(line[i]); ++i)
                if (frames < (1LL << 50)) frames = frames * 10 + (line[i] - '0');
            fields.frames = frames;
        }
    }
    return true;
}

// FFmpeg's closing statistics as a line of its own: "video:284kB audio:235kB subtitle:0kB
// other streams:0kB global headers:0kB muxing overhead: 3.3%" (FFmpeg 4), in FFmpeg 7 in KiB and
// behind the muxer's prefix "[out#0/mp4 @ 0000000000cdba00] ".
bool IsSummaryLine(const std::string& line) {
    size_t at = 0;
    if (StartsWithAt(line, 0, "[out#")) {
        size_t i = 5;
        size_t digits = 0;
        while (i < line.size() && IsDigitChar(line[i])) ++i, ++digits;
        if (digits == 0 || i >= line.size() || line[i] != '/') return false;
        const size_t close = line.find("] ", i);
        if (close == std::string::npos) return false;
        const size_t address = line.find(" @ ", i);
        if (address == std::string::npos || address > close) return false;
        if (line.find(' ', i) != address) return false;  // the muxer's name holds no blank
        at = close + 2;
    }
    return StartsWithAt(line, at, "video:") && line.find(" audio:", at) != std::string::npos &&
           line.find(" global headers:", at) != std::string::npos;
}

// Calls take(line) for each line of the chunk, its start counting as a line start; lines end at
// a carriage return or a line feed (FFmpeg ends its progress lines with a carriage return).
template <typename Take>
void ForEachLine(const std::string& chunk, Take take) {
    size_t begin = 0;
    while (begin <= chunk.size()) {
        size_t end = chunk.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = chunk.size();
        take(chunk.substr(begin, end - begin));
        begin = end + 1;
    }
}

}  // namespace

StatusChunk AnalyzeStatusChunk(const std::string& chunk) {
    bool summary = false;
    ForEachLine(chunk, [&](const std::string& line) { summary = summary || IsSummaryLine(line); });
    if (summary) return {ChunkKind::Summary, std::string()};
    return LastProgressLine(chunk);
}

StatusChunk LastProgressLine(const std::string& chunk) {
    StatusChunk last{ChunkKind::NoChange, std::string()};
    ForEachLine(chunk, [&](const std::string& line) {
        ProgressFields fields;
        if (ReadProgressFields(line, fields) && !fields.timeText.empty())
            last = {ChunkKind::Progress, fields.timeText};
    });
    return last;
}

namespace {
// A line longer than this is none of FFmpeg's progress or summary lines: it is dropped whole,
// and its end is not taken for a line start.
constexpr size_t kLongestLine = 65536;
// How far short of the duration a last progress time may be and still count as the end: at least
// this, two frames at a slow frame rate, but never more than the bound.
constexpr float kEndSlackSeconds = 0.25f;
constexpr float kMostEndSlackSeconds = 2.0f;
// The sound's bit rate in every output (-b:a 128k).
constexpr double kAudioBitsPerSecond = 128000;
}  // namespace

float EndSlackSeconds(float frameRate) {
    float slack = kEndSlackSeconds;
    if (frameRate > 0.0f && 2.0f / frameRate > slack) slack = 2.0f / frameRate;
    return slack < kMostEndSlackSeconds ? slack : kMostEndSlackSeconds;
}

double EstimatedSeconds(double kib, bool movingPictures, unsigned videoKbps) {
    const double bitsPerSecond =
        kAudioBitsPerSecond + (movingPictures ? 1000.0 * static_cast<double>(videoKbps) : 0.0);
    return kib * 1024 * 8 / bitsPerSecond;
}

EndOfInputWatch::EndOfInputWatch(const CString& durationText, float frameRate, unsigned videoKbps)
    : m_durationText(durationText),
      m_durationKnown(ParseClock(CStringToAnsi(durationText)) > 0),
      m_frameRate(frameRate),
      m_videoKbps(videoKbps) {}

bool EndOfInputWatch::Feed(const std::string& chunk) {
    bool advanced = false;
    m_fedTimeText.clear();
    size_t begin = 0;
    while (begin < chunk.size()) {
        const size_t end = chunk.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            m_partial.append(chunk, begin, std::string::npos);
            if (m_partial.size() > kLongestLine) {
                m_partial.clear();
                m_overlong = true;
            }
            break;
        }
        m_partial.append(chunk, begin, end - begin);
        if (!m_overlong && m_partial.size() <= kLongestLine) TakeLine(m_partial, advanced);
        m_partial.clear();
        m_overlong = false;
        begin = end + 1;
    }
    return advanced;
}

bool EndOfInputWatch::Finish() {
    bool advanced = false;
    if (!m_overlong && !m_partial.empty()) TakeLine(m_partial + " ", advanced);
    m_partial.clear();
    m_overlong = false;
    return advanced;
}

void EndOfInputWatch::TakeLine(const std::string& line, bool& advanced) {
    if (IsSummaryLine(line)) {
        m_summary = true;
        return;
    }
    ProgressFields fields;
    if (!ReadProgressFields(line, fields)) return;
    if (fields.frames > m_mostFrames) {
        advanced = true;
        m_mostFrames = fields.frames;
    }
    if (fields.kib > m_mostKiB) {
        advanced = true;
        m_mostKiB = fields.kib;
    }
    m_lastLineMovedTime = false;
    if (fields.timeText.empty()) return;
    const float time = ParseClock(fields.timeText);
    if (!m_anyTime || time > m_latestTime) {
        advanced = true;
        m_latestTime = time;
        m_lastLineMovedTime = true;
        m_kibAtLatestTime = m_mostKiB > 0 ? m_mostKiB : 0;
        m_framesAtLatestTime = m_mostFrames;
    }
    m_anyTime = true;
    m_lastTimeText = fields.timeText;
    m_fedTimeText = fields.timeText;
}

bool EndOfInputWatch::DurationReached() const {
    // Without a duration every time is "100.00%": only the summary can tell then.
    if (!m_durationKnown) return true;
    if (!m_anyTime) return false;
    if (IsFinishedProgressText(FormatProgress(m_durationText, AnsiToCString(m_lastTimeText))))
        return true;
    return IsAtEnd(ParseClock(m_lastTimeText));
}

bool EndOfInputWatch::IsAtEnd(float seconds) const {
    if (!m_durationKnown) return true;
    const float duration = ParseClock(CStringToAnsi(m_durationText));
    if (seconds * 100.0f / duration >= 99.0f) return true;
    return duration - seconds <= EndSlackSeconds(m_frameRate);
}

CString EndOfInputWatch::SizeEstimateText() const {
    if (!m_durationKnown || m_lastLineMovedTime || m_mostKiB <= m_kibAtLatestTime) return CString();
    // Frames that went on while the time stood still are moving pictures being written; a cover
    // picture's one frame (or none counted yet) leaves only the sound.
    const bool moving = m_mostFrames > m_framesAtLatestTime && m_mostFrames > 1;
    const double seconds = (m_anyTime ? m_latestTime : 0.0) +
                           EstimatedSeconds(m_mostKiB - m_kibAtLatestTime, moving, m_videoKbps);
    double percent = seconds * 100.0 / ParseClock(CStringToAnsi(m_durationText));
    if (percent > kMostUnfinishedPercent) percent = kMostUnfinishedPercent;
    return PercentText(percent);
}

double PercentOfText(const CString& text) {
    const std::wstring& shown = text.str();
    if (shown.empty() || shown.back() != L'%') return 0;
    wchar_t* end = nullptr;
    const double value = std::wcstod(shown.c_str(), &end);
    return end == shown.c_str() + shown.size() - 1 && value >= 0 && value <= 100 ? value : 0;
}

namespace {

// A line longer than this is cut there: FFmpeg's own messages are far shorter.
constexpr size_t kLongestQuotedLine = 400;

bool ReportsAnError(const std::string& line) {
    for (const char* word : {"rror", "Invalid", "No such", "denied", "not found", "failed"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the line is part of FFmpeg's report of a file: the input's or the output's header line
// (which quotes its path), or any indented line below it (durations, streams, tags, chapters).
bool IsReportLine(const std::string& line) {
    return line[0] == ' ' || line[0] == '\t' || StartsWithAt(line, 0, "Input #") ||
           StartsWithAt(line, 0, "Output #");
}

void BlankAll(std::string& line, const std::string& path) {
    if (path.empty()) return;
    for (size_t at = line.find(path); at != std::string::npos; at = line.find(path, at + 1))
        line.replace(at, path.size(), "<file>");
}

}  // namespace

FfmpegLastLine::FfmpegLastLine(std::string sourcePath, std::string tempPath)
    : m_source(std::move(sourcePath)), m_temp(std::move(tempPath)) {}

void FfmpegLastLine::Feed(const std::string& chunk) {
    for (char c : chunk) {
        if (c != '\r' && c != '\n') {
            // Long enough for the longest path and FFmpeg's words behind it.
            if (m_line.size() < kLongestLine) m_line += c;
            continue;
        }
        TakeLine();
    }
}

std::string FfmpegLastLine::Blanked(const std::string& line) const {
    std::string blanked = line;
    // The longer first: the temporary file's folder may be part of the source's path.
    if (m_source.size() >= m_temp.size()) {
        BlankAll(blanked, m_source);
        BlankAll(blanked, m_temp);
    } else {
        BlankAll(blanked, m_temp);
        BlankAll(blanked, m_source);
    }
    return blanked;
}

void FfmpegLastLine::TakeLine() {
    std::string line;
    line.swap(m_line);
    if (line.empty() || IsReportLine(line)) return;
    ProgressFields fields;
    if (ReadProgressFields(line, fields) || line == "Conversion failed!") return;
    const std::string own = Blanked(line);
    if (EndsWith(own, ": No space left on device")) m_diskFull = true;
    const std::string quoted = line.substr(0, kLongestQuotedLine);
    m_last = quoted;
    if (ReportsAnError(own)) m_lastError = quoted;
}
