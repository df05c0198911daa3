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
    RowOutcome outcome;     // how the row ended: the tip is its whole text with its detail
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
         "play_fine.mp4", RowOutcome::Ok},
        {"a damaged file FFmpeg cannot read", L"damaged.avi", nullptr, "FFmpeg", "FFmpeg",
         "Invalid data found when processing input", RowOutcome::FfmpegFailed},
        {"a full disk", L"full.avi",
         "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 cut\nsummary\n"
         "text [out#0/mp4 @ 0000000000cdba00] Error writing trailer: No space left on device\n"
         "text Conversion failed!\nexit 1\n",
         "disk is full", "磁盘已满", "", RowOutcome::DiskFull},
        {"a hung FFmpeg", L"hung.avi", "text banner\nhang\n", "stopped answering", "停止响应", "",
         RowOutcome::FfmpegHung},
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
        if (*c.quotes != '\0') {
            EXPECT_NE(std::string::npos, tip.find(c.quotes)) << tip;
        }
        // The whole tip, so a text that quotes nothing is checked too.
        const RowReport end = dlg.RowEndOf(fixture.list().MapIndexToID(0));
        EXPECT_EQ(c.outcome, end.outcome) << Narrow(end.detail);
        EXPECT_EQ(Narrow(RowReasonText(*dlg.m_pReasons, end)), tip);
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

// Each tip names the file the row's encode really is: an output dropped as a source during its
// own encode (the encode kept beside it, not "nothing converted"), a source named like another
// row's kept encode (its own encode kept under a name of its own, never the other row's), a kept
// name never a listed source even when that file is gone from the disk for now, and tips that
// follow their files through Up and Down.
class RowTipsNameTheirFilesTest : public RowTipsRunTest {
protected:
    void SetUp() override {
        dlg().m_strFfmpegPath = StandIn();
        dlg().m_dwHeldOutputWaitMs = 300;
    }
    CVexloDlg& dlg() { return m_fixture.dlg(); }
    RowReport EndOf(int row) { return dlg().RowEndOf(m_fixture.list().MapIndexToID(row)); }
    bool RunToTheEnd() {
        PressTranscode(m_fixture.hwnd());
        return PumpUntil([&] { return dlg().m_runState.load() == 0; }, 60000);
    }
    // Holds a file as a player that lets nobody write or delete it.
    HANDLE Hold(const CString& path) {
        return ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static constexpr ULONGLONG kWholeMp4Bytes = 24 + 4104 + 208;
    static constexpr const char* kClean =
        "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nsummary\nexit 0\n";
    DialogFixture m_fixture;
};

TEST_F(RowTipsNameTheirFilesTest, AnOutputDroppedDuringItsOwnEncodeNamesTheKeptEncode) {
    const CString source =
        Script(L"a.avi", std::string("progress 00:00:05.00\nawait go\n") + kClean);
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "the old output"));
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {source}));
    PressTranscode(m_fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(source + L".encodes"); }, 30000));
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {output}));
    ASSERT_TRUE(WriteFileBytes(source + L".go", ""));
    ASSERT_TRUE(PumpUntil([&] { return dlg().m_runState.load() == 0; }, 60000));
    const RowReport end = EndOf(0);
    EXPECT_EQ(RowOutcome::OutputListedDuringEncode, end.outcome);
    EXPECT_EQ(Narrow(m_dir.File(L"play_a (new).mp4")), Narrow(end.detail));
    EXPECT_EQ("the old output", ReadFileBytes(output)) << "a listed file was written";
    EXPECT_EQ(kWholeMp4Bytes, FileSize(m_dir.File(L"play_a (new).mp4")));
    const std::string tip = Narrow(TipOver(m_fixture, 0));
    EXPECT_NE(std::string::npos, tip.find("play_a (new).mp4")) << tip;
    EXPECT_EQ(std::string::npos, tip.find(English() ? "Not converted" : "未转码")) << tip;
}

