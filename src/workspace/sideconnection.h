#pragma once

#include "core/connectionconfig.h"
#include "core/databasedriver.h"
#include "core/databaseerror.h"

#include "workspace/serialworker.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <type_traits>

namespace Tabulon {

// A second connection of a session, with a worker of its own, for work that must never hold up the
// session's pages: row counts, estimates, the paging index, a table export. It connects on first use and
// again after a cancel closed it.
//
// Thread-safety and lifetime: created, called and destroyed on the session's thread. Each job carries a
// ticket; cancel(ticket) stops that job on the database when it runs and skips it when it has not started
// yet (ticket 0 is never cancelled). Destroying it cancels nothing (the owner cancels first) and never
// waits: a job stuck on a server that stopped answering finishes alone, then the connection closes.
class SideConnection {
public:
    SideConnection(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config);
    ~SideConnection();
    SideConnection(const SideConnection&) = delete;
    SideConnection& operator=(const SideConnection&) = delete;

    // Runs `work(driver)` on this connection's worker; resumes the caller on its thread.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> run(quint64 ticket, Work work);

    // Any ticket up to this one is skipped, and the running job stopped when it is one of them.
    void cancel(quint64 ticket);

private:
    // What the jobs share with this object, so that they may outlive it.
    struct State {
        State(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config)
            : driver(std::move(driver))
            , config(std::move(config))
        {}

        // Worker: throws queryCancelled for a cancelled ticket, else marks it running.
        void enter(quint64 ticket);
        void leave();
        bool isCancelled(quint64 ticket);
        void ensureConnected();
        void forgetConnection();

        const std::shared_ptr<DatabaseDriver> driver;
        const ConnectionConfig config;
        bool connected = false; // worker only

        std::mutex mutex;
        quint64 cancelledUpTo = 0; // under mutex
        quint64 running = 0;       // under mutex: the ticket of the job on the worker, 0 for none
    };

    std::shared_ptr<State> m_state;
    detail::SerialWorker m_worker;
};

template <typename Work>
QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> SideConnection::run(quint64 ticket, Work work)
{
    using Result = std::invoke_result_t<Work, DatabaseDriver&>;
    auto job = [state = m_state, ticket, work = std::move(work)]() mutable -> Result {
        state->enter(ticket);
        struct Leave {
            State& state;
            ~Leave() { state.leave(); }
        } leaving{*state};
        for (int attempt = 0;; ++attempt) {
            try {
                state->ensureConnected();
                return work(*state->driver);
            } catch (const DatabaseError& error) {
                // A server driver drops its connection on a cancel (also one that came late, after its
                // statement ended); the next job opens a new one.
                const bool spent = error.kind() == DatabaseError::Kind::notConnected ||
                                   error.kind() == DatabaseError::Kind::connectionLost ||
                                   error.kind() == DatabaseError::Kind::queryCancelled;
                if (spent)
                    state->forgetConnection();
                if (error.kind() == DatabaseError::Kind::notConnected && attempt == 0) {
                    // A cancel that landed before the statement began spent the connection: the job is
                    // still cancelled and must not start over on a new one.
                    if (state->isCancelled(ticket))
                        throw DatabaseError::queryCancelled();
                    continue;
                }
                throw;
            }
        }
    };
    detail::WorkerHop<Result, decltype(job)> hop(m_worker, std::move(job));
    co_return co_await hop;
}

} // namespace Tabulon
