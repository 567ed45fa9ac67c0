#pragma once

#include "core/databasekind.h"
#include "core/userfacingerror.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace Tabulon {

// The error of drivers and of the workspace. `description()` is the complete sentence the window shows.
class DatabaseError : public UserFacingError {
public:
    enum class Kind {
        unsupported,
        connectionFailed,
        queryFailed,
        queryTimedOut,
        connectionLost,
        missingSQLitePath,
        readOnlyViolation,
        notConnected,
        queryCancelled,
        // The connection was lost after COMMIT was sent: the changes may or may not have been saved.
        commitOutcomeUnknown,
        serverNotAnswering,
        // An apply that another transaction got in the way of (a serialization failure, a deadlock, a lock
        // wait given up, a cluster's certification conflict): rolled back, so it can be tried again.
        applyConflicted,
    };

    static DatabaseError unsupported(DatabaseKind kind);
    static DatabaseError connectionFailed(QString message);
    static DatabaseError queryFailed(QString message);
    static DatabaseError queryTimedOut(qint64 seconds);
    static DatabaseError connectionLost(QString message);
    static DatabaseError missingSQLitePath();
    static DatabaseError readOnlyViolation();
    static DatabaseError notConnected();
    static DatabaseError queryCancelled();
    // `transactionID` is the server's id of the transaction, where it has one to ask about later.
    static DatabaseError commitOutcomeUnknown(QString message, QString transactionID = {});
    // A page, count or catalog read that got no answer within its bound.
    static DatabaseError serverNotAnswering(qint64 seconds);
    static DatabaseError applyConflicted();
    // A connect that got no answer within its bound: "<driver> connection failed: could not reach host ...".
    static DatabaseError hostUnreachable(const QString& driverName, const QString& host, qint64 port,
                                         qint64 seconds);

    // The client library's own code beside the text: the SQLSTATE (PostgreSQL, MySQL) and the library's
    // error number (MySQL's client or server error, SQLite's extended result code); empty and 0 when the
    // error did not come from a library. Not part of equality: the kind and text say what the user sees.
    DatabaseError withCode(QString sqlState, int errorNumber) const;
    const QString& sqlState() const { return m_sqlState; }
    int errorNumber() const { return m_errorNumber; }
    bool hasCode() const { return !m_sqlState.isEmpty() || m_errorNumber != 0; }
    // The code and position of `other`, which this error reports in other words.
    DatabaseError withCodeOf(const DatabaseError& other) const
    {
        return withCode(other.m_sqlState, other.m_errorNumber).atPosition(other.m_position);
    }

    Kind kind() const { return m_kind; }
    // The payload of connectionFailed, queryFailed, connectionLost and commitOutcomeUnknown.
    const QString& message() const { return m_message; }
    // The payload of commitOutcomeUnknown; empty when the server has no transaction ids to ask about.
    const QString& transactionID() const { return m_transactionID; }
    // The payload of queryTimedOut.
    qint64 seconds() const { return m_seconds; }
    // The payload of unsupported.
    DatabaseKind databaseKind() const { return m_databaseKind; }
    // Where in the statement text the database placed the fault (UTF-16 offset), when it said. Not part
    // of the description nor of equality.
    const std::optional<qsizetype>& position() const { return m_position; }
    DatabaseError atPosition(std::optional<qsizetype> position) const
    {
        DatabaseError copy = *this;
        copy.m_position = position;
        return copy;
    }

    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const DatabaseError& a, const DatabaseError& b);
    friend bool operator!=(const DatabaseError& a, const DatabaseError& b) { return !(a == b); }

private:
    explicit DatabaseError(Kind kind, QString message = {}, qint64 seconds = 0,
                           DatabaseKind databaseKind = DatabaseKind::sqlite);

    Kind m_kind;
    QString m_message;
    qint64 m_seconds = 0;
    DatabaseKind m_databaseKind = DatabaseKind::sqlite;
    QString m_transactionID;
    QString m_sqlState;
    int m_errorNumber = 0;
    std::optional<qsizetype> m_position;
    QByteArray m_what;
};

// Turns an error raised by a server client library during a statement into a DatabaseError: an existing
// DatabaseError passes unchanged; anything else carries no code, so its text is prefixed with the driver's
// name and classified as a lost connection when it names one of the known signs of a dead connection.
DatabaseError classifiedDriverQueryError(const QString& driverName, const std::exception_ptr& error);
// The same for an error without a code, already taken apart into its full text.
DatabaseError classifiedDriverQueryError(const QString& driverName, const QString& errorDetail);

// The one table of what a client library's code means for the connection, used by the drivers and the
// workspace alike: whether the code says the connection is gone. PostgreSQL: SQLSTATE class 08 and 57P0x.
// MySQL and MariaDB: the server's shutdown and killed-connection errors and the client's lost-connection
// errors. SQLite: the file moved or changed under the open handle.
bool isConnectionLossCode(DatabaseKind kind, const QString& sqlState, int errorNumber);
// The same table's other entry: whether the code says another transaction conflicted with this one, which
// the server then rolled back (or left to be rolled back) and which may succeed when run again.
// PostgreSQL: 40001 (serialization failure) and 40P01 (deadlock). MySQL and MariaDB: 1213 (deadlock, also
// a Galera cluster's certification conflict, "WSREP detected deadlock/conflict") and 1205 (lock wait
// time-out). An error without a code is never a conflict.
bool isTransactionConflictCode(DatabaseKind kind, const QString& sqlState, int errorNumber);
// What an apply reports for `error`: the conflict sentence, keeping the code and position, when the code
// is a conflict's; `error` unchanged otherwise.
DatabaseError appliedBatchError(DatabaseKind kind, const DatabaseError& error);
// Only for an error that carries no code and is not a statement's own error: whether its text names a
// dead connection. A user's identifier or value may contain any of these phrases, so an error with a code
// is never judged by its text.
bool namesConnectionLoss(const QString& text);
// A failure as the client library reported it, with its code kept: a lost connection exactly when the
// code is in the loss table, whatever `message` says; otherwise a failed statement.
DatabaseError libraryFailure(DatabaseKind kind, QString message, QString sqlState, int errorNumber);

} // namespace Tabulon
