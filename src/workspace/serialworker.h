#pragma once

#include "core/ownedthreads.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace Tabulon::detail {

// One thread that runs posted jobs one after another, in order: a serial queue.
//
// Built on the standard mutex and condition variable and on one of the process's owned threads rather
// than on Qt's thread pool, so that the thread sanitizer sees every hand-over between the worker and the
// interface thread. Destroying it runs the jobs already posted, then joins the thread; with
// abandonWhenBusy() a worker that still has work lets its thread finish that work alone instead of
// waiting for it. Such a thread is never detached: the process waits for it before it ends.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job);
    // Whether a job runs or waits.
    bool isBusy() const;
    // Jobs must then own everything they touch: they may outlive the worker's owner.
    void abandonWhenBusy() { m_abandonWhenBusy = true; }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool running = false;
    };
    static void run(Queue& queue);

    std::shared_ptr<Queue> m_queue;
    bool m_abandonWhenBusy = false;
    OwnedThreads::Handle m_thread;
};

// Orders each hop's hand-over for every observer, the thread sanitizer included: the worker holds it while
// it posts the resumption (so Qt's event allocation on the worker comes before its release on the
// interface thread), and the resumption takes it before it reads anything the worker wrote.
std::mutex& hopMutex();

// How many hops wait for their resumption or are resuming. A coroutine whose resumption is still queued
// when the program ends is never freed; tests let this fall to zero before they finish.
int hopsInFlight();
void enterHop();
void leaveHop();

// What a job hands back to the coroutine that waits for it.
template <typename R>
struct HopState {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

// Awaiting a WorkerHop runs `work` on the worker and resumes the awaiting coroutine on the application's
// thread (through its event loop) with the result, or rethrows there what `work` threw.
template <typename R, typename Work>
class WorkerHop {
public:
    WorkerHop(SerialWorker& worker, Work work)
        : m_worker(worker)
        , m_work(std::move(work))
        , m_state(std::make_shared<HopState<R>>())
    {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        enterHop();
        m_worker.post([state = m_state, work = std::move(m_work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                } else {
                    state->value.emplace(work());
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            std::lock_guard lock(hopMutex());
            // The state moves on with the resumption: the worker keeps no reference, so the last one (and
            // with it an exception the caller may still be reading) is always let go on the caller's side.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = std::move(state)] {
                    {
                        std::lock_guard handOver(hopMutex());
                    }
                    state->waiter.resume();
                    leaveHop();
                },
                Qt::QueuedConnection);
        });
    }

    R await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_state->value);
    }

private:
    SerialWorker& m_worker;
    Work m_work;
    std::shared_ptr<HopState<R>> m_state;
};

} // namespace Tabulon::detail
