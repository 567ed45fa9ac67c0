// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sqlmode.h"

namespace Tabulon {

QString sqlModeName(SqlMode mode)
{
    switch (mode) {
    case SqlMode::readOnly:
        return QStringLiteral("Read-only");
    case SqlMode::autoCommit:
        return QStringLiteral("Auto-commit");
    case SqlMode::manualCommit:
        return QStringLiteral("Manual commit");
    }
    // Reached just by a value outside the enumerators, such as a cast integer; with no default
    // case, the compiler can warn when a new mode is left out.
    return QString();
}

QString sqlModeKey(SqlMode mode)
{
    switch (mode) {
    case SqlMode::readOnly:
        return QStringLiteral("readOnly");
    case SqlMode::autoCommit:
        return QStringLiteral("autoCommit");
    case SqlMode::manualCommit:
        return QStringLiteral("manualCommit");
    }
    return QString();
}

std::optional<SqlMode> sqlModeFromKey(const QString& key)
{
    // Comparing with sqlModeKey keeps both directions in step. Case counts, so "readonly" finds
    // nothing. A new mode must join this list or its key won't read back.
    for (const SqlMode mode : {SqlMode::readOnly, SqlMode::autoCommit, SqlMode::manualCommit}) {
        if (key == sqlModeKey(mode))
            return mode;
    }
    return std::nullopt;
}

SqlMode defaultSqlMode(DatabaseKind kind)
{
    return kind == DatabaseKind::postgresql ? SqlMode::readOnly : SqlMode::autoCommit;
}

} // namespace Tabulon
