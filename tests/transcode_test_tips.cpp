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
    const RowEnding ok{RowReason::kOk, dir.File(L"play_a.mp4"), CString()};
    const RowEnding hung{RowReason::kHung, CString(), CString()};
    dlg.ReportRowEnding(fixture.list().MapIndexToID(0), ok);
    dlg.ReportRowEnding(fixture.list().MapIndexToID(2), hung);
    EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, ok)), Narrow(TipOver(fixture, 0)));
    EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, hung)), Narrow(TipOver(fixture, 2)));
    EXPECT_EQ("", Narrow(TipOver(fixture, 1))) << "a row that has not ended has no tip";
    EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, ok)), Narrow(TipOver(fixture, 0)));
}

}  // namespace
