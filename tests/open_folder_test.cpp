// Opening a row's folder in Explorer: the command line for each kind of row, and a real double
// click on the dialog during a run.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "joblist/folder_text.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

struct CommandCase {
    const char* name;
    const wchar_t* rowPath;
    const wchar_t* expected;  // nullptr: nothing is started
};

TEST(ExplorerCommandLine, FolderOfTheRowInQuotes) {
    const CString explorer = L"C:\\Windows\\explorer.exe";
    const CommandCase cases[] = {
        {"folder with blanks stays whole", L"D:\\My Videos\\holiday 2019\\clip one.avi",
         L"\"C:\\Windows\\explorer.exe\" \"D:\\My Videos\\holiday 2019\""},
        {"file in a drive's root", L"D:\\clip.avi", L"\"C:\\Windows\\explorer.exe\" \"D:\""},
        {"network share", L"\\\\server\\share\\clip.avi",
         L"\"C:\\Windows\\explorer.exe\" \"\\\\server\\share\""},
        {"characters beyond ASCII", L"E:\\视频 ☃\\片段.avi",
         L"\"C:\\Windows\\explorer.exe\" \"E:\\视频 ☃\""},
        {"no backslash", L"clip.avi", nullptr},
        {"empty row text (below the last row)", L"", nullptr},
    };
    for (const CommandCase& c : cases) {
        const std::optional<CString> line = ExplorerCommandLine(explorer, c.rowPath);
        if (c.expected == nullptr) {
            EXPECT_FALSE(line.has_value()) << c.name;
        } else {
            ASSERT_TRUE(line.has_value()) << c.name;
            EXPECT_EQ(CString(c.expected), *line) << c.name;
        }
    }
}

TEST(ExplorerCommandLine, ExplorerInTheWindowsFolder) {
    EXPECT_EQ(CString(L"C:\\Windows\\explorer.exe"), ExplorerPath(L"C:\\Windows"));
    EXPECT_EQ(CString(L"C:\\explorer.exe"), ExplorerPath(L"C:\\"));  // Windows in a drive's root
}

// The ids of running Explorer processes whose parent id is this program's. Wine starts its own
// desktop Explorer from the first program that shows a window, and process ids are reused, so
// callers compare against a list taken before they act.
std::vector<DWORD> ExplorerChildren() {
    std::vector<DWORD> ids;
    for (const ProcessEntry& p : ListProcesses(L"explorer.exe", ::GetCurrentProcessId()))
        ids.push_back(p.pid);
    return ids;
}

// The title of a visible top-level window of the process, or empty.
CString WindowTitleOf(DWORD processId) {
    struct Search {
        DWORD processId;
        CString title;
    } search{processId, CString()};
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s->processId || !::IsWindowVisible(hwnd)) return TRUE;
            wchar_t title[512] = {};
            ::GetWindowTextW(hwnd, title, 512);
            if (title[0] == L'\0') return TRUE;
            s->title = title;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.title;
}

// Closes the windows of an Explorer this test started and makes sure the process is gone.
void EndExplorer(DWORD processId) {
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == static_cast<DWORD>(param)) ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        },
        static_cast<LPARAM>(processId));
    UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
    if (process && ::WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.get(), 1);
}

// A double click as the list view reports it to the dialog.
void DoubleClickRow(DialogFixture& fixture, int row) {
    NMITEMACTIVATE activate{};
    activate.hdr.hwndFrom = fixture.list().m_hWnd;
    activate.hdr.idFrom = IDC_JOB_LIST;
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = row;
    ::SendMessageW(fixture.hwnd(), WM_NOTIFY, IDC_JOB_LIST, reinterpret_cast<LPARAM>(&activate));
}

// During a run (a child standing for the worker's FFmpeg on m_transcodeProc): a row without a
// backslash and the space below the last row start nothing; a row in a folder with blanks opens
// that folder, and the FFmpeg record stays as it was.
TEST(OpenFolder, DoubleClickDuringARunOpensOnlyARowsFolder) {
    TempDir temp;
    const CString folder = temp.File(L"folder with blanks");
    ASSERT_TRUE(::CreateDirectoryW(folder, nullptr));

    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    fixture.list().InsertItem(0, folder + L"\\clip one.avi");
    fixture.list().InsertItem(1, L"clip.avi");

    ChildCommand sleeper;
    sleeper.strApplication = GetProgramFolder() + L"\\child_sleeper.exe";
    sleeper.strCommandLine = L"\"" + sleeper.strApplication + L"\" 60000";
    ASSERT_EQ(S_OK, dlg.m_transcodeProc.Start(sleeper, CString()));
    const PROCESS_INFORMATION before = dlg.m_transcodeProc.m_pi;
    const int runState = dlg.m_runState;
    dlg.m_runState = 1;

    const std::vector<DWORD> earlier = ExplorerChildren();
    auto ExplorersStartedByUs = [&] {
        std::vector<DWORD> started;
        for (DWORD id : ExplorerChildren())
            if (std::find(earlier.begin(), earlier.end(), id) == earlier.end())
                started.push_back(id);
        return started;
    };

    // A process exists once CreateProcess returns, so a wrong start would show at once.
    DoubleClickRow(fixture, 1);
    DoubleClickRow(fixture, -1);
    EXPECT_TRUE(ExplorersStartedByUs().empty()) << "Explorer started for a row without a folder";

    DoubleClickRow(fixture, 0);
    const std::vector<DWORD> explorers = ExplorersStartedByUs();
    EXPECT_EQ(1u, explorers.size());
    if (!explorers.empty()) {
        // Explorer names its window after the folder it shows: the folder arrived whole.
        CString title;
        PumpUntil([&] { return !(title = WindowTitleOf(explorers[0])).IsEmpty(); }, 30000);
        EXPECT_NE(-1, title.Find(L"folder with blanks"))
            << "Explorer's window: " << CStringToAnsi(title);
        for (DWORD id : explorers) EndExplorer(id);
    }

    const PROCESS_INFORMATION after = dlg.m_transcodeProc.m_pi;
    EXPECT_EQ(before.hProcess, after.hProcess);
    EXPECT_EQ(before.hThread, after.hThread);
    EXPECT_EQ(before.dwProcessId, after.dwProcessId);
    EXPECT_TRUE(dlg.m_transcodeProc.IsRunning());
    dlg.m_transcodeProc.Terminate();
    dlg.m_runState = runState;
}

}  // namespace
