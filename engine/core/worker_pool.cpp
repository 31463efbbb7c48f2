/*
 * Passes tasks to worker threads under one mutex, which guards the queue, the count of running
 * tasks and the closing flag. Submit appends a task and wakes one worker; Work pops it, runs it
 * unlocked and signals each change, which Submit and Drain wait for.
 */
#include "worker_pool.h"

#include <chrono>

namespace engine {
namespace {
constexpr auto kWaitingInterval = std::chrono::milliseconds(100);
}

WorkerPool::WorkerPool(int threads, std::size_t queueLimit)
    : m_threadCount(threads < 1 ? 1 : threads), m_queueLimit(queueLimit < 1 ? 1 : queueLimit)
{
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
    }
    m_workAvailable.notify_all();
    // Joined without the lock, which the workers need to empty the queue.
    for (std::thread& thread : m_threads) thread.join();
}

void WorkerPool::Submit(std::function<void()> task, const Waiting& waiting)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_threads.empty())
        for (int i = 0; i < m_threadCount; ++i) m_threads.emplace_back([this] { Work(); });
    while (m_queue.size() >= m_queueLimit) {
        if (m_changed.wait_for(lock, kWaitingInterval, [this] { return m_queue.size() < m_queueLimit; })) break;
        // The callback runs unlocked so that the workers can go on; the loop then tests the queue
        // again.
        if (waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    m_queue.push_back(std::move(task));
    lock.unlock();
    m_workAvailable.notify_one();
}

void WorkerPool::Drain(const Waiting& waiting)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto idle = [this] { return m_queue.empty() && m_busy == 0; };
    while (!idle()) {
        if (m_changed.wait_for(lock, kWaitingInterval, idle)) break;
        if (waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
}

void WorkerPool::Work()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_workAvailable.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        // An empty queue here means closing, so queued tasks run before a worker ends.
        if (m_queue.empty()) return;
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted under the same lock as the pop, or Drain could see an idle pool while this task
        // has yet to run.
        ++m_busy;
        lock.unlock();
        m_changed.notify_all();
        try {
            task();  // tasks report their own failures; nothing may escape a worker
        } catch (...) {
        }
        task = nullptr;  // lets go of what the task held before the lock is taken
        lock.lock();
        --m_busy;
        m_changed.notify_all();
    }
}

}  // namespace engine
