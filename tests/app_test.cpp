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
