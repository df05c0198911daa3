// The tracks' note of an "OK" row's tip, in both languages.
#include "app/track_notes.h"

#include <string>

#include "process/track_rules.h"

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
};

const TrackNoteTexts g_trackNotesEnglish = {
    L"Subtitle track {1}{2} is burned into the picture: ",
    {L"", L"the sound is not in English, so the first English track.",
     L"it is flagged forced.", L"it is flagged default, so players show it."},
    L"{1} picture subtitle track(s) left out: MP4 cannot keep picture subtitles as a track.",
    L" (",
    L")",
    L"Chinese",
    L"English",
    L"Japanese",
};

namespace {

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
    return name ? texts.languageOpen + *name + texts.languageClose : CString();
}

}  // namespace

CString TrackNoteText(const TrackNoteTexts& texts, const TrackPlan& plan) {
    CString note;
    if (plan.burned >= 0) {
        CString number;
        number.Format(L"%d", plan.burnedSubtitleOrdinal + 1);
        note = Fill(texts.burned, number, LanguageName(texts, plan.burnedFacts.language));
        const int why = static_cast<int>(plan.burnReason);
        if (why > 0 && why < 4) note += texts.because[why];
    }
    int pictures = 0;
    for (const LeftOutStream& left : plan.leftOut)
        if (left.why == LeftOutReason::PictureSubtitleNotBurned) ++pictures;
    if (pictures > 0) {
        CString count;
        count.Format(L"%d", pictures);
        if (!note.IsEmpty()) note += L"\r\n";
        note += Fill(texts.pictureLeftOut, count, CString());
    }
    return note;
}
