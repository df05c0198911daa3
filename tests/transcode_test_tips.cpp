// Why a row did not end "OK", shown when the pointer rests on it: the tip of each kind of ended
// row through real runs, in the interface's language, read from the tooltip the window shows.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr DWORD kTipTimeoutMs = 5000;

// Rests the pointer on a row as a user does and returns the text of the tip that shows; empty
// when none shows within the time. The pointer first leaves the list, so a tip already up goes.
CString TipOver(DialogFixture& fixture, int row) {
    HWND tip = fixture.dlg().m_rowTips.Tooltip();
    HWND list = fixture.list().m_hWnd;
    RECT window;
    ::GetWindowRect(fixture.hwnd(), &window);
    ::SetCursorPos(window.left + 2, window.bottom - 2);
    PumpUntil([&] { return !::IsWindowVisible(tip); }, kTipTimeoutMs);
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    if (!::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&bounds)))
        return CString();
    POINT at{bounds.left + 40, (bounds.top + bounds.bottom) / 2};
    ::ClientToScreen(list, &at);
    ::SetCursorPos(at.x, at.y);
    // A second small move, as a hand makes: the control starts its pause at a move.
    PumpMessages(100);
    ::SetCursorPos(at.x + 3, at.y);
    if (!PumpUntil([&] { return ::IsWindowVisible(tip) != FALSE; }, kTipTimeoutMs))
        return CString();
    wchar_t text[1024] = {};
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = list;
    info.uId = 1;
    info.lpszText = text;
    ::SendMessageW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
    return CString(text);
}

CString StandIn() { return GetProgramFolder() + L"\\scripted_ffmpeg.exe"; }

bool English() { return ::GetUserDefaultUILanguage() != 0x0804; }

// Each kind of row that did not end "OK", and an "OK" row, through a real run: what its tip must
// say in the interface's language, and the name or FFmpeg line it must quote.
struct TipCase {
    const char* name;
    const wchar_t* source;  // the row's file in the test's folder
    const char* script;     // the stand-in's script; nullptr: the real FFmpeg and garbage bytes
    const char* english;    // a part of the English tip
    const char* chinese;    // a part of the Chinese tip
    const char* quotes;     // what else the tip quotes (a name, FFmpeg's words); may be empty
};

class RowTipsRunTest : public testing::Test {
protected:
    CString Script(const wchar_t* name, const std::string& script) {
        const CString path = m_dir.File(name);
        EXPECT_TRUE(WriteFileBytes(path, script));
        return path;
    }
    TempDir m_dir;
};

TEST_F(RowTipsRunTest, EachEndedRowSaysWhyInTheInterfacesLanguage) {
    const TipCase cases[] = {
        {"an OK row names its output", L"fine.avi",
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nsummary\nexit 0\n", "OK", "已转码",
         "play_fine.mp4"},
        {"a damaged file FFmpeg cannot read", L"damaged.avi", nullptr, "FFmpeg", "FFmpeg",
         "Invalid data found when processing input"},
        {"a full disk", L"full.avi",
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 cut\nsummary\n"
         "text [out#0/mp4 @ 0000000000cdba00] Error writing trailer: No space left on device\n"
         "text Conversion failed!\nexit 1\n",
         "disk is full", "磁盘已满", ""},
        {"a hung FFmpeg", L"hung.avi", "text banner\nhang\n", "stopped answering", "停止响应", ""},
    };
    for (const TipCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture fixture;
        CVexloDlg& dlg = fixture.dlg();
        dlg.m_dwStallLimitMs = 3000;
        CString source;
        if (c.script) {
            dlg.m_strFfmpegPath = StandIn();
            source = Script(c.source, c.script);
        } else {
            source = m_dir.File(c.source);
            ASSERT_TRUE(WriteFileBytes(source, std::string(4096, '\x5a')));
        }
        ASSERT_TRUE(DropFiles(fixture.hwnd(), {source}));
        PressTranscode(fixture.hwnd());
        ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, 60000));
        const std::string tip = Narrow(TipOver(fixture, 0));
        EXPECT_NE(std::string::npos, tip.find(English() ? c.english : c.chinese)) << tip;
        EXPECT_NE(std::string::npos, tip.find(c.quotes)) << tip;
    }
}

// A held output and a listed source in the way, in one run: the held row's tip names the file the
// encode waits under, the other names its output, a listed source.
TEST_F(RowTipsRunTest, AHeldOutputAndAListedSourceSayWhy) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    dlg.m_strFfmpegPath = StandIn();
    dlg.m_dwHeldOutputWaitMs = 1000;
    const char clean[] = "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nsummary\nexit 0\n";
    const CString held = Script(L"held.avi", clean);
    const CString blocked = Script(L"blocked.avi", clean);
    // An unrelated file that happens to have blocked.avi's output name, dropped too.
    const CString listedOutput = m_dir.File(L"play_blocked.mp4");
    ASSERT_TRUE(WriteFileBytes(listedOutput, "a file of its own"));
    // A program that reads the old output and lets nobody write or delete it.
    ASSERT_TRUE(WriteFileBytes(m_dir.File(L"play_held.mp4"), "the old output"));
    HANDLE holder = ::CreateFileW(m_dir.File(L"play_held.mp4"), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    ASSERT_TRUE(DropFiles(fixture.hwnd(), {held, blocked, listedOutput}));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, 60000));
    const std::string heldTip = Narrow(TipOver(fixture, 0));
    EXPECT_NE(std::string::npos,
              heldTip.find(English() ? "held by another program" : "被其他程序占用"))
        << heldTip;
    EXPECT_NE(std::string::npos, heldTip.find("play_held (new).mp4")) << heldTip;
    const std::string blockedTip = Narrow(TipOver(fixture, 1));
    EXPECT_NE(std::string::npos,
              blockedTip.find(English() ? "itself a file in the list" : "本身在列表中"))
        << blockedTip;
    EXPECT_NE(std::string::npos, blockedTip.find("play_blocked.mp4")) << blockedTip;
    ::CloseHandle(holder);
}

TEST(RowTipsTest, TheTipShowsTheRowUnderThePointerAndNoneForARowWithoutAnEnding) {
    TempDir dir;
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";
    std::vector<CString> files;
    for (const wchar_t* name : {L"a.avi", L"b.avi", L"c.avi"}) {
        ASSERT_TRUE(WriteFileBytes(dir.File(name), "exit 0\n"));
        files.push_back(dir.File(name));
    }
    ASSERT_TRUE(DropFiles(fixture.hwnd(), files));
    const RowReport ok{RowOutcome::Ok, dir.File(L"play_a.mp4")};
    const RowReport hung{RowOutcome::FfmpegHung, CString()};
    dlg.ReportRowEnd(fixture.list().MapIndexToID(0), ok.outcome, ok.detail);
    dlg.ReportRowEnd(fixture.list().MapIndexToID(2), hung.outcome, hung.detail);
    EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, ok)), Narrow(TipOver(fixture, 0)));
    EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, hung)), Narrow(TipOver(fixture, 2)));
    EXPECT_EQ("", Narrow(TipOver(fixture, 1))) << "a row that has not ended has no tip";
    EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, ok)), Narrow(TipOver(fixture, 0)));
}

}  // namespace
