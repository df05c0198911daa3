// DropProbes: the probes of dropped files on threads of their own.
#include "app/drop_probes.h"

#include <algorithm>

namespace {

void SwapIds(std::vector<UINT>& rows, UINT a, UINT b) {
    for (UINT& row : rows) {
        if (row == a)
            row = b;
        else if (row == b)
            row = a;
    }
}

void EraseId(std::vector<UINT>& rows, UINT id) {
    rows.erase(std::remove(rows.begin(), rows.end(), id), rows.end());
}

bool HoldsId(const std::vector<UINT>& rows, UINT id) {
    return std::find(rows.begin(), rows.end(), id) != rows.end();
}

}  // namespace

DropProbes::DropProbes(DroppedProbes& store, Prober prober, std::function<void()> answered,
                       unsigned threads)
    : m_store(store),
      m_prober(std::move(prober)),
      m_answered(std::move(answered)),
      m_threadCount(std::max(1u, threads)),
      m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

DropProbes::~DropProbes() { Stop(); }

void DropProbes::Add(UINT row, const CString& path) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping) return;
        // A queued probe of the same file has not read it yet: its answer serves this row too.
        const auto queued = std::find_if(m_queued.begin(), m_queued.end(),
                                         [&](const auto& job) { return job->path == path; });
        if (queued != m_queued.end()) {
            (*queued)->rows.push_back(row);
            return;
        }
        auto job = std::make_shared<Job>();
        job->path = path;
        job->rows.push_back(row);
        job->done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_queued.push_back(std::move(job));
    }
    m_wake.notify_one();
    // Threads start with the first drop: a window that never gets one starts none.
    while (m_threads.size() < m_threadCount) m_threads.emplace_back(&DropProbes::RunThread, this);
}

void DropProbes::Forget(UINT row) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        EraseId((*it)->rows, row);
        it = (*it)->rows.empty() ? m_queued.erase(it) : std::next(it);
    }
    // A running probe runs on: its answer still serves the worker, through DroppedProbes.
    for (const auto& job : m_running) EraseId(job->rows, row);
    for (DropProbeAnswer& answer : m_answers) EraseId(answer.rows, row);
}

void DropProbes::Exchange(UINT a, UINT b) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& job : m_queued) SwapIds(job->rows, a, b);
    for (const auto& job : m_running) SwapIds(job->rows, a, b);
    for (DropProbeAnswer& answer : m_answers) SwapIds(answer.rows, a, b);
}

bool DropProbes::IsPending(UINT row) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& job : m_queued)
        if (HoldsId(job->rows, row)) return true;
    for (const auto& job : m_running)
        if (HoldsId(job->rows, row)) return true;
    for (const DropProbeAnswer& answer : m_answers)
        if (HoldsId(answer.rows, row)) return true;
    return false;
}

size_t DropProbes::PendingRows() const {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t count = 0;
    for (const auto& job : m_queued) count += job->rows.size();
    for (const auto& job : m_running) count += job->rows.size();
    for (const DropProbeAnswer& answer : m_answers) count += answer.rows.size();
    return count;
}

std::vector<DropProbeAnswer> DropProbes::TakeAnswers() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<DropProbeAnswer> answers;
    answers.swap(m_answers);
    return answers;
}

void DropProbes::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_queued.clear();
    }
    ::SetEvent(m_stop.get());
    m_wake.notify_all();
    // The threads never wait for this thread (they only call m_answered, which posts), and a
    // running probe ends at the stop event, so the joins are short and need no pumping.
    for (std::thread& thread : m_threads)
        if (thread.joinable()) thread.join();
    m_threads.clear();
}

std::shared_ptr<DropProbes::Job> DropProbes::TakeNextLocked() {
    for (auto it = m_queued.begin(); it != m_queued.end(); ++it) {
        const CString& path = (*it)->path;
        const bool busy = std::any_of(m_running.begin(), m_running.end(),
                                      [&](const auto& job) { return job->path == path; });
        if (busy) continue;
        std::shared_ptr<Job> job = *it;
        m_queued.erase(it);
        m_running.push_back(job);
        return job;
    }
    return nullptr;
}

void DropProbes::RunThread() {
    ChildProcess runner;
    runner.Create();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || (job = TakeNextLocked()) != nullptr; });
            if (m_stopping) {
                // TakeNextLocked may have listed a job just before the stop was seen.
                if (job) {
                    m_running.erase(std::find(m_running.begin(), m_running.end(), job));
                    ::SetEvent(job->done.get());
                }
                return;
            }
        }
        // The stamp before the probe: a file written while it is probed has a later stamp by the
        // time the worker compares.
        const FileStamp stamp = ReadFileStamp(job->path);
        const MediaProbe probe = m_prober(runner, job->path, m_stop.get());
        Finish(job, probe, stamp, ::WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0);
    }
}

void DropProbes::Finish(const std::shared_ptr<Job>& job, const MediaProbe& probe,
                        const FileStamp& stamp, bool aborted) {
    // Before the job counts as done, so that a worker waiting for it finds the answer.
    if (!aborted) m_store.Remember(job->path, probe, stamp);
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running.erase(std::find(m_running.begin(), m_running.end(), job));
        if (aborted) {
            // The rows still wait for the file: a worker's probe ended by its own stop leaves the
            // job to the threads, unless everything stops.
            if (!m_stopping && !job->rows.empty()) m_queued.push_front(job);
        } else if (!job->rows.empty()) {
            m_answers.push_back({job->rows, probe});
            // One message for a burst of answers: the user-interface thread takes them all.
            tell = m_answers.size() == 1;
        }
        if (!aborted || m_stopping || job->rows.empty()) ::SetEvent(job->done.get());
    }
    m_wake.notify_all();
    if (tell && m_answered) m_answered();
}

DropProbes::Awaited DropProbes::AwaitOrTakeOverProbe(
    const CString& path, HANDLE stop, const std::function<MediaProbe(const CString&)>& probeHere,
    DroppedProbe& taken) {
    for (;;) {
        std::shared_ptr<Job> running;
        std::shared_ptr<Job> queued;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping) return Awaited::kStopped;
            const auto same = [&](const auto& job) { return job->path == path; };
            const auto run = std::find_if(m_running.begin(), m_running.end(), same);
            if (run != m_running.end()) {
                running = *run;
            } else {
                const auto queue = std::find_if(m_queued.begin(), m_queued.end(), same);
                if (queue == m_queued.end()) return Awaited::kNothingPending;
                queued = *queue;
                m_queued.erase(queue);
                m_running.push_back(queued);
            }
        }
        if (queued) {
            taken.stamp = ReadFileStamp(path);
            taken.probe = probeHere(path);
            const bool aborted = stop != nullptr && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
            Finish(queued, taken.probe, taken.stamp, aborted);
            return aborted ? Awaited::kStopped : Awaited::kTakenOver;
        }
        // Its end may leave another queued probe of the same file (a later drop): look again.
        const HANDLE waits[] = {running->done.get(), stop};
        if (::WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            return Awaited::kStopped;
    }
}
