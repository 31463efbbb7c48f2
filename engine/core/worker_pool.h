#pragma once
// The engines' one worker pool: a few threads that run queued tasks in order of
// submission. The unzip engine hands it members to write, the zip engine pieces of
// a file to deflate. The queue is bounded: Submit waits while it is full, so that
// the submitting thread never runs far ahead of the workers.
//
// The submitting thread may be told to do something while it waits (report progress,
// notice a cancel): `waiting` is called on it about every 100 ms.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class WorkerPool {
public:
    // `threads` workers, started at the first Submit; at most `queueLimit` tasks wait.
    explicit WorkerPool(int threads, std::size_t queueLimit = 64);
    // Runs what is queued, then ends the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    using Waiting = std::function<void()>;

    // Queues `task`. While the queue is full, waits and calls `waiting` (if set)
    // about every 100 ms on this thread.
    void Submit(std::function<void()> task, const Waiting& waiting = {});

    // Waits until every task submitted so far has run, calling `waiting` (if set)
    // about every 100 ms on this thread.
    void Drain(const Waiting& waiting = {});

    int Threads() const { return m_threadCount; }

private:
    void Work();

    const int m_threadCount;
    const std::size_t m_queueLimit;
    std::mutex m_lock;
    std::condition_variable m_workAvailable;  // the workers wait on it
    std::condition_variable m_changed;        // the submitting thread waits on it
    std::deque<std::function<void()>> m_queue;
    std::size_t m_busy = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

}  // namespace engine
