#include "workspace/connectionsession.h"

#include "core/databaseerror.h"
#include "core/pagequery.h"

#include <QTimer>

#include <limits>

namespace Tabulon {

ConnectionSession::ConnectionSession(std::unique_ptr<DatabaseDriver> driver)
    : m_driver(std::move(driver))
{}

ConnectionSession::~ConnectionSession()
{
    if (m_counts) {
        m_counts->cancel(std::numeric_limits<quint64>::max());
        m_counts.reset();
    }
    // The worker runs this after whatever is still queued, then joins.
    if (!m_didDisconnect.exchange(true)) {
        DatabaseDriver* driver = m_driver.get();
        m_worker.post([driver] { driver->disconnect(); });
    }
}

QCoro::Task<> ConnectionSession::connect(ConnectionConfig config)
{
    std::unique_ptr<DatabaseDriver> companion = m_driver->makeCompanion(config);
    auto work = [this, config] {
        m_driver->connect(config);
        m_invalidated = false;
        m_didDisconnect = false;
    };
    co_await onWorker(std::move(work));
    if (companion)
        m_counts = std::make_unique<SideConnection>(std::move(companion), std::move(config));
}

QCoro::Task<QList<SchemaInfo>> ConnectionSession::schemas()
{
    auto work = [this] { return m_driver->schemas(); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<QList<TableInfo>> ConnectionSession::tables(QString schema)
{
    auto work = [this, schema = std::move(schema)] { return m_driver->tables(schema); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<QList<ColumnInfo>> ConnectionSession::columns(TableRef table)
{
    auto work = [this, table = std::move(table)] { return m_driver->columns(table); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::query(QString sql, std::optional<qint64> limit)
{
    if (m_invalidated)
        throw DatabaseError::notConnected();
    auto work = [this, sql = std::move(sql), limit] { return m_driver->freeQuery(sql, limit); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<qint64> ConnectionSession::execute(QString sql)
{
    if (m_invalidated)
        throw DatabaseError::notConnected();
    auto work = [this, sql = std::move(sql)] { return m_driver->freeExecute(sql); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::rows(TableRef table, qint64 pageSize, qint64 page,
                                               std::optional<SortState> sort,
                                               std::optional<FilterState> filter)
{
    auto work = [this, table = std::move(table), pageSize, page, sort = std::move(sort),
                 filter = std::move(filter)] {
        return m_driver->query(pageSQL(*m_driver, table, pageSize, page, sort, filter));
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<qint64> ConnectionSession::rowCount(TableRef table, std::optional<FilterState> filter)
{
    auto work = [this, table = std::move(table), filter = std::move(filter)] {
        return readRowCount(m_driver->query(rowCountSQL(*m_driver, table, filter)));
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::page(PageRequest request)
{
    auto work = [this, request = std::move(request)] {
        const std::optional<QString> sql = pageSQL(*m_driver, request);
        if (!sql)
            throw DatabaseError::queryFailed(QStringLiteral("A page key cannot be written as a literal."));
        const ResultSet rows = m_driver->query(*sql);
        return request.reversed ? reversedRows(rows) : rows;
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<qint64> ConnectionSession::countRows(TableRef table, std::optional<FilterState> filter,
                                                 quint64 ticket)
{
    if (!m_counts)
        co_return co_await rowCount(std::move(table), std::move(filter));
    auto work = [table = std::move(table), filter = std::move(filter)](DatabaseDriver& driver) {
        return readRowCount(driver.query(rowCountSQL(driver, table, filter)));
    };
    co_return co_await m_counts->run(ticket, std::move(work));
}

QCoro::Task<std::optional<qint64>> ConnectionSession::estimatedRowCount(TableRef table, quint64 ticket)
{
    auto estimate = [table = std::move(table)](DatabaseDriver& driver) {
        return driver.estimatedRowCount(table);
    };
    if (m_counts)
        co_return co_await m_counts->run(ticket, std::move(estimate));
    auto work = [this, estimate = std::move(estimate)] { return estimate(*m_driver); };
    co_return co_await onWorker(std::move(work));
}

void ConnectionSession::cancelCount(quint64 ticket)
{
    if (m_counts)
        m_counts->cancel(ticket);
}

QCoro::Task<QList<MutationStatement>>
ConnectionSession::previewMutations(QList<PendingChange> changes, TableRef table, QList<ColumnInfo> columns)
{
    auto work = [this, changes = std::move(changes), table = std::move(table), columns = std::move(columns)] {
        return m_driver->mutationStatements(changes, table, columns);
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<> ConnectionSession::applyMutations(QList<PendingChange> changes, TableRef table,
                                                QList<ColumnInfo> columns)
{
    auto work = [this, changes = std::move(changes), table = std::move(table), columns = std::move(columns)] {
        m_driver->applyMutations(m_driver->mutationStatements(changes, table, columns));
    };
    co_await onWorker(std::move(work));
}

QCoro::Task<std::optional<bool>> ConnectionSession::wasCommitted(UncertainCommit commit)
{
    auto work = [this, commit = std::move(commit)] { return m_driver->wasCommitted(commit); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<> ConnectionSession::cancelCurrentQuery()
{
    m_invalidated = true;
    cancelCount(std::numeric_limits<quint64>::max() - 1);
    // The cancel goes to the driver directly: the worker is busy with the very statement to stop.
    m_driver->cancelCurrentQuery();
    if (m_driver->cancellationClosesConnection()) {
        m_didDisconnect = true;
        co_return;
    }
    if (m_didDisconnect.exchange(true))
        co_return;
    // A statement that was only starting when the cancel came forgets it (the driver clears its flag at
    // the start of each statement), so the cancel is repeated until the worker reaches the disconnect.
    QTimer repeater;
    const std::weak_ptr<DatabaseDriver> driver = m_driver;
    QObject::connect(&repeater, &QTimer::timeout, [driver] {
        if (const auto alive = driver.lock())
            alive->cancelCurrentQuery();
    });
    repeater.start(50);
    auto work = [this] { m_driver->disconnect(); };
    co_await onWorker(std::move(work));
}

QCoro::Task<> ConnectionSession::disconnect()
{
    m_invalidated = true;
    cancelCount(std::numeric_limits<quint64>::max() - 1);
    if (!m_didDisconnect.exchange(true)) {
        auto work = [this] { m_driver->disconnect(); };
        co_await onWorker(std::move(work));
    }
}

} // namespace Tabulon
