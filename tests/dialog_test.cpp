// The main window as it starts: language, texts, list columns, option defaults, window place,
// the saving data exchange, and the resources it is made from.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "app/vexlo_dlg.h"
#include "app/job_row.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// The buffer starts zeroed, so a failed GetClassNameW gives an empty string, which matches no
// expected class.
CString ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return CString(name);
}

CString ComboItem(HWND combo, int index) {
    LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return CString(L"<none>");
    // CB_GETLBTEXTLEN leaves out the terminating null that CB_GETLBTEXT writes, so the buffer
    // needs one more character. The resize after the call drops it again; otherwise the text would
    // carry a trailing null.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return CString(text);
}

// The control copies the heading into the caller's buffer through pszText, and the mask limits the
// request to the text. For a column that does not exist, the zeroed buffer comes back as an empty
// string.
CString HeaderText(HWND list, int column) {
    wchar_t text[128] = {};
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = 128;
    ::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                   reinterpret_cast<LPARAM>(&col));
    return CString(text);
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// "zh_CN.UTF-8" passes, while "zh_TW.UTF-8" and an unset LC_ALL do not.
bool LocaleIsChinese() {
    const char* lc = std::getenv("LC_ALL");
    return lc != nullptr && std::string(lc).rfind("zh_CN", 0) == 0;
}

}  // namespace

