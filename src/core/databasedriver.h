#pragma once

#include "core/columninfo.h"
#include "core/connectionconfig.h"
#include "core/databaseerror.h"
#include "core/databasekind.h"
#include "core/pendingchange.h"
#include "core/resultset.h"
#include "core/schemainfo.h"
#include "core/tableinfo.h"
#include "core/tableref.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace Tabulon {

// The contract of a database driver: one object owns at most one open connection.
//
// Drivers are plain blocking objects. Every operation but cancelCurrentQuery() is called from one thread
// at a time (the owning session's worker). cancelCurrentQuery() may be called from any other thread while
// a statement runs and makes that statement fail promptly with DatabaseError::queryCancelled. Failures are
// thrown as DatabaseError.
class DatabaseDriver {
public:
    virtual ~DatabaseDriver();

    virtual DatabaseKind kind() const = 0;

    // Opens the connection the config describes; a failure leaves the driver unconnected.
    virtual void connect(const ConnectionConfig& config) = 0;
    virtual QList<SchemaInfo> schemas() = 0;
    // Tables and views of one schema, each carrying the schema name it was asked for.
    virtual QList<TableInfo> tables(const QString& schema) = 0;
    // A table's columns in table order, with primary-key and nullability flags.
    virtual QList<ColumnInfo> columns(const TableRef& table) = 0;
    // Runs one row-producing statement. With a limit, a text without one gets a row limit appended.
    virtual ResultSet query(const QString& sql, std::optional<qint64> limit = std::nullopt) = 0;
    // Runs one row-producing statement (no row limit) and hands its rows to `consume` in order, in
    // batches of about `batchRows` as they are read, so a caller that writes them out holds one batch at a
    // time; stops reading when `consume` returns false. The default reads the whole result and hands it
    // over as one batch.
    virtual void queryInBatches(const QString& sql, qsizetype batchRows,
                                const std::function<bool(const ResultSet&)>& consume);
    // Runs statement text that produces no rows; returns the number of rows it changed.
    virtual qint64 execute(const QString& sql) = 0;
    // Runs one statement Tabulon wrote itself (an import's INSERT, its BEGIN, SAVEPOINT and COMMIT), never
    // text a user typed: it passes the read-only rule a driver keeps for free SQL. Returns the number of
    // rows it changed. The default is execute().
    virtual qint64 executeOwnStatement(const QString& sql);
    // Closes the connection, if any.
    virtual void disconnect() = 0;
    // Thread-safe: asks the running statement, if any, to stop.
    virtual void cancelCurrentQuery() = 0;
    // Whether a cancel leaves the driver without a connection.
    virtual bool cancellationClosesConnection() const = 0;

    // Quotes a schema, table or column name for the dialect. The default wraps it in double quotes and
    // doubles every double quote inside.
    virtual QString quoteIdentifier(const QString& identifier) const;

    // Writes a value as an SQL literal of the dialect. The default: NULL, decimal integers, the shortest
    // round-trip text of a finite double (NULL otherwise), apostrophe-quoted text, X'..' blobs.
    virtual QString mutationLiteral(const DBValue& value) const;

    // The change statements for a list of staged changes of one table, in list order. Pure; throws
    // DataEditingError (a table without a primary key, a key value missing) before building anything.
    QList<MutationStatement> mutationStatements(const QList<PendingChange>& changes, const TableRef& table,
                                                const QList<ColumnInfo>& columns) const;

    // Runs the statements as one transaction; an update or deletion that does not change exactly one row
    // fails the batch with DataEditingError::affectedRows. Any failure rolls back and is passed on. The
    // default sends BEGIN, the statements and COMMIT (or ROLLBACK) through execute().
    virtual void applyMutations(const QList<MutationStatement>& statements);

    // Whether the open connection refuses every write: a file that can only be read, or a connection in
    // safe mode. Set by connect(); may be asked from any thread.
    bool isReadOnly() const { return m_readOnly.load(); }

protected:
    void setReadOnly(bool readOnly) { m_readOnly.store(readOnly); }

private:
    std::atomic_bool m_readOnly{false};
};

// What a connection in safe mode says to a statement that would write.
DatabaseError safeModeViolation();

// Wraps `identifier` in `quote` characters, doubling every `quote` inside it.
QString quotedIdentifier(const QString& identifier, QChar quote);
// "'" + text with every "'" doubled + "'".
QString quotedTextLiteral(const QString& text);
// The row-limit rewrite the drivers share: a text without the word LIMIT (and, with `selectsOnly`, one
// that starts with SELECT) gets " LIMIT n" appended, one trailing ";" dropped; any other text, and any
// text without a limit, runs unchanged. The word is looked for at word boundaries, so a LIMIT after a line
// break is seen too.
QString appendedRowLimit(const QString& sql, std::optional<qint64> limit, bool selectsOnly);
// The default literal of a value (the SQLite dialect).
QString defaultMutationLiteral(const DBValue& value);
// The MySQL dialect: backslashes doubled in text while the server reads them as escapes, no NULL for an
// infinite or NaN double (the number's own word), the rest as the default.
QString mysqlMutationLiteral(const DBValue& value, bool backslashEscapes);
// The PostgreSQL dialect: bytea in escape-string form (E'\\x00ff'::bytea), the rest as the default.
QString postgresqlMutationLiteral(const DBValue& value);

} // namespace Tabulon
