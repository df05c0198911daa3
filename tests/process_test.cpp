// Tests of the child process runner, with real child programs from tests/children.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "framework/unique_handle.h"
#include "process/child_process.h"

namespace {

// The byte patterns child_writer writes to standard output and standard error.
std::string OutPattern(size_t count) {
    std::string bytes(count, '\0');
    // The cast keeps the low eight bits: index 36 gives 255, index 37 gives 262 and so 6. Since 7
    // is odd, the pattern repeats only after 256 bytes, and a dropped or swapped piece shows up
    // unless it fits that period exactly.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}
// Another start and step than OutPattern (200, 213, 226, 239, 252, then 265 kept as 9), so that
// bytes of one stream taken for the other's make the comparison fail.
std::string ErrPattern(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 13 + 200);
    return bytes;
}

// Where two byte strings first differ, or npos; keeps a failure message short for large output.
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    // With no difference in the common part, the longer string differs where the shorter one ends:
    // "abc" against "ab" gives 2. Only equal strings give npos.
    return a.size() == b.size() ? std::string::npos : n;
}

// The child programs are looked for beside the running test program, so the tests don't depend on
// the current directory.
CString ChildPath(const wchar_t* exe) { return GetProgramFolder() + L"\\" + exe; }

// Builds the command for a child program. The path is quoted in the command line because the
// program folder may hold blanks; args go in as they are, so an argument with blanks must bring
// its own quotes. Without withApplication, strApplication stays empty and the system has to find
// the program from the first quoted word.
ChildCommand Command(const wchar_t* exe, const CString& args, bool withApplication = true) {
    ChildCommand cmd;
    CString path = ChildPath(exe);
    if (withApplication) cmd.strApplication = path;
    cmd.strCommandLine = L"\"" + path + L"\"";
    if (!args.IsEmpty()) cmd.strCommandLine += L" " + args;
    return cmd;
}

CString Number(unsigned long value) {
    CString text;
    text.Format(L"%lu", value);
    return text;
}

// A path in the temporary folder for a file that a child is to write. The process id keeps two
// runs of the tests at the same time apart, and a leftover file is deleted first, so that finding
// the file later means a child of this run wrote it. The format has no backslash after the folder
// because GetTempPathW ends its text with one.
CString MarkerPath(const wchar_t* name) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    CString path;
    path.Format(L"%svexlo_%s_%lu.txt", temp, name, GetCurrentProcessId());
    DeleteFileW(path);
    return path;
}

bool FileExists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// A process that can no longer be opened, or whose object is signalled, has ended.
bool ProcessGone(DWORD pid) {
    // An ended process can still be opened by id while someone holds a handle to it, so failing to
    // open is not the only sign of its end. The wait has a zero time-out and only polls.
    UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    return !process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// Peeking takes nothing out of the pipe, so a test can look at the count and still read the same
// bytes afterwards. A failed peek counts as 0.
DWORD BytesWaiting(HANDLE pipe) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return 0;
    return waiting;
}

// Gives each test its own record with the pipe already made. A failed assertion in SetUp keeps the
// test body from running, so the tests can use both pipe ends without checking them.
class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        proc.Create();
        ASSERT_TRUE(proc.m_hRead && proc.m_hWrite) << "pipe error " << proc.m_dwLastError;
    }
    ChildProcess proc;
};

// ---------------------------------------------------------------- program folder

TEST(FolderOfPathTest, TextBeforeTheLastBackslash) {
    // The last backslash is cut off too, so a file in a drive's root gives "C:" and not "C:\".
    // Text without a backslash has no folder and gives an empty string, not the text itself.
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\Tools\\vexlo.exe", L"C:\\Tools"},
        {L"C:\\vexlo.exe", L"C:"},
        {L"vexlo.exe", L""},
        {L"", L""},
        {L"\\\\server\\share\\vexlo.exe", L"\\\\server\\share"},
        {L"C:\\Program Files\\Vexlo 2\\vexlo.exe", L"C:\\Program Files\\Vexlo 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString(c.folder), FolderOfPath(c.path))
            << "path " << CStringToAnsi(c.path, CP_UTF8);
    }
}

TEST(GetProgramFolderTest, IsTheFolderHoldingThisProgram) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    CString folder = GetProgramFolder();
    EXPECT_EQ(FolderOfPath(self), folder);
    // These two checks tie the text to the disk: the test program must be named process_tests.exe,
    // and the child programs must lie in its folder, as ChildPath assumes.
    EXPECT_TRUE(FileExists(folder + L"\\process_tests.exe")) << CStringToAnsi(folder, CP_UTF8);
    EXPECT_TRUE(FileExists(ChildPath(L"child_writer.exe")));
}

