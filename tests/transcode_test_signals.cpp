// What a run tells Windows beyond the window, seen through the system entries the dialog calls:
// the computer kept out of sleep exactly while a run is on, however it ends, and the taskbar
// button's progress, error state, clearing and flash. The worker is real; FFmpeg is the scripted
// stand-in, so each run takes a second or two.
#include <gtest/gtest.h>
#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr DWORD kRunTimeoutMs = 60000;
const char kCleanEncode[] =
    "progress 00:00:05.00\nprogress 00:00:10.00\nmp4 whole\nsummary\nexit 0\n";
// Slow enough to be caught half-way: the whole clip in progress lines over three seconds.
const char kSlowEncode[] = "ticks 100 30\nmp4 whole\nsummary\nexit 0\n";
const char kFailedEncode[] = "progress 00:00:05.00\ntext Conversion failed!\nexit 1\n";

CString StandIn() { return GetProgramFolder() + L"\\scripted_ffmpeg.exe"; }

// Every call of the worker's SetThreadExecutionState, and whether the system is held awake now.
struct AwakeRecord {
    std::mutex lock;
    std::vector<EXECUTION_STATE> calls;
    bool held = false;
};
AwakeRecord g_awake;

EXECUTION_STATE WINAPI RecordExecutionState(EXECUTION_STATE flags) {
    std::lock_guard<std::mutex> lock(g_awake.lock);
    g_awake.calls.push_back(flags);
    g_awake.held = (flags & ES_CONTINUOUS) != 0 && (flags & ES_SYSTEM_REQUIRED) != 0;
    return ES_CONTINUOUS;
}

bool AwakeHeld() {
    std::lock_guard<std::mutex> lock(g_awake.lock);
    return g_awake.held;
}

std::vector<EXECUTION_STATE> AwakeCalls() {
    std::lock_guard<std::mutex> lock(g_awake.lock);
    return g_awake.calls;
}

// A taskbar list that records what the button was told, in order.
struct TaskbarCall {
    enum Kind { kValue, kState } kind;
    ULONGLONG completed = 0, total = 0;
    TBPFLAG state = TBPF_NOPROGRESS;
};

// It counts its references as a COM object does: the tool holds one from each creation to its
// Release, and a call on it with none held is a use of a freed object.
class FakeTaskbar : public ITaskbarList3 {
public:
    std::vector<TaskbarCall> calls;
    HWND window = nullptr;
    LONG refs = 0;
    int usedWithoutReference = 0;  // calls (Release among them) while no reference was held

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        if (refs <= 0) {
            ++usedWithoutReference;
            return 0;
        }
        return static_cast<ULONG>(--refs);
    }
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG completed,
                                               ULONGLONG total) override {
        window = hwnd;
        if (refs <= 0) ++usedWithoutReference;
        calls.push_back({TaskbarCall::kValue, completed, total, TBPF_NOPROGRESS});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG state) override {
        window = hwnd;
        if (refs <= 0) ++usedWithoutReference;
        calls.push_back({TaskbarCall::kState, 0, 0, state});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};
FakeTaskbar* g_taskbar = nullptr;
// As CoCreateInstance gives an object: with one reference for the caller.
ITaskbarList3* GiveFakeTaskbar() {
    if (g_taskbar != nullptr) g_taskbar->AddRef();
    return g_taskbar;
}

std::vector<FLASHWINFO> g_flashes;
BOOL WINAPI RecordFlash(PFLASHWINFO flash) {
    g_flashes.push_back(*flash);
    return TRUE;
}

class RunSignalsTest : public testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_awake.lock);
            g_awake.calls.clear();
            g_awake.held = false;
        }
        g_taskbar = &m_taskbar;
        g_flashes.clear();
    }
    void TearDown() override { g_taskbar = nullptr; }

    CString Script(const wchar_t* name, const std::string& script) {
        const CString path = m_dir.File(name);
        EXPECT_TRUE(WriteFileBytes(path, script));
        return path;
    }
    // The dialog with the stand-in for FFmpeg and recorders for the system's entries.
    static void Prepare(CVexloDlg& dlg) {
        dlg.m_strFfmpegPath = StandIn();
        dlg.m_systemCalls.setExecutionState = RecordExecutionState;
        dlg.m_systemCalls.flashWindowEx = RecordFlash;
        dlg.m_systemCalls.createTaskbarList = GiveFakeTaskbar;
    }
    TempDir m_dir;
    FakeTaskbar m_taskbar;
};

