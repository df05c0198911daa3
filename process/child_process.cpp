// ChildProcess members and the free functions that start programs and find the program folder.
#include "process/child_process.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/unique_handle.h"

namespace {

// A job that ends every process in it when its last handle closes, with the process put in it;
// NULL when the system refuses (the tool may run inside a job that forbids it). Losing the
// clean-up guarantee is better than refusing to run FFmpeg at all.
HANDLE NewKillOnCloseJob(HANDLE process) {
    UniqueKernelHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
        return nullptr;
    }
    if (!AssignProcessToJobObject(job.get(), process)) return nullptr;
    return job.release();
}

void CloseAndClear(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

// The attribute list that hands exactly one handle to a child, so that the child inherits
// neither our other pipes nor those another thread is creating at the same moment.
class HandleListAttribute {
public:
    explicit HandleListAttribute(HANDLE* handle) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        m_list = list;
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle,
                                       sizeof(HANDLE), nullptr, nullptr)) {
            DWORD error = GetLastError();
            DeleteProcThreadAttributeList(m_list);
            m_list = nullptr;
            SetLastError(error);
        }
    }
    HandleListAttribute(const HandleListAttribute&) = delete;
    HandleListAttribute& operator=(const HandleListAttribute&) = delete;
    ~HandleListAttribute() {
        if (m_list) DeleteProcThreadAttributeList(m_list);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::vector<unsigned char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

}  // namespace

ChildProcess::~ChildProcess() {
    ReleaseProcess();
    Close();
}

void ChildProcess::Create() {
    if (m_bCreated) return;
    m_bCreated = TRUE;
    ZeroMemory(&m_si, sizeof(m_si));
    ZeroMemory(&m_pi, sizeof(m_pi));
    m_sa.nLength = sizeof(m_sa);
    m_sa.lpSecurityDescriptor = nullptr;
    m_sa.bInheritHandle = TRUE;
    if (!CreatePipe(&m_hRead, &m_hWrite, &m_sa, kChildPipeBytes)) {
        m_dwLastError = GetLastError();
        m_hRead = m_hWrite = nullptr;
        return;
    }
    // Only the write end goes to children; an inherited read end would let a child steal output.
    if (!SetHandleInformation(m_hRead, HANDLE_FLAG_INHERIT, 0)) {
        m_dwLastError = GetLastError();
        CloseAndClear(m_hRead);
        CloseAndClear(m_hWrite);
    }
}

void ChildProcess::Close() {
    if (!m_bCreated) return;
    CloseAndClear(m_hRead);
    CloseAndClear(m_hWrite);
    m_bCreated = FALSE;
}

bool ChildProcess::StartProcess(const ChildCommand& cmd, const CString& title) {
    ZeroMemory(&m_si, sizeof(m_si));
    m_si.dwFlags = STARTF_USESTDHANDLES | STARTF_USEFILLATTRIBUTE | STARTF_USESHOWWINDOW;
    m_si.wShowWindow = SW_HIDE;
    m_si.hStdInput = nullptr;
    m_si.hStdOutput = m_hWrite;
    m_si.hStdError = m_hWrite;
    // CreateProcessW wants writable strings: private copies, alive until it returns.
    std::wstring titleCopy = title.str();
    m_si.lpTitle = title.IsEmpty() ? nullptr : titleCopy.data();
    std::wstring commandLine = cmd.strCommandLine.str();

    // Without a pipe (Create failed) nothing is inherited at all: a handle list may not be empty.
    HANDLE inherited = m_hWrite;
    std::unique_ptr<HandleListAttribute> handleList;
    if (inherited) {
        handleList = std::make_unique<HandleListAttribute>(&inherited);
        if (!handleList->get()) {
            m_dwLastError = GetLastError();
            m_si.lpTitle = nullptr;
            return false;
        }
    }
    STARTUPINFOEXW startup{};
    m_si.cb = handleList ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    startup.StartupInfo = m_si;
    startup.lpAttributeList = handleList ? handleList->get() : nullptr;
    // No console: FFmpeg writes only to the handles it is given, and a console, even a hidden
    // one, starts a console host process beside every child (twice per file: probe and encode),
    // which the benchmark saw add 0.02 s to 0.2 s to each start, the more the busier the machine.
    DWORD flags = DETACHED_PROCESS | CREATE_SUSPENDED;
    if (handleList) flags |= EXTENDED_STARTUPINFO_PRESENT;

    PROCESS_INFORMATION pi{};
    BOOL started =
        CreateProcessW(cmd.strApplication.IsEmpty() ? nullptr : cmd.strApplication.GetString(),
                       commandLine.data(), nullptr, nullptr, handleList ? TRUE : FALSE, flags,
                       nullptr, nullptr, &startup.StartupInfo, &pi);
    DWORD error = GetLastError();
    m_si.lpTitle = nullptr;  // it pointed into titleCopy
    if (!started) {
        m_dwLastError = error;
        return false;
    }

    HANDLE job = NewKillOnCloseJob(pi.hProcess);
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        m_dwLastError = GetLastError();
        TerminateProcess(pi.hProcess, kChildEndedExitCode);
        WaitForSingleObject(pi.hProcess, kChildEndWaitMs);
        CloseAndClear(pi.hThread);
        CloseAndClear(pi.hProcess);
        CloseAndClear(job);
        return false;
    }
    ReleaseProcess();
    m_pi = pi;
    m_hJob = job;
    m_dwExitCode = STILL_ACTIVE;
    return true;
}

