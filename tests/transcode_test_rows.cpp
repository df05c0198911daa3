// Tests of the progress column and finished mark on real rows, and of the Transcode press where
// no encode runs: refused options, an empty list.
#include <gtest/gtest.h>

#include "app/ui_wait.h"
#include "framework/ddx.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// Checks which cells and item data of the job list may change, and when, without an encode.
// RowsTest fills three rows of a dialog's list; Chunk feeds made-up FFmpeg output to
// HandleStatusChunk, and the tests read back the progress cell and the mark. The two move
// separately: a chunk writes only the text, while MarkRowFinished sets the mark and then the text.
// The last tests press Transcode or close the window and follow the run through m_runState, which
// is -1 before a first run and 0 once one has ended.
constexpr int kProgress = 4;

// Rows as a drop leaves them: path, size, duration, bit rate, the waiting text and mark 0. No
// FFmpeg is needed for what these tests look at.
class RowsTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts from these three
    // rows in a new dialog, whatever an earlier test wrote.
    void SetUp() override {
        for (int row = 0; row < 3; ++row) {
            CString path;
            path.Format(L"C:\\clips\\clip%d.avi", row);
            list().InsertItem(row, path);
            list().SetItemText(row, 1, L"12.00KB");
            list().SetItemText(row, 2, L"00:00:40.00");
            list().SetItemText(row, 3, L"768 kb/s");
            list().SetItemText(row, kProgress, Ready());
            list().SetItemData(row, 0);
        }
    }

    CVexloDlg& dlg() { return m_fixture.dlg(); }
    CListCtrl& list() { return m_fixture.list(); }
    HWND hwnd() const { return m_fixture.hwnd(); }
    const CString& Ready() { return (*dlg().m_pText)[kTextReady]; }
    const CString& Finished() { return (*dlg().m_pText)[kTextFinished]; }

    // As the worker calls it: with m_mutex held.
    void Chunk(int row, const std::string& chunk, const CString& duration) {
        std::lock_guard<std::recursive_mutex> lock(dlg().m_mutex);
        dlg().HandleStatusChunk(row, chunk, duration);
    }

    DialogFixture m_fixture;
};

// Holds a "Duration:" and a "bitrate:" but no "time=" field, so a chunk with plenty of times and
// numbers in it must still count as no progress.
const char kBanner[] =
    "ffmpeg version N-92722-gf22fcd4483 Copyright (c) 2000-2018 the FFmpeg developers\r\n"
    "Input #0, avi, from 'C:\\clips\\clip1.avi':\r\n"
    "  Duration: 00:00:40.00, start: 0.000000, bitrate: 768 kb/s\r\n"
    "Stream mapping:\r\n  Stream #0:0 -> #0:0 (mpeg4 (native) -> h264 (libx264))\r\n"
    "Press [q] to stop, [?] for help\r\n";
// The per-cent sign here belongs to the muxing overhead; it must not end up in the progress cell.
const char kSummary[] =
    "video:284kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB muxing "
    "overhead: 3.331001%\r\n";

// Ends in a carriage return alone, as FFmpeg rewrites its status line in place. Two of these
// joined therefore make one chunk with two status lines.
std::string ProgressLine(const char* time) {
    return std::string("frame=  250 fps= 25 q=28.0 size=    1024kB time=") + time +
           " bitrate= 838.9kbits/s speed=1.01x    \r";
}

