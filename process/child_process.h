// ChildProcess: the one place the tool starts external programs (FFmpeg, Explorer), with their
// console output captured on an anonymous pipe; ChildCommand, its per-call parameters; and
// GetProgramFolder / LaunchDetached. FolderOfPath, which they use, is in process/plain_text.h.
#pragma once

#include <windows.h>

#include <string>

#include "framework/cstring.h"
#include "process/plain_text.h"

// The pipe holds this many bytes before a writing child blocks.
constexpr DWORD kChildPipeBytes = 131072;
// One read takes at most this much: one short of the buffer, which stays zero-terminated for
// whoever looks at it as text in a debugger.
constexpr DWORD kChildReadBytes = kChildPipeBytes - 1;
// The exit code given to a process the runner ends itself (time-out, Terminate).
constexpr UINT kChildEndedExitCode = 1;
// RunAndCapture keeps at most this many bytes of a child's output (any more are read and
// dropped), and reads the pipe this often while the child runs.
constexpr size_t kMaxCaptureBytes = 16 * 1024 * 1024;
constexpr DWORD kCaptureReadIntervalMs = 20;
// How long to wait for a process that was just ended to be gone.
constexpr DWORD kChildEndWaitMs = 10000;

// The parameters of one call; the caller fills a fresh one per call.
struct ChildCommand {
    int nTimeout = 0;        // ms RunAndCapture waits for the process to end; 0 = no limit.
                             // Start ignores it.
    CString strApplication;  // full path of the program; empty = first token of the command line
    CString strCommandLine;  // the whole command line: program (quoted) and arguments
    std::string strOutput;   // RunAndCapture appends the captured bytes; Start leaves it alone
    // RunAndCapture ends the child at once and gives E_ABORT when this event is signalled (a
    // closing window); NULL: nothing but the time-out ends the wait. Start ignores it.
    HANDLE hStop = nullptr;
};

// One pipe and the process last started on it. A plain record held by value; it has no lock of
// its own, so callers keep two threads apart. It owns handles, so it cannot be copied.
//
// A started process gets no console, with standard output and error on the pipe's write end
// and no standard input; it is created suspended and put in a job that kills it (and whatever it
// starts) when the job handle closes, so no child outlives the tool.
//
// m_dwLastError keeps GetLastError() of the last failure and is never cleared on success. Where
// a failure has no system error of its own, it gets a named one: ERROR_TIMEOUT for a wait that
// ran out, ERROR_NO_DATA for a read that found the pipe empty.
struct ChildProcess {
    BOOL m_bCreated = FALSE;
    STARTUPINFOW m_si{};
    // Handles of the process last started; NULL when none is held. The ids stay after the
    // handles are released, for traces.
    PROCESS_INFORMATION m_pi{};
    SECURITY_ATTRIBUTES m_sa{};
    DWORD m_dwLastError = 0;
    HANDLE m_hRead = nullptr;   // never inheritable
    HANDLE m_hWrite = nullptr;  // inheritable, but handed only to our own children
    // The kill-on-close job of the held process; NULL when none is held or the system refused
    // to put the process in a job (a parent job that forbids it).
    HANDLE m_hJob = nullptr;
    // Exit code of the last process seen to end; STILL_ACTIVE from each start until then.
    DWORD m_dwExitCode = STILL_ACTIVE;

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Releases a held process (its job ends it) and the pipe.
    ~ChildProcess();

    // Makes the pipe. Does nothing when already created. When the pipe cannot be made the
    // record is still created, with NULL pipe handles: children then run with their output
    // going nowhere. A Create after Close makes a new pipe.
    void Create();
    // Closes the pipe; afterwards RunAndCapture, Start and ReadAvailable give E_NOTIMPL. A held
    // process stays held: WaitForExit, Terminate and IsRunning still reach it.
    void Close();

    // Starts the command, waits up to cmd.nTimeout ms for it to end, reading the pipe all the
    // while (so a child that writes more than the pipe holds is never blocked), and appends what
    // it wrote (up to kMaxCaptureBytes) to cmd.strOutput. S_OK; E_NOTIMPL when not created;
    // E_FAIL when the start failed or nothing was written; CO_E_SERVER_START_TIMEOUT when it ran
    // too long, in which case the process is ended and what it wrote is dropped, cmd.strOutput
    // unchanged; E_ABORT, likewise, when cmd.hStop was signalled. No process is held afterwards.
    HRESULT RunAndCapture(ChildCommand& cmd, const CString& title);
    // Starts the command and holds the process in m_pi. A process held before is released
    // (which ends it, through its job) only once the new one has started. S_OK, E_NOTIMPL,
    // E_FAIL.
    HRESULT Start(ChildCommand& cmd, const CString& title);
    // Appends what is waiting in the pipe (at most kChildReadBytes) to out without blocking.
    // S_OK; E_NOTIMPL when not created; E_FAIL when there is no pipe or nothing is waiting.
    HRESULT ReadAvailable(std::string& out);
    // Waits up to ms for the held process. When it ends: records the exit code and releases
    // the handles; on time-out keeps them. Returns at once when none is held.
    void WaitForExit(DWORD ms);

    // True while a process is held and has not ended.
    bool IsRunning() const;
    // Ends the held process and everything it started, waits for it to be gone, records the
    // exit code and releases the handles. Nothing when none is held.
    void Terminate();
    // Reads and throws away every byte waiting in the pipe now, without blocking.
    void DrainPipe();

private:
    bool StartProcess(const ChildCommand& cmd, const CString& title);
    HRESULT ReadOnce(std::string& out);
    void ReadEverythingWaiting(std::string& out);
    void EndHeldProcess();
    void RecordExitCodeIfEnded();
    void ReleaseProcess();
};

// The folder of the running program, without the trailing backslash ("C:" for a program in a
// drive's root); empty when the system cannot tell.
CString GetProgramFolder();

// Starts a program that must outlive the tool and that nobody waits for (Explorer): no handles
// inherited, no job, no pipe, a normal window. S_OK, or E_FAIL with GetLastError() kept.
HRESULT LaunchDetached(const CString& application, const CString& commandLine);
