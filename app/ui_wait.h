// Waiting on the user-interface thread without stopping it: while the worker waits for a list
// call that only this thread can carry out, this thread must keep carrying out sent messages.
#pragma once

#include <windows.h>

#include <mutex>

// Waits until the handle is signalled (or the time-out passes), carrying out messages that
// other threads send to this thread's windows meanwhile. Posted messages (user input) stay
// queued. Returns true when the handle was signalled.
bool WaitPumpingSent(HANDLE handle, DWORD timeoutMs = INFINITE);

// Takes the mutex in the same way: the thread that holds it may be waiting for a sent message.
std::unique_lock<std::recursive_mutex> LockPumpingSent(std::recursive_mutex& mutex);
