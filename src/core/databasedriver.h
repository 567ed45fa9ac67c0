#pragma once

#include "core/columninfo.h"
#include "core/connectionconfig.h"
#include "core/databaseerror.h"
#include "core/databasekind.h"
#include "core/dataeditingerror.h"
#include "core/filterstate.h"
#include "core/pendingchange.h"
#include "core/resultset.h"
#include "core/rowinserter.h"
#include "core/schemainfo.h"
#include "core/tableinfo.h"
#include "core/tableref.h"
#include "core/tablestructure.h"
#include "core/textrows.h"
#include "core/uncertaincommit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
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
    // What an open shows: the schemas, and the tables of the first of them (of `fallback` when there is
    // none). The default asks schemas() and then tables(); a server driver may ask both in one request.
    struct Listing {
        QList<SchemaInfo> schemas;
        QList<TableInfo> tables;
    };
    virtual Listing schemasAndFirstTables(const QString& fallback);
    // A table's columns in table order, with primary-key and nullability flags.
    virtual QList<ColumnInfo> columns(const TableRef& table) = 0;
    // How a table or view is made: columns, indexes, references both ways, checks, triggers and its DDL,
    // read from the catalog; a name the catalog does not know fails with queryFailed. The default describes
    // only the columns (for drivers whose catalog keeps no more).
    virtual TableStructure tableStructure(const TableRef& table);
    // Runs one row-producing statement. With a limit, a text without one gets a row limit appended.
    virtual ResultSet query(const QString& sql, std::optional<qint64> limit = std::nullopt) = 0;
    // Runs one row-producing statement (no row limit) and hands its rows to `consume` in order, in
    // batches of about `batchRows` as they are read, so a caller that writes them out holds one batch at a
    // time; stops reading when `consume` returns false. The default reads the whole result and hands it
    // over as one batch.
    virtual void queryInBatches(const QString& sql, qsizetype batchRows,
                                const std::function<bool(const ResultSet&)>& consume);
    // Runs one row-producing statement (no row limit) as queryInBatches() does, but hands its rows over
    // as their texts (see TextRows), in batches of about `batchBytes`, after `describe` got the columns;
    // stops reading when `consume` returns false, and the statement on the server with it. False, having
    // run nothing, where the driver knows no faster way than queryInBatches(). The default: false.
    virtual bool queryTexts(const QString& sql, qsizetype batchBytes,
                            const std::function<void(const QList<ColumnInfo>&)>& describe,
                            const std::function<bool(const TextRows&)>& consume);
    // Runs statement text that produces no rows; returns the number of rows it changed.
    virtual qint64 execute(const QString& sql) = 0;
    // The user's own SQL, as query() and execute() run it, but with whatever the statement does to the
    // session undone or checked afterwards, so the statements this program builds later mean what they
    // say. The defaults run query() and execute() unchanged.
    virtual ResultSet freeQuery(const QString& sql, std::optional<qint64> limit = std::nullopt);
    virtual qint64 freeExecute(const QString& sql);
    // The plan of one statement of the user's, as the dialect's explain statement returns it (see
    // QueryPlan), without running the statement. The default asks through freeQuery().
    virtual ResultSet explain(const QString& statement);
    // The user's own SQL in an SQL mode that writes (Auto-commit, Manual commit): run as typed on this
    // connection, so that it may change data and schema, and inside the user's transaction while one is
    // open. A connection in safe mode still refuses every write. The defaults are freeQuery() and
    // freeExecute(), for drivers whose free SQL already writes.
    virtual ResultSet writableQuery(const QString& sql, std::optional<qint64> limit = std::nullopt);
    virtual qint64 writableExecute(const QString& sql);
    // The user's own transaction on this connection (Manual commit). Begin opens it; the statements that
    // follow on this connection run inside it until commit or rollback.
    virtual void beginUserTransaction();
    // Whether the commit made the transaction's changes durable: false when the server had ended the
    // transaction already, or will only roll it back (a PostgreSQL transaction after a failed statement),
    // which this then rolls back.
    virtual bool commitUserTransaction();
    virtual void rollbackUserTransaction();
    // Whether the connection is inside a transaction now, as the client library tells after the last
    // statement (so also one the user's own BEGIN opened, or that a statement ended implicitly). The
    // default: never.
    virtual bool isInTransaction() const;
    // Runs one statement Tabulon wrote itself (an import's INSERT, its BEGIN, SAVEPOINT and COMMIT), never
    // text a user typed: it passes the read-only rule a driver keeps for free SQL. Returns the number of
    // rows it changed. The default is execute().
    virtual qint64 executeOwnStatement(const QString& sql);
    // An inserter of rows into `columns` (names, unquoted) of `table` through one prepared statement or a
    // bulk copy, for an import that sends many rows in one transaction of its own; none where the driver
    // knows no faster way than statements of literals, which the caller then writes itself. The default:
    // none.
    virtual std::unique_ptr<RowInserter> rowInserter(const TableRef& table, const QStringList& columns);
    // Closes the connection, if any.
    virtual void disconnect() = 0;
    // Thread-safe: asks the running statement, if any, to stop.
    virtual void cancelCurrentQuery() = 0;
    // Thread-safe: like cancelCurrentQuery(), for a caller that knows a statement of the worker is running
    // or only starting: a statement that has not begun yet is stopped as soon as it begins. The default
    // suits drivers whose cancel already holds until the next statement.
    virtual void cancelStartingQuery() { cancelCurrentQuery(); }
    // Whether a cancel leaves the driver without a connection.
    virtual bool cancellationClosesConnection() const = 0;
    // Thread-safe: stops the running statement, if any, and keeps the connection for the next one where
    // the server can stop a statement alone (stopKeepsConnection()); the stopped statement fails with
    // queryCancelled. The default is cancelCurrentQuery(), which may spend the connection.
    virtual void stopStatement() { cancelCurrentQuery(); }
    virtual bool stopKeepsConnection() const { return false; }

    // Quotes a schema, table or column name for the dialect. The default wraps it in double quotes and
    // doubles every double quote inside.
    virtual QString quoteIdentifier(const QString& identifier) const;

    // Writes a value as an SQL literal of the dialect. The default: NULL, decimal integers, the shortest
    // round-trip text of a finite double (NULL otherwise), apostrophe-quoted text, X'..' blobs.
    virtual QString mutationLiteral(const DBValue& value) const;

    // The condition of a filter on `column` (unquoted). The default writes the operator's SQL text and the
    // value as a text literal; "is empty" compares with the empty text.
    virtual QString filterCondition(const QString& column, FilterOperator op, const QString& value) const;
    // The filter's condition for a column of a type that compares in a way of its own; none (the
    // default) when filterCondition's holds.
    virtual std::optional<QString> typedFilterCondition(const ColumnInfo& column, FilterOperator op,
                                                        const QString& value) const;

    // mutationLiteral(value) as a value of `column`: cast to its literalType where it has one.
    QString columnLiteral(const ColumnInfo& column, const DBValue& value) const;

    // The right-hand side of `column = ...` in an update that writes `value` where the row was read
    // holding `seen` (absent when it was not read). The default is columnLiteral(column, value).
    virtual QString assignedValue(const ColumnInfo& column, const DBValue& value,
                                  const std::optional<DBValue>& seen) const;

    // A condition that holds while `column` still holds `seen`, NULL-safe; none when the dialect can't
    // compare the column's values exactly, so no check is made. The default uses IS.
    virtual std::optional<QString> unchangedCondition(const ColumnInfo& column, const DBValue& seen) const;
    // The condition that a column still holds a huge value of `wholeSize` bytes starting with `start`, of
    // which a page read only that start.
    QString cutUnchangedCondition(const ColumnInfo& column, const DBValue& start, qint64 wholeSize) const;

    // The change statements for a list of staged changes of one table, in list order. Pure; throws
    // DataEditingError (a table without a primary key, a key value missing) before building anything.
    QList<MutationStatement> mutationStatements(const QList<PendingChange>& changes, const TableRef& table,
                                                const QList<ColumnInfo>& columns) const;

    // Runs the statements as one transaction; an update or deletion that does not change exactly one row
    // fails the batch with DataEditingError::affectedRows. Any failure rolls back and is passed on. The
    // default runs the statements through execute() inside a Transaction.
    // A COMMIT whose answer was lost with the connection fails the batch with
    // DatabaseError::commitOutcomeUnknown.
    virtual void applyMutations(const QList<MutationStatement>& statements);

    // A new, unconnected driver of the same kind for work beside this one (counting rows while pages are
    // read), to be connected with `config`; none when a second connection would not see the same data.
    // The default: none.
    virtual std::unique_ptr<DatabaseDriver> makeCompanion(const ConnectionConfig& config) const;

    // The host and port ("b:5433") the last connect settled on when the host field listed several; the
    // worker's to read, after the connect. The default: absent.
    virtual std::optional<QString> reachedHost() const { return std::nullopt; }

    // The database's own estimate of a table's row count, read from its statistics without counting;
    // absent when it keeps none. The default: absent.
    virtual std::optional<qint64> estimatedRowCount(const TableRef& table);
    // On a new connection to the same database: whether an apply that failed with commitOutcomeUnknown was
    // saved; nothing when that cannot be told. The default reads the rows back by key (changesFoundByKey).
    virtual std::optional<bool> wasCommitted(const UncertainCommit& commit);
    // The form of a new password a statement can carry instead of the password itself, computed here on
    // the client (PostgreSQL's SCRAM verifier; MySQL's native hash), so neither the server's process list
    // nor its log ever holds the clear text. None where the driver has no such form. Call on the worker.
    virtual std::optional<QString> passwordVerifier(const QString& user, const QString& password);

    // Whether the open connection refuses every write: a file that can only be read, or a connection in
    // safe mode. Set by connect(); may be asked from any thread.
    bool isReadOnly() const { return m_readOnly.load(); }
    // The server's own number for this connection's session (PostgreSQL's backend process id, MySQL's
    // connection id), as the last connect was told it, so a list of the server's sessions can tell this
    // one apart. Any thread may read it; absent before a connect and for a file.
    std::optional<qint64> serverSessionID() const
    {
        const qint64 id = m_serverSessionID.load();
        return id > 0 ? std::optional<qint64>(id) : std::nullopt;
    }
    // The server's version as one number, as the last connect read it (PostgreSQL's server_version_num,
    // 150018 for 15.18; MySQL's 101119 for 10.11.19). Any thread may read it; absent before a connect.
    std::optional<qint64> serverVersion() const
    {
        const qint64 version = m_serverVersionNumber.load();
        return version > 0 ? std::optional<qint64>(version) : std::nullopt;
    }

    // Why the server itself refuses this login's writes, as connect() found it: a standby in recovery,
    // or a server (or database) set to read-only for users like this one. Read once per connection, so a
    // reconnect reads it again; may be asked from any thread.
    enum class ServerWrites { allowed, standby, readOnly };
    ServerWrites serverWrites() const { return m_serverWrites.load(); }

    // The statement that opens a transaction of this program's own (see Transaction); "BEGIN" by default.
    virtual QString transactionBeginSQL() const;

