#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Tabulon::Testing {

// Runs the event loop until `task` finishes and returns its value or rethrows its exception. Unlike
// QCoro::waitFor (which never returns when the task throws), it also gives up after a time limit.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.emplace(true);
            } else {
                Stored value = co_await task;
                result.emplace(std::move(value));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        qFatal("awaitTask: the task did not finish within %d ms", timeoutMs);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace Tabulon::Testing
