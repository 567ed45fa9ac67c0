#pragma once

#include "core/databasedriver.h"
#include "core/databaseerror.h"
#include "core/filterstate.h"
#include "core/pageorder.h"
#include "core/readprogress.h"
#include "core/sortstate.h"

#include "workspace/serialworker.h"
#include "workspace/sideconnection.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace Tabulon {

// The live connection of one window: it owns one driver and one worker thread that runs the driver's
// calls one after another.
//
// Thread-safety and lifetime: create, call and destroy a session on one thread with an event loop (the
// interface thread). Each operation is a coroutine that queues its driver call on the worker and resumes
// on the calling thread with the value or the DatabaseError. Only a cancel reaches the driver from outside
// the worker, through the driver's thread-safe cancel. Destroying a session stops what it runs and closes
// the connection; a session that is still busy then lets its worker finish alone, so a window never waits
// for a server that does not answer.
class ConnectionSession {
public:
    explicit ConnectionSession(std::unique_ptr<DatabaseDriver> driver);
    ~ConnectionSession();
    ConnectionSession(const ConnectionSession&) = delete;
    ConnectionSession& operator=(const ConnectionSession&) = delete;

    // For the dialect's quoting and literals; never call its blocking operations from outside the worker.
    const DatabaseDriver& driver() const { return *m_driver; }

    // Gives the host the connection reached when the configuration lists several (the driver's
    // reachedHost).
    QCoro::Task<std::optional<QString>> connect(ConnectionConfig config);
    QCoro::Task<QList<SchemaInfo>> schemas();
    QCoro::Task<QList<TableInfo>> tables(QString schema);
    // The driver's schemasAndFirstTables: what an open lists, in one round trip where the driver can.
    QCoro::Task<DatabaseDriver::Listing> schemasAndFirstTables(QString fallback);
    QCoro::Task<QList<ColumnInfo>> columns(TableRef table);
    // Free statements (the driver's freeQuery and freeExecute): refused with notConnected once the session
    // is invalidated.
    // `progress`, where given, follows the rows as they are read.
    QCoro::Task<ResultSet> query(QString sql, std::optional<qint64> limit = std::nullopt,
                                 std::shared_ptr<ReadProgress> progress = nullptr);
    QCoro::Task<qint64> execute(QString sql);
    // The user's own statement in an SQL mode that writes (the driver's writableQuery or writableExecute),
    // and the user's own transaction; each answer tells whether the connection is inside a transaction
    // after it. Refused with notConnected once the session is invalidated.
    struct WritableAnswer {
        std::optional<ResultSet> rows; // a row-producing statement
        qint64 affectedRows = 0;       // otherwise: the rows it changed
        bool inTransaction = false;
    };
    QCoro::Task<WritableAnswer> writable(QString sql, bool producesRows,
                                         std::optional<qint64> limit = std::nullopt,
                                         std::shared_ptr<ReadProgress> progress = nullptr);
    QCoro::Task<bool> beginTransaction();
    // Whether it committed (see the driver's commitUserTransaction).
    QCoro::Task<bool> commitTransaction();
    QCoro::Task<> rollbackTransaction();
    // Whether the connection is inside a transaction now (the driver's isInTransaction).
    QCoro::Task<bool> inTransaction();
    // The plan of one statement of the user's, without running it (the driver's explain).
    QCoro::Task<ResultSet> explain(QString statement);

    // One page of a table and the table's row count under a filter; neither looks at the invalidated flag.
    QCoro::Task<ResultSet> rows(TableRef table, qint64 pageSize, qint64 page, std::optional<SortState> sort,
                                std::optional<FilterState> filter);
    QCoro::Task<qint64> rowCount(TableRef table, std::optional<FilterState> filter);

