#pragma once

#include "core/databasedriver.h"
#include "drivers/sqlitehandles.h"

#include <memory>
#include <mutex>

namespace Tabulon {

// The cancel flag that the driver and SQLite's progress callback share. The lock is held only for single
// reads and writes of the flag.
class SQLiteCancellationState {
public:
    void set(bool cancelled)
    {
        std::lock_guard guard(m_lock);
        m_cancelled = cancelled;
    }
    bool isCancelled() const
    {
        std::lock_guard guard(m_lock);
        return m_cancelled;
    }

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

// The driver for SQLite database files. A file that can be read but not written opens read-only (on
// read-only media as immutable), as does every file in safe mode, which also sets query_only.
//
// Thread-safety: every operation but cancelCurrentQuery() must be called from one thread at a time; a
// statement runs to its end on the calling thread. cancelCurrentQuery() may be called from any thread
// and stops the running statement at SQLite's next progress callback. Destroying a connected driver closes
// its file.
class SQLiteDriver final : public DatabaseDriver {
public:
    SQLiteDriver();
    ~SQLiteDriver() override;

    DatabaseKind kind() const override { return DatabaseKind::sqlite; }

    void connect(const ConnectionConfig& config) override;
    QList<SchemaInfo> schemas() override;
    QList<TableInfo> tables(const QString& schema) override;
    QList<ColumnInfo> columns(const TableRef& table) override;
    ResultSet query(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    void queryInBatches(const QString& sql, qsizetype batchRows,
                        const std::function<bool(const ResultSet&)>& consume) override;
    qint64 execute(const QString& sql) override;
    void disconnect() override;
    void cancelCurrentQuery() override;
    bool cancellationClosesConnection() const override { return false; }

    bool isConnected() const { return m_db != nullptr; }

    // How a file may be opened: for writing, for reading only (its permissions or attributes forbid
    // writing), or for reading only on read-only media. A missing file counts as writable: SQLite makes it.
    enum class FileAccess { writable, readOnly, onReadOnlyMedia };
    static FileAccess fileAccess(const QString& path);
    // Whether the file starts like an SQLite database (an empty file is one). Reads 16 bytes.
    static bool isSQLiteDatabaseFile(const QString& path);
    // "<file name> is not an SQLite database."
    static QString notADatabaseMessage(const QString& path);

    // The row-limit rewrite: a SELECT without a LIMIT word gets " LIMIT n" appended (one trailing ";"
    // dropped); every other text runs unchanged.
    static QString limitedSQL(const QString& sql, std::optional<qint64> limit);

private:
    sqlite3* openHandle() const;
    // Prepares one statement; null when the text holds none (only white space or comments).
    detail::SQLiteStatementHandle prepared(sqlite3* db, const QByteArray& text) const;
    // Steps the statement to its end, handing rows to `consume` every `batchRows` rows (all at once when
    // batchRows is 0); stops early when `consume` returns false.
    void readRows(sqlite3* db, sqlite3_stmt* statement, qsizetype batchRows,
                  const std::function<bool(ResultSet)>& consume);

    detail::SQLiteConnectionHandle m_db;
    std::shared_ptr<SQLiteCancellationState> m_cancellation;
};

} // namespace Tabulon
