// The real worker against an FFmpeg stand-in that ends its encodes as real machines make FFmpeg
// end them: a failed trailer after the summary, a kill that leaves exit code 0, long silences, a
// row deleted while it is probed, and closes that arrive while the window is already waiting.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr int kProgress = 4;
constexpr DWORD kRunTimeoutMs = 60000;

// A script for the stand-in: a clean encode of its 10-second clip.
const char kCleanEncode[] = "progress 00:00:05.00\nprogress 00:00:10.00\nsummary\nexit 0\n";

CString StandIn() { return GetProgramFolder() + L"\\scripted_ffmpeg.exe"; }

bool WaitForRunEnd(CVexloDlg& dlg) {
    return PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs);
}

// Deletes a row as the user does: selected, then the list's Delete command.
void DeleteRowAsUser(CVexloDlg& dlg, int row) {
    dlg.m_listJobs.SetItemState(-1, 0, LVIS_SELECTED);
    dlg.m_listJobs.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    dlg.OnDeleteItems();
}

// Ends the test program when a wait of the window never returns: a deadlock fails the test with
// a message instead of hanging the suite until ctest's time-out.
class Watchdog {
public:
    Watchdog(DWORD ms, const char* what)
        : m_thread([this, ms, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(ms),
                                   [this] { return m_over; })) {
                  std::fprintf(stderr, "FAILED: %s did not return within %lu ms (deadlock)\n", what,
                               ms);
                  std::fflush(stderr);
                  ::TerminateProcess(::GetCurrentProcess(), 3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

class StandInRunTest : public testing::Test {
protected:
    // A "clip" in this test's folder whose content is the stand-in's script.
    CString Script(const wchar_t* name, const std::string& script) {
        const CString path = m_dir.File(name);
        EXPECT_TRUE(WriteFileBytes(path, script));
        return path;
    }
    void UseStandIn(CVexloDlg& dlg) { dlg.m_strFfmpegPath = StandIn(); }
    const CString& Finished(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextFinished]; }
    const CString& Ready(CVexloDlg& dlg) { return (*dlg.m_pText)[kTextReady]; }

    TempDir m_dir;
};

// How an encode ends, and what its row must show afterwards. A second, clean row follows each
// one: the run goes on after a failure, and nothing of the first row reaches it.
struct EndingCase {
    const char* name;
    const char* script;
    bool finished;
    const wchar_t* lastText;  // the text a row that is not finished keeps
};

TEST_F(StandInRunTest, ARowIsOkOnlyWhenFfmpegReachedTheEndAndExitedCleanly) {
    const EndingCase cases[] = {
        {"the disk fills: the summary, then the trailer fails",
         "progress 00:00:05.00\nprogress 00:00:10.00\nsummary\n"
         "text Error writing trailer of D:\\play_a.mp4: No space left on device\n"
         "text Conversion failed!\nexit 1\n",
         false, L"100%"},
        {"ended from outside at 10% with exit code 0", "progress 00:00:01.00\nexit 0\n", false,
         L"10.00%"},
        {"ended with exit code 0 before any progress", "text banner\nexit 0\n", false, nullptr},
        {"at the end of the clip, but a failure code", "progress 00:00:10.00\nexit 1\n", false,
         L"100%"},
        {"at 99.5% of the clip and a clean exit, without a summary",
         "progress 00:00:09.95\nexit 0\n", true, nullptr},
        {"the summary and a clean exit", kCleanEncode, true, nullptr},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture fixture;
        CVexloDlg& dlg = fixture.dlg();
        UseStandIn(dlg);
        DropFiles(fixture.hwnd(), {Script(L"a.avi", c.script), Script(L"b.avi", kCleanEncode)});
        ASSERT_EQ(2, fixture.list().GetItemCount());
        PressTranscode(fixture.hwnd());
        ASSERT_TRUE(WaitForRunEnd(dlg));

        const RowText first = ReadRow(fixture.list(), 0);
        EXPECT_EQ(c.finished ? 1u : 0u, first.mark);
        const CString expected =
            c.finished ? Finished(dlg) : (c.lastText ? CString(c.lastText) : Ready(dlg));
        EXPECT_EQ(Narrow(expected), Narrow(first.cells[kProgress]));
        const RowText second = ReadRow(fixture.list(), 1);
        EXPECT_EQ(1u, second.mark) << "the clean row after it";
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(second.cells[kProgress])) << "the clean row";
    }
}

// The row is finished at FFmpeg's exit, not at its last line: between the two it shows the
// per-cent text, and a long silence before the first line does not end the row.
TEST_F(StandInRunTest, QuietEncoderAndALateExitFinishOnlyAtTheExit) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    DropFiles(fixture.hwnd(),
              {Script(L"quiet.avi",
                      "sleep 2500\nprogress 00:00:05.00\nsleep 1200\nprogress 00:00:10.00\n"
                      "summary\nsleep 2000\nexit 0\n"),
               Script(L"next.avi", kCleanEncode)});
    const CString encodesOfNext = m_dir.File(L"next.avi.encodes");
    PressTranscode(fixture.hwnd());