// A chunk only ever writes a per-cent text, and never one that reads as done ("100%", "100.00%"):
// whether the row is finished is known once FFmpeg has ended (its exit code and whether it reached
// the end) and its file has taken the output's place, and the worker marks it then.
TEST_F(RowsTest, ChunksSetOnlyThePerCentText) {
    enum class Expect { Unchanged, Text };
    struct Case {
        const char* name;
        CString duration;
        std::string chunk;
        Expect expect;
        CString text;  // for Expect::Text
    };
    // The text is time over duration, held at 99.00%: 10 s of 40 s gives 25.00%, 39.59 s gives
    // 98.975 and shows as 98.97%, and 39.70 s would be 99.25 but shows as 99.00%. A duration of
    // zero leaves nothing to divide by and gives 99.00% too, even at time zero. In the case with
    // two lines, the first alone would give 99.00%, so 50.00% proves that the last one was used.
    const Case cases[] = {
        {"a quarter", L"00:00:40.00", ProgressLine("00:00:10.00"), Expect::Text, L"25.00%"},
        {"just under 99%", L"00:00:40.00", ProgressLine("00:00:39.59"), Expect::Text, L"98.97%"},
        {"from 99% on", L"00:00:40.00", ProgressLine("00:00:39.70"), Expect::Text, L"99.00%"},
        {"time equal to the duration", L"00:00:40.00", ProgressLine("00:00:40.00"), Expect::Text,
         L"99.00%"},
        {"unknown duration", L"00:00:00.00", ProgressLine("00:00:10.00"), Expect::Text, L"99.00%"},
        {"unknown duration at time zero (equal texts)", L"00:00:00.00", ProgressLine("00:00:00.00"),
         Expect::Text, L"99.00%"},
        {"only the last line counts", L"00:00:40.00",
         ProgressLine("00:00:39.90") + ProgressLine("00:00:20.00"), Expect::Text, L"50.00%"},
        {"the closing summary", L"00:00:40.00", kSummary, Expect::Unchanged, L""},
        {"progress, then the summary", L"00:00:40.00", ProgressLine("00:00:39.80") + kSummary,
         Expect::Text, L"99.00%"},
        {"the banner only", L"00:00:40.00", kBanner, Expect::Unchanged, L""},
        {"a missing source", L"00:00:40.00", "C:\\clips\\clip1.avi: No such file or directory\r\n",
         Expect::Unchanged, L""},
        {"an encoder error", L"00:00:40.00",
         "[libx264 @ 0000000000473a40] broken ffmpeg default settings detected\r\n"
         "Error initializing output stream 0:0 -- Error while opening encoder for output stream "
         "#0:0\r\n"
         "Conversion failed!\r\n",
         Expect::Unchanged, L""},
        {"cut inside the time field", L"00:00:40.00",
         "frame=  125 fps=0.0 q=3.1 size=     537kB time=00:00:0", Expect::Unchanged, L""},
        {"cut before the time field", L"00:00:40.00",
         "frame=  125 fps=0.0 q=3.1 size=     537kB ti", Expect::Unchanged, L""},
        {"an empty chunk", L"00:00:40.00", "", Expect::Unchanged, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one dialog. Without this reset, an Unchanged case would find the
        // per-cent of the case before it instead of the waiting text.
        for (int row = 0; row < 3; ++row) {
            list().SetItemText(row, kProgress, Ready());
            list().SetItemData(row, 0);
        }
        Chunk(1, c.chunk, c.duration);

        const RowText written = ReadRow(list(), 1);
        switch (c.expect) {
            case Expect::Unchanged:
                EXPECT_EQ(Narrow(Ready()), Narrow(written.cells[kProgress]));
                EXPECT_EQ(0u, written.mark);
                break;
            case Expect::Text:
                EXPECT_EQ(Narrow(c.text), Narrow(written.cells[kProgress]));
                EXPECT_EQ(0u, written.mark);
                break;
        }
        // Only the given row changes.
        for (int other : {0, 2}) {
            const RowText untouched = ReadRow(list(), other);
            EXPECT_EQ(Narrow(Ready()), Narrow(untouched.cells[kProgress])) << "row " << other;
            EXPECT_EQ(0u, untouched.mark) << "row " << other;
        }
    }
}

// The cases above start from the waiting text, so they can't tell "left alone" from "set back to
// waiting". Here the cell holds 25.00% first. The last chunk is cut at "time=00:00:3"; read as 3 s
// of 40 s it would wrongly show 7.50%.
TEST_F(RowsTest, ChunksWithoutProgressKeepTheLastPerCent) {
    Chunk(0, ProgressLine("00:00:10.00"), L"00:00:40.00");
    ASSERT_EQ("25.00%", Narrow(list().GetItemText(0, kProgress)));
    for (const std::string& chunk :
         {std::string(kBanner), std::string("Conversion failed!\r\n"),
          std::string("frame=  300 fps= 25 q=28.0 size=    1200kB time=00:00:3")}) {
        Chunk(0, chunk, L"00:00:40.00");
        EXPECT_EQ("25.00%", Narrow(list().GetItemText(0, kProgress))) << chunk;
        EXPECT_EQ(0u, list().GetItemData(0)) << chunk;
    }
}

TEST_F(RowsTest, AChunkNeverChangesTheMark) {
    dlg().MarkRowFinished(2);
    ASSERT_EQ(1u, list().GetItemData(2));
    // The chunk replaces the finished text with 25.00% while the mark stays 1, which shows that
    // the mark isn't derived from the text.
    Chunk(2, ProgressLine("00:00:10.00"), L"00:00:40.00");
    EXPECT_EQ("25.00%", Narrow(list().GetItemText(2, kProgress)));
    EXPECT_EQ(1u, list().GetItemData(2));
    Chunk(2, kBanner, L"00:00:40.00");
    EXPECT_EQ(1u, list().GetItemData(2));
}

// The list's window procedure, wrapped to see the item data at the moment the finished text
// arrives: the text change repaints the row, and the custom draw colours it by the mark.
WNDPROC g_listProc = nullptr;
// Each write to the progress column, as the new text and the row's mark at that moment. Global
// because a window procedure is a plain function and can't capture a test's locals.
std::vector<std::pair<CString, LPARAM>> g_progressWrites;

// Reads the mark before passing the message on, so the recorded value is the one in force when the
// text arrives.
LRESULT CALLBACK WatchingListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LVM_SETITEMTEXTW) {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (item->iSubItem == kProgress) {
            LVITEMW data{};
            data.mask = LVIF_PARAM;
            // LVM_SETITEMTEXTW carries the row in wParam; the structure's own iItem isn't used by
            // that message.
            data.iItem = static_cast<int>(wParam);
            ::CallWindowProcW(g_listProc, hwnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
            g_progressWrites.emplace_back(CString(item->pszText), data.lParam);
        }
    }
    return ::CallWindowProcW(g_listProc, hwnd, message, wParam, lParam);
}

