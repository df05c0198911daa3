// The tracks' note of an "OK" row's tip, in both languages.
#include "app/track_notes.h"

#include <string>
#include <vector>

#include "process/track_rules.h"

// Words what a track plan did to a file's streams, as a note for the tip and as lines for the
// trace. Both functions read the same TrackPlan and take their sentences from the table passed in,
// with Fill putting numbers, language names and reasons into them. The note covers just the burned
// track and a count of picture subtitles, while the trace names each stream left out. The arrays
// are indexed by enum values, so their order must match BurnReason and LeftOutReason.
const TrackNoteTexts g_trackNotesChinese = {
    L"第 {1} 条字幕{2}已烧录进画面：",
    {L"", L"音轨不是中文，选用第一条中文字幕。", L"该字幕标记为强制显示。",
     L"该字幕标记为默认，播放器会显示它。"},
    L"{1} 条图形字幕未保留：MP4 无法把图形字幕存为字幕轨。",
    L"（",
    L"）",
    L"中文",
    L"英语",
    L"日语",
    L"轨道：第 {1} 号流烧录进画面：{2}",
    L"轨道：第 {1} 号流未保留：{2}",
    {
        L"图形字幕未烧录，MP4 无法保存图形字幕轨。",
        L"图文电视（teletext），本工具的 FFmpeg 无法读取。",
        L"独立的隐藏字幕（closed captions）流。",
        L"本工具的 FFmpeg 无法读取的字幕轨。",
        L"未知类型的音轨。",
        L"规则选中的字幕，但文件中没有可绘制的活动画面，改为不烧录。",
        L"第二个视频流，只转码一个画面。",
        L"数据流。",
        L"附件（其中的字体仍用于烧录字幕）。",
    },
};

// The first reason is no plain translation: it names English here and Chinese in the other table.
const TrackNoteTexts g_trackNotesEnglish = {
    L"Subtitle track {1}{2} is burned into the picture: ",
    {L"", L"the sound is not in English, so the first English track.", L"it is flagged forced.",
     L"it is flagged default, so players show it."},
    L"{1} picture subtitle track(s) left out: MP4 cannot keep picture subtitles as a track.",
    L" (",
    L")",
    L"Chinese",
    L"English",
    L"Japanese",
    L"Tracks: stream {1} is burned into the picture: {2}",
    L"Tracks: stream {1} is left out: {2}",
    {
        L"picture subtitles that are not burned; MP4 has no track for them.",
        L"teletext, which the tool's FFmpeg cannot read.",
        L"closed captions in a stream of their own.",
        L"a subtitle track the tool's FFmpeg cannot read.",
        L"a sound track of an unknown kind.",
        L"the subtitle track the rules chose, not burned: the file has no moving picture to draw "
        L"it on.",
        L"a second video stream; one picture is encoded.",
        L"a data stream.",
        L"an attachment (its fonts still serve the burned subtitles).",
    },
};

namespace {

// Builds the result apart from the pattern, so marks inside an inserted text are not replaced
// again. With "2" and " (English)", "track {1}{2} is" becomes "track 2 (English) is".
CString Fill(const CString& pattern, const CString& one, const CString& two) {
    const std::wstring& p = pattern.str();
    std::wstring out;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p.compare(i, 3, L"{1}") == 0) {
            out += one.str();
            i += 2;
        } else if (p.compare(i, 3, L"{2}") == 0) {
            out += two.str();
            i += 2;
        } else {
            out += p[i];
        }
    }
    return CString(std::move(out));
}

// The language's name where the tip knows it; nothing for another or an unknown one (its code
// is the file's text, and a code means little to a viewer).
CString LanguageName(const TrackNoteTexts& texts, const std::string& code) {
    const std::string language = CanonicalLanguage(code);
    const CString* name = nullptr;
    if (language == "zh") name = &texts.chinese;
    if (language == "en") name = &texts.english;
    if (language == "ja") name = &texts.japanese;
    // The brackets come with the name, so an unnamed language leaves no empty pair: "Subtitle
    // track 2 is burned".
    return name ? texts.languageOpen + *name + texts.languageClose : CString();
}

}  // namespace

CString TrackNoteText(const TrackNoteTexts& texts, const TrackPlan& plan) {
    CString note;
    // A negative index means that no track was burned.
    if (plan.burned >= 0) {
        CString number;
        // The ordinal counts subtitle tracks from 0 and viewers count from 1, so ordinal 1 is
        // shown as track 2.
        number.Format(L"%d", plan.burnedSubtitleOrdinal + 1);
        note = Fill(texts.burned, number, LanguageName(texts, plan.burnedFacts.language));
        const int why = static_cast<int>(plan.burnReason);
        // Keeps the index inside the four entries; entry 0 holds no text, so it is passed over
        // too.
        if (why > 0 && why < 4) note += texts.because[why];
    }
    int pictures = 0;
    for (const LeftOutStream& left : plan.leftOut)
        if (left.why == LeftOutReason::PictureSubtitleNotBurned) ++pictures;
    if (pictures > 0) {
        CString count;
        count.Format(L"%d", pictures);
        // The line break goes in only after a burned sentence, so the note never starts with an
        // empty line.
        if (!note.IsEmpty()) note += L"\r\n";
        note += Fill(texts.pictureLeftOut, count, CString());
    }
    return note;
}

std::vector<CString> TrackTraceLines(const TrackNoteTexts& texts, const TrackPlan& plan) {
    std::vector<CString> lines;
    CString number;
    if (plan.burned >= 0) {
        // The trace gives the stream's index in the plan unchanged, unlike the tip, so the two
        // numbers for one track can differ.
        number.Format(L"%d", plan.burned);
        const int why = static_cast<int>(plan.burnReason);
        lines.push_back(
            Fill(texts.traceBurned, number, why > 0 && why < 4 ? texts.because[why] : CString()));
    }
    for (const LeftOutStream& left : plan.leftOut) {
        number.Format(L"%d", left.index);
        // One line for each stream, in the plan's order; the reason must be below
        // kLeftOutReasonCount, as it indexes the array directly.
        lines.push_back(
            Fill(texts.traceLeftOut, number, texts.leftOut[static_cast<int>(left.why)]));
    }
    return lines;
}
