// What a run tells Windows beyond the window: keep the computer out of sleep while it works, and
// show its progress, a failure and its end on the taskbar button.
//   SystemCalls     the three system entries, replaceable by tests
//   StayAwake       holds the system out of sleep for as long as it lives (one thread's request)
//   TaskbarButton   the button's progress, error state and flash, on the user-interface thread
//   RunStatus       what the worker reports of the run, read by the user-interface thread
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <mutex>

// CoCreateInstance of the shell's taskbar list, initialised; nullptr when it cannot be had.
ITaskbarList3* CreateShellTaskbarList();

// The system entries a run's signals go through. Tests put recorders in their place; the tool
// never changes them.
struct SystemCalls {
    EXECUTION_STATE(WINAPI* setExecutionState)(EXECUTION_STATE) = ::SetThreadExecutionState;
    BOOL(WINAPI* flashWindowEx)(PFLASHWINFO) = ::FlashWindowEx;
    // A new ITaskbarList3 with HrInit done, or nullptr (no taskbar, COM not started).
    ITaskbarList3* (*createTaskbarList)() = CreateShellTaskbarList;
};

// Keeps the system out of sleep while it lives: ES_SYSTEM_REQUIRED with ES_CONTINUOUS, so the
// request lasts until it is taken back, not just one idle period. The display may still turn
// off. The request belongs to the calling thread (Windows drops it when that thread ends), so it
// is made and taken back on the worker's own thread, whatever way the run ends.
class StayAwake {
public:
    explicit StayAwake(const SystemCalls& calls);
    ~StayAwake() { Release(); }
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;
    // Takes the request back now; once only.
    void Release();

private:
    // A copy, not the caller's record: the worker may release after its dialog is gone.
    EXECUTION_STATE(WINAPI* const m_set)(EXECUTION_STATE);
    bool m_held = true;
};

// How far a run is, as the worker last reported it: the rows it has ended, the rows of the run
// (those ended, the current one and those still to come), the current row's share in per-cent,
// whether a row has failed, and whether the run is over. Any thread.
struct RunProgress {
    unsigned rowsEnded = 0;
    unsigned rowsInRun = 0;
    double currentPercent = 0;
    bool failed = false;
    bool over = false;
};
class RunStatus {
public:
    // A run of that many rows starts: nothing ended, nothing failed.
    void Start(unsigned rowsInRun);
    void SetRows(unsigned rowsEnded, unsigned rowsInRun);
    void SetCurrentPercent(double percent);
    void SetFailed();
    void SetOver();
    RunProgress Read() const;

private:
    mutable std::mutex m_lock;
    RunProgress m_progress;
};

// The units ITaskbarList3 gets: a hundred per row, the current row's per-cent on top of the rows
// ended, never more than the whole.
void TaskbarUnits(const RunProgress& progress, ULONGLONG& completed, ULONGLONG& total);

// The window's taskbar button. User-interface thread only. Every call does nothing without a
// taskbar list: Windows gives one only after the button exists (TaskbarButtonCreated), and a
// shell without a taskbar gives none.
class TaskbarButton {
public:
    explicit TaskbarButton(const SystemCalls& calls) : m_calls(calls) {}
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The button exists (again: Explorer was restarted): a new list, and what the button showed
    // is shown again on it.
    void ButtonCreated(HWND window);
    // Shows a run's progress, red once a row has failed; cleared when the run is over, and the
    // button flashes then unless the window is in front.
    void Show(HWND window, const RunProgress& progress);
    // The window is going: the shell's list is let go now, while COM still runs on this thread
    // (the tool shuts COM down once the window is gone; a release after that may reach an object
    // the shell has already freed). A later Show or ButtonCreated asks for a new one.
    void ReleaseList();

private:
    void Apply(HWND window);

    const SystemCalls& m_calls;
    ITaskbarList3* m_list = nullptr;
    RunProgress m_shown;
    bool m_showing = false;
};