HRESULT ChildProcess::ReadOnce(std::string& out) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(m_hRead, nullptr, 0, nullptr, &waiting, nullptr)) {
        m_dwLastError = GetLastError();
        return E_FAIL;
    }
    if (waiting == 0) {
        m_dwLastError = ERROR_NO_DATA;
        return E_FAIL;
    }
    std::vector<char> buffer(kChildPipeBytes, 0);
    // PeekNamedPipe has just seen the bytes, so this returns at once.
    DWORD read = 0;
    if (!ReadFile(m_hRead, buffer.data(), std::min(waiting, kChildReadBytes), &read, nullptr)) {
        m_dwLastError = GetLastError();
        return E_FAIL;
    }
    out.append(buffer.data(), read);
    return S_OK;
}

HRESULT ChildProcess::RunAndCapture(ChildCommand& cmd, const CString& title) {
    if (!m_bCreated) return E_NOTIMPL;
    if (!StartProcess(cmd, title)) return E_FAIL;

    // The pipe is read while the child runs: a report larger than the pipe would otherwise block
    // the child until the time-out ends it.
    const ULONGLONG start = GetTickCount64();
    std::string captured;
    HRESULT hr = S_OK;
    for (;;) {
        DWORD wait = kCaptureReadIntervalMs;
        if (cmd.nTimeout != 0) {
            const ULONGLONG elapsed = GetTickCount64() - start;
            const ULONGLONG left =
                elapsed >= static_cast<ULONGLONG>(cmd.nTimeout) ? 0 : cmd.nTimeout - elapsed;
            if (left < wait) wait = static_cast<DWORD>(left);
        }
        const HANDLE waitFor[] = {m_pi.hProcess, cmd.hStop};
        const DWORD waited = WaitForMultipleObjects(cmd.hStop ? 2 : 1, waitFor, FALSE, wait);
        if (m_hRead) ReadEverythingWaiting(captured);
        if (waited == WAIT_OBJECT_0) break;
        if (waited == WAIT_OBJECT_0 + 1) {
            m_dwLastError = ERROR_OPERATION_ABORTED;
            hr = E_ABORT;
            EndHeldProcess();
            break;
        }
        if (waited == WAIT_TIMEOUT && cmd.nTimeout != 0 &&
            GetTickCount64() - start >= static_cast<ULONGLONG>(cmd.nTimeout)) {
            // Left running, it would go on writing into the pipe that the next call reads.
            m_dwLastError = ERROR_TIMEOUT;
            hr = CO_E_SERVER_START_TIMEOUT;
            EndHeldProcess();
            break;
        }
        if (waited != WAIT_TIMEOUT) {
            m_dwLastError = GetLastError();
            hr = E_FAIL;
            EndHeldProcess();
            break;
        }
    }
    if (hr == S_OK) {
        if (!m_hRead) {
            hr = E_FAIL;  // Create could not make the pipe; m_dwLastError says why
        } else {
            // Everything the ended child wrote is in the pipe now.
            ReadEverythingWaiting(captured);
            if (captured.empty()) {
                m_dwLastError = ERROR_NO_DATA;
                hr = E_FAIL;
            } else {
                cmd.strOutput.append(captured);
            }
        }
    } else if (m_hRead) {
        // What a child that ran too long or failed wrote describes nothing: dropped.
        DrainPipe();
    }
    RecordExitCodeIfEnded();
    ReleaseProcess();
    return hr;
}

