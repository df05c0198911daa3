// Building FFmpeg's command lines.
#include "process/ffmpeg_command.h"

#include <string>

#include "process/command_line.h"
#include "process/picture_rules.h"
#include "process/plain_text.h"

namespace {

// Positive rates below this are written as this: "%4.2f" would show them as 0.00, which FFmpeg
// refuses.
const double kMinFrameRate = 0.01;

// A source whose frame rate varies (HasVariableFrameRate) keeps its frames' own times: each is
// passed to the encoder as it is ("passthrough"), with the time base it was read with, so no time
// is rounded to another grid. Measured on a phone-like clip (30 fps with two stretches at 15,
// "23.82 fps, 30 tbr", a white frame with a beep every 1.2 s): at its average rate, as before, the
// flashes came up to 80 ms late and frames of the 30-fps stretches were dropped; at its highest
// rate, 30 fps, none was lost but every frame of the slower stretches was encoded twice and the
// flashes there came 30 ms early; at their own times all ten were where the source had them, and
// only the source's frames were encoded. Players show an MP4's frames at their own times (each
// has its own duration, as phones write their clips), so that is also what the user saw in the
// source. FFmpeg refuses a ceiling (-r) beside their own times, so a source that averages more than
// the ceiling (a high-speed clip) is encoded at the ceiling's constant rate instead, as any source
// above it is; its tbr alone does not say that its frames come faster (a screen recording on a
// millisecond clock reports "1k tbr" at 12 frames a second).

// The sound is placed by its timestamps, not joined up: where the source has none (a TV
// recording's dropout), the same length of silence; where two stretches overlap (two recordings
// joined end to end), the overlap of the later one is dropped. Without this the MP4 muxer keeps
// the gap only in the timestamps (one sound frame lasting 1.6 s), and players play the sound
// frames one after the other: measured through the tool on a TV recording that lost 1.6 s of its
// packets, the sound after the dropout ran 1.57 s ahead of the picture, to the end, whether both
// streams or only the sound dropped out; now each beep lies within 10 ms of its flash. The
// picture needs nothing: a constant-rate encode repeats the last picture over a gap, and a
// variable-rate one shows it until the next. Sound that starts after the picture starts with
// silence (first_pts=0), so both start together and keep the source's offset. Gaps and overlaps
// over 20 ms are mended at once (min_hard_comp); smaller ones, a packet's rounding, are left.
const wchar_t kSoundOnItsTimes[] = L"-af aresample=async=1:min_hard_comp=0.02:first_pts=0";

// Whether a text is a creation time as CreationTimeText writes it: digits, '-', ':', 'T', '.' and
// 'Z' only, so that it is one argument and nothing else.
bool IsCreationTimeText(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigitChar(c) && c != '-' && c != ':' && c != 'T' && c != '.' && c != 'Z')
            return false;
    return true;
}

}  // namespace

CString FfmpegPath(const CString& programFolder) { return programFolder + L"\\ffmpeg.exe"; }

CString BuildProbeCommandLine(const CString& ffmpegPath, const CString& source) {
    return QuoteArgument(ffmpegPath) + L" -i " + QuoteArgument(source);
}

CString BuildTranscodeCommandLine(const CString& ffmpegPath, const CString& source,
                                  const CString& filter, const CString& resolution, float frameRate,
                                  unsigned bitrateKbps, const CString& output,
                                  const PictureTraits& traits) {
    CString rate;
    if (frameRate > 0.0f) {
        const double shown = frameRate < kMinFrameRate ? kMinFrameRate : frameRate;
        const double interval = shown < 1.0 ? 1.0 : shown;
        if (HasVariableFrameRate(traits) && traits.averageRate <= kMaxFrameRate)
            rate.Format(L"-fps_mode passthrough -enc_time_base:v demux -g %4.0f ", interval);
        else if (HasVariableFrameRate(traits))
            rate.Format(L"-r %4.2f -g %4.0f ", kMaxFrameRate, interval);
        else
            rate.Format(L"-r %4.2f -g %4.0f ", shown, interval);
    }
    const ColourRoute colours = ColourRouteFor(traits);
    CString tags;
    if (colours != ColourRoute::Untouched)
        tags = L"-color_primaries bt709 -color_trc bt709 -colorspace bt709 ";
    if (traits.bFullRange && colours != ColourRoute::FromHdr) tags += L"-color_range tv ";
    const wchar_t* cover = traits.bCoverArtOnly ? L"-disposition:v:0 0 " : L"";
    // The source's own tags, its creation time among them; without one, the file's time.
    CString date = L"-map_metadata 0 ";
    if (!traits.bOwnCreationTime && IsCreationTimeText(traits.fileWriteTime))
        date += L"-metadata creation_time=" + AnsiToCString(traits.fileWriteTime) + L" ";
    // An empty filter leaves two blanks between the source and -vcodec; FFmpeg does not mind.
    CString options;
    options.Format(
        L"%s %s -vcodec libx264 -s %s %s-pix_fmt yuv420p %s-b:v %uk "
        L"-x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar 48000 %s %s%s-f mp4 %s",
        QuoteArgument(source).GetString(), filter.GetString(), resolution.GetString(),
        rate.GetString(), tags.GetString(), bitrateKbps, kSoundOnItsTimes, date.GetString(), cover,
        QuoteArgument(output).GetString());
    return QuoteArgument(ffmpegPath) + L" -y -i " + options;
}