// ---------------------------------------------------------------- the pipe

TEST(ChildProcessPipeTest, CreateMakesOnePipeWhoseReadEndIsNotInherited) {
    ChildProcess proc;
    EXPECT_FALSE(proc.m_bCreated);
    EXPECT_EQ(nullptr, proc.m_hRead);
    EXPECT_EQ(nullptr, proc.m_hWrite);

    proc.Create();
    ASSERT_TRUE(proc.m_bCreated);
    ASSERT_NE(nullptr, proc.m_hRead);
    ASSERT_NE(nullptr, proc.m_hWrite);
    DWORD readFlags = 0, writeFlags = 0;
    ASSERT_TRUE(GetHandleInformation(proc.m_hRead, &readFlags));
    ASSERT_TRUE(GetHandleInformation(proc.m_hWrite, &writeFlags));
    EXPECT_EQ(0u, readFlags & HANDLE_FLAG_INHERIT);
    // The handle list only passes inheritable handles.
    EXPECT_NE(0u, writeFlags & HANDLE_FLAG_INHERIT);

    // Create on a record that already has its pipe changes nothing. A new pipe here would lose the
    // old handles and cut off a child still writing to the old one.
    HANDLE read = proc.m_hRead, write = proc.m_hWrite;
    proc.Create();
    EXPECT_EQ(read, proc.m_hRead);
    EXPECT_EQ(write, proc.m_hWrite);

    proc.Close();
    EXPECT_FALSE(proc.m_bCreated);
    EXPECT_EQ(nullptr, proc.m_hRead);
    EXPECT_EQ(nullptr, proc.m_hWrite);

    // Created again, it captures as before.
    proc.Create();
    ASSERT_NE(nullptr, proc.m_hRead);
    // The writer's first number is its count for standard output. With no second number it writes
    // nothing to standard error, so the 64 pattern bytes are the whole output.
    ChildCommand cmd = Command(L"child_writer.exe", L"64");
    EXPECT_EQ(S_OK, proc.RunAndCapture(cmd, L""));
    EXPECT_EQ(OutPattern(64), cmd.strOutput);
}

// Before Create and after Close nothing is started and nothing changes.
TEST(ChildProcessPipeTest, OperationsWithoutPipeGiveNotImplemented) {
    // A record that was closed must act just like one that never had a pipe, so both go through
    // the same checks.
    struct Case {
        const char* name;
        bool createThenClose;
    } cases[] = {{"never created", false}, {"closed", true}};
    CString marker = MarkerPath(L"notstarted");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess proc;
        if (c.createThenClose) {
            proc.Create();
            proc.Close();
        }
        // The third argument names a file the writer creates when it runs, which shows a start
        // even if nothing of its output is seen.
        ChildCommand cmd = Command(L"child_writer.exe", L"10 0 \"" + marker + L"\"");
        // A known text in the output shows that a refused call neither clears it nor appends to
        // it.
        cmd.strOutput = "earlier";
        EXPECT_EQ(E_NOTIMPL, proc.RunAndCapture(cmd, L"title"));
        EXPECT_EQ("earlier", cmd.strOutput);
        EXPECT_FALSE(FileExists(marker));

        EXPECT_EQ(E_NOTIMPL, proc.Start(cmd, L"title"));
        EXPECT_EQ(nullptr, proc.m_pi.hProcess);
        EXPECT_EQ(nullptr, proc.m_pi.hThread);
        EXPECT_EQ("earlier", cmd.strOutput);

        std::string out = "earlier";
        EXPECT_EQ(E_NOTIMPL, proc.ReadAvailable(out));
        EXPECT_EQ("earlier", out);

        proc.WaitForExit(INFINITE);  // nothing held: must return at once
        proc.Terminate();
        proc.DrainPipe();
        EXPECT_FALSE(proc.IsRunning());
        // The refusal is reported by the return value alone: the error field keeps its initial 0
        // and the exit code its initial STILL_ACTIVE.
        EXPECT_EQ(0u, proc.m_dwLastError);
        EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), proc.m_dwExitCode);
        EXPECT_FALSE(proc.m_bCreated);
    }
    // Give a wrongly started writer time to show itself.
    Sleep(1500);
    EXPECT_FALSE(FileExists(marker));
    DeleteFileW(marker);
}

// ---------------------------------------------------------------- RunAndCapture

