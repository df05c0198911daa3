// Test helpers: a real dialog on the test thread, message pumping, real drops, captured message
// boxes, temporary folders and small real clips made with the real ffmpeg.exe.
#pragma once

#include <windows.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "app/vexlo_dlg.h"
#include "framework/framework.h"
#include "tests/support/cstring_printer.h"

// A row's outcome in a failure message by its name, not as four bytes (GoogleTest finds it by
// the enum's own namespace).
inline void PrintTo(RowOutcome outcome, std::ostream* out) { *out << RowOutcomeName(outcome); }

namespace testing_support {

// UTF-8 of a text, for failure messages and comparisons that print readably.
inline std::string Narrow(const CString& text) { return CStringToAnsi(text, CP_UTF8); }

// One running process, as a snapshot of the system lists it.
struct ProcessEntry {
    DWORD pid;
    DWORD parentPid;
    std::wstring exeName;
};
// The processes running now whose file name is exeName (case-insensitive), and, when given, whose
// parent is parentPid. Wine reuses process ids, so callers compare with a list taken earlier or
// check a process they know by id.
std::vector<ProcessEntry> ListProcesses(const wchar_t* exeName, DWORD parentPid = 0);
// Whether the process with this id has not yet ended.
bool ProcessStillRuns(DWORD pid);

// Dispatches this thread's messages, like a message loop, for the given time.
void PumpMessages(DWORD milliseconds);
// Dispatches messages until the condition holds or the time is up; returns the condition.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// While it lives, message boxes are recorded instead of shown and count as answered with OK.
class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    std::vector<CString> Texts() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The real main dialog, created modeless on the test thread from the real template, with its
// initialisation done. Closed (WM_CLOSE, as the user's close button sends it) at the end.
class DialogFixture {
public:
    DialogFixture();
    ~DialogFixture();
    CVexloDlg& dlg() { return *m_dlg; }
    HWND hwnd() const { return m_dlg->m_hWnd; }
    CListCtrl& list() { return m_dlg->m_listJobs; }
    // Sends WM_CLOSE and pumps until the window is gone; returns false on a time-out.
    bool Close(DWORD timeoutMs = 30000);

private:
    std::unique_ptr<CVexloDlg> m_dlg;
};

// Drops the paths on the window as the shell does: a DROPFILES block with wide names in one
// global memory block, sent as WM_DROPFILES (the receiver releases it with DragFinish). Returns
// when the window has handled the drop: the rows are listed, their probes still running.
void SendDrop(HWND target, const std::vector<CString>& paths);
// The same, then pumps messages until every row of this drop has its probe's answer (a Progress
// text), as a user who waits for the rows to fill in. False on a time-out.
bool DropFiles(HWND target, const std::vector<CString>& paths);

// Presses Transcode as the button (or the Enter key) does.
void PressTranscode(HWND dialog);

// The five cell texts of a row and its item data.
struct RowText {
    CString cells[5];
    DWORD_PTR mark = 0;
};
RowText ReadRow(CListCtrl& list, int row);

// A fresh folder under %TEMP%, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const CString& Path() const { return m_path; }
    CString File(const CString& name) const { return m_path + L"\\" + name; }

private:
    CString m_path;
};

// Writes bytes to a file; true on success.
bool WriteFileBytes(const CString& path, const std::string& bytes);
bool FileExists(const CString& path);
// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const CString& path);
ULONGLONG FileSize(const CString& path);
// Whether an encode's temporary file (IsTempOutputName: "~vx" and three base-36 digits) is left
// in the folder.
bool AnyTemporaryFileIn(const CString& folder);

// Moves a file's last-write time by that many seconds, its bytes unchanged: the file as a program
// that saved it again leaves it.
void MoveLastWriteTime(const CString& path, int seconds);
// Appends bytes to a file and puts its last-write time back: the file as a copy over it leaves it,
// which carries its source's time. False when the file cannot be written.
bool AppendKeepingLastWriteTime(const CString& path, const std::string& bytes);

// The hook for a probe that runs out of time at the run (the file's time moved, so the worker
// probes it again instead of taking the drop's probe): from now on the dialog's FFmpeg is the
// stand-in (tests/children/scripted_ffmpeg.cpp), whose probe of source sleeps past the probe's
// time limit and whose first encode of it runs the real ffmpeg.exe with the same arguments. What
// the probe at the drop found is then all the worker knows of the file. False when the hook could
// not be set (the time not moved, a file not written).
bool LetTheProbeAtTheRunTimeOut(CVexloDlg& dlg, const CString& source);

// Holds the dialog's FFmpeg to a pace (tests/children/paced_ffmpeg.cpp): from now on it is the
// real ffmpeg.exe reading its input at most readrate times the clip's own speed, so an encode of
// S seconds of clip lasts at least S / readrate seconds on any machine. For a check that needs an
// encode still under way when it looks; everything else is the real FFmpeg's.
void PaceFfmpeg(CVexloDlg& dlg, const wchar_t* readrate);
// The dialog's FFmpeg processes still running, started by this process: the real one, or the
// paced one in its place.
std::vector<DWORD> RunningFfmpegChildren();

// Runs a program with arguments to its end, returning its exit code (or -1) and what it wrote.
int RunProgram(const CString& application, const CString& commandLine, std::string* output,
               DWORD timeoutMs = 120000);

// The ffmpeg.exe beside the test program.
CString FfmpegExe();

// Makes a small real clip with FFmpeg's test picture and tone: MPEG-4 video and MP2 audio in
// AVI unless the extension asks otherwise. Returns false if FFmpeg failed.
bool MakeClip(const CString& path, int seconds, const CString& size = L"320x240", int rate = 25);

// Runs ffmpeg -i on a file and returns its report (FFmpeg ends with an error without an output
// file; the report is complete all the same).
std::string ProbeReport(const CString& path);

// What FFmpeg's "-i" report says of a file.
struct MediaFacts {
    double durationSeconds = -1;
    std::string
        videoLine;  // "Stream #0:0(und): Video: h264 (High) ..., 1280x720 [...], 1390 kb/s, ..."
    std::string audioLine;
    int videoKbps = -1;
};
MediaFacts ReadFacts(const CString& path);

// Chooses the options on the option bar as a user does, before a press of Transcode.
void ChooseOptions(HWND dialog, const wchar_t* resolution, const wchar_t* bitrate, int rotation);

// One run of the tool as a user makes it: the files dropped on a fresh window (their probes
// awaited), the options chosen when a resolution is given (otherwise those the tool starts
// with), Transcode pressed, and the run awaited, at most timeoutMs. Which rows finished ("OK"),
// in list order; bEnded is false when the run did not end in time.
struct ToolRun {
    bool bEnded = false;
    std::vector<bool> finished;
};
ToolRun RunTheTool(const std::vector<CString>& files, DWORD timeoutMs,
                   const wchar_t* resolution = nullptr, const wchar_t* bitrate = L"4000");

}  // namespace testing_support
