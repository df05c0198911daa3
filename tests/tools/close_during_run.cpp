// Runs the real dialog modally, as the tool does, drops a long clip on it, presses Transcode and,
// once the row shows a per-cent, closes the window with the close button ("close") or the Escape
// key ("escape"). Prints how long the window took to go and how many of its FFmpeg processes
// still run, then returns 0 from main: the test that starts it reads the exit code and looks for
// leftover FFmpeg processes itself.
#include <cstdio>
#include <cstring>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

CVexloDlg* g_dlg = nullptr;
CString g_clip;
bool g_escape = false;
int g_step = 0;
ULONGLONG g_closeAsked = 0;
// The 60-s clip at 4 times its speed: its encode cannot end before this.
ULONGLONG g_encodeCannotEndBefore = 0;
ULONGLONG g_windowGone = 0;

void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
    CVexloDlg& dlg = *g_dlg;
    if (dlg.m_hWnd == nullptr) return;
    if (g_step == 0) {
        g_step = 1;
        // Paced, the encode lasts at least 15 s on any machine: the close falls in its middle.
        PaceFfmpeg(dlg, L"4");
        DropFiles(dlg.m_hWnd, {g_clip});
        g_encodeCannotEndBefore = ::GetTickCount64() + 14500;
        ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else if (g_step == 1) {
        const CString progress = dlg.m_listJobs.GetItemText(0, 4);
        if (progress.IsEmpty() || progress.GetAt(progress.GetLength() - 1) != L'%') return;
        g_step = 2;
        g_closeAsked = ::GetTickCount64();
        if (g_escape) {
            // Through the modal loop's dialog-message handling, as a real key press goes.
            ::SetFocus(::GetDlgItem(dlg.m_hWnd, IDC_BITRATE));
            ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        } else {
            ::PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
        }
    } else if (g_step == 2 && !::IsWindowVisible(dlg.m_hWnd)) {
        g_step = 3;
        g_windowGone = ::GetTickCount64();
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_escape = argc > 1 && std::strcmp(argv[1], "escape") == 0;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);

    TempDir folder;
    g_clip = folder.File(L"long clip.avi");
    // Small frames are quick to make.
    if (!MakeClip(g_clip, 60)) return 3;

    int stillRunning = -1;
    {
        CVexloDlg dlg;
        g_dlg = &dlg;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &Drive);
        dlg.DoModal();
        ::KillTimer(nullptr, timer);
        if (g_windowGone == 0) g_windowGone = ::GetTickCount64();
        stillRunning = static_cast<int>(RunningFfmpegChildren().size());
        g_dlg = nullptr;
    }
    std::printf("step %d\nwindow gone after %llu ms\nffmpeg still running %d\n"
                "gone before the encode could end %d\n",
                g_step, g_windowGone - g_closeAsked, stillRunning,
                g_windowGone < g_encodeCannotEndBefore ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
