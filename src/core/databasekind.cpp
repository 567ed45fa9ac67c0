/*
 * Converts database kinds to and from their text. Reading searches the list of kinds through
 * rawValue(), so the two directions cannot disagree, but a kind left out of the list could not be
 * read back.
 */
#include "core/databasekind.h"

namespace Tabulon {

QString rawValue(DatabaseKind kind)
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

std::optional<DatabaseKind> databaseKindFromRawValue(const QString& raw)
{
    for (DatabaseKind kind : allDatabaseKinds()) {
        // The match is exact and case-sensitive: "mysql" gives no kind.
        if (rawValue(kind) == raw)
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

} // namespace Tabulon
