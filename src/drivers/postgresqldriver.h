#pragma once

#include "core/databasedriver.h"
#include "drivers/postgresqlhandles.h"
#include "drivers/servercalls.h"
#include "drivers/sshtunnel.h"

#include <QHash>

#include <QStringList>
#include <chrono>

namespace Tabulon {

// The driver for PostgreSQL servers, over libpq. Free SQL is read-only: a single SELECT; staged changes
// are the only writes, applied in one transaction.
//
// Thread-safety: every operation but cancelCurrentQuery() must be called from one thread at a time (the
// session's worker), which alone opens, uses and frees the connection. cancelCurrentQuery() may be called
// from any thread: it asks the server to cancel the running statement (PQcancel, on a thread of its own so
// the caller never waits for the network) and spends the connection, which the worker closes as soon as
// the running call has returned. Destroying a connected driver closes its connection.
//
// A connection with SSH settings goes through a tunnel of its own, opened by connect() and closed with the
// connection (a cancel request under way keeps it until the request went through). TLS still checks the
// server's real name: libpq gets it as the host and the tunnel's loopback end as the address.
class PostgreSQLDriver final : public DatabaseDriver {
public:
    explicit PostgreSQLDriver(SSHTunnelOptions sshOptions = {});
    ~PostgreSQLDriver() override;

    DatabaseKind kind() const override { return DatabaseKind::postgresql; }

