// DropProbes: the probes of dropped files, run off the user-interface thread a few at a time.
// Each answer goes to its rows, named by list item id, and into DroppedProbes for the worker.
// The dialog owns it (a member of CVexloDlg), so it lives with the dialog in app/: the drop's
// handlers in joblist/ and the worker in transcode/ both come after it.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/job_row.h"
#include "framework/unique_handle.h"
#include "process/child_process.h"
#include "process/media_probe.h"

// How many dropped files are probed at once. Most of a probe is FFmpeg's start under Wine, which
// waits on the Wine server as much as it computes. Measured on a quiet two-core machine (bench
// figure 10, 60 one-second clips, the drop's probes alone, medians of 3): 1, 2, 3 and 4 threads
// took 0.195, 0.123, 0.125 and 0.127 s a file; a second thread pays, more do not, and a machine
// that encodes meanwhile needs the other core.
constexpr unsigned kDropProbeThreads = 2;

// One probe's answer for the rows that wait for it, by their item ids as they are now.
struct DropProbeAnswer {
    std::vector<UINT> rows;
    MediaProbe probe;
};

// Runs the probes that drops ask for on threads of its own, each thread with its own child-process
// record. A file is never probed twice at once: a row dropped while its file's probe is queued
// joins that probe; one dropped while it runs gets a probe of its own after it. The answers wait
// here for the user-interface thread, which the answered function (any thread) tells.
class DropProbes {
public:
    // One probe on the thread's own runner; the stop event, once signalled, must end it at once.
    using Prober =
        std::function<MediaProbe(ChildProcess& runner, const CString& path, HANDLE stop)>;

    DropProbes(DroppedProbes& store, Prober prober, std::function<void()> answered,
               unsigned threads = kDropProbeThreads);
    DropProbes(const DropProbes&) = delete;
    DropProbes& operator=(const DropProbes&) = delete;
    ~DropProbes();

    // User-interface thread (the thread that owns the list):
    // Queues the probe of a file for a new row. Nothing once stopped.
    void Add(UINT row, const CString& path);
    // A row deleted: it gets no answer; a queued probe no row waits for any more is dropped.
    void Forget(UINT row);
    // Two rows exchanged their contents: each one's pending answer follows its file.
    void Exchange(UINT a, UINT b);
    // Whether the row still waits for its answer (queued, running, or answered but not taken).
    bool IsPending(UINT row) const;
    // How many rows still wait for their answer.
    size_t PendingRows() const;
    // The answers that came since the last call.
    std::vector<DropProbeAnswer> TakeAnswers();
    // Ends every running probe at once and joins the threads; queued probes never run.
    void Stop();

    // The worker, before it encodes a file:
    enum class Awaited {
        kNothingPending,  // no probe of the file is queued or running: DroppedProbes has its answer
        kTakenOver,       // a queued probe was run by the caller itself: its result is in taken
        kStopped,         // the stop event was signalled, or the probes were stopped
    };
    // Makes sure no probe of the file is pending: a running one is waited for (or the caller's
    // stop event), a queued one is taken over and run by the caller with probeHere, its answer
    // going to its rows as this class's own would. One probe per file, never two at once.
    Awaited AwaitOrTakeOverProbe(const CString& path, HANDLE stop,
                                 const std::function<MediaProbe(const CString&)>& probeHere,
                                 DroppedProbe& taken);

private:
    struct Job {
        CString path;
        std::vector<UINT> rows;
        UniqueKernelHandle done;  // manual reset: set once the job is answered or abandoned
    };

    void RunThread();
    // The first queued job whose file is not being probed; removed from the queue and listed as
    // running. m_lock held.
    std::shared_ptr<Job> TakeNextLocked();
    // Records a finished probe and hands its answer on; an aborted one goes back to the queue
    // (unless everything stops) and answers nothing.
    void Finish(const std::shared_ptr<Job>& job, const MediaProbe& probe, const FileStamp& stamp,
                bool aborted);

    DroppedProbes& m_store;
    const Prober m_prober;
    const std::function<void()> m_answered;
    const unsigned m_threadCount;

    // Everything below but m_threads is guarded by m_lock; the threads, the worker and the
    // user-interface thread all read and write it.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;  // a job queued or made runnable, or the stop
    std::deque<std::shared_ptr<Job>> m_queued;
    std::vector<std::shared_ptr<Job>> m_running;
    std::vector<DropProbeAnswer> m_answers;
    bool m_stopping = false;
    // Signalled by Stop (manual reset, never reset): ends running probes at once.
    UniqueKernelHandle m_stop;
    // Started lazily by Add and joined by Stop, on the user-interface thread only.
    std::vector<std::thread> m_threads;
};
