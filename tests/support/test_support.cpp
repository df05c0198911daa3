// Test helpers.
#include "tests/support/test_support.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/unique_handle.h"
#include "process/child_process.h"
#include "process/ffmpeg_command.h"
#include "process/output_names.h"

namespace testing_support {

void PumpMessages(DWORD milliseconds) {
    // The condition never holds, so the pumping goes on to the deadline and the result says
    // nothing.
    PumpUntil([] { return false; }, milliseconds);
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    // The deadline is fixed once, on the 64-bit tick count that does not wrap in practice, so a
    // steady flow of messages cannot push it back between rounds.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        // The queue is emptied before the condition is asked, so the condition sees what those
        // messages changed. Even with a timeout of 0, one full round of messages is dispatched.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (condition()) return true;
        // The wait below ends early when input or a message arrives, and otherwise lasts at most
        // 20 ms, because a condition can come true without any message, as when another thread
        // changes a value. With 7 ms left it waits at most 7.
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return condition();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                    static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                                    QS_ALLINPUT);
    }
}

// Shared by the capture object and the installed hook. The mutex lets a message box on one thread
// add its text while another thread copies the list.
struct MessageBoxCapture::State {
    mutable std::mutex mutex;
    std::vector<CString> texts;
};

MessageBoxCapture::MessageBoxCapture() : m_state(std::make_shared<State>()) {
    // The hook holds its own shared pointer instead of this, so the list it writes to lives as
    // long as the hook does, even past the capture object.
    auto state = m_state;
    SetMessageBoxHook([state](const CString& text, UINT) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->texts.push_back(text);
        return IDOK;
    });
}

// This sets a null hook and does not put back an earlier one, so captures must follow one another
// rather than nest.
MessageBoxCapture::~MessageBoxCapture() { SetMessageBoxHook(nullptr); }

std::vector<CString> MessageBoxCapture::Texts() const {
    // The copy is made under the lock, so the caller can walk it while the hook goes on adding
    // texts.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->texts;
}

DialogFixture::DialogFixture() : m_dlg(std::make_unique<CVexloDlg>()) {
    // The common controls are registered once per process, before the first dialog is created. The
    // flag has no lock, so fixtures are to be built on one thread.
    static bool controlsReady = false;
    if (!controlsReady) {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&controls);
        controlsReady = true;
    }
    m_dlg->Create();
    // Gives messages queued during creation a chance to be dispatched before the test touches the
    // dialog.
    PumpMessages(50);
}

DialogFixture::~DialogFixture() { Close(); }

bool DialogFixture::Close(DWORD timeoutMs) {
    // A window that is already gone counts as closed, so a test may call Close itself and the
    // destructor's call then returns at once.
    if (m_dlg->m_hWnd == nullptr) return true;
    ::PostMessageW(m_dlg->m_hWnd, WM_CLOSE, 0, 0);
    // WM_CLOSE was posted, not sent, so nothing happens until this thread pumps. The end is seen
    // by m_hWnd turning null.
    return PumpUntil([this] { return m_dlg->m_hWnd == nullptr; }, timeoutMs);
}

// The command is sent, so the dialog's handler has returned when this does. Waiting for the run
// that it starts is the caller's part, as RunTheTool does with m_runState.
void PressTranscode(HWND dialog) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

void SendDrop(HWND target, const std::vector<CString>& paths) {
    // Each path takes its length plus one zero, and one more zero ends the list. For "C:\a" and
    // "C:\bc" that is 1 + 5 + 6 = 12 wide characters, or 24 bytes after the DROPFILES header.
    size_t chars = 1;  // the final extra zero
    for (const CString& p : paths) chars += static_cast<size_t>(p.GetLength()) + 1;
    const size_t bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
    // The zeroed memory supplies every terminator: the copy loop below writes only the characters
    // of the names.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
    // The offset of the first name, counted in bytes from the start of the block.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    ::GetCursorPos(&drop->pt);
    wchar_t* names = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES));
    for (const CString& p : paths) {
        memcpy(names, p.GetString(), static_cast<size_t>(p.GetLength()) * sizeof(wchar_t));
        // Steps over the name and the zero behind it, which is already in the block.
        names += p.GetLength() + 1;
    }
    ::GlobalUnlock(block);
    ::SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