void ChildProcess::ReadEverythingWaiting(std::string& out) {
    for (;;) {
        std::string piece;
        const DWORD before = m_dwLastError;
        if (ReadOnce(piece) != S_OK) {
            m_dwLastError = before;  // an empty pipe is no failure here
            return;
        }
        // Beyond the limit the bytes are read, so the child goes on, but not kept.
        if (out.size() < kMaxCaptureBytes)
            out.append(piece, 0, std::min<size_t>(piece.size(), kMaxCaptureBytes - out.size()));
    }
}

HRESULT ChildProcess::Start(ChildCommand& cmd, const CString& title) {
    if (!m_bCreated) return E_NOTIMPL;
    return StartProcess(cmd, title) ? S_OK : E_FAIL;
}

HRESULT ChildProcess::ReadAvailable(std::string& out) {
    if (!m_bCreated) return E_NOTIMPL;
    if (!m_hRead) return E_FAIL;
    return ReadOnce(out);
}

void ChildProcess::WaitForExit(DWORD ms) {
    if (!m_pi.hProcess) return;
    DWORD wait = WaitForSingleObject(m_pi.hProcess, ms);
    if (wait == WAIT_TIMEOUT) {
        m_dwLastError = ERROR_TIMEOUT;
        return;
    }
    if (wait == WAIT_FAILED) m_dwLastError = GetLastError();
    RecordExitCodeIfEnded();
    ReleaseProcess();
}

bool ChildProcess::IsRunning() const {
    return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Terminate() {
    if (!m_pi.hProcess) return;
    EndHeldProcess();
    RecordExitCodeIfEnded();
    ReleaseProcess();
}

void ChildProcess::DrainPipe() {
    if (!m_bCreated || !m_hRead) return;
    std::vector<char> buffer(kChildPipeBytes);
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(m_hRead, nullptr, 0, nullptr, &waiting, nullptr)) {
            m_dwLastError = GetLastError();
            return;
        }
        if (waiting == 0) return;
        DWORD read = 0;
        if (!ReadFile(m_hRead, buffer.data(), std::min(waiting, kChildPipeBytes), &read, nullptr)) {
            m_dwLastError = GetLastError();
            return;
        }
    }
}

// Ends the held process through its job, so that what it started ends too, and waits until it
// is gone, so that it writes nothing more into the pipe.
void ChildProcess::EndHeldProcess() {
    if (WaitForSingleObject(m_pi.hProcess, 0) != WAIT_TIMEOUT) return;  // already ended
    BOOL ended = m_hJob ? TerminateJobObject(m_hJob, kChildEndedExitCode)
                        : TerminateProcess(m_pi.hProcess, kChildEndedExitCode);
    if (!ended) m_dwLastError = GetLastError();
    if (WaitForSingleObject(m_pi.hProcess, kChildEndWaitMs) == WAIT_TIMEOUT) {
        m_dwLastError = ERROR_TIMEOUT;
    }
}

void ChildProcess::RecordExitCodeIfEnded() {
    if (!m_pi.hProcess || WaitForSingleObject(m_pi.hProcess, 0) != WAIT_OBJECT_0) return;
    DWORD code = STILL_ACTIVE;
    if (GetExitCodeProcess(m_pi.hProcess, &code)) {
        m_dwExitCode = code;
    } else {
        m_dwLastError = GetLastError();
    }
}

// Closing the job ends whatever is still in it.
void ChildProcess::ReleaseProcess() {
    CloseAndClear(m_pi.hThread);
    CloseAndClear(m_pi.hProcess);
    CloseAndClear(m_hJob);
}

CString GetProgramFolder() {
    // A path may be longer than MAX_PATH; a truncated answer fills the buffer exactly.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return CString();
        if (length < buffer.size())
            return FolderOfPath(CString(buffer.data(), static_cast<int>(length)));
        if (buffer.size() >= 65536) return CString();  // beyond the longest path Windows knows
        buffer.resize(buffer.size() * 2);
    }
}

HRESULT LaunchDetached(const CString& application, const CString& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION pi{};
    std::wstring writable = commandLine.str();
    if (!CreateProcessW(application.IsEmpty() ? nullptr : application.GetString(), writable.data(),
                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &pi)) {
        DWORD error = GetLastError();
        writable = std::wstring();
        SetLastError(error);  // the caller reports it; freeing the copy must not overwrite it
        return E_FAIL;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return S_OK;
}
