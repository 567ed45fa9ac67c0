/*
 * Maps each database kind to its name and usual port, and finds a kind again by comparing a text
 * with the name of every listed kind, case included.
 */
#include "core/databasekind.h"

namespace Tabulon {

QString nameOf(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::sqlite:
        return QStringLiteral("SQLite");
    case DatabaseKind::mysql:
        return QStringLiteral("MySQL");
    case DatabaseKind::postgresql:
        return QStringLiteral("PostgreSQL");
    }
    return {};
}

std::optional<DatabaseKind> databaseKindFromName(const QString& text)
{
    for (DatabaseKind kind : allDatabaseKinds()) {
        if (nameOf(kind) == text)
            return kind;
    }
    return std::nullopt;
}

const QList<DatabaseKind>& allDatabaseKinds()
{
    static const QList<DatabaseKind> kinds{DatabaseKind::sqlite, DatabaseKind::mysql,
                                           DatabaseKind::postgresql};
    return kinds;
}

qint64 usualPort(DatabaseKind kind)
{
    // Only MySQL is singled out, so SQLite, which has no server, gets 5432 as well.
    return kind == DatabaseKind::mysql ? 3306 : 5432;
}

} // namespace Tabulon