bool DropFiles(HWND target, const std::vector<CString>& paths) {
    CListCtrl list;
    list.m_hWnd = ::GetDlgItem(target, IDC_JOB_LIST);
    // The rows before this index are from earlier drops and are not looked at, which relies on new
    // rows being added at the end of the list.
    const int first = list.GetItemCount();
    SendDrop(target, paths);
    // Read after SendDrop has returned, when the new rows are listed. If the drop added none,
    // first equals end and the wait succeeds on its first check.
    const int end = list.GetItemCount();
    // A probe ends within its time limit; the probes run a few at a time.
    const DWORD limit = 30000 + static_cast<DWORD>(paths.size()) * kProbeTimeoutMs;
    return PumpUntil(
        [&] {
            for (int row = first; row < end; ++row)
                if (list.GetItemText(row, kColumnProgress).IsEmpty()) return false;
            return true;
        },
        limit);
}

RowText ReadRow(CListCtrl& list, int row) {
    RowText r;
    // The bound must match the size of RowText::cells.
    for (int c = 0; c < 5; ++c) r.cells[c] = list.GetItemText(row, c);
    r.mark = list.GetItemData(row);
    return r;
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH, base);
    // Shared by all TempDir objects of the process. Together with the process id it gives each one
    // its own name, such as vexlo-test-1234-1 and then vexlo-test-1234-2.
    static LONG counter = 0;
    for (;;) {
        CString candidate;
        candidate.Format(L"%svexlo-test-%lu-%ld", base, ::GetCurrentProcessId(),
                         ::InterlockedIncrement(&counter));
        // Creation fails when the folder already exists, for example one left by an earlier
        // process with the same id. The next number is then tried, so a folder in use is never
        // taken over. The path from GetTempPathW ends in a backslash, which is why the format has
        // no separator.
        if (::CreateDirectoryW(candidate, nullptr)) {
            m_path = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // SHFileOperation wants a double-zero-terminated list.
    std::wstring from = m_path.str();
    // This is the first of the two zeros; c_str() supplies the second.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No prompt or error box may appear, as it would hold up the test run. The result is not
    // looked at, and a file still open without delete sharing stays behind, so handles into the
    // folder must be closed before this object ends.
    op.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&op);
}

bool WriteFileBytes(const CString& path, const std::string& bytes) {
    UniqueFileHandle file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Empty content needs no write, since CREATE_ALWAYS has already made the file or cut it to
    // nothing. Otherwise a short write counts as failure too.
    return bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                         &written, nullptr) &&
                             written == bytes.size());
}

