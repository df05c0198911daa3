// Building FFmpeg's command lines.
#include "process/ffmpeg_command.h"

#include <cstdlib>
#include <string>

#include "process/command_line.h"
#include "process/picture_rules.h"
#include "process/plain_text.h"

namespace {

// Frame rates above this are encoded at this rate: the players the files are made for do no more.
const float kMaxFrameRate = 60.0f;
// Positive rates below this are written as this: "%4.2f" would show them as 0.00, which FFmpeg
// refuses.
const double kMinFrameRate = 0.01;

}  // namespace

CString FfmpegPath(const CString& programFolder) { return programFolder + L"\\ffmpeg.exe"; }

CString BuildProbeCommandLine(const CString& ffmpegPath, const CString& source) {
    return QuoteArgument(ffmpegPath) + L" -i " + QuoteArgument(source);
}

float ParseFrameRate(const CString& frameRateText) {
    const std::string text = CStringToAnsi(frameRateText);
    size_t end = 0;
    const std::string number = LeadingDecimal(text, end);
    if (number.empty()) return 0.0f;
    // The text holds only a plain decimal number here; one too large for a float reads as
    // infinity and is limited like any other large rate.
    float rate = std::strtof(number.c_str(), nullptr);
    if (end < text.size() && text[end] == 'k') rate *= 1000.0f;
    return rate > kMaxFrameRate ? kMaxFrameRate : rate;
}

CString BuildTranscodeCommandLine(const CString& ffmpegPath, const CString& source,
                                  const CString& filter, const CString& resolution, float frameRate,
                                  unsigned bitrateKbps, const CString& output,
                                  const PictureTraits& traits) {
    CString rate;
    if (frameRate > 0.0f) {
        const double shown = frameRate < kMinFrameRate ? kMinFrameRate : frameRate;
        rate.Format(L"-r %4.2f -g %4.0f ", shown, shown < 1.0 ? 1.0 : shown);
    }
    const ColourRoute colours = ColourRouteFor(traits);
    CString tags;
    if (colours != ColourRoute::Untouched)
        tags = L"-color_primaries bt709 -color_trc bt709 -colorspace bt709 ";
    if (traits.bFullRange && colours != ColourRoute::FromHdr) tags += L"-color_range tv ";
    const wchar_t* cover = traits.bCoverArtOnly ? L"-disposition:v:0 0 " : L"";
    // An empty filter leaves two blanks between the source and -vcodec; FFmpeg does not mind.
    CString options;
    options.Format(
        L"%s %s -vcodec libx264 -s %s %s-pix_fmt yuv420p %s-b:v %uk "
        L"-x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar 48000 %s-f mp4 %s",
        QuoteArgument(source).GetString(), filter.GetString(), resolution.GetString(),
        rate.GetString(), tags.GetString(), bitrateKbps, cover, QuoteArgument(output).GetString());
    return QuoteArgument(ffmpegPath) + L" -y -i " + options;
}
