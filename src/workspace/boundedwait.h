#pragma once

#include "core/databaseerror.h"

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace Tabulon {

namespace detail {
class BoundedWaitSignal : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    std::exception_ptr error;
Q_SIGNALS:
    void done();
};

template <typename T>
struct BoundedWaitState : BoundedWaitSignal {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<> runBounded(std::shared_ptr<BoundedWaitState<T>> state, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            state->value.emplace(std::move(value));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    Q_EMIT state->done();
}
} // namespace detail

// Awaits `task` for at most `limit`. Past it, throws `onTimeout` and leaves the task to finish on its own
// (its outcome is dropped), so a caller never waits on a server that stopped answering.
template <typename T>
QCoro::Task<T> boundedWait(QCoro::Task<T> task, std::chrono::milliseconds limit, DatabaseError onTimeout)
{
    auto state = std::make_shared<detail::BoundedWaitState<T>>();
    detail::runBounded<T>(state, std::move(task));
    if (!state->finished) {
        auto signalled = qCoro(static_cast<detail::BoundedWaitSignal*>(state.get()),
                               &detail::BoundedWaitSignal::done, limit);
        const auto outcome = co_await signalled;
        if (!outcome && !state->finished)
            throw onTimeout;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace Tabulon