std::string ReadFileBytes(const CString& path) {
    // Sharing for writing lets a test read a file that another process still has open for output.
    UniqueFileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    if (!file) return bytes;
    char buffer[65536];
    DWORD read = 0;
    // A successful read of 0 bytes marks the end of the file. A read that fails midway also ends
    // the loop, and what came before it is returned.
    while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

bool FileExists(const CString& path) {
    // A folder counts as existing too.
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

ULONGLONG FileSize(const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file gives 0, the same as an empty one, so a test for "> 0" such as MakeClip's
    // covers both.
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. The cast must come
    // before the shift, or the high half would be lost.
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool AnyTemporaryFileIn(const CString& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(folder + L"\\~vx*", &found);
    // Also the result when no name fits the pattern, not just when the folder cannot be read.
    if (search == INVALID_HANDLE_VALUE) return false;
    bool any = false;
    do {
        // The wildcard only narrows the search; IsTempOutputName decides. One match keeps the
        // answer true for the rest of the loop.
        any = any || IsTempOutputName(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return any;
}

void MoveLastWriteTime(const CString& path, int seconds) {
    const HANDLE file = ::CreateFileW(
        path.GetString(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The failure is not reported; a caller that depends on the move compares the stamps, as
    // LetTheProbeAtTheRunTimeOut does.
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME time;
    ::GetFileTime(file, nullptr, nullptr, &time);
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // File times count units of 100 ns, so 2 seconds add 20000000. A negative number of seconds
    // wraps in the unsigned cast, and the addition wraps back, which moves the time into the past.
    value.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(seconds) * 10000000LL);
    time.dwLowDateTime = value.LowPart;
    time.dwHighDateTime = value.HighPart;
    ::SetFileTime(file, nullptr, nullptr, &time);
    ::CloseHandle(file);
}

bool AppendKeepingLastWriteTime(const CString& path, const std::string& bytes) {
    const HANDLE file = ::CreateFileW(
        path.GetString(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME time;
    DWORD written = 0;
    // The order matters: the time is read before the write changes it and set again after. With
    // append access and no general write access, the bytes go to the end without a seek. Any step
    // that fails skips the rest.
    const bool done =
        ::GetFileTime(file, nullptr, nullptr, &time) &&
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && ::SetFileTime(file, nullptr, nullptr, &time);
    ::CloseHandle(file);
    return done;
}

bool LetTheProbeAtTheRunTimeOut(CVexloDlg& dlg, const CString& source) {
    // Kept to check afterwards that the time really moved, as MoveLastWriteTime returns nothing.
    const ULONGLONG before = ReadFileStamp(source).lastWrite;
    MoveLastWriteTime(source, 2);
    // Set before the checks below, so the dialog keeps this path even when the function returns
    // false.
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";
    CString sleep;
    // Three times the probe's limit leaves a wide margin, so a slow start or a coarse timer cannot
    // let the probe answer in time.
    sleep.Format(L"%d", 3 * kProbeTimeoutMs);
    return ReadFileStamp(source).lastWrite != before &&
           WriteFileBytes(source + L".slowprobe", CStringToAnsi(sleep)) &&
           WriteFileBytes(source + L".script1", "real\n");
}

void PaceFfmpeg(CVexloDlg& dlg, const wchar_t* readrate) {
    // The path belongs to this dialog, but the two environment variables set below belong to the
    // whole test process and stay set after the dialog is gone.
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\paced_ffmpeg.exe";
    ::SetEnvironmentVariableW(L"VEXLO_PACED_READRATE", readrate);
    ::SetEnvironmentVariableW(L"VEXLO_PACED_FFMPEG", FfmpegExe());
}

std::vector<DWORD> RunningFfmpegChildren() {
    std::vector<DWORD> running;
    for (const wchar_t* name : {L"ffmpeg.exe", L"paced_ffmpeg.exe"})
        for (const ProcessEntry& p : ListProcesses(name, ::GetCurrentProcessId()))
            if (ProcessStillRuns(p.pid)) running.push_back(p.pid);
    return running;
}

int RunProgram(const CString& application, const CString& commandLine, std::string* output,
               DWORD timeoutMs) {
    ChildProcess child;
    child.Create();
    ChildCommand cmd;
    cmd.nTimeout = static_cast<int>(timeoutMs);
    cmd.strApplication = application;
    cmd.strCommandLine = commandLine;
    HRESULT hr = E_FAIL;
    // At most three starts, 200 ms apart, and only for that one error; any other outcome leaves
    // the loop on the first pass.
    for (int attempt = 1;; ++attempt) {
        // Emptied for each attempt, so the output holds the text of the last one only.
        cmd.strOutput.clear();
        hr = child.RunAndCapture(cmd, CString());
        // Wine has been seen to refuse a start with ERROR_INTERNAL_ERROR right after an earlier
        // child ended; the tool tries its encodes' starts again, and so does a test.
        if (hr != E_FAIL || child.m_dwLastError != ERROR_INTERNAL_ERROR || attempt == 3) break;
        ::Sleep(200);
    }
    // A program that ran and wrote nothing is no news; a refused start or a time-out is.
    if (hr != S_OK && child.m_dwLastError != ERROR_NO_DATA)
        std::fprintf(stderr, "RunProgram: %ls: HRESULT %08lx, Windows error %lu\n",
                     commandLine.GetString(), static_cast<unsigned long>(hr), child.m_dwLastError);
    // Handed over whatever the result, because ProbeReport needs the text of a run that ends with
    // an error.
    if (output != nullptr) *output = cmd.strOutput;
    // S_OK and E_FAIL pass on the recorded exit code. Any other result gives -1, so a test for 0
    // fails.
    int code = (hr == S_OK || hr == E_FAIL) ? static_cast<int>(child.m_dwExitCode) : -1;
    child.Close();
    return code;
}

std::vector<ProcessEntry> ListProcesses(const wchar_t* exeName, DWORD parentPid) {
    std::vector<ProcessEntry> found;
    // A failed snapshot is INVALID_HANDLE_VALUE, as with CreateFileW, so it goes in the same
    // wrapper; OpenProcess in ProcessStillRuns fails with null and uses the other one.
    UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, exeName) != 0) continue;
        // A parentPid of 0 accepts every parent.
        if (parentPid != 0 && entry.th32ParentProcessID != parentPid) continue;
        found.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    }
    return found;
}

bool ProcessStillRuns(DWORD pid) {
    UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    // A process handle is signalled once the process ends, so a wait of 0 ms that times out means
    // it still runs. Opening it is not proof enough, since an ended process can be opened while
    // others hold handles to it. An id that cannot be opened counts as ended.
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

CString FfmpegExe() { return GetProgramFolder() + L"\\ffmpeg.exe"; }

// One encoder thread: under Wine each hand-over between FFmpeg's threads is a round trip to the
// Wine server, and these small pictures gain nothing from more (a minute of clip: 1.4 processor
// seconds against 1.9).
bool MakeClip(const CString& path, int seconds, const CString& size, int rate) {
    CString args;
    args.Format(
        L"\"%s\" -y -loglevel error -f lavfi -i testsrc=duration=%d:size=%s:rate=%d -f lavfi -i "
        L"sine=duration=%d -c:v mpeg4 -c:a mp2 -threads 1 \"%s\"",
        FfmpegExe().GetString(), seconds, size.GetString(), rate, seconds, path.GetString());
    // Both are asked: FFmpeg must report success and the file must hold something.
    return RunProgram(FfmpegExe(), args, nullptr) == 0 && FileSize(path) > 0;
}

std::string ProbeReport(const CString& path) {
    CString args;
    args.Format(L"\"%s\" -hide_banner -i \"%s\"", FfmpegExe().GetString(), path.GetString());
    std::string output;
    RunProgram(FfmpegExe(), args, &output);
    return output;
}

namespace {

// Finds the first occurrence of the marker and returns the whole line around it, including what
// stands before the marker, without its line ending. An absent marker gives an empty string.
std::string LineWith(const std::string& report, const char* marker) {
    size_t at = report.find(marker);
    if (at == std::string::npos) return std::string();
    size_t begin = report.rfind('\n', at);
    // Without an earlier newline the marker is on the first line, which starts at 0.
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = report.find_first_of("\r\n", at);
    return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

MediaFacts ReadFacts(const CString& path) {
    const std::string report = ProbeReport(path);
    MediaFacts facts;
    // The input's own line, indented by two blanks; a tag may hold "Duration: " too.
    size_t at = report.find("\n  Duration: ");
    int h = 0, m = 0, s = 0, cs = 0;
    // All four numbers must be read: "00:01:02.50" gives 60 + 2 + 0.50 = 62.5 seconds, while "N/A"
    // leaves the duration at -1.
    if (at != std::string::npos &&
        std::sscanf(report.c_str() + at, "\n  Duration: %d:%d:%d.%d", &h, &m, &s, &cs) == 4)
        facts.durationSeconds = h * 3600.0 + m * 60.0 + s + cs / 100.0;
    facts.videoLine = LineWith(report, "Video: ");
    facts.audioLine = LineWith(report, "Audio: ");
    // The stream's own bit rate: the number before the first " kb/s" of the video line.
    size_t kbps = facts.videoLine.find(" kb/s");
    if (kbps != std::string::npos) {
        // The search starts before the blank of " kb/s" itself, or it would find that one. In ",
        // 1390 kb/s" it stops at the blank before 1390, and atoi reads from the next character. A
        // line without a rate leaves videoKbps at -1.
        size_t digits = facts.videoLine.rfind(' ', kbps - 1);
        facts.videoKbps = std::atoi(facts.videoLine.c_str() + digits + 1);
    }
    return facts;
}

// CB_SELECTSTRING takes the first entry that begins with the text, ignoring case, while rotation
// is a zero-based index. Neither message makes the combo box send CBN_SELCHANGE.
void ChooseOptions(HWND dialog, const wchar_t* resolution, const wchar_t* bitrate, int rotation) {
    ::SendDlgItemMessageW(dialog, IDC_RESOLUTION, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(resolution));
    ::SetDlgItemTextW(dialog, IDC_BITRATE, bitrate);
    ::SendDlgItemMessageW(dialog, IDC_ROTATION, CB_SETCURSEL, static_cast<WPARAM>(rotation), 0);
}

ToolRun RunTheTool(const std::vector<CString>& files, DWORD timeoutMs, const wchar_t* resolution,
                   const wchar_t* bitrate) {
    ToolRun run;
    DialogFixture fixture;
    DropFiles(fixture.hwnd(), files);
    // A bitrate passed without a resolution has no effect.
    if (resolution != nullptr) ChooseOptions(fixture.hwnd(), resolution, bitrate, 0);
    PressTranscode(fixture.hwnd());
    // The state is tested right away, so the press must already have made it nonzero. A press that
    // starts no run therefore also counts as ended.
    run.bEnded = PumpUntil([&] { return fixture.dlg().m_runState.load() == 0; }, timeoutMs);
    for (int row = 0; row < fixture.list().GetItemCount(); ++row)
        run.finished.push_back(fixture.list().GetItemData(row) == 1);
    return run;
}

}  // namespace testing_support
