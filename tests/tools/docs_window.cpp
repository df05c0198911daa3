// Shows the real main window with a few rows, for the README's screenshots, prints "ready" on
// standard output and keeps the window open for five seconds. Without arguments one row is
// finished (yellow) and two wait; with "running" all three are transcoded and "ready" comes once
// the first is finished and the second shows its per-cent; with "tip" a damaged file fails
// beside two finished rows and "ready" comes once the pointer rests on it and its tip shows.
#include <cstdio>
#include <cstring>

#include "tests/support/test_support.h"

using namespace testing_support;

int main(int argc, char** argv) {
    const bool running = argc > 1 && std::strcmp(argv[1], "running") == 0;
    const bool tip = argc > 1 && std::strcmp(argv[1], "tip") == 0;
    TempDir folder;
    const CString clips[] = {folder.File(L"holiday.avi"), folder.File(L"birthday party.avi"),
                             folder.File(L"garden.avi")};
    // The second clip is long enough that its encode at the default 1920x1080 is still under way
    // when the picture is taken.
    const int seconds[] = {2, running ? 20 : 3, 4};
    for (int i = 0; i < 3; ++i)
        if (!MakeClip(clips[i], seconds[i])) return 1;
    // A download that broke off: the start of a clip's bytes with the rest gone.
    const CString damaged = folder.File(L"party (damaged).avi");
    if (tip && !WriteFileBytes(damaged, ReadFileBytes(clips[1]).substr(0, 300))) return 1;

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    if (tip) {
        DropFiles(dlg.m_hWnd, {clips[0], damaged, clips[2]});
        PressTranscode(dlg.m_hWnd);
        if (!PumpUntil([&] { return dlg.m_runState.load() == 0; }, 120000)) return 2;
        ::SetForegroundWindow(dlg.m_hWnd);
        RECT row{};
        row.left = LVIR_BOUNDS;
        dlg.m_listJobs.SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
        POINT at{row.left + 60, (row.top + row.bottom) / 2};
        ::ClientToScreen(dlg.m_listJobs.m_hWnd, &at);
        ::SetCursorPos(at.x, at.y);
        PumpMessages(100);
        ::SetCursorPos(at.x + 3, at.y);
        if (!PumpUntil([&] { return ::IsWindowVisible(dlg.m_rowTips.Tooltip()) != FALSE; }, 10000))
            return 3;
    } else if (running) {
        DropFiles(dlg.m_hWnd, {clips[0], clips[1], clips[2]});
        PressTranscode(dlg.m_hWnd);
        const bool shown = PumpUntil(
            [&] {
                return ReadRow(dlg.m_listJobs, 0).mark != 0 &&
                       ReadRow(dlg.m_listJobs, 1).cells[4].Find(L'%') > 0;
            },
            120000);
        if (!shown) return 2;
    } else {
        DropFiles(dlg.m_hWnd, {clips[0]});
        PressTranscode(dlg.m_hWnd);
        if (!PumpUntil([&] { return dlg.m_runState.load() == 0; }, 120000)) return 2;
        DropFiles(dlg.m_hWnd, {clips[1], clips[2]});
    }
    ::SetForegroundWindow(dlg.m_hWnd);
    std::printf("ready\n");
    std::fflush(stdout);
    PumpUntil([&] { return dlg.m_hWnd == nullptr; }, 5000);
    return 0;
}