    bool sawHalf = false, sawWholeUnmarked = false, finishedEarly = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const RowText row = ReadRow(fixture.list(), 0);
            const bool nextStarted = FileExists(encodesOfNext);
            if (row.cells[kProgress] == L"50.00%") sawHalf = true;
            if (row.cells[kProgress] == L"100%" && row.mark == 0) sawWholeUnmarked = true;
            if (row.mark == 1 && !sawWholeUnmarked) finishedEarly = true;
            // The next row's encode must wait for this FFmpeg's end.
            if (nextStarted && row.mark != 1) finishedEarly = true;
            return dlg.m_runState.load() == 0;
        },
        kRunTimeoutMs));
    EXPECT_TRUE(sawHalf) << "no per-cent after the silence";
    EXPECT_TRUE(sawWholeUnmarked) << "the row never showed its last per-cent before the exit";
    EXPECT_FALSE(finishedEarly);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(1u, fixture.list().GetItemData(row)) << "row " << row;
        EXPECT_EQ(Narrow(Finished(dlg)), Narrow(fixture.list().GetItemText(row, kProgress)))
            << "row " << row;
    }
}

// A row deleted while the worker probes it starts no encode: with -y it would have cut the good
// output of an earlier run to nothing.
TEST_F(StandInRunTest, ARowDeletedDuringItsProbeStartsNoEncode) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString source = Script(L"a.avi", kCleanEncode);
    DropFiles(fixture.hwnd(), {source, Script(L"b.avi", kCleanEncode)});
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "the good output of an earlier run"));
    // From now on the stand-in's probe of a.avi takes two seconds.
    ASSERT_TRUE(WriteFileBytes(source + L".slowprobe", "2000"));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(source + L".probing"); }, kRunTimeoutMs));
    DeleteRowAsUser(dlg, 0);
    ASSERT_TRUE(WaitForRunEnd(dlg));

    EXPECT_FALSE(FileExists(source + L".encodes")) << "an encode was started for the deleted row";
    EXPECT_EQ("the good output of an earlier run", ReadFileBytes(output));
    ASSERT_EQ(1, fixture.list().GetItemCount());
    EXPECT_EQ(1u, fixture.list().GetItemData(0)) << "the run did not go on with the next row";
}

// D:\a.avi and D:\a.MKV both write D:\play_a.mp4: once the second has overwritten it, the
// first row must not say "OK" any more. The same file dropped twice keeps both marks.
TEST_F(StandInRunTest, ARowWhoseOutputAnotherRowOverwritesIsNoLongerOk) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    UseStandIn(dlg);
    const CString twice = Script(L"twice.avi", kCleanEncode);
    DropFiles(fixture.hwnd(),
              {Script(L"a.avi", kCleanEncode), twice, Script(L"a.MKV", kCleanEncode), twice});
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(WaitForRunEnd(dlg));
    const DWORD_PTR expected[] = {0, 1, 1, 1};
    for (int row = 0; row < 4; ++row) {
        const RowText text = ReadRow(fixture.list(), row);
        EXPECT_EQ(expected[row], text.mark) << "row " << row;
        EXPECT_EQ(Narrow(expected[row] ? Finished(dlg) : Ready(dlg)), Narrow(text.cells[kProgress]))
            << "row " << row;
    }
}