TEST_F(ChildProcessTest, RunAndCaptureTakesStdoutAndStderrByteForByte) {
    struct Case {
        const char* name;
        size_t outBytes;
        size_t errBytes;
        bool withApplication;
        const char* earlier;
    } cases[] = {
        {"stdout only", 1000, 0, true, ""},
        {"stderr only", 0, 777, true, ""},
        {"stdout then stderr", 5000, 3000, true, ""},
        {"program taken from the command line", 300, 20, false, ""},
        {"appends to earlier output", 200, 100, true, "earlier\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one record, so each also shows that the run before it left nothing
        // behind that gets in the way.
        ChildCommand cmd = Command(
            L"child_writer.exe", Number(c.outBytes) + L" " + Number(c.errBytes), c.withApplication);
        cmd.strOutput = c.earlier;
        ASSERT_EQ(S_OK, proc.RunAndCapture(cmd, L"Vexlo probe"));
        // Both streams go into the same pipe, and the writer finishes standard output before it
        // begins standard error. So the expected order is fixed: the earlier text, then the
        // OutPattern bytes, then the ErrPattern bytes.
        std::string expected = c.earlier + OutPattern(c.outBytes) + ErrPattern(c.errBytes);
        EXPECT_EQ(expected.size(), cmd.strOutput.size());
        EXPECT_EQ(std::string::npos, FirstDifference(expected, cmd.strOutput));
        EXPECT_EQ(0u, proc.m_dwExitCode);
        // After a capture the record holds no process, thread or job, and the pipe is empty; a
        // byte left in it would turn up at the front of the next case's output.
        EXPECT_EQ(nullptr, proc.m_pi.hProcess);
        EXPECT_EQ(nullptr, proc.m_pi.hThread);
        EXPECT_EQ(nullptr, proc.m_hJob);
        EXPECT_EQ(0u, BytesWaiting(proc.m_hRead));
    }
}

// A child that writes more than the pipe holds is read while it runs: it is never blocked, so it
// ends well within the time-out, and every byte arrives.
TEST_F(ChildProcessTest, RunAndCaptureReadsMoreThanThePipeHoldsInFull) {
    // The smallest total is one byte more than kChildPipeBytes, where a runner that waited first
    // and read afterwards would begin to block the child.
    for (size_t total : {size_t{kChildPipeBytes} + 1, size_t{300000}, size_t{2000000}}) {
        SCOPED_TRACE(total);
        // Taking the second half as the rest keeps the sum exact for an odd total: 5 would be
        // split into 2 and 3.
        ChildCommand cmd = Command(L"child_writer.exe", Number(total / 2) + L" " + Number(total - total / 2));
        cmd.nTimeout = 3000;
        const ULONGLONG start = GetTickCount64();
        ASSERT_EQ(S_OK, proc.RunAndCapture(cmd, L""));
        // The bound lies below the 3000 ms time-out, so a run that got its bytes but then sat
        // waiting for the limit fails as well.
        EXPECT_LT(GetTickCount64() - start, 2500u);
        const std::string expected = OutPattern(total / 2) + ErrPattern(total - total / 2);
        EXPECT_EQ(expected.size(), cmd.strOutput.size());
        EXPECT_EQ(std::string::npos, FirstDifference(expected, cmd.strOutput));
        EXPECT_EQ(0u, proc.m_dwExitCode);
        EXPECT_EQ(0u, BytesWaiting(proc.m_hRead));
    }
}

// A silent child gives E_FAIL from RunAndCapture; both ways of running record its exit code.
TEST_F(ChildProcessTest, SilentChildFailsCaptureAndExitCodesAreRecorded) {
    // The last value has its top bit set, so it would show an exit code that lost bits or changed
    // its sign on the way.
    const DWORD codes[] = {0, 42, 0xC0000005};
    for (DWORD code : codes) {
        SCOPED_TRACE(code);
        ChildCommand cmd = Command(L"child_silent.exe", Number(code));
        cmd.strOutput = "earlier";
        EXPECT_EQ(E_FAIL, proc.RunAndCapture(cmd, L""));
        EXPECT_EQ("earlier", cmd.strOutput);
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), proc.m_dwLastError);
        // The failed capture is about missing output, not about the child: its exit code is
        // recorded all the same, even when it is 0.
        EXPECT_EQ(code, proc.m_dwExitCode);
        EXPECT_EQ(nullptr, proc.m_pi.hProcess);

        // The second run uses the same code through Start, where the record must first go back to
        // STILL_ACTIVE and take the code only once WaitForExit sees the end.
        ChildCommand start = Command(L"child_silent.exe", Number(code));
        ASSERT_EQ(S_OK, proc.Start(start, L""));
        EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), proc.m_dwExitCode);  // not the last one's
        proc.WaitForExit(20000);
        EXPECT_EQ(code, proc.m_dwExitCode);
        EXPECT_EQ(nullptr, proc.m_pi.hProcess);
    }
}

