#include "workspace/serialworker.h"

#include <atomic>

namespace Tabulon::detail {

std::mutex& hopMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {
std::atomic_int hopCount{0};
}

int hopsInFlight()
{
    return hopCount.load();
}

void enterHop()
{
    ++hopCount;
}

void leaveHop()
{
    --hopCount;
}

SerialWorker::SerialWorker()
    : m_queue(std::make_shared<Queue>())
    , m_thread(OwnedThreads::start([queue = m_queue] { run(*queue); }))
{}

SerialWorker::~SerialWorker()
{
    bool busy = false;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
        busy = m_queue->running || !m_queue->jobs.empty();
    }
    m_queue->wake.notify_one();
    // A job still running may wait on a server that no longer answers: the thread finishes the queue on
    // its own (it shares the queue) instead of holding up whoever let the worker go; the process still
    // owns it, and waits for it before it ends.
    if (!busy || !m_abandonWhenBusy)
        m_thread.wait();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->jobs.push_back(std::move(job));
    }
    m_queue->wake.notify_one();
}

bool SerialWorker::isBusy() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->running || !m_queue->jobs.empty();
}

void SerialWorker::run(Queue& queue)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue.mutex);
            queue.running = false;
            queue.wake.wait(lock, [&queue] { return queue.stopping || !queue.jobs.empty(); });
            if (queue.jobs.empty())
                return; // stopping, and every posted job has run
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
            queue.running = true;
        }
        job();
    }
}

} // namespace Tabulon::detail
