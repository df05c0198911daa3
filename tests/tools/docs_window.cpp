// Shows the real main window with a few rows, one of them finished, for the README's screenshots:
// makes three short clips, drops one and transcodes it, drops the other two, prints "ready" on
// standard output and keeps the window open for five seconds.
#include <cstdio>

#include "tests/support/test_support.h"

using namespace testing_support;

int main() {
    TempDir folder;
    const CString clips[] = {folder.File(L"holiday.avi"), folder.File(L"birthday party.avi"),
                             folder.File(L"garden.avi")};
    const int seconds[] = {2, 3, 4};
    for (int i = 0; i < 3; ++i)
        if (!MakeClip(clips[i], seconds[i])) return 1;

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    DropFiles(dlg.m_hWnd, {clips[0]});
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!PumpUntil([&] { return dlg.m_runState.load() == 0; }, 120000)) return 2;
    DropFiles(dlg.m_hWnd, {clips[1], clips[2]});
    ::SetForegroundWindow(dlg.m_hWnd);
    std::printf("ready\n");
    std::fflush(stdout);
    PumpUntil([&] { return dlg.m_hWnd == nullptr; }, 5000);
    return 0;
}