    // One page read as the request says: in a total order, from either end, or from the edge of a
    // neighbouring page by key; rows read from the end come back in the order's direction.
    QCoro::Task<ResultSet> page(PageRequest request);
    // The whole values of `columns` in the row whose key holds exactly `key`: what a page read only the
    // start of. No row when the key finds none. `wanted`, asked on the worker just before the read, lets a
    // read no one waits for any more be skipped (an empty result); it must be safe to call there.
    QCoro::Task<ResultSet> wholeValues(TableRef table, KeyMatch key, QStringList columns,
                                       std::function<bool()> wanted = {});
    // A row count on the session's second connection, when the driver offers one, so that it never holds up
    // a page; on the session's own worker otherwise. cancelCount(ticket) stops it on the database (a count
    // on the session's own worker is left to finish: a cancel there could hit a page).
    QCoro::Task<qint64> countRows(TableRef table, std::optional<FilterState> filter, quint64 ticket);
    // The database's own estimate of the table's size, where it keeps one; read beside the pages like a
    // count.
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableRef table, quint64 ticket);
    // The key of the last row of every `pageSize` rows of the table in `order`, in one pass over the keys
    // on the count connection (none without one), stopped like a count by cancelCount(ticket). Row i holds
    // page i's key, a column per term of the order.
    QCoro::Task<ResultSet> pageEnds(TableRef table, std::optional<FilterState> filter, PageOrder order,
                                    qint64 pageSize, quint64 ticket);
    void cancelCount(quint64 ticket);
    bool hasCountConnection() const { return m_counts != nullptr; }
    // How the table is made (the driver's tableStructure), read on a connection of its own where the
    // driver offers one: a server's catalog reads then never stand between a page and the next, nor
    // between a table's rows and its count. On the worker otherwise.
    QCoro::Task<TableStructure> tableStructure(TableRef table);

    // The statements that applying `changes` would run; throws DataEditingError. Generated on the worker,
    // where the driver's dialect state (set at connect) is read.
    QCoro::Task<QList<MutationStatement>> previewMutations(QList<PendingChange> changes, TableRef table,
                                                           QList<ColumnInfo> columns);
    // Generates and applies the statements as one job on the worker, so no other work of this session
    // runs inside the open transaction.
    QCoro::Task<> applyMutations(QList<PendingChange> changes, TableRef table, QList<ColumnInfo> columns);
    // Whether an apply that failed with commitOutcomeUnknown was saved; nothing when that cannot be told.
    QCoro::Task<std::optional<bool>> wasCommitted(UncertainCommit commit);

    // Runs `work(driver)` on the worker between the session's other calls: a long job of its own (an
    // export, an import) that reports its progress through its own thread-safe object.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> withDriver(Work work);
    // The same on a connection of the job's own where the driver offers one (a server), opened for the
    // first such job: a long read (a table export) then neither holds up the pages nor, when
    // stopAsideJob() stops it on the database, spends the session. On the worker otherwise, where
    // stopAsideJob() does nothing. One such job at a time.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> asideFromPages(Work work);
    void stopAsideJob();

    // Stops the running statement and spends the session: the calls made before the cancel that have not
    // reached the driver yet fail with queryCancelled, and the driver ends up closed. The cancel holds for
    // a statement that is only starting: it stays in force until that statement ends.
    QCoro::Task<> cancelCurrentQuery();
    // Stops the running statement and keeps the session, where the driver can (stopKeepsConnection):
    // the calls made before it that have not reached the driver yet fail with queryCancelled, later ones
    // run as usual on the same connection. False, with nothing done, where it cannot (or the session is
    // spent already): cancelCurrentQuery() is then the way.
    bool stopStatement();
    void invalidate() { m_state->invalidated = true; }
    // Reaches the driver at most once, however often it is called.
    QCoro::Task<> disconnect();
    // Stops what runs, refuses what follows and closes the connection without waiting for any of it; a
    // busy worker finishes alone once the session is gone.
    void abandon();

    bool isInvalidated() const { return m_state->invalidated; }
    bool didDisconnect() const { return m_state->didDisconnect; }

protected:
    // Runs `work(driver)` on the worker thread and resumes the awaiting coroutine on the application's
    // thread with the result, or rethrows there what `work` threw. The job owns what it touches, so a
    // session destroyed meanwhile is safe.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> onWorker(Work work);

private:
    // What the interface thread and the worker share about the driver's calls.
    struct State {
        std::mutex mutex;
        quint64 callsMade = 0;        // guarded by mutex: numbers each call
        quint64 cancelledThrough = 0; // guarded by mutex: calls up to this number are cancelled
        int callsRunning = 0;         // guarded by mutex
        std::atomic_bool invalidated{false};
        std::atomic_bool didDisconnect{false};
    };
    // Refuses the call when a cancel came after it was made; otherwise counts it as running while it runs.
    template <typename Work>
    static auto guarded(std::shared_ptr<State> state, std::shared_ptr<DatabaseDriver> driver, Work work);
    // Cancels every call made so far and stops the driver's statement.
    void requestCancel();
    // Queues the driver's disconnect once; false when it was queued before.
    bool postDisconnect();

    std::shared_ptr<DatabaseDriver> m_driver;
    std::shared_ptr<State> m_state;
    detail::SerialWorker m_worker; // declared after the driver, so it is joined before the driver dies
    // Second connections of their own (their jobs own their drivers): counts and the paging index; and
    // long jobs such as a table export.
    std::unique_ptr<SideConnection> m_counts;
    // Where the driver offers companions: the configuration a connection for long jobs opens with.
    std::optional<ConnectionConfig> m_companionConfig;
    std::unique_ptr<SideConnection> m_aside;
    quint64 m_asideTicket = 0;
    // The catalog reads of the Structure workspace and of the keys the grid follows.
    std::unique_ptr<SideConnection> m_catalog;
    quint64 m_catalogTicket = 0;
};

template <typename Work>
auto ConnectionSession::guarded(std::shared_ptr<State> state, std::shared_ptr<DatabaseDriver> driver,
                                Work work)
{
    quint64 number = 0;
    {
        std::lock_guard lock(state->mutex);
        number = ++state->callsMade;
    }
    return [state = std::move(state), driver = std::move(driver), work = std::move(work), number]() mutable {
        {
            std::lock_guard lock(state->mutex);
            if (number <= state->cancelledThrough)
                throw DatabaseError::queryCancelled();
            ++state->callsRunning;
        }
        struct Leave {
            State& state;
            ~Leave()
            {
                std::lock_guard lock(state.mutex);
                --state.callsRunning;
            }
        } leave{*state};
        return work(*driver);
    };
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> ConnectionSession::onWorker(Work work)
{
    using Result = std::invoke_result_t<Work, DatabaseDriver&>;
    auto job = guarded(m_state, m_driver, std::move(work));
    // g++ 12 may destroy a temporary inside a co_await operand twice, so the awaiter is a named local.
    detail::WorkerHop<Result, decltype(job)> hop(m_worker, std::move(job));
    co_return co_await hop;
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> ConnectionSession::withDriver(Work work)
{
    // A job like any other call: a cancel stops it too.
    co_return co_await onWorker(std::move(work));
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> ConnectionSession::asideFromPages(Work work)
{
    if (!m_companionConfig || m_state->invalidated)
        co_return co_await onWorker(std::move(work));
    if (!m_aside)
        m_aside =
            std::make_unique<SideConnection>(m_driver->makeCompanion(*m_companionConfig), *m_companionConfig);
    co_return co_await m_aside->run(++m_asideTicket, std::move(work));
}

} // namespace Tabulon
