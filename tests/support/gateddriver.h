#pragma once

#include "core/databasedriverproviding.h"
#include "drivers/sqlitedriver.h"

#include <QList>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Tabulon::Testing {

// A point a driver call waits at until the test opens it; once open, every call passes.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    // The worker: marks the gate reached and waits until it is open.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_wake.wait(lock, [this] { return m_open; });
    }
    bool reached() const
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
    bool m_reached = false;
};

// Where the gated driver holds its calls: the connect to a file whose path contains a given piece, the
// columns of one table, and statements whose text contains a given piece. Set up before the driver is made.
struct DriverGates {
    std::optional<QString> connectTo;
    std::shared_ptr<Gate> connect = std::make_shared<Gate>();
    std::optional<QString> columnsOf;
    std::shared_ptr<Gate> columns = std::make_shared<Gate>();
    QList<QPair<QString, std::shared_ptr<Gate>>> statements;

    void passStatement(const QString& sql) const
    {
        for (const auto& [piece, gate] : statements) {
            if (sql.contains(piece))
                gate->pass();
        }
    }
};

// A real SQLite driver whose answers can be held back, to show what the window does while a table's
// columns or a page are on their way (on a server, a network round trip).
class GatedSQLiteDriver final : public DatabaseDriver {
public:
    explicit GatedSQLiteDriver(std::shared_ptr<const DriverGates> gates)
        : m_gates(std::move(gates))
    {}
    DatabaseKind kind() const override { return DatabaseKind::sqlite; }
    void connect(const ConnectionConfig& config) override
    {
        if (m_gates->connectTo && config.filePath.value_or(QString()).contains(*m_gates->connectTo))
            m_gates->connect->pass();
        m_inner.connect(config);
    }
    QList<SchemaInfo> schemas() override { return m_inner.schemas(); }
    QList<TableInfo> tables(const QString& schema) override { return m_inner.tables(schema); }
    QList<ColumnInfo> columns(const TableRef& table) override
    {
        if (m_gates->columnsOf == table.name)
            m_gates->columns->pass();
        return m_inner.columns(table);
    }
    // Not held: the structure is read beside the grid, and no test holds it back.
    TableStructure tableStructure(const TableRef& table) override { return m_inner.tableStructure(table); }
    ResultSet query(const QString& sql, std::optional<qint64> limit) override
    {
        m_gates->passStatement(sql);
        return m_inner.query(sql, limit);
    }
    qint64 execute(const QString& sql) override
    {
        m_gates->passStatement(sql);
        return m_inner.execute(sql);
    }
    void disconnect() override { m_inner.disconnect(); }
    void cancelCurrentQuery() override { m_inner.cancelCurrentQuery(); }
    void cancelStartingQuery() override { m_inner.cancelStartingQuery(); }
    bool cancellationClosesConnection() const override { return false; }

private:
    std::shared_ptr<const DriverGates> m_gates;
    SQLiteDriver m_inner;
};

// Hands out gated SQLite drivers for every kind while `gated` holds, real SQLite drivers afterwards.
class GatedDriverProvider final : public DatabaseDriverProviding {
public:
    explicit GatedDriverProvider(std::shared_ptr<DriverGates> gates)
        : gates(std::move(gates))
    {}
    std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind) const override
    {
        if (*gated)
            return std::make_unique<GatedSQLiteDriver>(gates);
        return std::make_unique<SQLiteDriver>();
    }

    std::shared_ptr<DriverGates> gates;
    std::shared_ptr<bool> gated = std::make_shared<bool>(true);
};

} // namespace Tabulon::Testing
