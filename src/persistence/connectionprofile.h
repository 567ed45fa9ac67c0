#pragma once

#include "core/connectionconfig.h"
#include "core/databasekind.h"
#include "core/sqlmode.h"
#include "core/sshtunnelsettings.h"
#include "core/tlssettings.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tabulon {

// A saved connection: a named SQLite file, or a named MySQL or PostgreSQL server with its database and
// user. Its password is never part of it; the password store keeps it under `id`.
//
// A plain value; equality compares every field, while lists and look-ups identify a profile by `id`. The
// record enforces nothing about which fields a kind fills: the editor and the save action do.
struct ConnectionProfile {
    QUuid id;
    QString name;
    DatabaseKind kind = DatabaseKind::sqlite;
    // SQLite only: the absolute path of the file and the access grant token made when it was chosen.
    std::optional<QString> filePath;
    std::optional<QByteArray> sqliteFileToken;
    // Servers only.
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> database;
    std::optional<QString> user;
    // Servers only: TLS (absent: "prefer", as before TLS could be chosen) and the SSH host to go through.
    // The SSH password or key passphrase is kept in the password store, as the database password is.
    std::optional<TLSSettings> tls;
    std::optional<SSHTunnelSettings> ssh;
    // PostgreSQL only: which of several listed hosts to settle on; "any", libpq's default, when unset.
    TargetSession targetSession = TargetSession::any;
    // Servers only: how long a connect waits for the server (absent: the usual ten seconds), and a command
    // whose output is the password, run on every connect (absent: the saved password, if any).
    std::optional<qint64> connectTimeoutSeconds;
    std::optional<QString> passwordCommand;
    // PostgreSQL only: a pg_service.conf service, libpq's "options", and Kerberos (GSSAPI): the GSS
    // encryption mode ("disable", "prefer", "require") and the server's Kerberos service name.
    std::optional<QString> service;
    std::optional<QString> libpqOptions;
    std::optional<QString> gssEncMode;
    std::optional<QString> kerberosServiceName;
    // MySQL only: read the client option files' [client] and [mysql] groups, from `optionFile` or the
    // usual files (~/.my.cnf among them).
    bool readOptionFiles = false;
    std::optional<QString> optionFile;
    // Safe mode: the connection opens read-only.
    bool readOnly = false;
    // The colour ("#rrggbb") that tints the window's toolbar and the saved-connection row.
    std::optional<QString> color;
    // How the SQL workspace runs statements at first; absent: the kind's own (defaultSqlMode).
    std::optional<SqlMode> sqlMode;
    // A production database: the SQL workspace asks before every statement that writes.
    bool production = false;

    // Whether a service (PostgreSQL) or the option files (MySQL) fill in the host, port, database and user
    // the profile leaves empty.
    bool leavesServerFieldsToFiles() const
    {
        return (kind == DatabaseKind::postgresql && service && !service->trimmed().isEmpty()) ||
               (kind == DatabaseKind::mysql && readOptionFiles);
    }

    // A fresh random id, an empty name, kind SQLite and nothing else.
    static ConnectionProfile newProfile();

    // The id as upper-case UUID text without braces: the stored form and the password store's key.
    QString idText() const;
    // The key of the SSH secret in the password store, derived from the id so it needs no field of its own.
    QUuid sshSecretID() const;

    // What connecting to the profile's database takes, with the secrets the password store keeps for it:
    // names and addresses trimmed, an absent port the server's usual one, TLS "prefer" when unset, and an
    // empty password as none. An SQLite profile's file is its own path; an open through its access grant
    // puts the grant's path in its place.
    ConnectionConfig connectionConfig(const std::optional<QString>& password = std::nullopt,
                                      const std::optional<QString>& sshSecret = std::nullopt) const;

    friend bool operator==(const ConnectionProfile&, const ConnectionProfile&) = default;
};

size_t qHash(const ConnectionProfile& profile, size_t seed = 0);

// The upper-case UUID text of an id, without braces.
QString uuidText(const QUuid& id);

// The profiles sorted by name the way a file browser sorts names: case-insensitive, digits compared by
// their numeric value, in the user's locale. Stable: profiles whose names compare equal keep their order.
QList<ConnectionProfile> sortedByName(QList<ConnectionProfile> profiles);

} // namespace Tabulon
