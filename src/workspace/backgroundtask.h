#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace Tabulon {

namespace detail {
// Tells waiters that a background task finished.
class BackgroundTaskState : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    bool cancelRequested = false;
Q_SIGNALS:
    void done();
};
} // namespace detail

// A handle on a coroutine started in the background: it can be asked to stop and awaited. Stopping is a
// request the coroutine reads through isCancelRequested() at its own pace; the handle never blocks.
//
// Interface thread only. Dropping the handle does not stop the coroutine.
class BackgroundTask {
public:
    // A handle for work still to be started, so the work can be given the handle to read its flag.
    static std::shared_ptr<BackgroundTask> create();
    // Takes over `work` (already running until its first wait); call once.
    void run(QCoro::Task<> work);
    // A handle on `work`.
    static std::shared_ptr<BackgroundTask> start(QCoro::Task<> work);
    // The same for work that also returns its outcome, for callers that do not wait for it.
    template <typename T>
    static std::shared_ptr<BackgroundTask> start(QCoro::Task<T> work)
    {
        return start(withoutValue(std::move(work)));
    }

    void requestCancel() { m_state->cancelRequested = true; }
    bool isCancelRequested() const { return m_state->cancelRequested; }
    bool isFinished() const { return m_state->finished; }

    // Completes when the coroutine has finished (at once when it already has).
    QCoro::Task<> wait() const;

private:
    template <typename T>
    static QCoro::Task<> withoutValue(QCoro::Task<T> work)
    {
        co_await work;
    }

    BackgroundTask()
        : m_state(std::make_shared<detail::BackgroundTaskState>())
    {}

    std::shared_ptr<detail::BackgroundTaskState> m_state;
};

} // namespace Tabulon