TEST_F(ChildProcessTest, TimeOutEndsTheChildAndDrainPipeDropsWhatItWrote) {
    // Left alive, the sleeper would write "after" a second after the time-out.
    ChildCommand cmd = Command(L"child_sleeper.exe", L"4000 before after");
    // The limit falls between the sleeper's two texts: "before" is in the pipe by then, while
    // "after" would need the full 4000 ms.
    cmd.nTimeout = 3000;
    cmd.strOutput = "earlier";
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(CO_E_SERVER_START_TIMEOUT, proc.RunAndCapture(cmd, L""));
    ULONGLONG elapsed = GetTickCount64() - start;
    // The lower bound is a little under 3000 because the tick count moves in steps of several
    // milliseconds and can make the wait look shorter than it was.
    EXPECT_GE(elapsed, 2900u);
    EXPECT_LT(elapsed, 6000u);
    EXPECT_EQ("earlier", cmd.strOutput);
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), proc.m_dwLastError);
    // A child ended by the runner gets an exit code of its own, so the record tells it from one
    // that ended by itself.
    EXPECT_EQ(kChildEndedExitCode, proc.m_dwExitCode);
    EXPECT_EQ(nullptr, proc.m_pi.hProcess);
    EXPECT_EQ(nullptr, proc.m_pi.hThread);
    EXPECT_EQ(nullptr, proc.m_hJob);
    // The handles are cleared after the end, but the process id stays in m_pi, and the test needs
    // it to look for the process from outside.
    ASSERT_NE(0u, proc.m_pi.dwProcessId);
    EXPECT_TRUE(ProcessGone(proc.m_pi.dwProcessId));

    // What it wrote before the time-out was read and dropped: nothing of it waits for the next
    // call.
    EXPECT_EQ(0u, BytesWaiting(proc.m_hRead));
    // Draining an empty pipe must return at once, though its write end is still open, and must not
    // disturb the capture that follows.
    proc.DrainPipe();
    ChildCommand next = Command(L"child_writer.exe", L"100 50");
    ASSERT_EQ(S_OK, proc.RunAndCapture(next, L""));
    EXPECT_EQ(OutPattern(100) + ErrPattern(50), next.strOutput);
}

// A signalled stop event ends the wait and the child at once (a closing window), long before
// the time-out, and what the child wrote is dropped as for a time-out.
TEST_F(ChildProcessTest, StopEventEndsTheChildAtOnce) {
    // The event is manual-reset: it stays signalled after it has ended the first child, and the
    // second half of the test relies on that.
    UniqueKernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ChildCommand cmd = Command(L"child_sleeper.exe", L"30000 before after");
    cmd.nTimeout = 60000;
    cmd.hStop = stop.get();
    cmd.strOutput = "earlier";
    // The event has to come from another thread, since this one is inside RunAndCapture until the
    // child has ended.
    std::thread closer([&] {
        ::Sleep(1000);
        ::SetEvent(stop.get());
    });
    const ULONGLONG start = GetTickCount64();
    const HRESULT hr = proc.RunAndCapture(cmd, L"");
    const ULONGLONG elapsed = GetTickCount64() - start;
    // Joined before the checks: an ASSERT that fails returns from the test, and destroying a
    // thread that is still joinable would end the whole test program.
    closer.join();
    EXPECT_EQ(E_ABORT, hr);
    EXPECT_GE(elapsed, 900u);
    // Far below both the 30 s sleep and the 60 s time-out, so only the stop event can explain a
    // return this early.
    EXPECT_LT(elapsed, 10000u);
    EXPECT_EQ("earlier", cmd.strOutput);
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), proc.m_dwLastError);
    EXPECT_EQ(nullptr, proc.m_pi.hProcess);
    ASSERT_NE(0u, proc.m_pi.dwProcessId);
    EXPECT_TRUE(ProcessGone(proc.m_pi.dwProcessId));
    EXPECT_EQ(0u, BytesWaiting(proc.m_hRead));

    // Already signalled: the child is ended as soon as it has started.
    ChildCommand again = Command(L"child_sleeper.exe", L"30000");
    again.hStop = stop.get();
    const ULONGLONG second = GetTickCount64();
    EXPECT_EQ(E_ABORT, proc.RunAndCapture(again, L""));
    EXPECT_LT(GetTickCount64() - second, 10000u);
    EXPECT_TRUE(ProcessGone(proc.m_pi.dwProcessId));
}

