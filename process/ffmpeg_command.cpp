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
// source. Own times alone do not hold the ceiling where the frames' grid (tbr) is finer than it: a
// game capture at 120 frames a second for a moment and 30 after ("45.57 fps, 120 tbr") kept frames
// 1/120 s apart, and x264, told the grid's 120 as the rate, chose a level above what a 1080p60
// player takes. FFmpeg refuses a ceiling (-r, -fpsmax) beside any times but a constant rate's,
// which would encode every frame of the 30-fps stretch twice; so such a source keeps its frames'
// times on the ceiling's grid instead ("-fps_mode vfr -enc_time_base:v 1:60"): a frame that would
// come closer than 1/60 s after the one before it is dropped, every other keeps its time rounded to
// that grid (a 30-fps stretch's exactly). x264 takes the rate it chooses its level by from FFmpeg,
// which passes on the grid's 120 whatever the time base, so it is told the ceiling itself
// ("fps=60"): measured on that capture at 1920x1080, level 4.2 instead of 5.1, and frames 1/60 s
// apart at the closest instead of 1/120 s. A fine grid alone does not say that the frames come
// faster (a screen recording on a millisecond clock reports "1k tbr" at 12 frames a second): such a
// source loses no frame there. A source that averages more than the ceiling (a high-speed clip) is
// encoded at the ceiling's constant rate, as any source above it is.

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

// The moments an MP4 can carry as its creation time: whole seconds from 1904-01-01T00:00:00Z in 32
// bits, which the muxer writes for any output shorter than 13 years. A time outside is written as
// another date (measured: a Matroska file's own 2050-06-05 came out as 1980-04-30, an AVI's file
// time in 1903 as 2039-07-07), and 0 reads as no date at all.
constexpr long long kFirstMp4Second = 1;
constexpr long long kLastMp4Second = 0xFFFFFFFFll;  // 2040-02-06T06:28:15Z

// The days from 1904-01-01 to that day of the Gregorian calendar (negative before it).
long long DaysSince1904(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long long daysSince1970 = era * 146097 + dayOfEra - 719468;
    return daysSince1970 + 24107;  // 1904-01-01 is 24107 days before 1970-01-01
}

// Reads the whole seconds of a time written as FFmpeg writes a creation time, "YYYY-MM-DD" then
// "T" or a blank then "HH:MM:SS" (anything behind ignored), as seconds from 1904-01-01T00:00:00Z;
// false for a text that does not start so.
bool SecondsSince1904(const std::string& text, long long& seconds) {
    const char form[] = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < sizeof form - 1) return false;
    for (size_t i = 0; i + 1 < sizeof form; ++i) {
        const char c = text[i];
        if (form[i] == 'd' ? !IsDigitChar(c) : form[i] == 'T' ? c != 'T' && c != ' ' : c != form[i])
            return false;
    }
    auto number = [&](size_t at, size_t digits) {
        long long value = 0;
        for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const long long year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const long long hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    seconds =
        DaysSince1904(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second;
    return true;
}

// Whether a creation time reads as a moment that an MP4 cannot carry.
bool IsOutsideMp4Dates(const std::string& text) {
    long long seconds = 0;
    return SecondsSince1904(text, seconds) &&
           (seconds < kFirstMp4Second || seconds > kLastMp4Second);
}

}  // namespace

CString FfmpegPath(const CString& programFolder) { return programFolder + L"\\ffmpeg.exe"; }

CString BuildProbeCommandLine(const CString& ffmpegPath, const CString& source) {
    return QuoteArgument(ffmpegPath) + L" -i " + QuoteArgument(source);
}

CString BuildTranscodeCommandLine(const CString& ffmpegPath, const CString& source,
                                  const CString& filter, const CString& resolution, float frameRate,
                                  unsigned bitrateKbps, const CString& output,
                                  const PictureTraits& traits, const TrackOptions& tracks) {
    CString rate;
    CString x264 = L"bframes=0";
    if (frameRate > 0.0f) {
        const double shown = frameRate < kMinFrameRate ? kMinFrameRate : frameRate;
        const double interval = shown < 1.0 ? 1.0 : shown;
        const bool variable = HasVariableFrameRate(traits) && traits.averageRate <= kMaxFrameRate;
        if (variable && traits.baseRate <= kMaxFrameRate)
            rate.Format(L"-fps_mode passthrough -enc_time_base:v demux -g %4.0f ", interval);
        else if (variable) {
            rate.Format(L"-fps_mode vfr -enc_time_base:v 1:%.0f -g %4.0f ", kMaxFrameRate,
                        interval);
            CString fps;
            fps.Format(L":fps=%.0f", kMaxFrameRate);
            x264 += fps;
        } else if (HasVariableFrameRate(traits))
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
    // The source's own tags, its creation time among them; without one, the file's time. A time
    // an MP4 cannot carry is left out rather than written as another date: an own one is taken
    // off the copied tags (an empty value removes a tag).
    CString date = L"-map_metadata 0 ";
    if (traits.bOwnCreationTime) {
        if (IsOutsideMp4Dates(traits.ownCreationTime)) date += L"-metadata creation_time= ";
    } else if (IsCreationTimeText(traits.fileWriteTime) &&
               !IsOutsideMp4Dates(traits.fileWriteTime)) {
        date += L"-metadata creation_time=" + AnsiToCString(traits.fileWriteTime) + L" ";
    }
    // An empty filter leaves two blanks between the source and -vcodec; FFmpeg does not mind.
    CString options;
    options.Format(
        L"%s %s -vcodec libx264 -s %s %s-pix_fmt yuv420p %s-b:v %uk "
        L"-x264opts \"%s\" -acodec aac -b:a 128k -ac 2 -ar 48000 %s %s%s%s-f mp4 %s",
        QuoteArgument(source).GetString(), filter.GetString(), resolution.GetString(),
        rate.GetString(), tags.GetString(), bitrateKbps, x264.GetString(), kSoundOnItsTimes,
        date.GetString(), cover, tracks.maps.GetString(), QuoteArgument(output).GetString());
    return QuoteArgument(ffmpegPath) + L" -y " + tracks.input + L"-i " + options;
}
