#pragma once

#include "core/databasedriver.h"
#include "drivers/mysqlhandles.h"
#include "drivers/servercalls.h"
#include "drivers/sshtunnel.h"

#include <QByteArray>

#include <atomic>
#include <optional>

namespace Tabulon {

namespace detail {
// Where to send the server-side stop of a cancelled connection's statement.
struct MySQLKillTarget {
    QByteArray host;
    unsigned int port = 0;
    QByteArray user;
    std::optional<QByteArray> password;
    TLSSettings tls;
    unsigned long threadId = 0;
    // The tunnel the connection goes through, kept open until the stop was sent.
    std::shared_ptr<SSHTunnel> tunnel;
};
} // namespace detail

// The driver for MySQL and MariaDB servers, over MariaDB Connector/C. A connection opens one database,
// which is the only schema it shows.
//
// Thread-safety: every operation but cancelCurrentQuery() must be called from one thread at a time (the
// session's worker), which alone opens, uses and frees the connection. cancelCurrentQuery() may be called
// from any thread: it shuts the connection's socket down, which ends the running call at once, and asks
// the server over a second, short-lived connection (on a thread of its own) to stop the statement too;
// the worker closes the spent connection as soon as the running call has returned. mutationLiteral() may
// be called from any thread. Destroying a connected driver closes its connection.
//
// A connection with SSH settings goes through a tunnel of its own, opened by connect() and closed with the
// connection. The client library checks a certificate's name only against the address it connects to,
// which through a tunnel is the loopback end: "verify full" is refused there rather than weakened.
class MySQLDriver final : public DatabaseDriver {
public:
    explicit MySQLDriver(SSHTunnelOptions sshOptions = {});
    ~MySQLDriver() override;

    DatabaseKind kind() const override { return DatabaseKind::mysql; }

    void connect(const ConnectionConfig& config) override;
    QList<SchemaInfo> schemas() override;
    QList<TableInfo> tables(const QString& schema) override;
    QList<ColumnInfo> columns(const TableRef& table) override;
    ResultSet query(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    // Rows as the server sends them (an unbuffered result), handed over a batch at a time; stopping
    // early reads the rest of the result without keeping it.
    void queryInBatches(const QString& sql, qsizetype batchRows,
                        const std::function<bool(const ResultSet&)>& consume) override;
    qint64 execute(const QString& sql) override;
    // query() and execute(), then the session state that this program's literals and decoding rely on is
    // read back and put back as it was at connect: the character sets (a SET NAMES gbk would let a
    // backslash escape a literal's closing quote) and the sql_mode flags NO_BACKSLASH_ESCAPES and
    // ANSI_QUOTES. A session that cannot be put back is closed.
    ResultSet freeQuery(const QString& sql, std::optional<qint64> limit = std::nullopt) override;
    qint64 freeExecute(const QString& sql) override;
    void beginUserTransaction() override;
    // As the server tells with each answer, so also after a statement that committed implicitly.
    bool isInTransaction() const override;
    void applyMutations(const QList<MutationStatement>& statements) override;
    void disconnect() override;
    void cancelCurrentQuery() override;
    bool cancellationClosesConnection() const override { return true; }
    // KILL QUERY from a connection of its own: the server stops the statement and the session stays.
    // Asked again until the statement has ended (a KILL QUERY that reaches the server before it has
    // taken the statement up is forgotten), and the next statement goes out only once the asking ended.
    void stopStatement() override;
    bool stopKeepsConnection() const override { return true; }
    std::unique_ptr<DatabaseDriver> makeCompanion(const ConnectionConfig& config) const override;
    std::optional<qint64> estimatedRowCount(const TableRef& table) override;
    TableStructure tableStructure(const TableRef& table) override;

    QString quoteIdentifier(const QString& identifier) const override;
    QString mutationLiteral(const DBValue& value) const override;
    QString assignedValue(const ColumnInfo& column, const DBValue& value,
                          const std::optional<DBValue>& seen) const override;
    std::optional<QString> unchangedCondition(const ColumnInfo& column, const DBValue& seen) const override;
    QString filterCondition(const QString& column, FilterOperator op, const QString& value) const override;

    // Open and not spent by a cancel; may be asked from any thread.
    bool isConnected() const { return m_calls.isConnected(); }
    // Whether the server reads backslashes in string literals as escapes (its SQL mode lacks
    // NO_BACKSLASH_ESCAPES), as last reported by the server.
    bool backslashEscapes() const { return m_backslashEscapes; }

    // With a limit, a SELECT with no word "limit" is sent trimmed, without one trailing ";", followed by
    // " LIMIT n"; any other text is sent unchanged.
    static QString limitedSQL(const QString& sql, std::optional<qint64> limit);
    // The row's value under `name`, or else under the first name equal to it ignoring case.
    static std::optional<DBValue> value(const ResultRow& row, const QString& name);

private:
    // Runs `work` (which sends statements on `connection`) inside a rolled-back read-only transaction when
    // the connection is in safe mode, and as it is otherwise.
    template <typename Work>
    std::invoke_result_t<Work> readOnlyGuarded(MYSQL* connection, Work&& work);
    template <typename Work>
    std::invoke_result_t<Work> operation(Work&& work);
    MYSQL* openConnection() const;
    // Sends one statement; throws the classified failure.
    void send(MYSQL* connection, const QByteArray& sql);
    // Reads the rows of the statement just sent, then any further results it produced.
    // With `consume`, the rows go to it in batches of `batchRows` and the result is empty.
    ResultSet readResult(MYSQL* connection, qsizetype batchRows = 0,
                         const std::function<bool(const ResultSet&)>* consume = nullptr);
    void discardResults(MYSQL* connection);
    [[noreturn]] void throwFailure(MYSQL* connection);
    void noteServerStatus(MYSQL* connection);
    void restoreSessionState();
    QString textLiteral(const QString& text) const;
    std::optional<QString> passwordVerifier(const QString& user, const QString& password) override;
    void dropConnection();

    detail::MySQLConnectionHandle m_connection; // worker only
    QString m_databaseName;                     // worker only
    bool m_connectNoBackslashEscapes = false;   // worker only: sql_mode flags as the session began
    bool m_connectAnsiQuotes = false;           // worker only
    // Why the connection was closed when it was closed as lost; what every later call then fails with.
    std::optional<DatabaseError> m_lostBecause; // worker only
    std::atomic_bool m_backslashEscapes{true};
    detail::ServerCalls m_calls;
    int m_cancelSocket = -1;              // under m_calls' lock: a duplicate of the connection's socket
    detail::MySQLKillTarget m_killTarget; // under m_calls' lock; holds the connection's tunnel, if any
    SSHTunnelOptions m_sshOptions;
};

} // namespace Tabulon