// A failed start changes nothing but the error: not the output, not the process held.
TEST_F(ChildProcessTest, MissingProgramFailsAndChangesNothingElse) {
    // A process is already held when the starts fail, so the test can show that a failed start
    // doesn't release or replace it.
    ChildCommand sleeper = Command(L"child_sleeper.exe", L"30000");
    ASSERT_EQ(S_OK, proc.Start(sleeper, L""));
    const PROCESS_INFORMATION held = proc.m_pi;
    const HANDLE job = proc.m_hJob, read = proc.m_hRead, write = proc.m_hWrite;

    for (bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "RunAndCapture" : "Start");
        // Set back for each way of starting, so the error found afterwards comes from this pass
        // and not from the one before.
        proc.m_dwLastError = 0;
        ChildCommand missing = Command(L"no_such_child.exe", L"1 2");
        missing.strOutput = "earlier";
        HRESULT hr = capture ? proc.RunAndCapture(missing, L"") : proc.Start(missing, L"");
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), proc.m_dwLastError);
        EXPECT_EQ("earlier", missing.strOutput);
        // Compares both handles and both ids at once. The structure consists of two handles and
        // two DWORDs, with no padding that could differ by chance.
        EXPECT_EQ(0, memcmp(&held, &proc.m_pi, sizeof(held)));
        EXPECT_EQ(job, proc.m_hJob);
        EXPECT_EQ(read, proc.m_hRead);
        EXPECT_EQ(write, proc.m_hWrite);
        EXPECT_TRUE(proc.m_bCreated);
        // The exit code still speaks of the sleeper, which is running, not of the program that
        // could not be started.
        EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), proc.m_dwExitCode);
        EXPECT_TRUE(proc.IsRunning());
    }
    proc.Terminate();
}

// ---------------------------------------------------------------- ReadAvailable

TEST_F(ChildProcessTest, ReadAvailableWithNothingWaitingFailsAtOnce) {
    std::string out;
    ULONGLONG start = GetTickCount64();
    // The pipe is empty and its write end is open in this very process, so a plain blocking read
    // would never return here. The call has to find out first whether anything is waiting.
    EXPECT_EQ(E_FAIL, proc.ReadAvailable(out));
    EXPECT_LT(GetTickCount64() - start, 1000u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), proc.m_dwLastError);
}

// The writer blocks once the pipe is full, so the test reads while it runs.
TEST_F(ChildProcessTest, ReadAvailableTakesOneChunkAndLeavesTheRestForLater) {
    const size_t total = 200000;
    ChildCommand cmd = Command(L"child_writer.exe", Number(total));
    ASSERT_EQ(S_OK, proc.Start(cmd, L""));
    // One deadline covers both loops, the wait for the first chunk and the reading of the rest.
    ULONGLONG deadline = GetTickCount64() + 20000;
    while (BytesWaiting(proc.m_hRead) < kChildReadBytes && GetTickCount64() < deadline) Sleep(20);
    ASSERT_GE(BytesWaiting(proc.m_hRead), kChildReadBytes);

    // The leading "x" shows that ReadAvailable appends. It is also why the sizes below are one
    // larger than the number of bytes read.
    std::string out = "x";
    ASSERT_EQ(S_OK, proc.ReadAvailable(out));
    // At least one full chunk was waiting, so one call takes exactly kChildReadBytes, however much
    // more the writer has put into the pipe.
    EXPECT_EQ(1 + kChildReadBytes, out.size());
    while (out.size() < 1 + total && GetTickCount64() < deadline) {
        // A result other than S_OK only means that nothing is waiting just now, so the loop pauses
        // and tries again. After a successful read it goes on at once.
        if (proc.ReadAvailable(out) != S_OK) Sleep(20);
    }
    std::string expected = "x" + OutPattern(total);
    EXPECT_EQ(expected.size(), out.size());
    EXPECT_EQ(std::string::npos, FirstDifference(expected, out));
    // The wait comes after the reading: the writer can't end while it is blocked on a full pipe,
    // and waiting first would use up the 20 seconds.
    proc.WaitForExit(20000);
    EXPECT_EQ(0u, proc.m_dwExitCode);
}

// ---------------------------------------------------------------- Start, WaitForExit, Terminate

