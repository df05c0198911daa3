// Reading FFmpeg's progress output.
#include "transcode/progress_text.h"

#include <climits>
#include <cstdint>
#include <cstdio>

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
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) ++m_pos;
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
        while (used < limit && m_pos < m_text.size() && IsDigit(m_text[m_pos])) {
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

    static bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
    static bool IsSpace(char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace

float ParseClock(const std::string& text) {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    ClockScanner scan(text);
    // Each step runs only if the ones before it succeeded, as in a scanf call.
    scan.ReadInt(2, hours) && scan.ReadLiteral(':') && scan.ReadInt(2, minutes) &&
        scan.ReadLiteral(':') && scan.ReadInt(2, seconds) && scan.ReadLiteral('.') &&
        scan.ReadInt(0, hundredths);
    // With two characters per field the sum lies between -38439 and 362439; it is computed in 64
    // bits and clamped only so that the arithmetic stays defined if the field widths ever change.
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
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%5.2f%%", static_cast<double>(percent));
    return AnsiToCString(buffer);
}

bool IsFinishedProgressText(const CString& text) { return text.Find(L"100") >= 0; }

StatusChunk AnalyzeStatusChunk(const std::string& chunk) {
    // FFmpeg's closing statistics line: "video:284kB audio:235kB ... global headers:0kB ...".
    if (chunk.find("video:") != std::string::npos && chunk.find("audio:") != std::string::npos &&
        chunk.find("global headers:") != std::string::npos) {
        return {ChunkKind::Summary, std::string()};
    }
    return LastProgressLine(chunk);
}

StatusChunk LastProgressLine(const std::string& chunk) {
    size_t frame = chunk.rfind("frame=");
    if (frame == std::string::npos) return {ChunkKind::NoChange, std::string()};
    const std::string marker = "time=";
    size_t time = chunk.find(marker, frame);
    if (time == std::string::npos) return {ChunkKind::NoChange, std::string()};
    // A line cut before the blank behind its time is incomplete; the next read brings the rest.
    size_t blank = chunk.find(' ', time);
    if (blank == std::string::npos) return {ChunkKind::NoChange, std::string()};
    size_t begin = time + marker.size();
    return {ChunkKind::Progress, chunk.substr(begin, blank - begin)};
}

namespace {
// Longer than FFmpeg's summary line or a progress line, so either one cut between two reads is
// whole again once the next read is joined to it.
constexpr size_t kWatchTailBytes = 512;
}  // namespace

EndOfInputWatch::EndOfInputWatch(const CString& durationText)
    : m_durationText(durationText), m_durationKnown(ParseClock(CStringToAnsi(durationText)) > 0) {}

void EndOfInputWatch::Feed(const std::string& chunk) {
    if (m_reached) return;
    const std::string text = m_tail + chunk;
    const StatusChunk status = AnalyzeStatusChunk(text);
    if (status.kind == ChunkKind::Summary) {
        m_reached = true;
    } else if (status.kind == ChunkKind::Progress && m_durationKnown) {
        // Without a duration every time is "100.00%": only the summary can tell then.
        m_reached =
            IsFinishedProgressText(FormatProgress(m_durationText, AnsiToCString(status.timeText)));
    }
    m_tail = text.size() > kWatchTailBytes ? text.substr(text.size() - kWatchTailBytes) : text;
}