TEST_F(RowTipsNameTheirFilesTest, ASourceNamedLikeAnotherRowsKeptEncodeKeepsItsOwn) {
    // x.avi's encode waits as play_x (new).mp4 for a player to let go of play_x.mp4; the source
    // x (new).avi, dropped while a later row encodes, writes play_x (new).mp4, that very name.
    const CString first = Script(L"x.avi", kClean);
    const CString slow = Script(L"slow.avi", std::string("await go\n") + kClean);
    const CString second = Script(L"x (new).avi", kClean);
    const CString output = m_dir.File(L"play_x.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "the old output"));
    HANDLE holder = Hold(output);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {first, slow}));
    PressTranscode(m_fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(slow + L".encodes"); }, 30000));
    ASSERT_EQ(RowOutcome::WaitingForHolder, EndOf(0).outcome);
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {second}));
    ASSERT_TRUE(WriteFileBytes(slow + L".go", ""));
    ASSERT_TRUE(PumpUntil([&] { return dlg().m_runState.load() == 0; }, 60000));
    const RowReport firstEnd = EndOf(0), secondEnd = EndOf(2);
    EXPECT_EQ(RowOutcome::HeldToTheEnd, firstEnd.outcome);
    EXPECT_EQ(Narrow(m_dir.File(L"play_x (new).mp4")), Narrow(firstEnd.detail));
    EXPECT_EQ(RowOutcome::KeptEncodeInTheWay, secondEnd.outcome);
    EXPECT_NE(Narrow(firstEnd.detail), Narrow(secondEnd.detail))
        << "the tip names the other row's encode as this one's";
    EXPECT_EQ(kWholeMp4Bytes, FileSize(secondEnd.detail)) << Narrow(secondEnd.detail);
    EXPECT_EQ(kWholeMp4Bytes, FileSize(firstEnd.detail));
    const std::string tip = Narrow(TipOver(m_fixture, 2));
    EXPECT_NE(std::string::npos, tip.find(Narrow(secondEnd.detail))) << tip;
    ::CloseHandle(holder);
}

TEST_F(RowTipsNameTheirFilesTest, AKeptNameIsNeverAListedSourceThatIsGoneFromTheDisk) {
    // A listed file of the kept encode's first name, moved away by the user after the drop: its
    // row still stands, and would encode another row's result if that took its name.
    const CString source = Script(L"y.avi", kClean);
    const CString listed = m_dir.File(L"play_y (new).mp4");
    ASSERT_TRUE(WriteFileBytes(listed, "exit 1\n"));
    const CString output = m_dir.File(L"play_y.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "the old output"));
    HANDLE holder = Hold(output);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {source, listed}));
    ASSERT_TRUE(::DeleteFileW(listed));
    ASSERT_TRUE(RunToTheEnd());
    const RowReport end = EndOf(0);
    EXPECT_EQ(RowOutcome::HeldToTheEnd, end.outcome);
    EXPECT_EQ(Narrow(m_dir.File(L"play_y (new 2).mp4")), Narrow(end.detail));
    EXPECT_FALSE(FileExists(listed)) << "the kept encode took a listed row's name";
    EXPECT_FALSE(FileExists(m_dir.File(L"play_play_y (new).mp4")))
        << "another row's encode was encoded again as that row's source";
    ::CloseHandle(holder);
}

TEST_F(RowTipsNameTheirFilesTest, TipsFollowTheirFilesThroughUpAndDown) {
    const CString fine = Script(L"fine.avi", kClean);
    const CString damaged = Script(L"damaged.avi", "text [in#0 @ 0] Invalid data found\nexit 1\n");
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {fine, damaged}));
    ASSERT_TRUE(RunToTheEnd());
    const std::string fineTip = Narrow(TipOver(m_fixture, 0));
    const std::string damagedTip = Narrow(TipOver(m_fixture, 1));
    ASSERT_NE(std::string::npos, fineTip.find("play_fine.mp4")) << fineTip;
    ASSERT_NE(std::string::npos, damagedTip.find("Invalid data found")) << damagedTip;
    CListCtrl& list = m_fixture.list();
    list.SetItemState(-1, 0, LVIS_SELECTED);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dlg().OnMoveUp();
    ASSERT_EQ(Narrow(damaged), Narrow(list.GetItemText(0, 0)));
    ASSERT_EQ(1u, list.GetItemData(1)) << "the yellow did not go with the finished file";
    EXPECT_EQ(damagedTip, Narrow(TipOver(m_fixture, 0)));
    EXPECT_EQ(fineTip, Narrow(TipOver(m_fixture, 1)));
    dlg().OnMoveDown();
    EXPECT_EQ(fineTip, Narrow(TipOver(m_fixture, 0)));
    EXPECT_EQ(damagedTip, Narrow(TipOver(m_fixture, 1)));
    // A row that never ended has no tip, wherever it moves.
    const CString fresh = Script(L"fresh.avi", kClean);
    ASSERT_TRUE(DropFiles(m_fixture.hwnd(), {fresh}));
    list.SetItemState(-1, 0, LVIS_SELECTED);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    dlg().OnMoveUp();
    EXPECT_EQ("", Narrow(TipOver(m_fixture, 1)));
    EXPECT_EQ(damagedTip, Narrow(TipOver(m_fixture, 2)));
}

}  // namespace
