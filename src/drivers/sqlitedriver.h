#pragma once

#include "core/databasedriver.h"
#include "drivers/sqlitehandles.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace Tabulon {

// The cancel flag that the driver and SQLite's progress callback share, tied to the statement it stops:
// a cancel while a statement runs (or, asked for as such, one that is only starting) stays in force until
// that statement ends; a cancel while nothing runs is forgotten. The lock is held only for single reads
// and writes.
class SQLiteCancellationState {
public:
    // The worker, around each statement; statements nest (a listing runs queries).
    void begin()
    {
        std::lock_guard guard(m_lock);
        ++m_running;
    }
    void end()
    {
        std::lock_guard guard(m_lock);
        if (--m_running == 0)
            m_cancelled = false;
    }
    void cancel(bool evenIfStarting)
    {
        std::lock_guard guard(m_lock);
        if (m_running > 0 || evenIfStarting)
            m_cancelled = true;
    }
    void reset()
    {
        std::lock_guard guard(m_lock);
        m_cancelled = false;
    }
    bool isCancelled() const
    {
        std::lock_guard guard(m_lock);
        return m_cancelled;
    }

private:
    mutable std::mutex m_lock;
    int m_running = 0;
    bool m_cancelled = false;
};

// The driver for SQLite database files. Another program may write the same file: every statement waits
// for its writer up to busyTimeout (a cancel ends the wait), and an apply takes the write lock when its
// transaction begins, so it never fails half-way for a writer that came after it.
//
// Only a regular file opens. The file's identity (device and inode) is taken when it opens and checked
// before every statement: a file deleted, moved or replaced meanwhile (a "safe save" of another program)
// fails as a lost connection that says what happened, instead of showing and changing a file that is no
// longer at its path.
//
// A file that can be read but not written opens read-only (on read-only media as immutable), as does every
// file in safe mode, which also sets query_only.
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
    void cancelStartingQuery() override;
    bool cancellationClosesConnection() const override { return false; }
    std::unique_ptr<DatabaseDriver> makeCompanion(const ConnectionConfig& config) const override;
    std::optional<qint64> estimatedRowCount(const TableRef& table) override;
    TableStructure tableStructure(const TableRef& table) override;
    // Binds each row to one prepared INSERT and steps it, so a refused row fails alone.
    std::unique_ptr<RowInserter> rowInserter(const TableRef& table, const QStringList& columns) override;
    QString transactionBeginSQL() const override;

    // Reals that SQLite would not read back exactly from their shortest digits are written as an exact
    // expression; the rest as the default literal.
    QString mutationLiteral(const DBValue& value) const override;
    // "=" and "!=" find a value by the text it is shown as: also the number it spells, and the exact
    // bytes of a text shown with escapes.
    QString filterCondition(const QString& column, FilterOperator op, const QString& value) const override;

    bool isConnected() const { return m_db != nullptr; }
    // SQLite leaves auto-commit while a transaction is open.
    bool isInTransaction() const override;

    // How long a statement waits for another connection's write lock before it fails as "database is
    // locked".
    static constexpr std::chrono::milliseconds busyTimeout{5000};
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
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    sqlite3* openHandle() const;
    // Throws when the file at the path is no longer the one that was opened.
    void checkFileIdentity();
    static std::optional<FileIdentity> identityOf(const QByteArray& path);
    [[noreturn]] void throwFailure(sqlite3* db, int code, const QByteArray& text = {}) const;
    // Prepares one statement; null when the text holds none (only white space or comments).
    detail::SQLiteStatementHandle prepared(sqlite3* db, const QByteArray& text) const;
    // Steps the statement to its end, handing rows to `consume` every `batchRows` rows (all at once when
    // batchRows is 0); stops early when `consume` returns false.
    void readRows(sqlite3* db, sqlite3_stmt* statement, qsizetype batchRows,
                  const std::function<bool(ResultSet)>& consume);

    detail::SQLiteConnectionHandle m_db;
    QByteArray m_path;
    std::optional<FileIdentity> m_identity;
    std::shared_ptr<SQLiteCancellationState> m_cancellation;
};

} // namespace Tabulon
