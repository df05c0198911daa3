// Waits that keep carrying out sent messages.
#include "app/ui_wait.h"

namespace {
// Carries out the messages sent to this thread from other threads, and nothing else.
void CarryOutSentMessages() {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}
}  // namespace

bool WaitPumpingSent(HANDLE handle, DWORD timeoutMs) {
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG elapsed = ::GetTickCount64() - start;
            if (elapsed >= timeoutMs) return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
            remaining = static_cast<DWORD>(timeoutMs - elapsed);
        }
        DWORD result = ::MsgWaitForMultipleObjectsEx(1, &handle, remaining, QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0) return true;
        if (result == WAIT_OBJECT_0 + 1) {
            CarryOutSentMessages();
            continue;
        }
        return false;  // time-out, or WAIT_FAILED: an invalid handle never becomes signalled
    }
}

std::unique_lock<std::recursive_mutex> LockPumpingSent(std::recursive_mutex& mutex) {
    std::unique_lock<std::recursive_mutex> lock(mutex, std::try_to_lock);
    while (!lock.owns_lock()) {
        // A mutex has no handle to wait on; a short timed wait for sent messages stands in.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_SENDMESSAGE, 0);
        CarryOutSentMessages();
        lock.try_lock();
    }
    return lock;
}
