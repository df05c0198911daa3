// The track rules as a table of sources and the tracks they give; the streams read out of FFmpeg's
// report; the escaping of a path inside a filter graph; the options that spell out a plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/track_notes.h"
#include "process/ffmpeg_command.h"
#include "process/probe_streams.h"
#include "process/track_command.h"
#include "process/track_rules.h"

namespace {

// A stream in short: "d" default, "f" forced, "p" a cover picture, "t" a title.
StreamFacts S(int index, StreamKind kind, const char* codec, const char* language = "",
              const char* flags = "") {
    // Fields with no letter in flags keep whatever StreamFacts gives them by default, so a row
    // names only what is unusual about its stream.
    StreamFacts s;
    s.index = index;
    s.kind = kind;
    s.codec = codec;
    s.language = language;
    // Letters combine in any order: "dt" sets both the default flag and the title. A letter not
    // handled here is skipped without complaint, so a mistyped flag shows up only as a row whose
    // plan comes out wrong.
    for (const char* f = flags; *f; ++f) {
        if (*f == 'd') s.bDefault = true;
        if (*f == 'f') s.bForced = true;
        if (*f == 'p') s.bAttachedPic = true;
        if (*f == 't') s.bHasTitle = true;
    }
    return s;
}
// One-letter names so that a whole source fits on a line or two of a table row. They are visible
// throughout the namespace, so a local of the same name in a test would hide them.
constexpr StreamKind V = StreamKind::Video, A = StreamKind::Audio, T = StreamKind::Subtitle,
                     D = StreamKind::Data, F = StreamKind::Attachment;

// The same language reaches the rules as a two-letter code, as either of the two three-letter
// forms (chi and zho, ger and deu), or with a region or script after a hyphen or underscore. All
// must fold to one value, without regard to case, or a "chi" track would not match "zho" sound.
// Codes that name no single language, und and mul, fold to the same empty text as no code at all.
TEST(TrackRules, LanguageCodesInTheirSeveralForms) {
    struct Case {
        const char* code;
        const char* canonical;
    } cases[] = {
        {"chi", "zh"},  {"zho", "zh"}, {"zh", "zh"},    {"ZH-cn", "zh"}, {"zh_Hant", "zh"},
        {"eng", "en"},  {"en", "en"},  {"en-US", "en"}, {"jpn", "ja"},   {"ja", "ja"},
        {"ger", "de"},  {"deu", "de"}, {"und", ""},     {"", ""},        {"mul", ""},
        {"tlh", "tlh"},  // a code the table does not list stays itself
    };
    // EXPECT rather than ASSERT: a failing row does not stop the loop, and the message prints the
    // code that was tried.
    for (const Case& c : cases) EXPECT_EQ(c.canonical, CanonicalLanguage(c.code)) << c.code;
}

// One source and the full plan expected of it. Numbers in video, sound, keptText, burned and
// leftOut are FFmpeg's stream indexes, while ordinal counts subtitle streams alone. Each index is
// the first argument given to S, so a stream inserted in a row means renumbering the streams after
// it and the expected lists too.
struct PlanCase {
    const char* name;
    std::vector<StreamFacts> streams;
    WindowLanguage window;
    // The stream whose picture is encoded, or -1 when the source has none; a cover counts when it
    // is the only picture, as in the song with cover art.
    int video;
    // Output order, not source order: the default sound is first and the others follow as they
    // stand in the source.
    std::vector<int> sound;
    // Text subtitles that stay as tracks of their own. A burned text track is listed here as well;
    // a burned picture subtitle is not, since it cannot be kept.
    std::vector<int> keptText;
    int burned;
    // Zero-based place among all subtitle streams, counting those that cannot be burned. In the
    // closed captions row, streams 2, 3 and 4 are subtitles, so stream 4 has ordinal 2. It is -1
    // when nothing is burned.
    int ordinal;
    BurnReason why;
    // In source order, each with its reason. A stream may stand both here and in keptText: the
    // song's lyrics are kept as text, yet are listed because there is no moving picture to burn
    // them into.
    std::vector<std::pair<int, LeftOutReason>> leftOut;
};

// The window's language stands for what the viewer reads; the same streams can give different
// plans under each.
const WindowLanguage zh = WindowLanguage::Chinese, en = WindowLanguage::English;

// A fan group's episode: Japanese sound (default), a Chinese dub, Chinese ASS flagged default
// with its font attached, English SRT.
std::vector<StreamFacts> Episode() {
    // The subtitles are streams 3 and 4, so their ordinals are 0 and 1. The command tests below
    // rely on this: a Chinese window burns stream 3 and spells si=0, an English one burns stream 4
    // and spells si=1. Moving or adding a stream here changes the expected text in those tests
    // too.
    return {S(0, V, "h264", "", "d"),    S(1, A, "aac", "jpn", "d"), S(2, A, "aac", "chi"),
            S(3, T, "ass", "chi", "dt"), S(4, T, "subrip", "eng"),   S(5, F, "ttf")};
}

// The rows pin an order of choice. When the sound is in a known language other than the window's,
// a full track in the window's language wins, then a forced one in that language. Failing that, or
// when the sound is in the window's language or of unknown language, the flags decide, forced
// before default. With no match and no flag nothing is burned. Captions, teletext and undecodable
// codecs are passed over at every step, flagged or not.
TEST(TrackRules, SourcesAndTheTracksTheyGive) {
    using L = LeftOutReason;
    // One source a case, laid out as a table: video, sound, kept text, burned, its number
    // among the subtitles, why, and what is left out.
    // clang-format off
    const PlanCase cases[] = {
        {"episode, Chinese window: the Chinese track, the viewer does not follow Japanese",
         Episode(), zh, 0, {1, 2}, {3, 4}, 3, 0, BurnReason::WindowLanguage, {{5, L::Attachment}}},
        {"episode, English window: the English track instead", Episode(), en, 0, {1, 2}, {3, 4},
         4, 1, BurnReason::WindowLanguage, {{5, L::Attachment}}},
        {"film, English sound, English SRT not default, English window: nothing burned",
         {S(0, V, "h264"), S(1, A, "ac3", "eng", "d"), S(2, T, "subrip", "eng")}, en, 0, {1}, {2},
         -1, -1, BurnReason::None, {}},
        {"same film, Chinese window, no Chinese track: nothing burned",
         {S(0, V, "h264"), S(1, A, "ac3", "eng", "d"), S(2, T, "subrip", "eng")}, zh, 0, {1}, {2},
         -1, -1, BurnReason::None, {}},
        {"French film, unflagged English track, English window: burned",
         {S(0, V, "h264"), S(1, A, "aac", "fre", "d"), S(2, T, "subrip", "eng")}, en, 0, {1}, {2},
         2, 0, BurnReason::WindowLanguage, {}},
        {"French film, unflagged English track, Chinese window: nothing",
         {S(0, V, "h264"), S(1, A, "aac", "fra", "d"), S(2, T, "subrip", "eng")}, zh, 0, {1}, {2},
         -1, -1, BurnReason::None, {}},
        {"a full track in the window's language before a forced one, whatever their order",
         {S(0, V, "h264"), S(1, A, "aac", "jpn", "d"), S(2, T, "subrip", "eng", "f"),
          S(3, T, "subrip", "en")},
         en, 0, {1}, {2, 3}, 3, 1, BurnReason::WindowLanguage, {}},
        {"only a forced track in the window's language: that one",
         {S(0, V, "h264"), S(1, A, "aac", "jpn", "d"), S(2, T, "subrip", "chi", "d"),
          S(3, T, "subrip", "eng", "f")},
         en, 0, {1}, {2, 3}, 3, 1, BurnReason::WindowLanguage, {}},
        {"sound in the window's language: a forced track before a default one",
         {S(0, V, "h264"), S(1, A, "aac", "zho", "d"), S(2, T, "ass", "chi", "d"),
          S(3, T, "subrip", "eng", "f")},
         zh, 0, {1}, {2, 3}, 3, 1, BurnReason::Forced, {}},
        {"sound of unknown language: the first default",
         {S(0, V, "h264"), S(1, A, "aac", "und", "d"), S(2, T, "subrip", "eng"),
          S(3, T, "subrip", "chi", "d"), S(4, T, "subrip", "jpn", "d")},
         en, 0, {1}, {2, 3, 4}, 3, 1, BurnReason::Default, {}},
        {"foreign sound, no track in the window's language: as a player shows it (default)",
         {S(0, V, "h264"), S(1, A, "aac", "jpn", "d"), S(2, T, "ass", "chi", "d")}, en, 0, {1},
         {2}, 2, 0, BurnReason::Default, {}},
        {"DVD rip: forced VobSub burned as pictures, not kept as a track",
         {S(0, V, "mpeg2video"), S(1, A, "ac3", "eng", "d"), S(2, T, "dvd_subtitle", "eng", "f"),
          S(3, T, "dvd_subtitle", "fre")},
         en, 0, {1}, {}, 2, 0, BurnReason::Forced, {{3, L::PictureSubtitleNotBurned}}},
        {"Blu-ray: a PGS track in the window's language under foreign sound",
         {S(0, V, "h264"), S(1, A, "truehd", "jpn", "d"), S(2, T, "hdmv_pgs_subtitle", "chi")},
         zh, 0, {1}, {}, 2, 0, BurnReason::WindowLanguage, {}},
        {"the default sound comes first wherever it stands; every other in source order",
         {S(0, V, "h264"), S(1, A, "aac", "eng"), S(2, A, "aac", "jpn", "d"), S(3, A, "aac", "fre"),
          S(4, A, "aac", "chi")},
         zh, 0, {2, 1, 3, 4}, {}, -1, -1, BurnReason::None, {}},
        {"OBS: two sound tracks, none flagged: the first is the default",
         {S(0, V, "h264"), S(1, A, "aac"), S(2, A, "aac")}, en, 0, {1, 2}, {}, -1, -1,
         BurnReason::None, {}},
        {"TV recording: teletext, DVB pictures not chosen, data left out with their reasons",
         {S(0, V, "mpeg2video"), S(1, A, "mp2", "ger", "d"), S(2, A, "mp2", "ger"),
          S(3, T, "dvb_teletext", "ger"), S(4, T, "dvb_subtitle", "ger"), S(5, D, "bin_data")},
         en, 0, {1, 2}, {}, -1, -1, BurnReason::None,
         {{3, L::Teletext}, {4, L::PictureSubtitleNotBurned}, {5, L::DataStream}}},
        {"teletext is never burned, even flagged default",
         {S(0, V, "h264"), S(1, A, "aac", "eng", "d"), S(2, T, "dvb_teletext", "eng", "d")}, en,
         0, {1}, {}, -1, -1, BurnReason::None, {{2, L::Teletext}}},
        {"closed captions and an unknown subtitle codec: left out, never burned",
         {S(0, V, "h264"), S(1, A, "aac", "jpn", "d"), S(2, T, "eia_608", "eng", "d"),
          S(3, T, "none", "eng"), S(4, T, "subrip", "eng")},
         en, 0, {1}, {4}, 4, 2, BurnReason::WindowLanguage,
         {{2, L::ClosedCaptions}, {3, L::UndecodableSubtitle}}},
        {"a song with cover art and lyrics: kept as text, nothing burned on one frame",
         {S(0, A, "mp3", "eng", "d"), S(1, V, "mjpeg", "", "p"), S(2, T, "subrip", "eng", "d")},
         en, 1, {0}, {2}, -1, -1, BurnReason::None, {{2, L::NoPictureToBurnInto}}},
        {"a sound file with a picture subtitle: nothing to draw it on",
         {S(0, A, "flac", "", "d"), S(1, T, "hdmv_pgs_subtitle", "eng", "f")}, en, -1, {0}, {},
         -1, -1, BurnReason::None, {{1, L::NoPictureToBurnInto}}},
        {"a second picture and an unknown sound: left out",
         {S(0, V, "h264"), S(1, V, "h264"), S(2, A, "none"), S(3, A, "aac")}, en, 0, {3}, {}, -1,
         -1, BurnReason::None, {{1, L::OtherPicture}, {2, L::UndecodableSound}}},
        {"the moving picture, not a cover in front of it",
         {S(0, V, "png", "", "p"), S(1, V, "h264"), S(2, A, "aac")}, en, 1, {2}, {}, -1, -1,
         BurnReason::None, {{0, L::OtherPicture}}},
        {"nothing read: FFmpeg chooses", {}, en, -1, {}, {}, -1, -1, BurnReason::None, {}},
    };
    // clang-format on
    for (const PlanCase& c : cases) {
        // The plan depends on the stream list and the window's language alone, so a row needs no
        // media file and no FFmpeg run.
        const TrackPlan plan = PlanTracks(c.streams, c.window);
        EXPECT_EQ(c.video, plan.video) << c.name;
        EXPECT_EQ(c.sound, plan.sound) << c.name;
        EXPECT_EQ(c.keptText, plan.keptText) << c.name;
        EXPECT_EQ(c.burned, plan.burned) << c.name;
        // Checked apart from the stream index because the two are used in different places: -map
        // takes the stream index, while si= and [0:s:N] take the ordinal. Mixing them up would
        // burn another track or none.
        EXPECT_EQ(c.ordinal, plan.burnedSubtitleOrdinal) << c.name;
        EXPECT_EQ(c.why, plan.burnReason) << c.name;
        // Copied into pairs so that the whole list is compared at once, including its length and
        // its order.
        std::vector<std::pair<int, LeftOutReason>> left;
        for (const LeftOutStream& l : plan.leftOut) left.push_back({l.index, l.why});
        EXPECT_EQ(c.leftOut, left) << c.name;
        // Any stream at all makes the plan known. The empty list must stay unknown, which is how
        // the option builders can tell "nothing was read" from "nothing is to be kept".
        EXPECT_EQ(!c.streams.empty(), plan.bKnown) << c.name;
    }
}

// Fonts and other attachments have no timestamps, so losing them does not count here. One timed
// stream is enough to give true, even when it stands after an attachment, as in the last row.
TEST(TrackRules, OnlyStreamsThatCarryTimeCountAsLeftOutTimedStreams) {
    const struct {
        const char* name;
        std::vector<LeftOutReason> leftOut;
        bool timed;
    } cases[] = {
        {"nothing left out", {}, false},
        {"only fonts", {LeftOutReason::Attachment, LeftOutReason::Attachment}, false},
        {"teletext", {LeftOutReason::Teletext}, true},
        {"fonts and a data stream", {LeftOutReason::Attachment, LeftOutReason::DataStream}, true},
    };
    for (const auto& c : cases) {
        // Filled by hand instead of through PlanTracks, so the result can come only from the
        // reasons in leftOut and the plan's default values.
        TrackPlan plan;
        // The index is the same for every entry because only the reason matters to the answer.
        for (LeftOutReason why : c.leftOut) plan.leftOut.push_back({1, why});
        EXPECT_EQ(c.timed, LeavesOutTimedStreams(plan)) << c.name;
    }
}

// Guards against a fixed limit on the number of tracks, and against a reordering that swaps the
// default with the first sound instead of moving it to the front.
TEST(TrackRules, ThirtySoundTracksAllKeptInOrder) {
    std::vector<StreamFacts> streams = {S(0, V, "h264")};
    std::vector<int> expected;
    for (int i = 1; i <= 30; ++i) {
        // Only stream 7 is flagged, well inside the list, so that moving it has to close a gap:
        // the expected order is 7, then 1 to 6, then 8 to 30.
        streams.push_back(S(i, A, "aac", "eng", i == 7 ? "d" : ""));
        if (i != 7) expected.push_back(i);
    }
    // Put in front after the loop, since the loop collects the others in source order.
    expected.insert(expected.begin(), 7);
    EXPECT_EQ(expected, PlanTracks(streams, en).sound);
}

// FFmpeg 7.1's report of an MKV made for these tests (two sound tracks, Chinese ASS with a
// title, English SRT), with traps in the name and the tags.
const char kEpisodeReport[] =
    "Input #0, matroska,webm, from 'D:\\Stream #0:9(eng): Subtitle: ass (forced).mkv':\r\n"
    "  Metadata:\r\n"
    "    ENCODER         : Lavf61.7.103\r\n"
    "  Duration: 00:00:02.00, start: -0.011000, bitrate: 1130 kb/s\r\n"
    "  Stream #0:0: Video: mpeg4 (Simple Profile), yuv420p(tv, progressive), 320x240 [SAR 1:1 "
    "DAR 4:3], 25 fps, 25 tbr, 1k tbn\r\n"
    "      Metadata:\r\n"
    "        ENCODER         : Lavc61.19.101 mpeg4\r\n"
    "        DURATION        : 00:00:02.000000000\r\n"
    "  Stream #0:1(jpn): Audio: mp2, 44100 Hz, mono, s16p, 384 kb/s (default)\r\n"
    "      Metadata:\r\n"
    "        comment         : Stream #0:7(chi): Subtitle: ass (default)\r\n"
    "        DURATION        : 00:00:02.000000000\r\n"
    "  Stream #0:2(chi): Audio: mp2, 44100 Hz, mono, s16p, 384 kb/s\r\n"
    "      Metadata:\r\n"
    "        title           : Mandarin, dub\r\n"
    "  Stream #0:3(chi): Subtitle: ass (ssa) (default)\r\n"
    "      Metadata:\r\n"
    "        title           : \xe7\xae\x80\xe4\xbd\x93\r\n"
    "                        : title\r\n"
    "  Stream #0:4(eng): Subtitle: subrip (forced)\r\n"
    "      Metadata:\r\n"
    "        DURATION        : 00:00:01.500000000\r\n"
    "  Stream #0:5: Attachment: ttf\r\n"
    "      Metadata:\r\n"
    "        filename        : title.ttf\r\n"
    "        mimetype        : font/ttf\r\n"
    "At least one output file must be specified\r\n";

// A transport stream: the streams stand under their program, with their PIDs.
const char kTsReport[] =
    "Input #0, mpegts, from 'rec.ts':\r\n"
    "  Duration: 00:00:10.00, start: 1.400000, bitrate: 2500 kb/s\r\n"
    "  Program 1 \r\n"
    "    Metadata:\r\n"
    "      service_name    : Stream #0:9: Audio: aac (default)\r\n"
    "    Stream #0:0[0x100]: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, top "
    "first), 720x576 [SAR 16:15 DAR 4:3], 25 fps, 25 tbr, 90k tbn\r\n"
    "    Stream #0:1[0x101](ger): Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, stereo, fltp, "
    "192 kb/s\r\n"
    "    Stream #0:2[0x102](ger): Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, stereo, fltp, "
    "192 kb/s (visual impaired)\r\n"
    "    Stream #0:3[0x103](ger): Subtitle: dvb_teletext ([6][0][0][0] / 0x0006)\r\n"
    "    Stream #0:4[0x104](ger): Subtitle: dvb_subtitle ([6][0][0][0] / 0x0006) (hearing "
    "impaired)\r\n"
    "  Stream #0:5[0x105]: Data: bin_data ([6][0][0][0] / 0x0006)\r\n";

// The reports hold text that looks like a stream line in places that are not one: the file name, a
// comment tag and a service name. None may add a stream. They also vary the indent, which is
// deeper under a program, and put a PID in brackets between the number and the language.
TEST(ProbeStreams, StreamsReadFromFfmpegsOwnLines) {
    struct Expect {
        int index;
        StreamKind kind;
        const char* codec;
        const char* language;
        // Flags come from the words in brackets at the end of the stream's line, and other such
        // words, like "(visual impaired)", set none of the four. The title comes from a title tag
        // below the line; the attachment's tag "filename : title.ttf" must not count as one.
        bool def, forced, pic, title;
    };
    struct Case {
        // Shown in each failure message, since several rows share the same stream numbers.
        const char* name;
        const char* report;
        std::vector<Expect> streams;
    } cases[] = {
        {"MKV episode",
         kEpisodeReport,
         {{0, V, "mpeg4", "", false, false, false, false},
          {1, A, "mp2", "jpn", true, false, false, false},
          {2, A, "mp2", "chi", false, false, false, true},
          {3, T, "ass", "chi", true, false, false, true},
          {4, T, "subrip", "eng", false, true, false, false},
          {5, F, "ttf", "", false, false, false, false}}},
        {"TS with programs",
         kTsReport,
         {{0, V, "mpeg2video", "", false, false, false, false},
          {1, A, "mp2", "ger", false, false, false, false},
          {2, A, "mp2", "ger", false, false, false, false},
          {3, T, "dvb_teletext", "ger", false, false, false, false},
          {4, T, "dvb_subtitle", "ger", false, false, false, false},
          {5, D, "bin_data", "", false, false, false, false}}},
        {"a song with its cover",
         "Input #0, mp3, from 'a.mp3':\r\n"
         "  Duration: 00:03:00.00, start: 0.025057, bitrate: 320 kb/s\r\n"
         "  Stream #0:0: Audio: mp3 (mp3float), 44100 Hz, stereo, fltp, 320 kb/s\r\n"
         "  Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), "
         "500x500, 90k tbr, 90k tbn (attached pic)\r\n"
         "      Metadata:\r\n"
         "        comment         : Cover (front)\r\n",
         {{0, A, "mp3", "", false, false, false, false},
          {1, V, "mjpeg", "", false, false, true, false}}},
        {"no input report", "D:\\x.mkv: Invalid data found when processing input\r\n", {}},
    };
    for (const Case& c : cases) {
        // The whole report goes in as one text. A report with no input section, such as an error
        // line alone, gives an empty list, which PlanTracks then treats as unknown.
        const std::vector<StreamFacts> got = CutStreamFacts(c.report);
        // ASSERT, because the loop below indexes c.streams by the size of got; with unequal sizes
        // it could read past the end. A failure here ends the test, so later reports are not
        // tried.
        ASSERT_EQ(c.streams.size(), got.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expect& e = c.streams[i];
            EXPECT_EQ(e.index, got[i].index) << c.name << " #" << i;
            EXPECT_EQ(e.kind, got[i].kind) << c.name << " #" << i;
            // Just the bare codec name: "mpeg2video (Main)" gives "mpeg2video", and "ass (ssa)"
            // gives "ass". The track rules and the font choice compare these names.
            EXPECT_EQ(e.codec, got[i].codec) << c.name << " #" << i;
            // The code as FFmpeg prints it, "jpn" and not "ja"; folding the forms together is left
            // to the rules. A stream without a code gives an empty text.
            EXPECT_EQ(e.language, got[i].language) << c.name << " #" << i;
            EXPECT_EQ(e.def, got[i].bDefault) << c.name << " #" << i;
            EXPECT_EQ(e.forced, got[i].bForced) << c.name << " #" << i;
            EXPECT_EQ(e.pic, got[i].bAttachedPic) << c.name << " #" << i;
            EXPECT_EQ(e.title, got[i].bHasTitle) << c.name << " #" << i;
        }
    }
}

// Read from "start:" on the input's Duration line. The sign has to survive: the first report
// starts slightly before zero, and the burn filters shift the clock by this value in either
// direction.
TEST(ProbeStreams, StartTimeOfTheInput) {
    EXPECT_DOUBLE_EQ(-0.011, CutStartSeconds(kEpisodeReport));
    EXPECT_DOUBLE_EQ(1.4, CutStartSeconds(kTsReport));
    // A tag that reads like the line does not count; no line gives 0.
    EXPECT_DOUBLE_EQ(0.0, CutStartSeconds("Input #0, mp4, from 'a.mp4':\r\n"
                                          "  Metadata:\r\n"
                                          "    comment         : Duration: 1, start: 9.000000\r\n"
                                          "  Stream #0:0: Video: h264\r\n"));
}

TEST(ProbeStreams, DisplayAspectOfThePicture) {
    // The second argument is the stream's index in the report.
    EXPECT_DOUBLE_EQ(4.0 / 3.0, CutDisplayAspect(kEpisodeReport, 0));
    // This row shows that the stated display aspect is used and not the pixel size: 720x576 alone
    // would give 1.25, but with its 16:15 pixels the picture is shown at 4:3.
    EXPECT_DOUBLE_EQ(4.0 / 3.0, CutDisplayAspect(kTsReport, 0));
    // 0 stands for "no aspect known", so a caller must check for it before dividing by the result.
    EXPECT_DOUBLE_EQ(0.0, CutDisplayAspect(kTsReport, 1));  // not a picture
    // A phone's clip recorded on its side: FFmpeg shows it upright, 9:16. A tag saying the same
    // does not count.
    const std::string phone =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'rot.mp4':\r\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 1920x1080 [SAR "
        "1:1 DAR 16:9], 385 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\r\n"
        "      Metadata:\r\n"
        "        comment         : x\r\n"
        "          displaymatrix: rotation of 90.00 degrees\r\n"
        "      Side data:\r\n"
        "        displaymatrix: rotation of %s degrees\r\n";
    // A quarter turn either way swaps width and height, so 16:9 becomes 9:16. 270 degrees is a
    // quarter turn as well and must not be missed by a test for 90 alone.
    for (const char* turn : {"90.00", "-90.00", "270.00"}) {
        std::string report = phone;
        // The %s is only a marker found by text search, not a format. Each turn works on its own
        // copy, as the replacement uses the marker up.
        report.replace(report.find("%s"), 2, turn);
        EXPECT_DOUBLE_EQ(9.0 / 16.0, CutDisplayAspect(report, 0)) << turn;
    }
    // The case that exposes the tag: the comment tag claims 90 degrees in every variant, so
    // reading it instead of the side data would go unnoticed in the loop above, but here it would
    // give 9:16.
    std::string halfTurn = phone;
    halfTurn.replace(halfTurn.find("%s"), 2, "180.00");
    // Half a turn leaves width and height where they were, so the aspect stays 16:9.
    EXPECT_DOUBLE_EQ(16.0 / 9.0, CutDisplayAspect(halfTurn, 0));
    // "SAR N/A": square pixels, as players show them.
    EXPECT_DOUBLE_EQ(16.0 / 9.0,
                     CutDisplayAspect("Input #0, avi, from 'a.avi':\r\n"
                                      "  Stream #0:0: Video: cinepak (cvid / 0x64697663), rgb24, "
                                      "640x360, SAR N/A, 15 fps, 15 tbr\r\n",
                                      0));
}

// A path passes FFmpeg's two levels: the option value's, then the graph's.
TEST(TrackCommand, PathEscapedAtBothLevels) {
    // The option level puts a backslash before a backslash, a colon and a quote. The graph level
    // does so for a backslash, a quote, a comma, a semicolon and square brackets, and leaves the
    // colon alone. So the quote in "it's" has one backslash after the first level and three after
    // the second: the existing backslash is doubled and the quote gains its own.
    struct Case {
        const wchar_t* path;
        const wchar_t* option;
        const wchar_t* graph;
    } cases[] = {
        {L"C:\\v\\a.mkv", L"C\\:\\\\v\\\\a.mkv", L"C\\\\:\\\\\\\\v\\\\\\\\a.mkv"},
        {L"it's", L"it\\'s", L"it\\\\\\'s"},
        {L"a,b;c[d]e", L"a,b;c[d]e", L"a\\,b\\;c\\[d\\]e"},
        {L"x=1%20y", L"x=1%20y", L"x=1%20y"},  // neither level takes = or % here
        {L"\x65e5\x672c.mkv", L"\x65e5\x672c.mkv", L"\x65e5\x672c.mkv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.option), EscapeFilterOptionValue(c.path).str()) << c.path;
        // The order matters. FFmpeg's graph parser removes its layer first and hands the rest to
        // the filter's option parser, so the option's escaping must be applied first and end up
        // innermost.
        EXPECT_EQ(std::wstring(c.graph),
                  EscapeFilterGraphText(EscapeFilterOptionValue(c.path)).str())
            << c.path;
    }
}

// Maps are written as picture, sounds, then text tracks. The -disposition options count output
// tracks of a kind, not source streams. The burned subtitle is still mapped as text, but every
// text track has its flags cleared; otherwise the source's default flag could make a player show
// the same words over the burned ones.
TEST(TrackCommand, MapsCodecsAndFlagsSpellOutThePlan) {
    const TrackPlan episode = PlanTracks(Episode(), zh);
    EXPECT_EQ(
        L"-map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -disposition:a:0 default "
        L"-disposition:a:1 0 -c:s mov_text -disposition:s:0 0 -disposition:s:1 0 ",
        TrackMapOptions(episode, false).str());
    // The second sound is flagged default, so 0:2 is mapped ahead of 0:1 and a:0 means source
    // stream 2. With no text tracks, the subtitle codec option is absent.
    const TrackPlan reordered =
        PlanTracks({S(0, V, "h264"), S(1, A, "aac"), S(2, A, "aac", "", "d")}, en);
    // With true the picture is taken from [vout], the label on which the picture burn's graph
    // ends, in place of -map 0:0.
    EXPECT_EQ(L"-map [vout] -map 0:2 -map 0:1 -disposition:a:0 default -disposition:a:1 0 ",
              TrackMapOptions(reordered, true).str());
    // An unknown plan writes no -map at all. A single -map would switch off FFmpeg's own choice of
    // streams, which is what this case depends on.
    EXPECT_EQ(L"", TrackMapOptions(PlanTracks({}, en), false).str());
}

TEST(TrackCommand, BurnFilters) {
    // The Chinese window burns the ASS track, ordinal 0, hence si=0 and no font override in the
    // expected texts.
    const TrackPlan episode = PlanTracks(Episode(), zh);
    struct Case {
        const char* name;
        // Output width and height, the source's display aspect before turning, the number of
        // quarter turns, and the start time in seconds, which may be left off.
        BurnCanvas canvas;
        // original_size appears only when the picture as shown is not as wide as the output. Its
        // width is the height times the turned aspect: 1080 * 4/3 = 1440, and 1080 * 9/16 = 607.5,
        // written as 608. For 16:9 the result is 1920, the output's own width, so the option is
        // left out.
        const wchar_t* steps;
    } cases[] = {
        {"16:9 source in a 16:9 output: square pixels",
         {1920, 1080, 16.0 / 9.0, 0},
         L"scale=1920:1080,subtitles=filename=D\\\\:\\\\\\\\a\\\\\\'s\\,ep.mkv:si=0"},
        {"4:3 source in a 16:9 frame: drawn for the 1440-wide picture a player shows",
         {1920, 1080, 4.0 / 3.0, 0},
         L"scale=1920:1080,subtitles=filename=D\\\\:\\\\\\\\a\\\\\\'s\\,ep.mkv:si=0:original_size="
         L"1440x1080"},
        {"a quarter turn of a 16:9 source: a 608-wide upright picture",
         {1920, 1080, 16.0 / 9.0, 1},
         L"scale=1920:1080,subtitles=filename=D\\\\:\\\\\\\\a\\\\\\'s\\,ep.mkv:si=0:original_size="
         L"608x1080"},
    };
    // The path holds a drive colon, a backslash, a quote and a comma, so each row also checks that
    // the file name went through both levels of escaping.
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.steps), TextBurnSteps(episode, L"D:\\a's,ep.mkv", c.canvas).str())
            << c.name;
    // A source whose clock starts at 10 s (or a little before 0): the subtitles filter sees the
    // frames on the file's own clock.
    EXPECT_EQ(
        L"scale=1280:720,setpts=PTS+10.000000/TB,subtitles=filename=e.mkv:si=0,"
        L"setpts=PTS-10.000000/TB",
        TextBurnSteps(episode, L"e.mkv", {1280, 720, 16.0 / 9.0, 0, 10.0}).str());
    // Same steps with a negative start: the first setpts adds the start time, here written as a
    // minus, and the second takes it away again. The pair must cancel out, or the picture would
    // leave the chain shifted against the sound. With a start of 0, as in the table above, neither
    // step is written.
    EXPECT_EQ(
        L"scale=1280:720,setpts=PTS-0.011000/TB,subtitles=filename=e.mkv:si=0,"
        L"setpts=PTS+0.011000/TB",
        TextBurnSteps(episode, L"e.mkv", {1280, 720, 16.0 / 9.0, 0, -0.011}).str());
    // Each builder answers with an empty text for the other's kind of subtitle, so a plan gets a
    // text chain or a picture graph, not both.
    EXPECT_EQ(L"", PictureBurnGraph(episode, L"", {1920, 1080, 16.0 / 9.0, 0}).str());

    // A track without styles of its own is drawn in a font that holds its language's glyphs; ASS
    // keeps the fonts it names.
    struct FontCase {
        const char* codec;
        // Goes through the same folding of codes as the rules, so "zh-TW" gets the Chinese font.
        // An empty code, or a language without a font of its own, falls back to Arial.
        const char* language;
        // The expected ending after si=0; empty means that no style is forced and the file's own
        // styles stand.
        const wchar_t* style;
    } fonts[] = {
        {"subrip", "chi", L":force_style=FontName=Microsoft YaHei"},
        {"webvtt", "zh-TW", L":force_style=FontName=Microsoft YaHei"},
        {"mov_text", "jpn", L":force_style=FontName=Meiryo"},
        {"subrip", "kor", L":force_style=FontName=Malgun Gothic"},
        {"subrip", "fre", L":force_style=FontName=Arial"},
        {"text", "", L":force_style=FontName=Arial"},
        {"ass", "chi", L""},
        {"ssa", "eng", L""},
    };
    for (const FontCase& f : fonts) {
        // With no sound in the source, the default flag alone gets the track burned, whatever its
        // language, so every row reaches the font choice.
        const TrackPlan plan = PlanTracks({S(0, V, "h264"), S(1, T, f.codec, f.language, "d")}, en);
        EXPECT_EQ(L"scale=1280:720,subtitles=filename=e.mkv:si=0" + std::wstring(f.style),
                  TextBurnSteps(plan, L"e.mkv", {1280, 720, 16.0 / 9.0, 0}).str())
            << f.codec << " " << f.language;
    }

    // The forced track is stream 3 but the second subtitle, ordinal 1, so the graph must name it
    // [0:s:1].
    const TrackPlan dvd =
        PlanTracks({S(0, V, "mpeg2video"), S(1, A, "ac3", "eng", "d"),
                    S(2, T, "dvd_subtitle", "eng"), S(3, T, "dvd_subtitle", "eng", "f")},
                   en);
    // Picture subtitles hold images, not text, so the text burn has nothing to write for them.
    EXPECT_EQ(L"", TextBurnSteps(dvd, L"D:\\dvd.mkv", {1920, 1080, 4.0 / 3.0, 0}).str());
    // The picture's own filters run first, then the picture and the subtitle are scaled separately
    // and joined by overlay. The subtitle is laid against the bottom edge; at equal heights that
    // offset is 0. eof_action=pass lets the picture run on once the subtitle stream has ended.
    EXPECT_EQ(
        L"[0:0]bwdif,scale=1280:720[vmain];[0:s:1]scale=1280:720[vsub];[vmain][vsub]overlay="
        L"x=0:y=main_h-overlay_h:eof_action=pass[vout]",
        PictureBurnGraph(dvd, L"bwdif", {1280, 720, 4.0 / 3.0, 0}).str());
    // Turned a quarter, the 4:3 subtitle pictures keep their shape across the output's width:
    // 720 * (3/4) / (4/3) = 405 lines at the bottom.
    EXPECT_EQ(
        L"[0:0]transpose=1,scale=1280:720[vmain];[0:s:1]scale=1280:405[vsub];[vmain][vsub]"
        L"overlay=x=0:y=main_h-overlay_h:eof_action=pass[vout]",
        PictureBurnGraph(dvd, L"transpose=1", {1280, 720, 4.0 / 3.0, 1}).str());
}

// The picture's own option kept, extended by the text burn, or replaced by the picture burn's
// graph.
TEST(TrackCommand, PictureOptionForEachKindOfBurn) {
    // One plan for each outcome: a text burn, a picture burn and no burn.
    const TrackPlan text = PlanTracks(Episode(), zh);
    // The subtitle has no language, so it is the forced flag alone that gets it burned; it is the
    // only subtitle, hence [0:s:0].
    const TrackPlan picture = PlanTracks(
        {S(0, V, "h264"), S(1, A, "aac", "eng", "d"), S(2, T, "dvd_subtitle", "", "f")}, en);
    const TrackPlan none = PlanTracks({S(0, V, "h264"), S(1, A, "aac", "eng", "d")}, en);
    const BurnCanvas canvas{1280, 720, 16.0 / 9.0, 0};
    struct Case {
        const char* name;
        // A reference to the plans above, which therefore have to outlive the table.
        const TrackPlan& plan;
        // The complete option with its -vf and quotes, or an empty text, not the bare chain.
        // SpellTracks has to take the chain out before it can extend it or move it into a graph.
        const wchar_t* filter;
        // FFmpeg does not accept -vf on a stream that comes out of -filter_complex, so for a
        // picture burn the old option disappears and its chain goes inside the graph.
        const wchar_t* option;
    } cases[] = {
        {"text after the chain", text, L"-vf \"bwdif,transpose=2\"",
         L"-vf \"bwdif,transpose=2,scale=1280:720,subtitles=filename=D\\\\:\\\\\\\\e.mkv:si=0\""},
        {"text alone", text, L"",
         L"-vf \"scale=1280:720,subtitles=filename=D\\\\:\\\\\\\\e.mkv:si=0\""},
        {"pictures in the graph", picture, L"-vf \"bwdif\"",
         L"-filter_complex \"[0:0]bwdif,scale=1280:720[vmain];[0:s:0]scale=1280:720[vsub];"
         L"[vmain][vsub]overlay=x=0:y=main_h-overlay_h:eof_action=pass[vout]\""},
        {"nothing burned: the option as it was", none, L"-vf \"transpose=1\"",
         L"-vf \"transpose=1\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.option),
                  SpellTracks(c.plan, c.filter, L"D:\\e.mkv", canvas).pictureFilter.str())
            << c.name;
    // Both halves must agree: once the graph makes [vout], the maps have to take the picture from
    // there, as -map 0:0 would pick up the picture without its subtitles. The burned track is not
    // mapped either.
    EXPECT_EQ(L"-map [vout] -map 0:1 -disposition:a:0 default ",
              SpellTracks(picture, L"", L"D:\\e.mkv", canvas).maps.str());
}

// The whole line: the picture's option where the filter stands, the tracks before the output.
TEST(TrackCommand, WholeCommandLine) {
    // The English window picks the SRT track, so the line carries si=1 and, as SRT has no styles
    // of its own, the Arial override.
    const TrackOptions tracks =
        SpellTracks(PlanTracks(Episode(), en), L"", L"D:\\ep.mkv", {1280, 720, 16.0 / 9.0, 0, 0.0});
    // Compared as one text because FFmpeg reads options by position: those before -i apply to the
    // input, those after it to the output that follows. Spacing counts too, including the padded
    // number after -g.
    EXPECT_EQ(
        L"\"C:\\ffmpeg.exe\" -y -sub_charenc_mode:s ignore -i \"D:\\ep.mkv\" -vf "
        L"\"scale=1280:720,subtitles=filename="
        L"D\\\\:\\\\\\\\ep.mkv:si=1:force_style=FontName=Arial\" -vcodec libx264 -s 1280x720 -r "
        L"25.00 -g   25 "
        L"-pix_fmt yuv420p -b:v 2000k -x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 "
        L"-ar 48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 "
        L"-map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -disposition:a:0 default "
        L"-disposition:a:1 0 -c:s mov_text -disposition:s:0 0 -disposition:s:1 0 -f mp4 "
        L"\"D:\\play_ep.mp4\"",
        BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\ep.mkv", tracks.pictureFilter,
                                  L"1280x720", 25.0f, 2000, L"D:\\play_ep.mp4", PictureTraits(),
                                  tracks)
            .str());
}

// Both sides of the x must be present and made of digits throughout; "12a0x720" is refused, not
// read as 12.
TEST(TrackCommand, ResolutionTexts) {
    struct Case {
        const wchar_t* text;
        bool ok;
        int w, h;
    } cases[] = {{L"1920x1080", true, 1920, 1080}, {L"1280x720", true, 1280, 720},
                 {L"x720", false, 0, 0},           {L"1280x", false, 0, 0},
                 {L"12a0x720", false, 0, 0},       {L"", false, 0, 0}};
    for (const Case& c : cases) {
        // Reset for each row, so that a value left by the row before cannot pass for a result.
        int w = 0, h = 0;
        EXPECT_EQ(c.ok, ParseResolution(c.text, w, h)) << c.text;
        // The numbers are looked at only after success; what the call leaves in w and h when it
        // refuses a text is not fixed by this test.
        if (c.ok) {
            // Packs both numbers into one comparison: 1920x1080 becomes 19201080. The heights in
            // the table have to stay below 10000 or they would run into the width.
            EXPECT_EQ(c.w * 10000 + c.h, w * 10000 + h) << c.text;
        }
    }
}

// What an "OK" row's tip says of its tracks, in both languages.
TEST(TrackNotes, BurnedTrackAndPictureSubtitlesLeftOut) {
    // Streams 2 and 3 are subtitles 1 and 2 to the viewer. Under either window the forced track is
    // burned and the French one is left out, so one source gives both sentences of the note.
    const std::vector<StreamFacts> dvd = {S(0, V, "mpeg2video"), S(1, A, "ac3", "eng", "d"),
                                          S(2, T, "dvd_subtitle", "fre"),
                                          S(3, T, "dvd_subtitle", "eng", "f")};
    struct Case {
        const char* name;
        std::vector<StreamFacts> streams;
        WindowLanguage window;
        // The wording is passed apart from the window's language, so a row has to pair the two
        // itself.
        const TrackNoteTexts& texts;
        // The note counts subtitles from 1, the ordinal plus one. The burn comes first, then, on a
        // line of its own, the number of picture subtitles lost. A left-out font, as in the
        // episode, is not mentioned, and a language without a listed name drops the bracket after
        // the number.
        const wchar_t* note;
    } cases[] = {
        {"episode, Chinese", Episode(), zh, g_trackNotesChinese,
         L"第 1 条字幕（中文）已烧录进画面：音轨不是中文，选用第一条中文字幕。"},
        {"episode, English", Episode(), en, g_trackNotesEnglish,
         L"Subtitle track 2 (English) is burned into the picture: the sound is not in English, so "
         L"the first English track."},
        {"DVD, English", dvd, en, g_trackNotesEnglish,
         L"Subtitle track 2 (English) is burned into the picture: it is flagged forced.\r\n1 "
         L"picture subtitle track(s) left out: MP4 cannot keep picture subtitles as a track."},
        {"DVD, Chinese: the sound is English, no Chinese track: the forced one", dvd, zh,
         g_trackNotesChinese,
         L"第 2 条字幕（英语）已烧录进画面：该字幕标记为强制显示。\r\n1 条图形字幕未保留：MP4 "
         L"无法把图形字幕存为字幕轨。"},
        {"a default track of an unlisted language",
         {S(0, V, "h264"), S(1, T, "ass", "tlh", "d")},
         en,
         g_trackNotesEnglish,
         L"Subtitle track 1 is burned into the picture: it is flagged default, so players show "
         L"it."},
        {"nothing burned, nothing missed",
         {S(0, V, "h264"), S(1, A, "aac", "eng", "d")},
         en,
         g_trackNotesEnglish,
         L""},
    };
    // An empty plan of burns and losses must give an empty note, not a blank line, as the last row
    // checks.
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.note),
                  TrackNoteText(c.texts, PlanTracks(c.streams, c.window)).str())
            << c.name;
}