// 0x7C04 and 0x0004 have the same primary language, 0x04, as the five accepted values, so a rule
// that compared only the primary language would fail here.
TEST(LanguageRule, OnlyTheFiveChineseIdentifiersGiveChinese) {
    struct Case {
        LANGID language;
        bool chinese;
    } cases[] = {
        {0x0804, true},  {0x0C04, true},  {0x1404, true},  {0x1004, true},  {0x0404, true},
        {0x0409, false}, {0x7C04, false}, {0x0004, false}, {0x0809, false}, {0x0411, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsChineseDisplayLanguage(c.language), c.chinese)
            << std::hex << "language 0x" << c.language;
}

// The expected widths follow from an eighth of the client width, rounded down, with the first
// column taking four of those. For 655 that is 81 and 4 * 81 = 324, not half of 655, and the 7
// pixels left over go to no column. Below 8 pixels every width is 0.
TEST(ColumnWidths, FollowTheDialogClientWidth) {
    struct Case {
        int clientWidth;
        std::array<int, 5> widths;
    } cases[] = {
        {647, {320, 80, 80, 80, 80}},
        {640, {320, 80, 80, 80, 80}},
        {655, {324, 81, 81, 81, 81}},
        {7, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobListColumnWidths(c.clientWidth), c.widths) << c.clientWidth;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own dialog and
// no test sees what another changed.
class MainDialog : public ::testing::Test {
protected:
    DialogFixture fixture;
    // Bound from the member above, so the declaration order matters: fixture must be constructed
    // before this reference is taken.
    CVexloDlg& dlg = fixture.dlg();
    HWND Item(int id) { return ::GetDlgItem(dlg.m_hWnd, id); }
    CString ItemText(int id) { return CWnd(Item(id)).GetWindowText(); }
};

TEST_F(MainDialog, PicksTheLanguageOfTheDisplay) {
    const LANGID language = ::GetUserDefaultUILanguage();
    // The expected branch comes from the environment and not from the language just read, so the
    // display language itself is also checked instead of being assumed.
    if (LocaleIsChinese()) {
        EXPECT_EQ(language, 0x0804);
        EXPECT_FALSE(dlg.m_bEnglish);
        EXPECT_EQ(dlg.m_pText, &g_textChinese);
        EXPECT_EQ(CWnd(dlg.m_hWnd).GetWindowText(), CString(L"VexloV2.0.0.2"));
    } else {
        EXPECT_EQ(language, 0x0409);
        EXPECT_TRUE(dlg.m_bEnglish);
        EXPECT_EQ(dlg.m_pText, &g_textEnglish);
        EXPECT_EQ(CWnd(dlg.m_hWnd).GetWindowText(), CString(L"TranscodeV2.0.0.2"));
    }
}

TEST_F(MainDialog, ShowsTheActiveTableTexts) {
    const UiTextTable& text = *dlg.m_pText;
    EXPECT_EQ(ItemText(IDC_RESOLUTION_LABEL), text[kTextResolutionLabel]);
    EXPECT_EQ(ItemText(IDC_BITRATE_LABEL), text[kTextBitrateLabel]);
    EXPECT_EQ(ItemText(IDC_ROTATION_LABEL), text[kTextRotationLabel]);
    EXPECT_EQ(ItemText(IDOK), text[kTextTranscodeButton]);
    // The column number is added to the first heading's index, so the five heading entries must
    // stay consecutive and in column order in the text table.
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(HeaderText(Item(IDC_JOB_LIST), column), text[kTextHeaderFileName + column])
            << column;
    // The checks above only show that window and table agree. These literals also catch a table
    // that holds the wrong language's texts.
    if (!dlg.m_bEnglish) {
        EXPECT_EQ(ItemText(IDOK), CString(L"转码"));
        EXPECT_EQ(HeaderText(Item(IDC_JOB_LIST), 0), CString(L"文件名"));
    } else {
        EXPECT_EQ(ItemText(IDOK), CString(L"Transcode"));
        EXPECT_EQ(HeaderText(Item(IDC_JOB_LIST), 4), CString(L"Progress"));
    }
}

TEST_F(MainDialog, ListHasFiveColumnsSizedFromTheDialogAndGridStyles) {
    CRect client;
    ::GetClientRect(dlg.m_hWnd, &client);
    // The window grew by one pixel after the columns were made; they follow the earlier height
    // only, and the width did not change.
    const std::array<int, 5> expected = JobListColumnWidths(client.Width());
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(dlg.m_listJobs.GetColumnWidth(column), expected[column]);
    // The headings belong to a separate header control inside the list, and that control is the
    // one that can count the columns.
    HWND header = reinterpret_cast<HWND>(::SendMessageW(Item(IDC_JOB_LIST), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 5);
    const DWORD ex = dlg.m_listJobs.GetExtendedStyle();
    // Only these two bits are compared, so other extended styles may be set without failing the
    // test.
    EXPECT_EQ(ex & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES),
              static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
    EXPECT_EQ(dlg.m_listJobs.GetItemCount(), 0);
}

TEST_F(MainDialog, OptionsStartWithTheirChoicesAndDefaults) {
    HWND resolution = Item(IDC_RESOLUTION);
    // The larger size comes first although the template gives the combo CBS_SORT, which would put
    // "1280x720" ahead. CB_ADDSTRING sorts under that style and CB_INSERTSTRING keeps the given
    // position, so how the items are added matters to this order and to the default selection.
    ASSERT_EQ(::SendMessageW(resolution, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(ComboItem(resolution, 0), CString(L"1920x1080"));
    EXPECT_EQ(ComboItem(resolution, 1), CString(L"1280x720"));
    EXPECT_EQ(::SendMessageW(resolution, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(CWnd(resolution).GetWindowText(), CString(L"1920x1080"));

    HWND rotation = Item(IDC_ROTATION);
    ASSERT_EQ(::SendMessageW(rotation, CB_GETCOUNT, 0, 0), 4);
    // Only this choice is worded per language; the three angles are the same in both.
    EXPECT_EQ(ComboItem(rotation, 0), (*dlg.m_pText)[kTextRotationNone]);
    EXPECT_EQ(ComboItem(rotation, 1), CString(L"90\u00B0"));
    EXPECT_EQ(ComboItem(rotation, 2), CString(L"180\u00B0"));
    EXPECT_EQ(ComboItem(rotation, 3), CString(L"270\u00B0"));
    EXPECT_EQ(::SendMessageW(rotation, CB_GETCURSEL, 0, 0), 0);

    EXPECT_EQ(ItemText(IDC_BITRATE), CString(L"4000"));
    EXPECT_EQ(dlg.m_nBitrate, 4000u);
    EXPECT_EQ(dlg.m_strResolution, CString(L"1920x1080"));
    EXPECT_EQ(dlg.m_nRotation, 0);
    // -1 is the state before any run. It differs from the 0 found after the dialog has been
    // cancelled.
    EXPECT_EQ(dlg.m_runState.load(), -1);
    EXPECT_TRUE(dlg.m_bInitDone);
    EXPECT_TRUE(dlg.m_probeProc.m_bCreated);
    EXPECT_TRUE(dlg.m_transcodeProc.m_bCreated);
    // The two process objects must read from different handles, or the output of one could be
    // taken for the other's.
    EXPECT_NE(dlg.m_probeProc.m_hRead, dlg.m_transcodeProc.m_hRead);
}

TEST_F(MainDialog, IsCentredAndOnePixelTallerThanItsTemplate) {
    // The template's size in pixels, as the dialog manager makes the window from it.
    CRect expected(0, 0, 320, 200);
    ::MapDialogRect(dlg.m_hWnd, &expected);
    // The frame is worked out from the styles of the live window, so the expected size includes
    // the caption and borders it really has. The FALSE passed below means that no menu bar is
    // added.
    const LONG style = ::GetWindowLongW(dlg.m_hWnd, GWL_STYLE);
    const LONG exStyle = ::GetWindowLongW(dlg.m_hWnd, GWL_EXSTYLE);
    ::AdjustWindowRectEx(&expected, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(exStyle));

    CRect window;
    ::GetWindowRect(dlg.m_hWnd, &window);
    EXPECT_EQ(window.Width(), expected.Width());
    EXPECT_EQ(window.Height(), expected.Height() + 1);
    // Centred with the height it had before it grew, remainders dropped.
    EXPECT_EQ(window.left, (::GetSystemMetrics(SM_CXSCREEN) - window.Width()) / 2);
    // With a screen height of 768 and a final window height of 401, the top is (768 - 400) / 2 =
    // 184. Using the grown height would give 367 / 2 = 183, one pixel off.
    EXPECT_EQ(window.top, (::GetSystemMetrics(SM_CYSCREEN) - (window.Height() - 1)) / 2);
}

// The controls as the template describes them (controls may adjust their own style bits at
// run time, so the template itself is read), and as they stand in the window.
struct TemplateItem {
    // The expected table in the template test fills this struct by position, so reordering the
    // members would silently move its numbers to other fields.
    DWORD style;
    // In dialog units, as the resource stores them, not in pixels.
    short x, y, cx, cy;
    DWORD id;
    std::wstring cls;
    std::wstring text;
};

// The items keep the order of the resource. The template test relies on that, comparing them by
// index and then against the order of the live controls.
struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    short cx = 0, cy = 0;
    std::wstring caption, font;
    WORD pointSize = 0;
    std::vector<TemplateItem> items;
};

// Reads one variable-length template field and returns the address just after it. A first word of
// 0xFFFF means that an ordinal follows, four bytes in all; anything else is a null-terminated
// UTF-16 string. An absent menu or class is a single zero word, which reads as an empty string and
// moves on two bytes.
static const BYTE* ReadSzOrOrd(const BYTE* p, std::wstring* text) {
    const WORD* w = reinterpret_cast<const WORD*>(p);
    if (*w == 0xFFFF) {
        static const wchar_t* atoms[] = {L"Button",  L"Edit",      L"Static",
                                         L"ListBox", L"ScrollBar", L"ComboBox"};
        // Ordinals 0x80 to 0x85 are the predefined control classes, in the order of the array:
        // 0x82 gives index 2, "Static". Any other number becomes "#" and its decimal value, so a
        // mismatch still shows what was found.
        WORD atom = w[1];
        *text = (atom >= 0x80 && atom <= 0x85) ? atoms[atom - 0x80] : L"#" + std::to_wstring(atom);
        return p + 4;
    }
    const wchar_t* s = reinterpret_cast<const wchar_t*>(p);
    *text = s;
    // The terminator counts too, and each character takes two bytes: "Edit" moves on (4 + 1) * 2 =
    // 10 bytes.
    return p + (text->size() + 1) * 2;
}

// Rounds the offset from the start of the template up to a multiple of four: 26 becomes 28, and 28
// stays 28.
static const BYTE* AlignDword(const BYTE* base, const BYTE* p) {
    return base + ((p - base + 3) & ~static_cast<ptrdiff_t>(3));
}

// Walks an extended dialog template (DLGTEMPLATEEX) by byte offsets, since its strings vary in
// length and no fixed struct can describe it. The id must name a dialog in the running module.
// Each read depends on the one before it having moved p by exactly the right amount.
static DialogTemplate ReadDialogTemplate(UINT id) {
    DialogTemplate t;
    HRSRC res = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
    const BYTE* base = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, res)));
    const BYTE* p = base;
    // 0xFFFF in the second word marks the extended format. A plain template has a different
    // layout, and all the offsets below would read the wrong fields.
    EXPECT_EQ(*reinterpret_cast<const WORD*>(p + 2), 0xFFFF) << "not an extended template";
    t.exStyle = *reinterpret_cast<const DWORD*>(p + 8);
    t.style = *reinterpret_cast<const DWORD*>(p + 12);
    WORD count = *reinterpret_cast<const WORD*>(p + 16);
    t.cx = *reinterpret_cast<const short*>(p + 22);
    t.cy = *reinterpret_cast<const short*>(p + 24);
    // The fixed part ends here; the position at offsets 18 and 20 is not kept. The menu, class and
    // caption follow in this order, each of variable length.
    p += 26;
    std::wstring ignored;
    p = ReadSzOrOrd(p, &ignored);  // menu
    p = ReadSzOrOrd(p, &ignored);  // class
    p = ReadSzOrOrd(p, &t.caption);
    // The font fields are present only when the style includes DS_SETFONT, which DS_SHELLFONT
    // contains. Without it, this read and the next would consume the first control's data.
    t.pointSize = *reinterpret_cast<const WORD*>(p);
    p += 6;  // point size, weight, italic, charset
    p = ReadSzOrOrd(p, &t.font);
    for (WORD i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary, but the strings before it can end on any
        // even offset. Without this step the fields of the control would be read two bytes off.
        p = AlignDword(base, p);
        TemplateItem item;
        item.style = *reinterpret_cast<const DWORD*>(p + 8);
        item.x = *reinterpret_cast<const short*>(p + 12);
        item.y = *reinterpret_cast<const short*>(p + 14);
        item.cx = *reinterpret_cast<const short*>(p + 16);
        item.cy = *reinterpret_cast<const short*>(p + 18);
        // The extended format stores the id in four bytes, so the fixed part of an item is 24
        // bytes long.
        item.id = *reinterpret_cast<const DWORD*>(p + 20);
        p += 24;
        p = ReadSzOrOrd(p, &item.cls);
        p = ReadSzOrOrd(p, &item.text);
        // The count of creation data bytes does not include its own two bytes, hence 2 + extra.
        // With no data p still moves past the count.
        WORD extra = *reinterpret_cast<const WORD*>(p);
        p += 2 + extra;
        t.items.push_back(item);
    }
    return t;
}

// Checks the template in the resources first, then the live controls made from it.
TEST_F(MainDialog, IsBuiltControlForControlFromItsTemplate) {
    const DialogTemplate t = ReadDialogTemplate(IDD_MAIN_DIALOG);
    EXPECT_EQ(t.cx, 320);
    EXPECT_EQ(t.cy, 200);
    EXPECT_EQ(t.caption, L"Vexlo");
    EXPECT_EQ(t.font, L"MS Shell Dlg");
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.style & (DS_SHELLFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU),
              static_cast<DWORD>(DS_SHELLFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES));

    const DWORD combo = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
    const DWORD list = LVS_REPORT | LVS_EDITLABELS | LVS_ALIGNLEFT | WS_BORDER;
    const DWORD label = SS_LEFT | WS_GROUP;
    const TemplateItem expected[] = {
        {combo, 30, 183, 57, 30, IDC_RESOLUTION, L"ComboBox", L""},
        {ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 137, 182, 39, 12, IDC_BITRATE, L"Edit", L""},
        {BS_DEFPUSHBUTTON | WS_TABSTOP, 283, 182, 33, 14, IDOK, L"Button", L"转码"},
        {list, 0, 7, 319, 172, IDC_JOB_LIST, L"SysListView32", L""},
        {label, 4, 184, 24, 8, IDC_RESOLUTION_LABEL, L"Static", L"分辨率:"},
        {label, 97, 184, 36, 8, IDC_BITRATE_LABEL, L"Static", L"码率(kb/s):"},
        {combo, 223, 183, 42, 30, IDC_ROTATION, L"ComboBox", L""},
        {label, 203, 184, 17, 8, IDC_ROTATION_LABEL, L"Static", L"旋转:"},
    };
    // Must stop the test on a mismatch, because the loop indexes expected with the template's item
    // count.
    ASSERT_EQ(t.items.size(), std::size(expected));
    // The first control has no sibling before it, so the chain starts from null.
    HWND previous = nullptr;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const TemplateItem& a = t.items[i];
        const TemplateItem& e = expected[i];
        EXPECT_EQ(a.id, e.id) << i;
        // Window class names are case-insensitive; the resource compiler writes this one in
        // capitals.
        EXPECT_EQ(_wcsicmp(a.cls.c_str(), e.cls.c_str()), 0) << e.id;
        EXPECT_EQ(a.text, e.text) << e.id;
        // The low 16 bits hold the styles particular to the control class and must match exactly.
        // The high bits are the general window styles, where the next check only requires the
        // expected ones to be present.
        EXPECT_EQ(a.style & 0xFFFF, e.style & 0xFFFF) << e.id << ": control style";
        EXPECT_EQ(a.style & e.style, e.style) << e.id;
        EXPECT_EQ(a.style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE))
            << e.id;
        EXPECT_EQ(std::vector<short>({a.x, a.y, a.cx, a.cy}),
                  std::vector<short>({e.x, e.y, e.cx, e.cy}))
            << e.id;

        // In the window: each control exists with its class, in template (tab) order.
        HWND control = Item(static_cast<int>(e.id));
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(ClassOf(control).str(), e.cls) << e.id;
        EXPECT_EQ(::GetWindow(control, GW_HWNDPREV), previous) << e.id;
        // Each control must directly follow the one before it in the sibling order, which is also
        // the order the Tab key uses.
        previous = control;
    }
    // The list takes no drops itself: files dropped anywhere reach the dialog.
    EXPECT_FALSE(::GetWindowLongW(Item(IDC_JOB_LIST), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_TRUE(::GetWindowLongW(dlg.m_hWnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(dlg.m_hWnd, WM_GETICON, ICON_BIG, 0)),
              dlg.m_hIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(dlg.m_hWnd, WM_GETICON, ICON_SMALL, 0)),
              dlg.m_hIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(dlg.m_hWnd, WM_QUERYDRAGICON, 0, 0)),
              dlg.m_hIcon);
    // Gives the three icon checks their meaning: if loading had failed, null would equal null in
    // each of them.
    EXPECT_NE(dlg.m_hIcon, nullptr);
}

// The saving exchange: accepted values reach the members; a refused bit rate shows the
// framework's message and leaves the resolution and rotation members as they were.
TEST_F(MainDialog, SavingExchangeAcceptsAndRefusesBitRates) {
    // value is compared only for accepted texts and message only for refused ones. 80001 and
    // 4294967295 both fit in 32 unsigned bits, so they fail on the range; 4294967296 is one too
    // large and gets the same message as text that is no number.
    struct Case {
        const wchar_t* text;
        bool accepted;
        UINT value;
        CString message;
    } cases[] = {
        {L"80000", true, 80000, CString()},
        {L"0", true, 0, CString()},
        {L" 1500 ", true, 1500, CString()},
        {L"80001", false, 0, DdxRangeMessage(0, 80000)},
        {L"4294967295", false, 0, DdxRangeMessage(0, 80000)},
        {L"4294967296", false, 0, DdxUnsignedIntegerMessage()},
        {L"-5", false, 0, DdxUnsignedIntegerMessage()},
        {L"abc", false, 0, DdxUnsignedIntegerMessage()},
        {L"12a", false, 0, DdxUnsignedIntegerMessage()},
        {L"", false, 0, DdxUnsignedIntegerMessage()},
    };
    for (const Case& c : cases) {
        // Start from the defaults, then change the combos so a refusal can be seen to skip them.
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        // These differ from the combo selections made next, index 1 and index 2, so it can be told
        // afterwards whether the exchange wrote the members.
        dlg.m_strResolution = L"1920x1080";
        dlg.m_nRotation = 0;
        ::SendMessageW(Item(IDC_RESOLUTION), CB_SETCURSEL, 1, 0);
        ::SendMessageW(Item(IDC_ROTATION), CB_SETCURSEL, 2, 0);
        ::SetWindowTextW(Item(IDC_BITRATE), c.text);

        // Must exist before the exchange runs, so that a refusal's message is recorded instead of
        // waiting for someone to close it. A new one for each case lets the count below be exactly
        // one.
        MessageBoxCapture boxes;
        BOOL ok = dlg.UpdateData(TRUE);
        EXPECT_EQ(ok != FALSE, c.accepted) << CStringToAnsi(c.text, CP_UTF8);
        if (c.accepted) {
            EXPECT_EQ(dlg.m_nBitrate, c.value);
            EXPECT_EQ(dlg.m_strResolution, CString(L"1280x720"));
            EXPECT_EQ(dlg.m_nRotation, 2);
            EXPECT_TRUE(boxes.Texts().empty());
        } else {
            ASSERT_EQ(boxes.Texts().size(), 1u) << CStringToAnsi(c.text, CP_UTF8);
            EXPECT_EQ(boxes.Texts()[0], c.message) << CStringToAnsi(c.text, CP_UTF8);
            // This holds only while the bit rate is exchanged before the two combos and a refusal
            // ends the exchange. Moving the combos ahead of it would let their new values through.
            EXPECT_EQ(dlg.m_strResolution, CString(L"1920x1080"));
            EXPECT_EQ(dlg.m_nRotation, 0);
            // The refused field gets the focus, ready to be corrected.
            EXPECT_EQ(::GetFocus(), Item(IDC_BITRATE));
        }
        // Puts the default back in both the member and the control, because the next case begins
        // by writing the members out to the window.
        dlg.m_nBitrate = 4000;
        ::SetWindowTextW(Item(IDC_BITRATE), L"4000");
    }
}

// A dialog turns the Escape key into an IDCANCEL command, so sending that command follows the same
// path without needing keyboard focus.
TEST_F(MainDialog, EscapeEndsTheDialog) {
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // Messages are pumped until the window handle is cleared, for at most 5000 ms, so a dialog
    // that does not close fails the test instead of hanging it.
    EXPECT_TRUE(PumpUntil([&] { return dlg.m_hWnd == nullptr; }, 5000));
    EXPECT_EQ(dlg.m_runState.load(), 0);
}

TEST(Resources, IconHasSixSizesOf32Bits) {
    HRSRC group = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, group)));
    ASSERT_NE(data, nullptr);
    // The icon directory has a six-byte header whose last word is the number of images. The
    // 14-byte entries follow it, so image 2 starts at 6 + 14 * 2 = 34.
    const WORD count = *reinterpret_cast<const WORD*>(data + 4);
    ASSERT_EQ(count, 6);
    const int sizes[] = {128, 96, 64, 48, 32, 16};
    for (int i = 0; i < 6; ++i) {
        const BYTE* entry = data + 6 + 14 * i;  // GRPICONDIRENTRY: 14 bytes
        // Width and height take one byte each, which is enough for all six sizes.
        EXPECT_EQ(entry[0], sizes[i]);
        EXPECT_EQ(entry[1], sizes[i]);
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "bits of image " << i;
    }
}

