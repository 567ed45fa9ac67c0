#pragma once

#include "core/databasekind.h"

#include <QString>
#include <QUuid>

#include <optional>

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
};

} // namespace Tabulon
