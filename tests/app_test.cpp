// The tool as a user starts it: vexlo.exe as its own process, its window, its trace line, and
// its end when the window is closed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "process/child_process.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

struct Found {
    DWORD pid;
    HWND hwnd;
};

BOOL CALLBACK FindWindowOfProcess(HWND hwnd, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid == found->pid && ::IsWindowVisible(hwnd) &&
        CWnd(hwnd).GetWindowText().Find(L"V2.0.0.2") >= 0) {
        found->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForWindow(DWORD pid, DWORD timeoutMs) {
    Found found{pid, nullptr};
    PumpUntil(
        [&] {
            ::EnumWindows(&FindWindowOfProcess, reinterpret_cast<LPARAM>(&found));
            return found.hwnd != nullptr;
        },
        timeoutMs);
    return found.hwnd;
}

bool LocaleIsChinese() {
    const char* lc = std::getenv("LC_ALL");
    return lc != nullptr && std::string(lc).rfind("zh_CN", 0) == 0;
}

}  // namespace

TEST(Tool, OpensItsWindowTracesItsVersionOnceAndEndsWhenClosed) {
    ChildProcess tool;
    tool.Create();
    ChildCommand cmd;
    cmd.strApplication = GetProgramFolder() + L"\\vexlo.exe";
    cmd.strCommandLine = L"\"" + cmd.strApplication + L"\"";
    ASSERT_EQ(tool.Start(cmd, CString()), S_OK);

    HWND window = WaitForWindow(tool.m_pi.dwProcessId, 30000);
    ASSERT_NE(window, nullptr) << "no window";
    EXPECT_EQ(CWnd(window).GetWindowText(),
              CString(LocaleIsChinese() ? L"VexloV2.0.0.2" : L"TranscodeV2.0.0.2"));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    tool.WaitForExit(15000);
    EXPECT_FALSE(tool.IsRunning());
    EXPECT_EQ(tool.m_dwExitCode, 0u);

    std::string output;
    tool.ReadAvailable(output);
    // One trace line; the C runtime writes the line end of text mode.
    EXPECT_EQ(output, "V2.0.0.2\r\n");
    tool.Close();
}

// Closing during a long encode, the way the tool runs its dialog (modally), by the close button
// and by the Escape key: the window goes at once, the process ends normally and leaves no FFmpeg.
TEST(Tool, ClosingDuringARunEndsTheProcessNormallyWithoutLeftovers) {
    for (const char* how : {"close", "escape"}) {
        ChildProcess driver;
        driver.Create();
        ChildCommand cmd;
        cmd.strApplication = GetProgramFolder() + L"\\close_during_run.exe";
        cmd.strCommandLine = L"\"" + cmd.strApplication + L"\" " + AnsiToCString(how);
        ASSERT_EQ(driver.Start(cmd, CString()), S_OK) << how;
        const DWORD pid = driver.m_pi.dwProcessId;
        driver.WaitForExit(180000);
        ASSERT_FALSE(driver.IsRunning()) << how;
        EXPECT_EQ(driver.m_dwExitCode, 0u) << how;

        std::string output;
        while (driver.ReadAvailable(output) == S_OK) {
        }
        // Step 2: the close was asked for during the run; 3: the window was also seen hidden
        // before the modal loop returned.
        EXPECT_TRUE(output.find("step 2") != std::string::npos ||
                    output.find("step 3") != std::string::npos)
            << how << ": " << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
        unsigned long long goneMs = 999999;
        int running = -1;
        const size_t at = output.find("window gone after ");
        if (at != std::string::npos)
            sscanf(output.c_str() + at, "window gone after %llu ms\nffmpeg still running %d",
                   &goneMs, &running);
        // Not a measure of speed (2.3 s on a busy two-core machine): the window must be gone
        // before the paced encode could have ended, which a close that waited for it cannot do.
        std::printf("%s: window gone after %llu ms\n", how, goneMs);
        // Where a slow one's time went, as the tool traced it.
        for (size_t line = output.find("Stopping: "); line != std::string::npos;
             line = output.find("Stopping: ", line + 1))
            std::printf("  %s\n", output.substr(line, output.find('\n', line) - line).c_str());
        EXPECT_NE(std::string::npos, output.find("gone before the encode could end 1"))
            << how << ": " << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
        EXPECT_EQ(running, 0) << how;
        // And after the process itself has ended: nothing it started is left.
        int leftovers = 0;
        for (const ProcessEntry& p : ListProcesses(L"ffmpeg.exe", pid))
            if (ProcessStillRuns(p.pid)) ++leftovers;
        EXPECT_EQ(leftovers, 0) << how;
        driver.Close();
    }
}