TEST_F(ChildProcessTest, StartHoldsTheProcessUntilWaitForExitSeesItEnd) {
    ChildCommand cmd = Command(L"child_sleeper.exe", L"2500");
    cmd.strOutput = "earlier";
    ASSERT_EQ(S_OK, proc.Start(cmd, L"Vexlo transcode"));
    EXPECT_EQ("earlier", cmd.strOutput);
    // Copies of the handle values, to tell after the short wait that the record still holds the
    // same process and thread.
    const HANDLE process = proc.m_pi.hProcess, thread = proc.m_pi.hThread;
    ASSERT_NE(nullptr, process);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(nullptr, proc.m_hJob);
    EXPECT_TRUE(proc.IsRunning());

    // The sleeper needs 2500 ms, so this wait runs out. That is not the end of the child: the
    // record must keep it for a later wait.
    proc.WaitForExit(100);
    EXPECT_EQ(process, proc.m_pi.hProcess);
    EXPECT_EQ(thread, proc.m_pi.hThread);
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), proc.m_dwLastError);
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), proc.m_dwExitCode);
    EXPECT_TRUE(proc.IsRunning());

    proc.WaitForExit(20000);
    EXPECT_EQ(nullptr, proc.m_pi.hProcess);
    EXPECT_EQ(nullptr, proc.m_pi.hThread);
    EXPECT_EQ(nullptr, proc.m_hJob);
    EXPECT_FALSE(proc.IsRunning());
    EXPECT_EQ(0u, proc.m_dwExitCode);
}

TEST_F(ChildProcessTest, TerminateEndsTheProcessAndReleasesIt) {
    ChildCommand cmd = Command(L"child_sleeper.exe", L"30000");
    ASSERT_EQ(S_OK, proc.Start(cmd, L""));
    // A handle of the test's own, opened while the process is held. Terminate closes the record's
    // handles, and this one still shows whether the process has ended.
    UniqueKernelHandle watch(OpenProcess(SYNCHRONIZE, FALSE, proc.m_pi.dwProcessId));
    ASSERT_TRUE(watch);

    proc.Terminate();
    // The zero time-out asks for the end to have happened already when Terminate returns, not some
    // time later.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.get(), 0));
    EXPECT_NE(0u, proc.m_dwExitCode);
    // STILL_ACTIVE as the final code would make the ended child look like a running one.
    EXPECT_NE(static_cast<DWORD>(STILL_ACTIVE), proc.m_dwExitCode);
    EXPECT_EQ(nullptr, proc.m_pi.hProcess);
    EXPECT_EQ(nullptr, proc.m_pi.hThread);
    EXPECT_EQ(nullptr, proc.m_hJob);
    EXPECT_FALSE(proc.IsRunning());
}

// A second Start releases the first process instead of leaking it; its job then ends it.
TEST_F(ChildProcessTest, StartReleasesTheProcessHeldBefore) {
    ChildCommand first = Command(L"child_sleeper.exe", L"30000");
    ASSERT_EQ(S_OK, proc.Start(first, L""));
    UniqueKernelHandle watch(OpenProcess(SYNCHRONIZE, FALSE, proc.m_pi.dwProcessId));
    ASSERT_TRUE(watch);

    ChildCommand second = Command(L"child_silent.exe", L"3");
    ASSERT_EQ(S_OK, proc.Start(second, L""));
    // Ending a process through its job may finish a little after Start has returned, so this check
    // waits up to kChildEndWaitMs instead of polling once.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.get(), kChildEndWaitMs));
    proc.WaitForExit(20000);
    // The 3 can only come from the second child, so the record now follows that one.
    EXPECT_EQ(3u, proc.m_dwExitCode);
}

// A record whose Create could not make the pipe still runs children; reads fail and keep the
// error Create saw.
TEST_F(ChildProcessTest, WithoutPipeChildrenStillRunAndReadsFail) {
    // Brings the record into the state of a failed Create: m_bCreated stays true but there are no
    // handles. That differs from a record without Create, whose calls give E_NOTIMPL. The fields
    // are set to null after closing, so that the closed handles aren't used or closed a second
    // time.
    CloseHandle(proc.m_hRead);
    CloseHandle(proc.m_hWrite);
    proc.m_hRead = proc.m_hWrite = nullptr;
    // A value the reads wouldn't set for an empty pipe, where they give ERROR_NO_DATA, so a
    // overwritten error can be seen.
    const DWORD createError = ERROR_TOO_MANY_OPEN_FILES;
    proc.m_dwLastError = createError;

    std::string out;
    EXPECT_EQ(E_FAIL, proc.ReadAvailable(out));
    EXPECT_EQ(createError, proc.m_dwLastError);

    ChildCommand capture = Command(L"child_silent.exe", L"5");
    // The capture fails because there is nowhere to read from, yet the child has run to its end,
    // as the 5 shows.
    EXPECT_EQ(E_FAIL, proc.RunAndCapture(capture, L""));
    EXPECT_EQ(5u, proc.m_dwExitCode);
    EXPECT_EQ(createError, proc.m_dwLastError);

    ChildCommand start = Command(L"child_silent.exe", L"6");
    ASSERT_EQ(S_OK, proc.Start(start, L""));
    proc.WaitForExit(20000);
    EXPECT_EQ(6u, proc.m_dwExitCode);
}