TEST_F(RowsTest, TheMarkIsSetBeforeTheFinishedText) {
    // The list is global, so writes from an earlier pass, as with --gtest_repeat, would otherwise
    // be counted again.
    g_progressWrites.clear();
    // The swap returns the old procedure, which the wrapper needs for every message. Window and
    // test share a thread, so no message is handled between the swap and the assignment. The old
    // procedure goes back before the checks, while the window still exists.
    g_listProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        list().m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchingListProc)));
    dlg().MarkRowFinished(1);
    dlg().MarkRowFinished(0);
    ::SetWindowLongPtrW(list().m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_listProc));

    int finishedWrites = 0;
    for (const auto& write : g_progressWrites) {
        if (write.first != Finished()) continue;
        ++finishedWrites;
        EXPECT_EQ(1, write.second) << "the finished text was written before the mark";
    }
    // Without this count the loop would pass even if no finished text had been seen at all.
    EXPECT_EQ(2, finishedWrites);
}

TEST_F(RowsTest, ARefusedBitRateStartsNothingAndChangesNoRow) {
    {
        std::lock_guard<std::recursive_mutex> lock(dlg().m_mutex);
        // Starting a run sets every row back to waiting and unmarked, so finished rows make even a
        // briefly started run visible.
        for (int row = 0; row < 3; ++row) dlg().MarkRowFinished(row);
    }
    struct Case {
        const wchar_t* text;
        CString message;
    };
    // 80001 is one above the top of the range; the other two fail earlier, as they don't read as
    // unsigned integers.
    const Case cases[] = {
        {L"80001", DdxRangeMessage(0, 80000)},
        {L"-5", DdxUnsignedIntegerMessage()},
        {L"abc", DdxUnsignedIntegerMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // Made anew for each case, so that the count below covers this press alone.
        MessageBoxCapture boxes;
        ::SetDlgItemTextW(hwnd(), IDC_BITRATE, c.text);
        ::SendDlgItemMessageW(hwnd(), IDC_RESOLUTION, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(L"1280x720"));
        PressTranscode(hwnd());

        const std::vector<CString> shown = boxes.Texts();
        // An assertion that stops the test, because shown[0] is read next.
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(Narrow(c.message), Narrow(shown[0]));
        // Still -1, not 0: no run has been started in this dialog, not even one that ended at
        // once.
        EXPECT_EQ(-1, dlg().m_runState.load());
        EXPECT_FALSE(dlg().m_worker.joinable());
        {
            // A refused exchange leaves the worker's copy of the options as it was.
            std::lock_guard<std::mutex> lock(dlg().m_optionsLock);
            // Both values are the dialog's defaults. The resolution picked above was valid, yet it
            // isn't taken over either: one refused field holds back the whole set.
            EXPECT_EQ(4000u, dlg().m_options.nBitrate);
            EXPECT_EQ("1920x1080", Narrow(dlg().m_options.strResolution));
        }
        // Gives a run started by mistake time to reach the rows before they are checked.
        PumpMessages(300);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(Narrow(Finished()), Narrow(list().GetItemText(row, kProgress)))
                << "row " << row;
            EXPECT_EQ(1u, list().GetItemData(row)) << "row " << row;
        }
    }
}