TEST(Resources, StringsMenusManifestAndLanguage) {
    EXPECT_EQ(LoadResourceString(IDP_SOCKETS_INIT_FAILED), CString(L"Windows 套接字初始化失败。"));
    // FindResourceExW looks for the language it is given, while FindResourceW chooses one itself.
    // The checks below therefore prove that even the English menu is stored under the Chinese
    // language id.
    const LANGID chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    EXPECT_NE(::FindResourceExW(nullptr, RT_DIALOG, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), chinese),
              nullptr);
    EXPECT_NE(::FindResourceExW(nullptr, RT_MENU, MAKEINTRESOURCEW(IDR_LIST_MENU_ZH), chinese),
              nullptr);
    EXPECT_NE(::FindResourceExW(nullptr, RT_MENU, MAKEINTRESOURCEW(IDR_LIST_MENU_EN), chinese),
              nullptr);
    EXPECT_NE(::FindResourceExW(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME), chinese),
              nullptr);
    HRSRC manifest = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    // Resource data has no terminating null, so the length has to come from SizeofResource.
    std::string text(static_cast<const char*>(::LockResource(::LoadResource(nullptr, manifest))),
                     ::SizeofResource(nullptr, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(text.find("asInvoker"), std::string::npos);
    EXPECT_NE(text.find("dpiAware"), std::string::npos);
}

TEST(Framework, SocketsStartAtVersionOneOne) {
    ASSERT_TRUE(AfxSocketInit());
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    if (s != INVALID_SOCKET) ::closesocket(s);
    // A second start-up reports the version that the first one agreed.
    WSADATA data{};
    // A successful WSAStartup has to be paired with a WSACleanup. The one below balances this
    // call, and a failed start leaves the test before reaching it.
    ASSERT_EQ(::WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    ::WSACleanup();
}

TEST(Framework, RestartManagerRegistrationFollowsTheFlags) {
    struct App : CWinApp {
        using CWinApp::CWinApp;
    };
    App plain(L"plain");
    plain.InitInstance();
    EXPECT_EQ(plain.m_hrRestartRegistration, S_FALSE);  // not asked for: not attempted
    App restartable(L"restartable");
    // The flags have to be set before InitInstance, which is where the registration is made or
    // skipped.
    restartable.m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
    restartable.InitInstance();
    EXPECT_EQ(restartable.m_hrRestartRegistration, S_OK);
}

TEST(Framework, MessageBoxesCanBeReadInsteadOfShown) {
    MessageBoxCapture boxes;
    EXPECT_EQ(AfxMessageBox(CString(L"hello"), MB_OK), IDOK);
    // This overload takes a string resource id, and the capture receives the loaded text, not the
    // number.
    EXPECT_EQ(AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK), IDOK);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[0], CString(L"hello"));
    EXPECT_EQ(boxes.Texts()[1], CString(L"Windows 套接字初始化失败。"));
}

