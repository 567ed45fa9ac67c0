#include "workspace/connectionsession.h"

#include "core/databaseerror.h"

namespace Tabulon {

ConnectionSession::ConnectionSession(std::unique_ptr<DatabaseDriver> driver) : m_driver(std::move(driver))
{
    // One thread that never expires: a serial queue for the driver.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

ConnectionSession::~ConnectionSession()
{
    if (!m_didDisconnect.exchange(true)) {
        DatabaseDriver* driver = m_driver.get();
        m_worker.start([driver] { driver->disconnect(); });
    }
    m_worker.waitForDone();
}

QCoro::Task<> ConnectionSession::connect(ConnectionConfig config)
{
    co_await onWorker([this, config = std::move(config)] {
        m_driver->connect(config);
        m_invalidated = false;
        m_didDisconnect = false;
    });
}

QCoro::Task<QList<SchemaInfo>> ConnectionSession::schemas()
{
    co_return co_await onWorker([this] { return m_driver->schemas(); });
}

QCoro::Task<QList<TableInfo>> ConnectionSession::tables(QString schema)
{
    co_return co_await onWorker([this, schema = std::move(schema)] { return m_driver->tables(schema); });
}

QCoro::Task<QList<ColumnInfo>> ConnectionSession::columns(TableRef table)
{
    co_return co_await onWorker([this, table = std::move(table)] { return m_driver->columns(table); });
}

QCoro::Task<ResultSet> ConnectionSession::query(QString sql, std::optional<qint64> limit)
{
    if (m_invalidated)
        throw DatabaseError::notConnected();
    co_return co_await onWorker([this, sql = std::move(sql), limit] { return m_driver->query(sql, limit); });
}

QCoro::Task<qint64> ConnectionSession::execute(QString sql)
{
    if (m_invalidated)
        throw DatabaseError::notConnected();
    co_return co_await onWorker([this, sql = std::move(sql)] { return m_driver->execute(sql); });
}

QCoro::Task<> ConnectionSession::cancelCurrentQuery()
{
    m_invalidated = true;
    // The cancel goes to the driver directly: the worker is busy with the very statement to stop.
    m_driver->cancelCurrentQuery();
    if (m_driver->cancellationClosesConnection()) {
        m_didDisconnect = true;
        co_return;
    }
    if (!m_didDisconnect.exchange(true))
        co_await onWorker([this] { m_driver->disconnect(); });
}

QCoro::Task<> ConnectionSession::disconnect()
{
    m_invalidated = true;
    if (!m_didDisconnect.exchange(true))
        co_await onWorker([this] { m_driver->disconnect(); });
}

} // namespace Tabulon
