// Which of a source's tracks the output carries: every sound track, the text subtitles as tracks of
// their own, at most one subtitle track burned into the picture, and what is left out and why.
// Plain functions of the probe's stream facts and the window's language.
#pragma once

#include <string>
#include <vector>

// What a stream of the source is, as FFmpeg's report names it ("Stream #0:2(chi): Subtitle: ...").
enum class StreamKind { Video, Audio, Subtitle, Data, Attachment, Other };

// One stream of the source as the probe read it from FFmpeg's own lines. Only its structure:
// the language is compared, never written anywhere, and a title is only known to be there.
struct StreamFacts {
    int index = -1;  // FFmpeg's number of the stream in the input, the N of "#0:N"
    StreamKind kind = StreamKind::Other;
    std::string codec;     // the first word after "Subtitle: " ("ass", "subrip", "dvd_subtitle")
    std::string language;  // the report's "(jpn)" as written; empty when the stream names none
    bool bDefault = false;
    bool bForced = false;
    bool bAttachedPic = false;  // a cover picture, not moving video
    bool bHasTitle = false;
};

// The window's language, which the viewer is taken to read.
enum class WindowLanguage { Chinese, English };

// A language code in any of its usual forms ("chi", "zho", "zh", "zh-CN", "ZH_tw"; "eng", "en")
// as one name, the two-letter one where there is one ("zh", "en"); empty for a code that names
// no language ("und", "mul", "zxx", "mis", nothing).
std::string CanonicalLanguage(const std::string& code);

// Whether FFmpeg turns the subtitle codec into text that libass draws and mov_text keeps.
bool IsTextSubtitleCodec(const std::string& codec);
// Whether FFmpeg decodes the subtitle codec into pictures (DVD, Blu-ray, DVB).
bool IsPictureSubtitleCodec(const std::string& codec);

// Why a subtitle track is burned.
enum class BurnReason {
    None,
    // The default sound's language is known and is not the window's: the first track in the
    // window's language.
    WindowLanguage,
    Forced,   // the first track flagged forced
    Default,  // the first track flagged default (Matroska: also one with no flag written)
};

// Why a stream of the source is not in the output (a line of the row's trace each).
enum class LeftOutReason {
    PictureSubtitleNotBurned,  // DVD/Blu-ray/DVB pictures: MP4 has no track for them
    Teletext,                  // a TV teletext stream: no decoder in the tool's FFmpeg
    ClosedCaptions,            // EIA-608/708 captions as a stream of their own
    UndecodableSubtitle,       // a subtitle codec the tool's FFmpeg cannot read
    UndecodableSound,          // a sound stream FFmpeg does not know ("Audio: none")
    NoPictureToBurnInto,       // a subtitle the rule chose, in a file with no moving picture
    OtherPicture,              // a second video stream (another angle): one picture is encoded
    DataStream,                // timecodes, GPS, chapters' data, unknown data
    Attachment,                // fonts and other files carried in the source
};
constexpr int kLeftOutReasonCount = static_cast<int>(LeftOutReason::Attachment) + 1;

struct LeftOutStream {
    int index = -1;
    LeftOutReason why = LeftOutReason::DataStream;
};

enum class BurnKind { Text, Picture };

// What the command line is to carry, by the input's stream numbers.
struct TrackPlan {
    // The picture encoded: the first moving video, else the first cover picture; -1 for none
    // (a sound file) or when the probe read no streams, when FFmpeg is left to its own choice.
    int video = -1;
    // Every sound track, the source's default first (the MP4's default), the rest in source order.
    std::vector<int> sound;
    // The text subtitles kept as MP4 text tracks, in source order, none of them default.
    std::vector<int> keptText;
    // The subtitle track burned into the picture, -1 for none; its number among the input's
    // subtitle streams (what FFmpeg's subtitles filter and the "0:s:N" specifier count), its kind,
    // why, and its facts for the row's tip.
    int burned = -1;
    int burnedSubtitleOrdinal = -1;
    BurnKind burnKind = BurnKind::Text;
    BurnReason burnReason = BurnReason::None;
    StreamFacts burnedFacts;
    std::vector<LeftOutStream> leftOut;
    // False when the probe read no streams: the command line then maps nothing itself.
    bool bKnown = false;
};

// Which subtitle track a player would show, and so the one burned, in the order the preferences
// win (the first that tells two tracks apart decides):
//   1. Only a track the tool can draw counts: text FFmpeg decodes, or pictures it decodes; and
//      only in a file with a moving picture to draw on.
//   2. When the default sound's language is known and is not the window's (the viewer does not
//      understand the sound), a track in the window's language wins;
//   3. ... and among those a full track before one flagged forced.
//   4. Then a track flagged forced, as players show forced tracks unasked.
//   5. Then a track flagged default.
//   6. Then the lower stream number.
//   A track that none of 2, 4 and 5 picks out is never burned: nothing is.
// The default sound is the first flagged default, else the first sound track.
TrackPlan PlanTracks(const std::vector<StreamFacts>& streams, WindowLanguage window);

// Whether the plan leaves out a stream that carries time (anything but an attachment): the
// source's length may then span more than the output holds (a TV recording's teletext).
bool LeavesOutTimedStreams(const TrackPlan& plan);