// How each way a run ends lets go of the system: the request is made once when the run starts
// and taken back once when it ends, and nothing is asked before or after.
TEST_F(RunSignalsTest, TheSystemIsKeptAwakeExactlyWhileARunIsOn) {
    enum class End { kNormal, kClose, kDeleteLastRow };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"the run ends by itself", End::kNormal},
        {"the window is closed during the run", End::kClose},
        {"the last row is deleted during its encode", End::kDeleteLastRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DialogFixture fixture;
        CVexloDlg& dlg = fixture.dlg();
        Prepare(dlg);
        ASSERT_TRUE(DropFiles(fixture.hwnd(),
                              {Script(L"a.avi", kCleanEncode), Script(L"b.avi", kSlowEncode)}));
        EXPECT_TRUE(AwakeCalls().empty()) << "asked before any run";
        PressTranscode(fixture.hwnd());
        // Until the second row's encode is under way, the system must be held all along.
        ASSERT_TRUE(PumpUntil(
            [&] {
                EXPECT_TRUE(AwakeHeld() || dlg.m_runState.load() != 1 || AwakeCalls().empty());
                return fixture.list().GetItemText(1, 4).Find(L'%') >= 0;
            },
            kRunTimeoutMs));
        EXPECT_TRUE(AwakeHeld()) << "not held half-way through the run";
        switch (c.end) {
            case End::kNormal:
                ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
                break;
            case End::kClose:
                ASSERT_TRUE(fixture.Close());
                break;
            case End::kDeleteLastRow:
                fixture.list().SetItemState(-1, 0, LVIS_SELECTED);
                fixture.list().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
                dlg.OnDeleteItems();
                ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, 10000))
                    << "the run did not end with its last row";
                break;
        }
        ASSERT_TRUE(::WaitForSingleObject(dlg.m_hWorkerDone.get(), 10000) == WAIT_OBJECT_0);
        EXPECT_FALSE(AwakeHeld()) << "still held after the run";
        const std::vector<EXECUTION_STATE> calls = AwakeCalls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), calls[0]);
        EXPECT_EQ(static_cast<EXECUTION_STATE>(ES_CONTINUOUS), calls[1]);
        // Not ES_DISPLAY_REQUIRED: the screen may still turn off.
        EXPECT_EQ(0u, calls[0] & ES_DISPLAY_REQUIRED);
    }
}

// A run whose last row's output another program holds goes on after that row, waiting for the
// holder: the system stays awake through that wait, and is let go when the wait ends.
TEST_F(RunSignalsTest, TheSystemStaysAwakeWhileTheRunWaitsForAHeldOutput) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    Prepare(dlg);
    dlg.m_dwHeldOutputWaitMs = 3000;
    const CString output = m_dir.File(L"play_a.mp4");
    ASSERT_TRUE(WriteFileBytes(output, "the old output"));
    // A program that reads the old output and lets nobody write or delete it.
    HANDLE holder = ::CreateFileW(output, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    ASSERT_TRUE(DropFiles(fixture.hwnd(), {Script(L"a.avi", kCleanEncode)}));
    const UINT row = fixture.list().MapIndexToID(0);
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil(
        [&] { return dlg.RowEndOf(row).outcome == RowOutcome::WaitingForHolder; }, kRunTimeoutMs));
    // The list is done; the run waits for the holder.
    PumpMessages(1000);
    EXPECT_EQ(1, dlg.m_runState.load()) << "the run did not wait for the held output";
    EXPECT_TRUE(AwakeHeld()) << "let go while the run waits for a held output";
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    ASSERT_TRUE(::WaitForSingleObject(dlg.m_hWorkerDone.get(), 10000) == WAIT_OBJECT_0);
    EXPECT_FALSE(AwakeHeld()) << "still held after the wait";
    EXPECT_EQ(2u, AwakeCalls().size());
    EXPECT_EQ(RowOutcome::HeldToTheEnd, dlg.RowEndOf(row).outcome);
    ::CloseHandle(holder);
}