// Only the pipe's write end reaches a child, not another inheritable handle that the tool holds
// at the same moment (another thread's pipe, say).
TEST_F(ChildProcessTest, ChildInheritsOnlyThePipe) {
    // The event is made inheritable on purpose, so that only the runner's own choice of handles
    // can keep it from the child. It is manual-reset, so a child that sets it leaves a lasting
    // trace.
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    UniqueKernelHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    // An inherited handle has the same value in the child as in the parent, so the number passed
    // as text is enough for the child to try it.
    CString handleValue;
    handleValue.Format(L"%llu",
                       static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(event.get())));

    // Control: a child that inherits every inheritable handle does reach the event.
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write into the command line it is given, so it gets a buffer of its
        // own that can be changed.
        std::wstring line = Command(L"child_setevent.exe", handleValue).strCommandLine.str();
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &startup, &pi));
        UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 20000));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.get(), 0))
            << "the control child could not set an inherited event";
        // The event would otherwise stay signalled, and the checks below would blame the runner's
        // children for what the control child did.
        ResetEvent(event.get());
    }

    for (bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "RunAndCapture" : "Start");
        ChildCommand cmd = Command(L"child_setevent.exe", handleValue);
        if (capture) {
            // The result isn't checked here; whether the child reached the event shows in its exit
            // code and in the event itself.
            proc.RunAndCapture(cmd, L"");
        } else {
            ASSERT_EQ(S_OK, proc.Start(cmd, L""));
            proc.WaitForExit(20000);
        }
        // The exit code shows that the child did run and failed to set the event. The unsignalled
        // event alone would also fit a child that never started.
        EXPECT_EQ(1u, proc.m_dwExitCode);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event.get(), 0));
    }
}

// A child gets no console of its own: one would cost every FFmpeg start a console host process
// beside it, and its output reaches the pipe all the same.
TEST_F(ChildProcessTest, ChildrenGetNoConsole) {
    // Control: a child with a new console does say so.
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // The standard handles send the child's answer into the record's pipe although it has a
        // console, and the hidden window keeps that console off the screen.
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdOutput = startup.hStdError = proc.m_hWrite;
        PROCESS_INFORMATION pi{};
        std::wstring line = Command(L"child_console.exe", L"").strCommandLine.str();
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                                   nullptr, nullptr, &startup, &pi));
        UniqueKernelHandle process(pi.hProcess), thread(pi.hThread);
        // ReadAvailable doesn't wait for data, so the child must have ended, with its answer in
        // the pipe, before it is read.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 20000));
        std::string out;
        proc.ReadAvailable(out);
        ASSERT_EQ("console", out) << "the control child could not see its console";
    }

    for (bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "RunAndCapture" : "Start");
        ChildCommand cmd = Command(L"child_console.exe", L"");
        std::string out;
        if (capture) {
            ASSERT_EQ(S_OK, proc.RunAndCapture(cmd, L"title"));
            out = cmd.strOutput;
        } else {
            ASSERT_EQ(S_OK, proc.Start(cmd, L"title"));
            // Start doesn't collect output. The one short word fits in the pipe, so waiting first
            // can't block the child.
            proc.WaitForExit(20000);
            proc.ReadAvailable(out);
        }
        EXPECT_EQ("none", out);
    }
}

// ---------------------------------------------------------------- kill on close

// Runs only inside the helper process that the next test starts: holds a sleeper and prints
// its id, then waits to be killed.
TEST(KillOnCloseHelper, DISABLED_HoldsASleeper) {
    // With a zero buffer size the call returns the size it would need, so 0 means the variable
    // isn't set. This keeps the test from running when someone asks for the disabled tests as
    // well.
    if (GetEnvironmentVariableW(L"VEXLO_KILL_HELPER", nullptr, 0) == 0) {
        GTEST_SKIP() << "only as the helper of KilledParentTakesItsChildAlong";
    }
    ChildProcess proc;
    proc.Create();
    ChildCommand cmd = Command(L"child_sleeper.exe", L"60000");
    ASSERT_EQ(S_OK, proc.Start(cmd, L""));
    printf("sleeper-pid=%lu\n", proc.m_pi.dwProcessId);
    // Output to a pipe is buffered in full; without the flush the id would stay in this process
    // and the parent would wait for it in vain.
    fflush(stdout);
    proc.WaitForExit(60000);
}

