// Keeping the system awake during a run, and the run on the taskbar button.
#include "app/run_signals.h"

#include <objbase.h>

ITaskbarList3* CreateShellTaskbarList() {
    ITaskbarList3* list = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(&list))))
        return nullptr;
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return list;
}

StayAwake::StayAwake(const SystemCalls& calls) : m_set(calls.setExecutionState) {
    m_set(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

void StayAwake::Release() {
    if (!m_held) return;
    m_held = false;
    m_set(ES_CONTINUOUS);
}

void RunStatus::Start(unsigned rowsInRun) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress = RunProgress();
    m_progress.rowsInRun = rowsInRun;
}

void RunStatus::SetRows(unsigned rowsEnded, unsigned rowsInRun) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.rowsEnded = rowsEnded;
    m_progress.rowsInRun = rowsInRun;
    m_progress.currentPercent = 0;
}

void RunStatus::SetCurrentPercent(double percent) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.currentPercent = percent;
}

void RunStatus::SetFailed() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.failed = true;
}

void RunStatus::SetOver() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.over = true;
}

RunProgress RunStatus::Read() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
}

void TaskbarUnits(const RunProgress& progress, ULONGLONG& completed, ULONGLONG& total) {
    total = ULONGLONG{progress.rowsInRun} * 100;
    double percent = progress.currentPercent;
    if (!(percent >= 0)) percent = 0;  // also NaN
    if (percent > 100) percent = 100;
    completed = ULONGLONG{progress.rowsEnded} * 100 + static_cast<ULONGLONG>(percent);
    if (completed > total) completed = total;
}

TaskbarButton::~TaskbarButton() { ReleaseList(); }

void TaskbarButton::ReleaseList() {
    if (m_list != nullptr) m_list->Release();
    m_list = nullptr;
}

void TaskbarButton::ButtonCreated(HWND window) {
    if (m_list != nullptr) m_list->Release();
    m_list = m_calls.createTaskbarList ? m_calls.createTaskbarList() : nullptr;
    if (m_showing) Apply(window);
}

void TaskbarButton::Show(HWND window, const RunProgress& progress) {
    // Windows announces the button with TaskbarButtonCreated, and calls made before it do
    // nothing; a list is asked for here too, so a run that starts first still shows once the
    // button is there.
    if (m_list == nullptr && m_calls.createTaskbarList) m_list = m_calls.createTaskbarList();
    const bool endsNow = progress.over && m_showing;
    m_shown = progress;
    m_showing = !progress.over;
    Apply(window);
    if (endsNow && ::GetForegroundWindow() != window) {
        // Until the user brings the window to the front.
        FLASHWINFO flash{};
        flash.cbSize = sizeof flash;
        flash.hwnd = window;
        flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        m_calls.flashWindowEx(&flash);
    }
}

void TaskbarButton::Apply(HWND window) {
    if (m_list == nullptr) return;
    if (!m_showing) {
        m_list->SetProgressState(window, TBPF_NOPROGRESS);
        return;
    }
    ULONGLONG completed = 0, total = 0;
    TaskbarUnits(m_shown, completed, total);
    // The state after the value: a value set in the error state keeps it red.
    m_list->SetProgressValue(window, completed, total == 0 ? 1 : total);
    m_list->SetProgressState(window, m_shown.failed ? TBPF_ERROR : TBPF_NORMAL);
}
