#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

enum class DatabaseKind { sqlite, mysql, postgresql };

// "SQLite", "MySQL", "PostgreSQL": the display name and the stored form.
QString nameOf(DatabaseKind kind);
std::optional<DatabaseKind> databaseKindFromName(const QString& text);
// Every kind, in the order the interface lists them.
const QList<DatabaseKind>& allDatabaseKinds();
// The port a server of this kind listens on unless told otherwise: 3306 for MySQL, 5432 otherwise.
qint64 usualPort(DatabaseKind kind);

} // namespace Tabulon