TEST(RunControlTest, AnEmptyListEndsTheRunAtOnce) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    MessageBoxCapture boxes;
    ::SetDlgItemTextW(fixture.hwnd(), IDC_BITRATE, L"2500");
    ::SendDlgItemMessageW(fixture.hwnd(), IDC_RESOLUTION, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(L"1280x720"));
    const ULONGLONG start = ::GetTickCount64();
    PressTranscode(fixture.hwnd());
    // A std::thread stays joinable after its function returns, until it is joined, so this holds
    // even if the worker has already finished.
    EXPECT_TRUE(dlg.m_worker.joinable());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, 5000));
    // The 5 s above only keeps a hang from blocking the suite; this tighter limit is the actual
    // demand on an empty run.
    EXPECT_LT(::GetTickCount64() - start, 2000u);
    EXPECT_TRUE(WaitPumpingSent(dlg.m_hWorkerDone.get(), 2000));
    EXPECT_TRUE(boxes.Texts().empty());
    {
        std::lock_guard<std::mutex> lock(dlg.m_optionsLock);
        EXPECT_EQ(2500u, dlg.m_options.nBitrate);
        EXPECT_EQ("1280x720", Narrow(dlg.m_options.strResolution));
    }
    // A second press after the run has ended starts a new one (the earlier thread is joined).
    PressTranscode(fixture.hwnd());
    EXPECT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, 5000));
    EXPECT_TRUE(fixture.Close());
    // Closing has joined the second run's thread; destroying a std::thread that is still joinable
    // would end the process.
    EXPECT_FALSE(dlg.m_worker.joinable());
}

TEST(RunControlTest, ClosingWithoutARunIsSafe) {
    // WM_CLOSE, then IDCANCEL through the system's handling: StopRun twice, pipes closed twice.
    DialogFixture fixture;
    EXPECT_TRUE(fixture.Close(5000));
    // The dialog object belongs to the fixture and outlives its window, so its members can still
    // be read here.
    EXPECT_EQ(nullptr, fixture.dlg().m_hWnd);
    EXPECT_FALSE(fixture.dlg().m_transcodeProc.m_bCreated);
    EXPECT_FALSE(fixture.dlg().m_probeProc.m_bCreated);
}

}  // namespace
