// Reading FFmpeg's frame-rate texts.
#include "process/frame_rate.h"

#include <cstdlib>

#include "process/plain_text.h"

double ParseRateNumber(const std::string& text) {
    size_t end = 0;
    const std::string number = LeadingDecimal(text, end);
    if (number.empty()) return 0.0;
    // The text holds only a plain decimal number here; one too large reads as infinity.
    double rate = std::strtod(number.c_str(), nullptr);
    if (end < text.size() && text[end] == 'k') rate *= 1000.0;
    return rate;
}

float ParseFrameRate(const CString& frameRateText) {
    const double rate = ParseRateNumber(CStringToAnsi(frameRateText));
    // Any larger rate, infinity included, is limited like any other.
    return rate > kMaxFrameRate ? kMaxFrameRate : static_cast<float>(rate);
}
