// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/databasekind.h"

#include <QString>

#include <optional>

namespace Tabulon {

// How the SQL workspace runs the user's statements on a connection:
// - readOnly: only reads (on PostgreSQL inside a read-only transaction that is always rolled back);
// - autoCommit: every statement runs as typed and is committed on its own;
// - manualCommit: the first statement opens a transaction that stays open until the user commits or
//   rolls it back.
enum class SqlMode { readOnly, autoCommit, manualCommit };

// "Read-only", "Auto-commit", "Manual commit".
QString sqlModeName(SqlMode mode);
// The stored form: "readOnly", "autoCommit", "manualCommit".
QString sqlModeKey(SqlMode mode);
// Nothing for a text that names no mode.
std::optional<SqlMode> sqlModeFromKey(const QString& key);
// What a connection starts in when its profile names no mode: PostgreSQL reads only, the others commit
// each statement.
SqlMode defaultSqlMode(DatabaseKind kind);

} // namespace Tabulon
