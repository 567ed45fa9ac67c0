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

    Kind kind() const { return m_kind; }
    // The payload of connectionFailed, queryFailed and connectionLost.
    const QString& message() const { return m_message; }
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
    std::optional<qsizetype> m_position;
    QByteArray m_what;
};

// Turns an error raised by a server client library during a statement into a DatabaseError: an existing
// DatabaseError passes unchanged; otherwise the text is prefixed with the driver's name and classified as
// a lost connection when it names one of the known signs of a dead connection.
DatabaseError classifiedDriverQueryError(const QString& driverName, const std::exception_ptr& error);
// The same for an error already taken apart into its full text.
DatabaseError classifiedDriverQueryError(const QString& driverName, const QString& errorDetail);

} // namespace Tabulon
