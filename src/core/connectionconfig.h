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
    // How long a server connect waits for the host before it gives up.
    qint64 connectTimeoutSeconds = 10;
    // Servers only.
    TLSSettings tls;
    // PostgreSQL only: which of the hosts the host field lists a connection settles on.
    TargetSession targetSession = TargetSession::any;
    // PostgreSQL only: further libpq connection parameters a URL named ("options", "service"), as written.
    QList<std::pair<QString, QString>> libpqParameters;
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
};

} // namespace Tabulon
