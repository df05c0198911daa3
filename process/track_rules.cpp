// The rules for which tracks the output carries, burns and leaves out.
#include "process/track_rules.h"

#include <climits>

namespace {

// The forms one language's code takes: ISO 639-1 (Matroska's newer BCP 47 tags start with it),
// ISO 639-2/B (what Matroska and FFmpeg write: "chi", "ger") and 639-2/T ("zho", "deu"). The first
// form is the one the others become. Only the languages a viewer's window or a common source
// brings: any other code is compared as it is written, which keeps two tracks of one unlisted
// language alike and apart from every other.
const char* const kLanguageForms[][3] = {
    {"zh", "chi", "zho"}, {"en", "eng", ""},    {"ja", "jpn", ""},    {"ko", "kor", ""},
    {"fr", "fre", "fra"}, {"de", "ger", "deu"}, {"es", "spa", ""},    {"it", "ita", ""},
    {"ru", "rus", ""},    {"pt", "por", ""},    {"nl", "dut", "nld"}, {"ar", "ara", ""},
    {"th", "tha", ""},    {"vi", "vie", ""},    {"hi", "hin", ""},    {"id", "ind", ""},
    {"ms", "may", "msa"}, {"tr", "tur", ""},    {"pl", "pol", ""},    {"sv", "swe", ""},
};

// Codes that say the language is not known or is no one language.
const char* const kNoLanguage[] = {"und", "mul", "zxx", "mis", "unknown"};

// The bundled FFmpeg's decoders that give text (as ASS events), which libass draws and the
// mov_text encoder takes. SubRip is "subrip" in FFmpeg's report; "srt" is its older name.
const char* const kTextSubtitleCodecs[] = {
    "ass", "ssa",      "subrip", "srt", "webvtt",    "mov_text",   "text",    "jacosub",  "mpl2",
    "pjs", "realtext", "sami",   "stl", "subviewer", "subviewer1", "vplayer", "microdvd",
};

// FFmpeg's decoders that give pictures: DVD (VobSub), Blu-ray (PGS), DVB, DivX (XSUB).
const char* const kPictureSubtitleCodecs[] = {
    "dvd_subtitle",
    "hdmv_pgs_subtitle",
    "dvb_subtitle",
    "xsub",
};

template <size_t N>
bool Among(const std::string& name, const char* const (&names)[N]) {
    for (const char* candidate : names)
        if (name == candidate) return true;
    return false;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const char* WindowCode(WindowLanguage window) {
    return window == WindowLanguage::Chinese ? "zh" : "en";
}

// Ranks of a subtitle track for the burn, best first; kNotBurned for a track no rule picks out.
// The numbers follow the preferences above PlanTracks.
constexpr int kWindowLanguageFull = 0;    // 2 and 3: the viewer's language, a full track
constexpr int kWindowLanguageForced = 1;  // 2: the viewer's language, forced
constexpr int kForced = 2;                // 4
constexpr int kDefault = 3;               // 5
constexpr int kNotBurned = INT_MAX;

int BurnRank(const StreamFacts& track, bool soundForeign, const std::string& window) {
    if (soundForeign && CanonicalLanguage(track.language) == window)
        return track.bForced ? kWindowLanguageForced : kWindowLanguageFull;
    if (track.bForced) return kForced;
    if (track.bDefault) return kDefault;
    return kNotBurned;
}

BurnReason ReasonOfRank(int rank) {
    switch (rank) {
        case kWindowLanguageFull:
        case kWindowLanguageForced:
            return BurnReason::WindowLanguage;
        case kForced:
            return BurnReason::Forced;
        case kDefault:
            return BurnReason::Default;
        default:
            return BurnReason::None;
    }
}

}  // namespace

std::string CanonicalLanguage(const std::string& code) {
    std::string lower = Lower(code);
    // "zh-CN", "zh_Hant", "en-US": the language is the part before the region or script.
    const size_t cut = lower.find_first_of("-_");
    if (cut != std::string::npos) lower.erase(cut);
    if (lower.empty() || Among(lower, kNoLanguage)) return std::string();
    for (const auto& forms : kLanguageForms)
        for (const char* form : forms)
            if (*form && lower == form) return forms[0];
    return lower;
}

bool IsTextSubtitleCodec(const std::string& codec) { return Among(codec, kTextSubtitleCodecs); }

bool IsPictureSubtitleCodec(const std::string& codec) {
    return Among(codec, kPictureSubtitleCodecs);
}

TrackPlan PlanTracks(const std::vector<StreamFacts>& streams, WindowLanguage window) {
    TrackPlan plan;
    plan.bKnown = !streams.empty();

    // The picture: the first moving video, else a cover picture; every other video is left out.
    int firstCover = -1;
    for (const StreamFacts& s : streams) {
        if (s.kind != StreamKind::Video) continue;
        if (!s.bAttachedPic && plan.video < 0) plan.video = s.index;
        if (s.bAttachedPic && firstCover < 0) firstCover = s.index;
    }
    const bool movingPicture = plan.video >= 0;
    if (!movingPicture) plan.video = firstCover;

    // The sound: every track FFmpeg can decode, the default one first.
    const StreamFacts* defaultSound = nullptr;
    for (const StreamFacts& s : streams) {
        if (s.kind != StreamKind::Audio || s.codec == "none") continue;
        if (s.bDefault && !defaultSound) defaultSound = &s;
    }
    for (const StreamFacts& s : streams)
        if (s.kind == StreamKind::Audio && s.codec != "none" && !defaultSound) defaultSound = &s;
    if (defaultSound) plan.sound.push_back(defaultSound->index);
    for (const StreamFacts& s : streams)
        if (s.kind == StreamKind::Audio && s.codec != "none" && &s != defaultSound)
            plan.sound.push_back(s.index);

    const std::string windowCode = WindowCode(window);
    const std::string soundLanguage =
        defaultSound ? CanonicalLanguage(defaultSound->language) : std::string();
    const bool soundForeign = !soundLanguage.empty() && soundLanguage != windowCode;

    // The subtitles: each text track kept; the best ranked drawable track burned.
    int ordinal = 0, bestRank = kNotBurned;
    for (const StreamFacts& s : streams) {
        if (s.kind != StreamKind::Subtitle) continue;
        const int subtitleOrdinal = ordinal++;
        const bool text = IsTextSubtitleCodec(s.codec);
        const bool picture = IsPictureSubtitleCodec(s.codec);
        if (text) plan.keptText.push_back(s.index);
        if (!text && !picture) continue;
        const int rank = BurnRank(s, soundForeign, windowCode);
        // Equal ranks keep the earlier track: the lower stream number wins.
        if (rank < bestRank) {
            bestRank = rank;
            plan.burned = s.index;
            plan.burnedSubtitleOrdinal = subtitleOrdinal;
            plan.burnKind = text ? BurnKind::Text : BurnKind::Picture;
            plan.burnReason = ReasonOfRank(rank);
            plan.burnedFacts = s;
        }
    }
    int unburnable = -1;  // the track the rule chose in a file with nothing to draw it on
    if (plan.burned >= 0 && !movingPicture) {
        unburnable = plan.burned;
        plan.leftOut.push_back({plan.burned, LeftOutReason::NoPictureToBurnInto});
        plan.burned = plan.burnedSubtitleOrdinal = -1;
        plan.burnReason = BurnReason::None;
        plan.burnedFacts = StreamFacts();
    }

    // Everything else, with its reason.
    for (const StreamFacts& s : streams) {
        LeftOutReason why;
        switch (s.kind) {
            case StreamKind::Video:
                if (s.index == plan.video) continue;
                why = LeftOutReason::OtherPicture;
                break;
            case StreamKind::Audio:
                if (s.codec != "none") continue;
                why = LeftOutReason::UndecodableSound;
                break;
            case StreamKind::Subtitle:
                if (IsTextSubtitleCodec(s.codec) || s.index == plan.burned || s.index == unburnable)
                    continue;
                if (IsPictureSubtitleCodec(s.codec)) {
                    why = LeftOutReason::PictureSubtitleNotBurned;
                } else if (s.codec == "dvb_teletext") {
                    why = LeftOutReason::Teletext;
                } else if (s.codec == "eia_608" || s.codec == "eia_708") {
                    why = LeftOutReason::ClosedCaptions;
                } else {
                    why = LeftOutReason::UndecodableSubtitle;
                }
                break;
            case StreamKind::Attachment:
                why = LeftOutReason::Attachment;
                break;
            default:
                why = LeftOutReason::DataStream;
                break;
        }
        plan.leftOut.push_back({s.index, why});
    }
    return plan;
}

bool LeavesOutTimedStreams(const TrackPlan& plan) {
    for (const LeftOutStream& left : plan.leftOut)
        if (left.why != LeftOutReason::Attachment) return true;
    return false;
}
