#pragma once

#include "core/databaseerror.h"
#include "core/ownedthreads.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tabulon::detail {

// What a server driver's worker and a canceller on another thread share: whether a connection is open,
// whether an operation runs on it, and whether a cancel was asked for.
//
// A cancel closes the connection (a stop, requestStop, keeps it and only waits for its request to go
// out), but only the worker may free the client's handles, and only when it no longer uses them. So the
// canceller merely interrupts the running statement (through `action`, under the lock) and records the
// request; the worker drops the connection when the operation returns, or at the start of the next one
// when nothing was running.
//
// A cancel that needs a connection of its own (PostgreSQL's cancel request, MariaDB's KILL) is sent on an
// owned thread (sendAside), never a detached one, and the connection it cancels is closed only once it
// has gone out or the limit passed (awaitSent): a cancel that crosses its connection's close confuses a
// pooler in between, and a thread left running at exit would use the client library's freed state.
class ServerCalls {
public:
    // How long closing a connection waits for a cancel on its way.
    static constexpr std::chrono::seconds sendLimit{5};

    ServerCalls() = default;
    ServerCalls(const ServerCalls&) = delete;
    ServerCalls& operator=(const ServerCalls&) = delete;
    // The driver's connection closes after this (it is declared later): a cancel still on its way goes
    // out first.
    ~ServerCalls() { awaitSent(sendLimit); }

    // Worker, when a connection opened or closed. `locked` runs under the lock, for the handles that the
    // cancel action reads.
    template <typename Locked>
    void setConnected(bool connected, Locked locked)
    {
        std::lock_guard guard(m_mutex);
        m_connected = connected;
        if (!connected)
            m_cancelRequested = false;
        locked();
    }

    // Any thread: marks the request and, while connected or running, calls `action(running)` under the
    // lock.
    template <typename Action>
    void requestCancel(Action action)
    {
        std::lock_guard guard(m_mutex);
        if (!m_connected && !m_running)
            return;
        m_cancelRequested = true;
        action(m_running);
    }

    // Any thread: stops the running operation but keeps the connection. `action` (under the lock, only
    // while an operation runs) sends the server's own stop; that operation then fails with queryCancelled
    // once the stop has gone out (a lost connection stays the failure). Nothing is asked of an idle
    // connection.
    template <typename Action>
    void requestStop(Action action)
    {
        std::lock_guard guard(m_mutex);
        if (!m_connected || !m_running)
            return;
        m_stopRequested = true;
        action();
    }

    // Numbers the outermost operations as they end, so that a stop sent on another thread can tell
    // whether the operation it was sent for is still running (any thread).
    std::shared_ptr<const std::atomic<quint64>> operationsEnded() const { return m_operationsEnded; }

    // Only inside a requestCancel or requestStop action (under the lock): runs `send` on an owned thread.
    // Without a thread to be had it runs here: better late than never.
    void sendAside(std::function<void()> send)
    {
        std::erase_if(m_sends, [](const OwnedThreads::Handle& sent) { return sent.hasEnded(); });
        try {
            m_sends.push_back(OwnedThreads::start(send));
        } catch (const std::system_error&) {
            send();
        }
    }

    // Worker, before it closes the connection (and the driver's end): waits for the cancels on their way,
    // each at most `limit`. One that takes longer is left to its thread, which owns what it uses.
    void awaitSent(std::chrono::milliseconds limit)
    {
        std::vector<OwnedThreads::Handle> sends;
        {
            std::lock_guard guard(m_mutex);
            sends.swap(m_sends);
        }
        for (const OwnedThreads::Handle& sent : sends)
            sent.waitFor(limit);
    }

    // Any thread: open and not spent by a cancel.
    bool isConnected() const
    {
        std::lock_guard guard(m_mutex);
        return m_connected && !m_cancelRequested;
    }

    // Worker: runs one driver operation. Operations nest (a listing runs a query); only the outermost one
    // counts. `drop` closes the connection: before the work when a cancel arrived while idle, after it
    // when one arrived meanwhile, in which case the operation fails with queryCancelled whatever it did.
    template <typename Work, typename Drop>
    std::invoke_result_t<Work> run(Work&& work, Drop&& drop)
    {
        using Result = std::invoke_result_t<Work>;
        if (enter())
            drop();
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        const Left left = leave();
        if (left.cancelled) {
            drop();
            throw DatabaseError::queryCancelled();
        }
        if (left.stopped) {
            // The connection is kept: the stop must have gone out before the next statement does, or it
            // could stop that one instead.
            awaitSent(sendLimit);
            // Whatever it did (MariaDB's SLEEP() ends without an error when stopped), as a cancel does.
            if (!failure || !isLoss(failure))
                throw DatabaseError::queryCancelled();
        }
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*result);
    }

private:
    bool enter()
    {
        if (m_depth++ > 0)
            return false;
        std::lock_guard guard(m_mutex);
        m_running = true;
        return std::exchange(m_cancelRequested, false);
    }
    struct Left {
        bool cancelled = false;
        bool stopped = false;
    };
    Left leave()
    {
        if (--m_depth > 0)
            return {};
        std::lock_guard guard(m_mutex);
        m_running = false;
        ++*m_operationsEnded;
        return {std::exchange(m_cancelRequested, false), std::exchange(m_stopRequested, false)};
    }
    static bool isLoss(const std::exception_ptr& failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const DatabaseError& error) {
            return error.kind() == DatabaseError::Kind::connectionLost;
        } catch (...) {
            return false;
        }
    }

    int m_depth = 0; // worker only
    mutable std::mutex m_mutex;
    bool m_connected = false;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_stopRequested = false;
    const std::shared_ptr<std::atomic<quint64>> m_operationsEnded = std::make_shared<std::atomic<quint64>>(0);
    std::vector<OwnedThreads::Handle> m_sends; // under m_mutex
};

} // namespace Tabulon::detail
