#pragma once

#include "core/databasedriver.h"
#include "core/filterstate.h"
#include "core/sortstate.h"

#include <optional>

namespace Tabulon {

// The SQL of a table page and of its row count, written with the driver's quoting and literals, so one
// builder serves every dialect. Names only ever reach the text through quoteIdentifier and values only as
// literals.

// The condition without the word WHERE: the filter's complete conditions (a column, and a value where
// the operator needs one) combined by its join, and the followed key's exact values beside them; absent
// when nothing is left. One condition reads as it always has; several are each put in parentheses.
std::optional<QString> whereClause(const DatabaseDriver& driver, const std::optional<FilterState>& filter);

// SELECT * FROM table [WHERE ...] [ORDER BY ...]: every row of the table in the grid's order (an export).
QString tableSQL(const DatabaseDriver& driver, const TableRef& table, const std::optional<SortState>& sort,
                 const std::optional<FilterState>& filter);
// tableSQL(...) LIMIT n OFFSET max(page, 0) * n.
QString pageSQL(const DatabaseDriver& driver, const TableRef& table, qint64 pageSize, qint64 page,
                const std::optional<SortState>& sort, const std::optional<FilterState>& filter);

// SELECT columns FROM table WHERE key: the whole values of one row, found by its exact key. Absent without
// a column or a key.
std::optional<QString> rowValuesSQL(const DatabaseDriver& driver, const TableRef& table, const KeyMatch& key,
                                    const QStringList& columns);

// SELECT COUNT(*) AS count FROM table [WHERE ...].
QString rowCountSQL(const DatabaseDriver& driver, const TableRef& table,
                    const std::optional<FilterState>& filter);

// The first row's "count" value as a number: integers as they are, doubles cut toward zero, decimal text
// read, and 0 for anything else or no row.
qint64 readRowCount(const ResultSet& result);

} // namespace Tabulon
