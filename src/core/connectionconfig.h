#pragma once

#include "core/databasekind.h"
#include "core/sshtunnelsettings.h"
#include "core/targetsession.h"
#include "core/tlssettings.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace Tabulon {

// The parameters of one connection attempt. Identified by `id` only; never persisted, so the password
// it may carry lives in memory alone.
struct ConnectionConfig {
    QUuid id;
    QString name;
    DatabaseKind kind = DatabaseKind::sqlite;
    std::optional<QString> filePath;
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> database;
    std::optional<QString> user;
    std::optional<QString> password; // absent when empty or unknown
    // A program (with its arguments, split as a shell would but never run by one) whose output is the
    // password, run again on every connect; its output replaces `password` and is kept nowhere.
    std::optional<QString> passwordCommand;
    // How long the password command may run before the connect gives up on it.
    qint64 passwordCommandTimeoutSeconds = 30;
    // How long a server connect waits for the host before it gives up.
    qint64 connectTimeoutSeconds = 10;
    // Servers only.
    TLSSettings tls;
    // PostgreSQL only: which of the hosts the host field lists a connection settles on.
    TargetSession targetSession = TargetSession::any;
    // PostgreSQL only: further libpq connection parameters ("options", "service", "gssencmode",
    // "krbsrvname"), as written. With a service, the host, port, database and user above are given only
    // where they are set, and the service file fills in the rest.
    QList<std::pair<QString, QString>> libpqParameters;
    // MySQL only: the client's option files ([client] and [mysql] groups) fill in what is not set above:
    // `optionFile`, or without one the usual files (~/.my.cnf among them).
    bool readOptionFiles = false;
    std::optional<QString> optionFile;
    // Servers only: reach the server through this SSH host. The host and port above are then as the SSH
    // host sees them.
    std::optional<SSHTunnelSettings> ssh;
    // The SSH password or the key's passphrase, by the tunnel's way of signing in; memory only.
    std::optional<QString> sshSecret;
    // The fingerprint of an unknown SSH host key the user accepted for this attempt: the tunnel then
    // stores that key as known; any other key is still refused.
    std::optional<QString> sshAcceptedHostKey;
    // Safe mode: nothing is written through this connection.
    bool readOnly = false;

    // The value of a libpq parameter in `libpqParameters`, when it is there and not empty.
    std::optional<QString> libpqParameter(const QString& name) const
    {
        for (const auto& [key, value] : libpqParameters) {
            if (key == name && !value.isEmpty())
                return value;
        }
        return std::nullopt;
    }
};

} // namespace Tabulon