protected:
    void setReadOnly(bool readOnly) { m_readOnly.store(readOnly); }
    void setServerSessionID(qint64 id) { m_serverSessionID.store(id); }
    void setServerVersion(qint64 version) { m_serverVersionNumber.store(version); }
    void setServerWrites(ServerWrites writes) { m_serverWrites.store(writes); }

private:
    std::atomic_bool m_readOnly{false};
    std::atomic<qint64> m_serverSessionID{0};
    std::atomic<qint64> m_serverVersionNumber{0};
    std::atomic<ServerWrites> m_serverWrites{ServerWrites::allowed};
};

// The failure of an update or deletion that changed `affected` rows instead of one: the row changed since
// it was read when a statement that checks what the user saw changed none, otherwise a row-count error.
DataEditingError unexpectedAffectedRows(const MutationStatement& statement, qint64 affected);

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
// An expression that gives exactly `value` (finite) by operations that never round: its 53-bit integer
// significand, converted to a real, scaled by powers of two. For parsers whose text-to-real conversion
// is not correctly rounded.
QString exactRealExpression(double value);
// The MySQL dialect: backslashes doubled in text while the server reads them as escapes, no NULL for an
// infinite or NaN double (the number's own word), the rest as the default.
QString mysqlMutationLiteral(const DBValue& value, bool backslashEscapes);
// The PostgreSQL dialect: bytea in escape-string form (E'\\x00ff'::bytea); doubles as untyped literals
// that the server reads as the column's own type ('0.1', 'NaN', '-Infinity'); the rest as the default.
QString postgresqlMutationLiteral(const DBValue& value);

} // namespace Tabulon