TEST(Framework, CStringFormatAndConversions) {
    CString s;
    // 3.14159 with %5.2lf is padded to " 3.14", and 29.97 with %4.0f rounds to "  30". The
    // expected text starts with an extra blank that Mid(1) removes.
    s.Format(L"%s|%5.2lf|%4.0f|%d|%u", L"wide", 3.14159, 29.97, -7, 4000u);
    EXPECT_EQ(s, CString(L" wide| 3.14|  30|-7|4000").Mid(1));
    // UTF-8 round trip of text that no single-byte code page holds.
    const CString odd(L"日本語 \U0001F3AC");
    // The last character lies outside the basic plane, so it is a surrogate pair in UTF-16 and
    // four bytes in UTF-8. The round trip fails if the halves are converted separately.
    EXPECT_EQ(AnsiToCString(CStringToAnsi(odd, CP_UTF8), CP_UTF8), odd);
    // Narrow text ends at its first zero byte.
    EXPECT_EQ(AnsiToCString(std::string("ab\0cd", 5), CP_UTF8), CString(L"ab"));
    EXPECT_EQ(CString(L"a\\b\\c").ReverseFind(L'\\'), 3);
    // A start past the end and a negative count both give an empty string instead of failing.
    EXPECT_EQ(CString(L"abc").Mid(5), CString());
    EXPECT_EQ(CString(L"abc").Left(-1), CString());
}

// Commands the dialog has no entry for go on to the application object's message map.
struct CommandApp : CWinApp {
    CommandApp() : CWinApp(L"commands") {}
    void OnMine() { ++calls; }
    int calls = 0;
    // Both tables are static because the caller receives a pointer that must outlive the call. The
    // null base means that the search for a handler ends with this one entry.
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {OnCommand<&CommandApp::OnMine>(40123)};
        static const MessageMap map = MakeMessageMap(nullptr, entries);
        return &map;
    }
};

TEST_F(MainDialog, UnhandledCommandsReachTheApplication) {
    // The object is never passed to the dialog; constructing it is enough for the command to find
    // it, so it must be alive before the message is sent.
    CommandApp app;
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(40123, 0), 0);
    EXPECT_EQ(app.calls, 1);
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(40124, 0), 0);  // nobody's: ignored
    EXPECT_EQ(app.calls, 1);
}