// The dialog's window procedure, wrapped to see whether a WM_CLOSE handler ends by throwing. The
// system may swallow an exception that leaves a window procedure (64-bit Windows does for some
// callbacks, and so does Wine), so the window going away alone would not show it.
WNDPROC g_dialogProc = nullptr;
std::atomic<int> g_closesThrown{0};

LRESULT CALLBACK CloseWatchingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CLOSE) return ::CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
    try {
        return ::CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
    } catch (...) {
        ++g_closesThrown;
        return 0;
    }
}

// A close carried out while another close waits for the worker (another thread sent it, and the
// waiting close carries out sent messages): the worker is stopped and joined once, nothing throws
// through the window procedure, and the window goes.
TEST_F(StandInRunTest, ACloseArrivingWhileAnotherCloseWaits) {
    auto fixture = std::make_unique<DialogFixture>();
    CVexloDlg& dlg = fixture->dlg();
    UseStandIn(dlg);
    const CString source = Script(L"a.avi", kCleanEncode);
    DropFiles(fixture->hwnd(), {source});
    // The worker's probe then takes until the probe's own time-out: the first close waits that
    // long for the worker.
    ASSERT_TRUE(WriteFileBytes(source + L".slowprobe", "30000"));
    PressTranscode(fixture->hwnd());
    ASSERT_TRUE(PumpUntil([&] { return FileExists(source + L".probing"); }, kRunTimeoutMs));

    const HWND hwnd = fixture->hwnd();
    g_closesThrown = 0;
    g_dialogProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CloseWatchingProc)));
    std::atomic<int> closesReturned{0};
    std::thread first([&] {
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ++closesReturned;
    });
    std::thread second([&] {
        ::Sleep(500);
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ++closesReturned;
    });
    {
        Watchdog watchdog(30000, "two closes");
        EXPECT_TRUE(
            PumpUntil([&] { return closesReturned.load() == 2 && dlg.m_hWnd == nullptr; }, 20000));
    }
    first.join();
    second.join();
    EXPECT_EQ(0, g_closesThrown.load()) << "a close ended by throwing";
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_FALSE(dlg.m_worker.joinable());
    EXPECT_EQ(0, dlg.m_runState.load());
    fixture.reset();
}

// The worker holds m_mutex while it writes its row, and the write is a message that only the
// user-interface thread carries out. A close that comes just then must keep carrying out such
// messages while it waits for the lock and the worker, or both threads wait for ever.
TEST_F(StandInRunTest, ACloseWhileTheWorkerWaitsInAListCall) {
    auto fixture = std::make_unique<DialogFixture>();
    CVexloDlg& dlg = fixture->dlg();
    UseStandIn(dlg);
    DropFiles(fixture->hwnd(), {Script(L"a.avi", "ticks 400 50\nsummary\nexit 0\n")});
    PressTranscode(fixture->hwnd());
    ASSERT_TRUE(PumpUntil(
        [&] {
            const CString text = fixture->list().GetItemText(0, kProgress);
            return !text.IsEmpty() && text.GetAt(text.GetLength() - 1) == L'%';
        },
        kRunTimeoutMs));

    // Not pumping: the worker's next poll takes the lock and waits in its list call.
    ::Sleep(2500);
    const DWORD pending = HIWORD(::GetQueueStatus(QS_SENDMESSAGE));
    const bool lockFree = dlg.m_mutex.try_lock();
    if (lockFree) dlg.m_mutex.unlock();
    EXPECT_NE(0u, pending & QS_SENDMESSAGE) << "the worker has sent no list call";
    EXPECT_FALSE(lockFree) << "the worker does not hold its lock";

    const HWND hwnd = fixture->hwnd();
    {
        Watchdog watchdog(30000, "closing while the worker waits in a list call");
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(PumpUntil([&] { return dlg.m_hWnd == nullptr; }, 10000));
    EXPECT_FALSE(dlg.m_worker.joinable());
    fixture.reset();
}

}  // namespace
