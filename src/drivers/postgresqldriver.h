#pragma once

#include "core/databasedriver.h"
#include "drivers/postgresqlhandles.h"
#include "drivers/servercalls.h"

#include <QHash>
#include <QStringList>

namespace Tabulon {

// The driver for PostgreSQL servers, over libpq. Free SQL is read-only: a single SELECT; staged changes
// are the only writes, applied in one transaction.
//
// Thread-safety: every operation but cancelCurrentQuery() must be called from one thread at a time (the
// session's worker), which alone opens, uses and frees the connection. cancelCurrentQuery() may be called
// from any thread: it asks the server to cancel the running statement (PQcancel, on a thread of its own so
// the caller never waits for the network) and spends the connection, which the worker closes as soon as
// the running call has returned. Destroying a connected driver closes its connection.
class PostgreSQLDriver final : public DatabaseDriver {
public:
    PostgreSQLDriver();
    ~PostgreSQLDriver() override;

    DatabaseKind kind() const override { return DatabaseKind::postgresql; }

    void connect(const ConnectionConfig& config) override;
    QList<SchemaInfo> schemas() override;
    QList<TableInfo> tables(const QString& schema) override;
    QList<ColumnInfo> columns(const TableRef& table) override;
    ResultSet query(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    // Always refused: this connection writes only through applyMutations().
    qint64 execute(const QString& sql) override;
    qint64 executeOwnStatement(const QString& sql) override;
    void applyMutations(const QList<MutationStatement>& statements) override;
    void disconnect() override;
    void cancelCurrentQuery() override;
    bool cancellationClosesConnection() const override { return true; }

    QString mutationLiteral(const DBValue& value) const override;

    // Open and not spent by a cancel; may be asked from any thread.
    bool isConnected() const { return m_calls.isConnected(); }

    // Whether free SQL is a single SELECT: after leading "--" comment lines the text must begin with
    // SELECT and hold no ";" but one at its end. A ";" inside a string, a quoted identifier or a comment
    // does not count.
    static bool isReadOnlyQuery(const QString& sql);
    // With a limit, a text with no word "limit" is sent trimmed, without one trailing ";", followed by
    // " LIMIT n"; any other text is sent unchanged.
    static QString limitedSQL(const QString& sql, std::optional<qint64> limit);
    // Repeated names become name_2, name_3, ..., skipping names the result already has.
    static QStringList uniqueColumnNames(const QStringList& names);

private:
    template <typename Work>
    std::invoke_result_t<Work> operation(Work&& work);
    PGconn* openConnection() const;
    // Runs one statement; throws the classified failure.
    detail::PGResultHandle exec(const QByteArray& sql);
    ResultSet resultSet(const PGresult* result);
    QString typeName(Oid type);
    void loadTypeNames(const QList<Oid>& types);
    void dropConnection();

    detail::PGConnectionHandle m_connection; // worker only
    QHash<Oid, QString> m_typeNames;         // worker only: names looked up on this connection
    detail::ServerCalls m_calls;
    detail::PGCancelHandle m_canceller; // under m_calls' lock
};

} // namespace Tabulon
