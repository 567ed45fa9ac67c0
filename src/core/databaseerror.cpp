/*
 * Turns driver failures into typed errors and the sentences a user reads. Each factory fixes a
 * Kind and the data its sentence needs. A failure that comes with a code goes through
 * libraryFailure(), which tells a lost connection from a failed query by that code; exceptions and
 * bare texts go through classifiedDriverQueryError(), which can only search them for known
 * phrases. appliedBatchError() is a later step for a failed batch and depends on the code that
 * withCode() attached.
 */
#include "core/databaseerror.h"

#include <algorithm>
#include <array>

namespace Tabulon {

DatabaseError::DatabaseError(Kind kind, QString message, qint64 seconds, DatabaseKind databaseKind)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_seconds(seconds)
    , m_databaseKind(databaseKind)
{
    // Computed once, after the initializer list has set every member description() reads. The
    // transaction id and the code are filled in later on finished objects, which leaves this text
    // right only because description() uses neither; a sentence that showed them would need m_what
    // built again.
    m_what = description().toUtf8();
}

DatabaseError DatabaseError::unsupported(DatabaseKind kind)
{
    // The database kind is passed on because the sentence for this Kind names it; the empty
    // message and the zero seconds are not read for it.
    return DatabaseError(Kind::unsupported, {}, 0, kind);
}
DatabaseError DatabaseError::connectionFailed(QString message)
{
    return DatabaseError(Kind::connectionFailed, std::move(message));
}
DatabaseError DatabaseError::queryFailed(QString message)
{
    return DatabaseError(Kind::queryFailed, std::move(message));
}
DatabaseError DatabaseError::queryTimedOut(qint64 seconds)
{
    return DatabaseError(Kind::queryTimedOut, {}, seconds);
}
DatabaseError DatabaseError::connectionLost(QString message)
{
    return DatabaseError(Kind::connectionLost, std::move(message));
}
DatabaseError DatabaseError::missingSQLitePath()
{
    return DatabaseError(Kind::missingSQLitePath);
}
DatabaseError DatabaseError::readOnlyViolation()
{
    return DatabaseError(Kind::readOnlyViolation);
}
DatabaseError DatabaseError::notConnected()
{
    return DatabaseError(Kind::notConnected);
}
DatabaseError DatabaseError::queryCancelled()
{
    return DatabaseError(Kind::queryCancelled);
}
DatabaseError DatabaseError::commitOutcomeUnknown(QString message, QString transactionID)
{
    DatabaseError error(Kind::commitOutcomeUnknown, std::move(message));
    // Set after construction, so the id is carried for the program to use and does not appear in
    // the text.
    error.m_transactionID = std::move(transactionID);
    return error;
}

DatabaseError DatabaseError::serverNotAnswering(qint64 seconds)
{
    return DatabaseError(Kind::serverNotAnswering, {}, seconds);
}

DatabaseError DatabaseError::applyConflicted()
{
    return DatabaseError(Kind::applyConflicted);
}

// A connectionFailed error whose message is already the whole sentence, since description()
// returns that Kind's message as it stands. With driver "MySQL", host "b", port 3306 and 10
// seconds it reads "MySQL connection failed: could not reach host b:3306 within 10 seconds."
DatabaseError DatabaseError::hostUnreachable(const QString& driverName, const QString& host, qint64 port,
                                             qint64 seconds)
{
    return connectionFailed(
        QStringLiteral("%1 connection failed: could not reach host %2:%3 within %4 seconds.")
            .arg(driverName, host)
            .arg(port)
            .arg(seconds));
}

// Works on a copy, so the error it is called on stays without the code; kind, message and text
// carry over unchanged.
DatabaseError DatabaseError::withCode(QString sqlState, int errorNumber) const
{
    DatabaseError coded = *this;
    coded.m_sqlState = std::move(sqlState);
    coded.m_errorNumber = errorNumber;
    return coded;
}

QString DatabaseError::description() const
{
    // No default label, so a compiler can warn when a new Kind has no sentence here. The empty
    // return after the switch is reached only by a value outside the enumeration.
    switch (m_kind) {
    case Kind::unsupported:
        return nameOf(m_databaseKind) + QStringLiteral(" is planned for a later milestone.");
    case Kind::connectionFailed:
    case Kind::queryFailed:
        return m_message;
    case Kind::queryTimedOut:
        return QStringLiteral("Query timed out after %1 seconds. Reconnect before running another query.")
            .arg(m_seconds);
    case Kind::connectionLost:
        return QStringLiteral("Database connection was lost. ") + m_message;
    case Kind::missingSQLitePath:
        return QStringLiteral("SQLite file path is missing.");
    case Kind::readOnlyViolation:
        return QStringLiteral("This PostgreSQL connection is read-only. Only SELECT queries are allowed.");
    case Kind::notConnected:
        return QStringLiteral("Database is not connected.");
    case Kind::queryCancelled:
        return QStringLiteral("Query cancelled. Reconnect before running another query.");
    case Kind::commitOutcomeUnknown:
        return QStringLiteral("Database connection was lost after the changes were sent to be committed, so "
                              "whether they were saved is not known yet. Reconnect, and Tabulon checks. ") +
               m_message;
    case Kind::serverNotAnswering:
        return QStringLiteral("The database did not answer within %1 seconds. Reconnect to go on.")
            .arg(m_seconds);
    case Kind::applyConflicted:
        return QStringLiteral(
            "Another transaction changed the same rows at the same time. Nothing was saved; "
            "the changes are still staged, and Apply can be tried again.");
    }
    return {};
}

// The SQLSTATE and error number are not compared: a queryFailed error equals its withCode() copy.
// Code that must tell two codes apart has to compare them itself.
bool operator==(const DatabaseError& a, const DatabaseError& b)
{
    return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_seconds == b.m_seconds &&
           a.m_transactionID == b.m_transactionID && a.m_databaseKind == b.m_databaseKind;
}

// Each kind is judged by one of the two codes: PostgreSQL by sqlState, MySQL and SQLite by
// errorNumber, with the other ignored. So "08006" counts as a loss for PostgreSQL, while "57014"
// does not, as it starts with neither prefix.
bool isConnectionLossCode(DatabaseKind kind, const QString& sqlState, int errorNumber)
{
    switch (kind) {
    case DatabaseKind::postgresql:
        // Class 08 is "connection exception"; 57P01..57P05 end the session from the server's side: an
        // administrator's command, a crash, a server not taking connections, a dropped database, an idle
        // session's time-out.
        return sqlState.size() == 5 &&
               (sqlState.startsWith(QLatin1String("08")) || sqlState.startsWith(QLatin1String("57P0")));
    case DatabaseKind::mysql:
        switch (errorNumber) {
        case 1053: // ER_SERVER_SHUTDOWN
        case 1927: // ER_CONNECTION_KILLED
        case 2002: // CR_CONNECTION_ERROR
        case 2003: // CR_CONN_HOST_ERROR
        case 2006: // CR_SERVER_GONE_ERROR
        case 2013: // CR_SERVER_LOST
        // Over TLS a connection closed under the client reads as a TLS failure; the session is gone all
        // the same. (At connect time the same code is a failed handshake, which connect reports on its
        // own.)
        case 2026: // CR_SSL_CONNECTION_ERROR
        case 2055: // CR_SERVER_LOST_EXTENDED
            return true;
        default:
            return false;
        }
    case DatabaseKind::sqlite:
        // A file has no connection to lose, but the handle can lose its file: SQLite tells when the file
        // was moved or deleted under it, or changed by another program (where the system says so).
        switch (errorNumber) {
        // These are extended result codes: 1032 is 8 + 4 * 256 and 6922 is 10 + 27 * 256. The
        // primary codes 8 and 10 alone do not match, so the caller must pass the extended number.
        case 1032: // SQLITE_READONLY_DBMOVED
        case 6922: // SQLITE_IOERR_VNODE
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool isTransactionConflictCode(DatabaseKind kind, const QString& sqlState, int errorNumber)
{
    switch (kind) {
    case DatabaseKind::postgresql:
        return sqlState == QLatin1String("40001") || sqlState == QLatin1String("40P01");
    case DatabaseKind::mysql:
        // 1213 is ER_LOCK_DEADLOCK, which Galera reuses for a write set that lost certification; 1205 is
        // ER_LOCK_WAIT_TIMEOUT. The SQLSTATE (40001, HY000) is not looked at: the number says it.
        return errorNumber == 1213 || errorNumber == 1205;
    case DatabaseKind::sqlite:
        // One writer at a time: a busy file is not a conflict of two transactions' changes.
        return false;
    }
    return false;
}

// Narrows a failed query to applyConflicted when its code names a conflict: queryFailed with
// "40P01" on PostgreSQL is converted, keeping its code. An error of another Kind, or one without a
// code, comes back as it was, so a lost connection is not reported as something to try again.
DatabaseError appliedBatchError(DatabaseKind kind, const DatabaseError& error)
{
    if (error.kind() != DatabaseError::Kind::queryFailed || !error.hasCode() ||
        !isTransactionConflictCode(kind, error.sqlState(), error.errorNumber()))
        return error;
    return DatabaseError::applyConflicted().withCodeOf(error);
}

bool namesConnectionLoss(const QString& text)
{
    // Compared with lowered text, so a phrase added here must be all lower case or it will not
    // match. A phrase counts anywhere in the text, which is why the run-together spellings are
    // listed too.
    static const std::array<QLatin1String, 13> lostConnectionPhrases{
        QLatin1String("connection reset"),     QLatin1String("broken pipe"),
        QLatin1String("connection closed"),    QLatin1String("unexpected eof"),
        QLatin1String("not connected"),        QLatin1String("connection refused"),
        QLatin1String("server closed"),        QLatin1String("channel inactive"),
        QLatin1String("io on closed channel"), QLatin1String("ioonclosedchannel"),
        QLatin1String("eof while reading"),    QLatin1String("poolshutdown"),
        QLatin1String("pool shutdown"),
    };
    const QString lowered = text.toLower();
    return std::any_of(lostConnectionPhrases.cbegin(), lostConnectionPhrases.cend(),
                       [&](const QLatin1String& phrase) { return lowered.contains(phrase); });
}

DatabaseError libraryFailure(DatabaseKind kind, QString message, QString sqlState, int errorNumber)
{
    // Decided before sqlState is moved into withCode() below. MySQL's 2013 gives connectionLost;
    // 1205 gives queryFailed, which appliedBatchError() can still turn into a conflict.
    const bool lost = isConnectionLossCode(kind, sqlState, errorNumber);
    const DatabaseError error = lost ? DatabaseError::connectionLost(std::move(message))
                                     : DatabaseError::queryFailed(std::move(message));
    return error.withCode(std::move(sqlState), errorNumber);
}

DatabaseError classifiedDriverQueryError(const QString& driverName, const QString& errorDetail)
{
    const QString message = driverName + QStringLiteral(" query failed: ") + errorDetail;
    // Only the detail is searched, not the composed message, so the driver's name cannot sway the
    // result. "Broken pipe" matches whatever its case; an empty detail matches nothing and gives
    // queryFailed.
    return namesConnectionLoss(errorDetail) ? DatabaseError::connectionLost(message)
                                            : DatabaseError::queryFailed(message);
}

// `error` must hold an exception, as rethrowing a null pointer is undefined. Rethrowing is how the
// stored exception's type is recovered.
DatabaseError classifiedDriverQueryError(const QString& driverName, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        // Already classified, so it keeps its kind and code instead of being judged again by its
        // text.
        return databaseError;
    } catch (const std::exception& other) {
        return classifiedDriverQueryError(driverName, QString::fromUtf8(other.what()));
    } catch (...) {
        return classifiedDriverQueryError(driverName, QStringLiteral("unknown error"));
    }
}

} // namespace Tabulon
