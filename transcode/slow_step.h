// A step of a stop that the user waits for, traced with its time when it lasts long enough to be
// noticed: a slow close then says where its time went.
#pragma once

#include <windows.h>

#include "framework/cstring.h"

class SlowStepTrace {
public:
    explicit SlowStepTrace(const wchar_t* step) : m_step(step), m_start(::GetTickCount64()) {}
    ~SlowStepTrace() {
        const ULONGLONG ms = ::GetTickCount64() - m_start;
        if (ms < kNoticedMs) return;
        CString line;
        line.Format(L"Stopping: %s took %llu ms", m_step, ms);
        TraceLine(line);
    }
    SlowStepTrace(const SlowStepTrace&) = delete;
    SlowStepTrace& operator=(const SlowStepTrace&) = delete;

private:
    static constexpr ULONGLONG kNoticedMs = 500;
    const wchar_t* m_step;
    ULONGLONG m_start;
};
