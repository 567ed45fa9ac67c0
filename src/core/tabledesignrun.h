// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tabledesignscript.h"
#include "core/tableref.h"

#include <QList>
#include <QStringList>

namespace Tabulon {

class DatabaseDriver;

// The views of the table's schema and the triggers that name the table, in the order SQLite made them:
// what a rebuild of `table` must drop and make again. Call on the driver's worker.
QList<SQLiteSchemaObject> sqliteRebuildDependents(DatabaseDriver& driver, const TableRef& table);

// Whether the connection's SQLite library has ALTER TABLE DROP COLUMN (3.35 on).
bool sqliteDropsColumns(DatabaseDriver& driver);

// Runs a design's statements: as one transaction on PostgreSQL and SQLite (SQLite's rebuild with foreign
// keys off and checked before COMMIT, a broken reference rolling everything back with its rows named);
// on MySQL one by one, a failure naming the statements that ran before it. Returns the statements run.
// Throws TableDesignError, or what the driver throws when nothing ran. Call on the driver's worker.
QStringList applyTableDesignScript(DatabaseDriver& driver, const TableDesignScript& script,
                                   const TableRef& table);

} // namespace Tabulon