// Three processes take part: this test starts its own program again as the helper, and the helper
// starts the sleeper. Killing the helper must end the sleeper too.
TEST_F(ChildProcessTest, KilledParentTakesItsChildAlong) {
    ChildCommand cmd;
    cmd.strApplication = ChildPath(L"process_tests.exe");
    cmd.strCommandLine = L"\"" + cmd.strApplication +
                         L"\" --gtest_also_run_disabled_tests "
                         L"--gtest_filter=KillOnCloseHelper.DISABLED_HoldsASleeper";
    // The helper gets a copy of the environment when it starts, so the variable is needed only
    // around this call. It is removed before the assertion, so that a failed start doesn't leave
    // it set for later tests.
    SetEnvironmentVariableW(L"VEXLO_KILL_HELPER", L"1");
    HRESULT hr = proc.Start(cmd, L"");
    SetEnvironmentVariableW(L"VEXLO_KILL_HELPER", nullptr);
    ASSERT_EQ(S_OK, hr);

    std::string out;
    const std::string key = "sleeper-pid=";
    ULONGLONG deadline = GetTickCount64() + 30000;
    size_t at = std::string::npos;
    while (GetTickCount64() < deadline) {
        proc.ReadAvailable(out);
        at = out.find(key);
        // The line must be complete before the id is taken: a read that stops in the middle of
        // "sleeper-pid=1234" could otherwise give 12.
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) break;
        Sleep(50);
    }
    ASSERT_NE(std::string::npos, at) << out;
    DWORD sleeperPid = strtoul(out.c_str() + at + key.size(), nullptr, 10);
    // Opened while the sleeper still runs, so the handle stays with this process even if its id is
    // used again later. The check below it shows that the sleeper is alive before the helper is
    // killed.
    UniqueKernelHandle sleeper(OpenProcess(SYNCHRONIZE, FALSE, sleeperPid));
    ASSERT_TRUE(sleeper) << "sleeper " << sleeperPid;
    ASSERT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sleeper.get(), 0));

    // Killed from outside: the helper closes nothing itself, the system closes its job handle.
    ASSERT_TRUE(TerminateProcess(proc.m_pi.hProcess, 9));
    // Checked before WaitForExit, while proc still holds the helper's job. So the sleeper's end
    // comes from the job inside the helper and not from proc letting go of its own.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sleeper.get(), kChildEndWaitMs));
    proc.WaitForExit(kChildEndWaitMs);
    EXPECT_EQ(9u, proc.m_dwExitCode);
}

// ---------------------------------------------------------------- LaunchDetached

// Once the detached writer has ended, nothing may keep its process or thread object alive:
// OpenProcess and OpenThread by id then fail.
TEST(LaunchDetachedTest, StartsTheProgramAndKeepsNoHandle) {
    CString marker = MarkerPath(L"detached");
    CString writer = ChildPath(L"child_writer.exe");
    ASSERT_EQ(S_OK, LaunchDetached(writer, L"\"" + writer + L"\" 0 0 \"" + marker + L"\""));

    DWORD pid = 0, tid = 0;
    // One deadline for both loops: the writer has to run and its objects have to vanish within the
    // same 20 seconds.
    ULONGLONG deadline = GetTickCount64() + 20000;
    while (GetTickCount64() < deadline) {
        // Writing is not shared, so the open fails while the writer still has the file open for
        // writing. Together with the check for two numbers, this keeps half-written ids from being
        // used.
        UniqueFileHandle file(CreateFileW(marker, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        char ids[64] = {};
        DWORD read = 0;
        if (file && ReadFile(file.get(), ids, sizeof(ids) - 1, &read, nullptr) &&
            sscanf(ids, "%lu %lu", &pid, &tid) == 2) {
            break;
        }
        Sleep(50);
    }
    ASSERT_NE(0u, pid) << "the detached writer did not run";

    bool released = false;
    while (!released && GetTickCount64() < deadline) {
        // The test's own handles are closed at the end of each pass; kept longer, they would
        // themselves hold the objects alive and the loop would never see them go.
        UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        UniqueKernelHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid));
        released = !process && !thread;
        if (!released) Sleep(50);
    }
    EXPECT_TRUE(released) << "process " << pid << " or thread " << tid << " still open";
    DeleteFileW(marker);
}

TEST(LaunchDetachedTest, MissingProgramFailsWithTheSystemError) {
    CString missing = ChildPath(L"no_such_child.exe");
    // Cleared first, so the code read below is not left from an earlier call. LaunchDetached has
    // no record to keep an error in: the thread's last error must still be intact when it returns.
    SetLastError(0);
    EXPECT_EQ(E_FAIL, LaunchDetached(missing, L"\"" + missing + L"\""));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

}  // namespace