// The trace names each stream by FFmpeg's number, with why it was burned or left out.
TEST(TrackNotes, TraceLines) {
    // German sound, one subtitle that can be burned, and three streams that cannot be kept, each
    // for a different reason.
    const std::vector<StreamFacts> recording = {
        S(0, V, "mpeg2video"),          S(1, A, "mp2", "ger", "d"), S(2, T, "dvb_teletext", "ger"),
        S(3, T, "dvb_subtitle", "ger"), S(4, T, "subrip", "eng"),   S(5, D, "bin_data")};
    // The burned stream's line comes first, then the left-out ones in source order. Here numbers
    // are stream indexes, so the burned track is stream 4, where the tip would call it subtitle
    // track 3. Streams that are simply kept get no line.
    const std::vector<CString> english =
        TrackTraceLines(g_trackNotesEnglish, PlanTracks(recording, en));
    const std::vector<std::wstring> expected = {
        L"Tracks: stream 4 is burned into the picture: the sound is not in English, so the first "
        L"English track.",
        L"Tracks: stream 2 is left out: teletext, which the tool's FFmpeg cannot read.",
        L"Tracks: stream 3 is left out: picture subtitles that are not burned; MP4 has no track "
        L"for "
        L"them.",
        L"Tracks: stream 5 is left out: a data stream."};
    // Must stop the test on a mismatch, since the loop below reads english by the length of
    // expected.
    ASSERT_EQ(expected.size(), english.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], english[i].str());
    const std::vector<CString> chinese =
        TrackTraceLines(g_trackNotesChinese, PlanTracks(recording, zh));
    // In the Chinese window no track is in the viewer's language and none is flagged: nothing is
    // burned, and the same three streams are left out.
    ASSERT_EQ(3u, chinese.size());
    // Only the first line's wording is compared; the count above stands for the rest and makes
    // reading chinese[0] possible.
    EXPECT_EQ(L"轨道：第 2 号流未保留：图文电视（teletext），本工具的 FFmpeg 无法读取。",
              chinese[0].str());
}

}  // namespace
