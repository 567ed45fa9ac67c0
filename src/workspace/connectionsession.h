#pragma once

#include "core/databasedriver.h"
#include "core/filterstate.h"
#include "core/sortstate.h"

#include "workspace/serialworker.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace Tabulon {

// The live connection of one window: it owns one driver and one worker thread that runs the driver's
// calls one after another.
//
// Thread-safety and lifetime: create, call and destroy a session on one thread with an event loop (the
// interface thread). Each operation is a coroutine that queues its driver call on the worker and resumes
// on the calling thread with the value or the DatabaseError. Only cancelCurrentQuery() reaches the driver
// from outside the worker, through the driver's thread-safe cancel. Destroying a session disconnects it
// and joins its worker.
class ConnectionSession {
public:
    explicit ConnectionSession(std::unique_ptr<DatabaseDriver> driver);
    ~ConnectionSession();
    ConnectionSession(const ConnectionSession&) = delete;
    ConnectionSession& operator=(const ConnectionSession&) = delete;

    // For the dialect's quoting and literals; never call its blocking operations from outside the worker.
    const DatabaseDriver& driver() const { return *m_driver; }

    QCoro::Task<> connect(ConnectionConfig config);
    QCoro::Task<QList<SchemaInfo>> schemas();
    QCoro::Task<QList<TableInfo>> tables(QString schema);
    QCoro::Task<QList<ColumnInfo>> columns(TableRef table);
    // Free statements: refused with notConnected once the session is invalidated.
    QCoro::Task<ResultSet> query(QString sql, std::optional<qint64> limit = std::nullopt);
    QCoro::Task<qint64> execute(QString sql);

    // One page of a table and the table's row count under a filter; neither looks at the invalidated flag.
    QCoro::Task<ResultSet> rows(TableRef table, qint64 pageSize, qint64 page, std::optional<SortState> sort,
                                std::optional<FilterState> filter);
    QCoro::Task<qint64> rowCount(TableRef table, std::optional<FilterState> filter);

    // The statements that applying `changes` would run; throws DataEditingError. Generated on the worker,
    // where the driver's dialect state (set at connect) is read.
    QCoro::Task<QList<MutationStatement>> previewMutations(QList<PendingChange> changes, TableRef table,
                                                           QList<ColumnInfo> columns);
    // Generates and applies the statements as one job on the worker, so no other work of this session
    // runs inside the open transaction.
    QCoro::Task<> applyMutations(QList<PendingChange> changes, TableRef table, QList<ColumnInfo> columns);

    // Runs `work(driver)` on the worker between the session's other calls: a long job of its own (an
    // export, an import) that reports its progress through its own thread-safe object.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> withDriver(Work work);

    // Stops the running statement and spends the session: free statements are refused afterwards and the
    // driver ends up closed.
    QCoro::Task<> cancelCurrentQuery();
    void invalidate() { m_invalidated = true; }
    // Reaches the driver at most once, however often it is called.
    QCoro::Task<> disconnect();

    bool isInvalidated() const { return m_invalidated; }
    bool didDisconnect() const { return m_didDisconnect; }

protected:
    // Runs `work` on the worker thread and resumes the awaiting coroutine on the application's thread with
    // the result, or rethrows there what `work` threw. Touches nothing of the session after the hop, so a
    // session destroyed meanwhile is safe.
    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work);

private:
    // Shared only so a cancel that repeats itself can tell when the driver is gone.
    std::shared_ptr<DatabaseDriver> m_driver;
    detail::SerialWorker m_worker; // declared after the driver, so it is joined before the driver dies
    std::atomic_bool m_invalidated{false};
    std::atomic_bool m_didDisconnect{false};
};

template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> ConnectionSession::onWorker(Work work)
{
    // g++ 12 may destroy a temporary inside a co_await operand twice, so the awaiter is a named local.
    detail::WorkerHop<std::invoke_result_t<Work>, Work> hop(m_worker, std::move(work));
    co_return co_await hop;
}

template <typename Work>
QCoro::Task<std::invoke_result_t<Work, DatabaseDriver&>> ConnectionSession::withDriver(Work work)
{
    auto job = [driver = m_driver, work = std::move(work)]() mutable { return work(*driver); };
    detail::WorkerHop<std::invoke_result_t<Work, DatabaseDriver&>, decltype(job)> hop(m_worker,
                                                                                      std::move(job));
    co_return co_await hop;
}

} // namespace Tabulon
