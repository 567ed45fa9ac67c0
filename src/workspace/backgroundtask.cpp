#include "workspace/backgroundtask.h"

#include "core/userfacingerror.h"

#include <qcoro/qcorosignal.h>

namespace Tabulon {

namespace {

QCoro::Task<> runToCompletion(std::shared_ptr<detail::BackgroundTaskState> state, QCoro::Task<> work)
{
    try {
        co_await work;
    } catch (...) {
        // The work reports its own failures to its caller and the window; one that still escapes is a
        // fault worth seeing in the log rather than losing.
        qWarning("A background operation ended with an exception it did not handle: %s",
                 qPrintable(describeError(std::current_exception())));
    }
    state->finished = true;
    Q_EMIT state->done();
}

} // namespace

std::shared_ptr<BackgroundTask> BackgroundTask::create()
{
    return std::shared_ptr<BackgroundTask>(new BackgroundTask());
}

void BackgroundTask::run(QCoro::Task<> work)
{
    // The runner holds the state, so it lives until the work is over even when the handle is gone.
    runToCompletion(m_state, std::move(work));
}

std::shared_ptr<BackgroundTask> BackgroundTask::start(QCoro::Task<> work)
{
    std::shared_ptr<BackgroundTask> task = create();
    task->run(std::move(work));
    return task;
}

QCoro::Task<> BackgroundTask::wait() const
{
    const std::shared_ptr<detail::BackgroundTaskState> state = m_state;
    if (state->finished)
        co_return;
    co_await qCoro(state.get(), &detail::BackgroundTaskState::done);
}

} // namespace Tabulon
