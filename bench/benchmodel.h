#pragma once

// A window's model for the benchmarks, over in-memory stores, and the event loop run until a condition
// holds. Shared by the paging and the transfer parts of tabulon-bench.

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "workspace/appmodel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace Tabulon::Bench {

// Runs the event loop until `done` holds.
inline void spinUntil(const std::function<bool()>& done)
{
    // Checked after every batch of events, so a timing ends with the event that made it true: a loop left
    // by a timer would round every figure up to the timer's period. The heartbeat wakes the wait for a
    // condition no event announces.
    QTimer heartbeat;
    heartbeat.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs `task` to its end, the event loop turning meanwhile.
inline void run(QCoro::Task<> task)
{
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
    };
    auto running = runner();
    spinUntil([&] { return done; });
}

// Runs `task` to its end and gives its outcome.
template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> outcome;
    auto runner = [&]() -> QCoro::Task<> { outcome = co_await task; };
    auto running = runner();
    spinUntil([&] { return outcome.has_value(); });
    return std::move(*outcome);
}

struct BenchWindow {
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<AppPreferences> preferences =
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
    std::shared_ptr<WindowState> windowState = std::make_shared<WindowState>(
        QStringLiteral("BENCH"), std::make_shared<UserDefaultsWindowStateStore>(defaults));
    std::unique_ptr<AppModel> model;

    explicit BenchWindow(qint64 pageSize)
    {
        preferences->setPageSize(int(pageSize));
        model = std::make_unique<AppModel>(AppModel::Collaborators{
            std::make_shared<DefaultDatabaseDriverProvider>(), preferences, windowState});
    }

    template <typename T>
    void run(QCoro::Task<T> task)
    {
        Bench::run(std::move(task));
    }
};

} // namespace Tabulon::Bench