// The button over a run of three rows whose second fails: the progress grows by rows and by the
// current row's per-cent over all three, turns red at the failure and stays so, and is cleared
// at the end, when the button flashes because the window is not in front.
TEST_F(RunSignalsTest, TheTaskbarButtonFollowsTheRunAndFlashesAtItsEnd) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    Prepare(dlg);
    ASSERT_TRUE(
        DropFiles(fixture.hwnd(), {Script(L"a.avi", kSlowEncode), Script(L"b.avi", kFailedEncode),
                                   Script(L"c.avi", kCleanEncode)}));
    // Another window in front, as when the user has gone on with other work.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other work", WS_POPUP | WS_VISIBLE, 0, 0, 100,
                                   100, nullptr, nullptr, nullptr, nullptr);
    PressTranscode(fixture.hwnd());
    ::SetForegroundWindow(other);
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    PumpMessages(300);  // the run's last report
    ASSERT_NE(fixture.hwnd(), ::GetForegroundWindow()) << "the window came to the front";

    const std::vector<TaskbarCall>& calls = m_taskbar.calls;
    ASSERT_FALSE(calls.empty()) << "the button was never told anything";
    EXPECT_EQ(fixture.hwnd(), m_taskbar.window);
    ULONGLONG last = 0;
    bool sawPartOfARow = false, red = false, redBeforeFailure = false;
    size_t failedAt = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        const TaskbarCall& call = calls[i];
        if (call.kind == TaskbarCall::kValue) {
            EXPECT_EQ(300u, call.total) << "call " << i;
            EXPECT_GE(call.completed, last) << "the progress went back at call " << i;
            last = call.completed;
            if (call.completed % 100 != 0) sawPartOfARow = true;
            if (red && call.completed < 100) redBeforeFailure = true;
        } else if (call.state == TBPF_ERROR) {
            if (!red) failedAt = i;
            red = true;
        } else if (call.state == TBPF_NORMAL) {
            EXPECT_FALSE(red) << "the button went from red back to normal at call " << i;
        }
    }
    EXPECT_TRUE(sawPartOfARow) << "no per-cent of a row reached the button";
    EXPECT_TRUE(red) << "the failed row never turned the button red";
    EXPECT_FALSE(redBeforeFailure) << "red before the first row had ended";
    EXPECT_LT(failedAt, calls.size());
    EXPECT_EQ(TaskbarCall::kState, calls.back().kind);
    EXPECT_EQ(TBPF_NOPROGRESS, calls.back().state) << "not cleared at the end";
    ASSERT_EQ(1u, g_flashes.size()) << "the button did not flash once at the end";
    EXPECT_EQ(fixture.hwnd(), g_flashes[0].hwnd);
    EXPECT_EQ(static_cast<DWORD>(FLASHW_ALL | FLASHW_TIMERNOFG), g_flashes[0].dwFlags);
    ::DestroyWindow(other);

    // The list's references: one held while the window lives, also after the button was made
    // again (Explorer restarted: the old list let go, a new one taken), and none once the window
    // is gone, before the tool shuts COM down.
    EXPECT_EQ(1, m_taskbar.refs);
    const UINT buttonCreated = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    ::SendMessageW(fixture.hwnd(), buttonCreated, 0, 0);
    ::SendMessageW(fixture.hwnd(), buttonCreated, 0, 0);
    EXPECT_EQ(1, m_taskbar.refs) << "a list of an earlier button kept or let go twice";
    ASSERT_TRUE(fixture.Close());
    EXPECT_EQ(0, m_taskbar.refs) << "the taskbar list outlives its window, and so COM";
    EXPECT_EQ(0, m_taskbar.usedWithoutReference) << "the list was used after its last release";
}

// With the window in front at the end, the button does not flash; the next run starts clean.
TEST_F(RunSignalsTest, AWindowInFrontIsNotFlashedAndTheNextRunStartsNormal) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    Prepare(dlg);
    ASSERT_TRUE(DropFiles(fixture.hwnd(), {Script(L"b.avi", kFailedEncode)}));
    PressTranscode(fixture.hwnd());
    ::SetForegroundWindow(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    PumpMessages(300);
    ASSERT_EQ(fixture.hwnd(), ::GetForegroundWindow()) << "the window is not in front";
    EXPECT_TRUE(g_flashes.empty()) << "a window in front was flashed";
    ASSERT_FALSE(m_taskbar.calls.empty());
    EXPECT_EQ(TBPF_NOPROGRESS, m_taskbar.calls.back().state);

    m_taskbar.calls.clear();
    ASSERT_TRUE(WriteFileBytes(m_dir.File(L"b.avi"), kCleanEncode));
    PressTranscode(fixture.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));
    PumpMessages(300);
    for (const TaskbarCall& call : m_taskbar.calls)
        EXPECT_NE(TBPF_ERROR, call.state) << "the last run's failure stayed on the button";
}

}  // namespace