    void connect(const ConnectionConfig& config) override;
    QList<SchemaInfo> schemas() override;
    QList<TableInfo> tables(const QString& schema) override;
    // Both lists in one request: the tables' schema is the first schema as the server orders them.
    Listing schemasAndFirstTables(const QString& fallback) override;
    QList<ColumnInfo> columns(const TableRef& table) override;
    ResultSet query(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    // Rows as they arrive (single-row mode), handed over a batch at a time; stopping early cancels the
    // statement on the server. Columns of types this connection has not met yet are named by their oid.
    void queryInBatches(const QString& sql, qsizetype batchRows,
                        const std::function<bool(const ResultSet&)>& consume) override;
    // The single SELECT of query(), run in a read-only transaction that is always rolled back: the server
    // refuses every write (also one made through a function, a sequence or a large object) and the
    // rollback undoes every setting the statement changed. Session-level advisory locks, which outlive a
    // rollback, are released after it. All of it goes out in one round trip (a pipeline), and the rows are
    // read one at a time as they arrive, so libpq never holds the whole result beside the one built.
    ResultSet freeQuery(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    // Free SQL here may only read (SELECT), but a plan of any one statement is shown: EXPLAIN without
    // ANALYZE never runs it, and it is asked inside the same read-only transaction that is rolled back.
    ResultSet explain(const QString& statement) override;
    // The rows through COPY (...) TO STDOUT, decoded from its text to the texts the values would have;
    // the columns from the statement's description. Stopping early cancels the statement on the server.
    // False on a SQL_ASCII database, whose text is not UTF-8, and for a text COPY could not enclose.
    bool queryTexts(const QString& sql, qsizetype batchBytes,
                    const std::function<void(const QList<ColumnInfo>&)>& describe,
                    const std::function<bool(const TextRows&)>& consume) override;
    // Always refused: this connection writes only through applyMutations().
    qint64 execute(const QString& sql) override;
    qint64 executeOwnStatement(const QString& sql) override;
    // Free SQL in a mode that writes: any one statement, run as typed, its rows read as query() reads
    // them. In safe mode as freeQuery() and execute(), which refuse every write.
    ResultSet writableQuery(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    qint64 writableExecute(const QString& sql) override;
    bool commitUserTransaction() override;
    bool isInTransaction() const override;
    // Reads the transaction's id before COMMIT, so a COMMIT whose answer is lost can be looked up later.
    void applyMutations(const QList<MutationStatement>& statements) override;
    // Asks the server about the transaction (pg_xact_status; txid_status before 13); waits, up to
    // commitCheckWait, for one that the server still runs because it has not yet noticed that its connection
    // is gone.
    std::optional<bool> wasCommitted(const UncertainCommit& commit) override;
    std::optional<QString> passwordVerifier(const QString& user, const QString& password) override;
    static constexpr std::chrono::seconds commitCheckWait{10};
    void disconnect() override;
    void cancelCurrentQuery() override;
    bool cancellationClosesConnection() const override { return true; }
    // The same cancel request, but the connection stays: the server stops only the statement (and
    // ignores a request that reaches an idle session), and the next statement goes out only once the
    // request has been sent.
    void stopStatement() override;
    bool stopKeepsConnection() const override { return true; }
    std::unique_ptr<DatabaseDriver> makeCompanion(const ConnectionConfig& config) const override;
    std::optional<qint64> estimatedRowCount(const TableRef& table) override;
    std::optional<QString> reachedHost() const override { return m_reachedHost; }
    // Rows go through COPY ... FROM STDIN in COPY's text format, each field the text an INSERT's literal
    // would give the column. None (the caller's INSERT statements) for a view or a rule-bound target,
    // which COPY does not write through.
    std::unique_ptr<RowInserter> rowInserter(const TableRef& table, const QStringList& columns) override;
    TableStructure tableStructure(const TableRef& table) override;

    QString mutationLiteral(const DBValue& value) const override;
    std::optional<QString> unchangedCondition(const ColumnInfo& column, const DBValue& seen) const override;
    QString filterCondition(const QString& column, FilterOperator op, const QString& value) const override;
    std::optional<QString> typedFilterCondition(const ColumnInfo& column, FilterOperator op,
                                                const QString& value) const override;

    // Open and not spent by a cancel; may be asked from any thread.
    bool isConnected() const { return m_calls.isConnected(); }

    // Whether free SQL is a single SELECT: after leading "--" comment lines the text must begin with
    // SELECT and hold no ";" but one at its end. A ";" inside a string, a quoted identifier, a dollar
    // quote or a comment does not count (the dialect's SqlLexer decides).
    static bool isReadOnlyQuery(const QString& sql);
    // With a limit, a text with no word "limit" is sent trimmed, without one trailing ";", followed by
    // " LIMIT n"; any other text is sent unchanged.
    static QString limitedSQL(const QString& sql, std::optional<qint64> limit);
    // Repeated names become name_2, name_3, ..., skipping names the result already has.
    static QStringList uniqueColumnNames(const QStringList& names);

private:
    friend class PostgreSQLCopyInserter;

    template <typename Work>
    std::invoke_result_t<Work> operation(Work&& work);
    PGconn* openConnection() const;
    // Runs one statement; throws the classified failure.
    detail::PGResultHandle exec(const QByteArray& sql);
    // Sets the session up right after connecting; throws the failure.
    void setUpSession();
    // Puts back the settings that the literals and the cell decoding rely on, should anything have changed
    // them; local unless one did.
    void ensureSessionSettings();
    // Runs a read of query() or queryInBatches(); in safe mode inside a read-only transaction of its own.
    void readOnlyInSafeMode(const std::function<void()>& read);
    // Rolls the free statement's transaction back and tidies the session; a session it cannot tidy is
    // closed.
    void endFreeTransaction();
    // Runs one read of this program's inside the user's open transaction, under a savepoint.
    ResultSet underSavepoint(const QByteArray& sql);
    // Runs one statement in a read-only transaction that is always rolled back, as free SQL runs; its rows
    // stream in as they arrive.
    ResultSet inReadOnlyTransaction(const QByteArray& sql);
    ResultSet resultSet(const PGresult* result);
    // Runs our own catalog reads as one request (the simple protocol's several statements), so they cost
    // one round trip together; their results in order. Throws the first failure.
    QList<ResultSet> catalogReads(const QStringList& statements);
    // Sends BEGIN, the transaction id's read and the statements in one pipeline and checks that each
    // UPDATE and DELETE met exactly one row; the transaction's id. Throws the first failure, with the
    // transaction still open for the caller to roll back.
    QString pipelinedChanges(const QList<MutationStatement>& statements);
    ResultSet materializedViewColumns(const TableRef& table);
    // The rows of queryTexts(), through COPY.
    void copiedTexts(const QByteArray& sql, qsizetype batchBytes,
                     const std::function<void(const QList<ColumnInfo>&)>& describe,
                     const std::function<bool(const TextRows&)>& consume);
    // Runs one row-producing statement, reading its rows one at a time as they arrive.
    // With `consume`, the rows go to it in batches of `batchRows` and the result is empty. The step any
    // transaction wraps (the read-only one of free SQL, or one of the user's own): it sends nothing else.
    ResultSet streamedResultSet(const QByteArray& sql, qsizetype batchRows = 0,
                                const std::function<bool(const ResultSet&)>* consume = nullptr);
    // The rows of the statement whose results come next on the connection, sent in single-row mode,
    // read to the end of its results. Columns of types this connection has not met yet are named by
    // their oid and listed in `unknownTypes`; the first failure is kept in `failure` (the result is then
    // empty) for the caller to throw once the connection is free again.
    ResultSet receivedRows(QList<Oid>& unknownTypes, detail::PGResultHandle& failure, qsizetype batchRows = 0,
                           const std::function<bool(const ResultSet&)>* consume = nullptr);
    // The columns of types named by their oid, named by the catalog (a statement of its own).
    ResultSet withTypeNames(ResultSet rows, const QList<Oid>& unknownTypes);
    // The statement in a read-only transaction that is always rolled back, all in one pipeline: one
    // round trip. Its failure is kept in `failure`; a session that cannot be tidied is closed.
    ResultSet pipelinedReadOnly(const QByteArray& sql, QList<Oid>& unknownTypes,
                                detail::PGResultHandle& failure);
    QString typeName(Oid type);
    void loadTypeNames(const QList<Oid>& types);
    void dropConnection();
    // From the connect's first statement, whose columns from `column` on are pg_is_in_recovery() and
    // transaction_read_only: whether the server takes this session's writes (a standby in recovery does
    // not, nor a server whose transactions default to read-only).
    void readServerWrites(const PGresult* result, int column);

    detail::PGConnectionHandle m_connection; // worker only
    // The server's version as libpq reads it at connect (170004 for 17.4): the catalog SQL is chosen by it.
    int m_serverVersion = 0;              // worker only
    std::optional<QString> m_reachedHost; // worker only
    QHash<Oid, QString> m_typeNames;      // worker only: names looked up on this connection
    // The session's client encoding: UTF8, except on a SQL_ASCII database, whose text is any bytes and
    // would fail the server's UTF-8 check on its way out; there the bytes pass as they are.
    QByteArray m_clientEncoding = QByteArrayLiteral("UTF8");
    // Why the connection was closed when it was closed as lost; what every later call then fails with.
    std::optional<DatabaseError> m_lostBecause; // worker only
    detail::ServerCalls m_calls;
    detail::PGCancelHandle m_canceller; // under m_calls' lock
    // Set and cleared under m_calls' lock by the worker; a cancel takes a share of it.
    std::shared_ptr<SSHTunnel> m_tunnel;
    SSHTunnelOptions m_sshOptions;
};

} // namespace Tabulon
