// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/columninfo.h"
#include "core/databasedriver.h"
#include "core/dbvalue.h"
#include "core/tableref.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// One page of the rows a foreign-key column may refer to: the referenced key and, to tell the rows
// apart, the referenced table's first text column, in key order. A page starts after the key that ended
// the page before, so a page anywhere in a table of millions costs what the first one does.
//
// The search finds the typed text anywhere in the text column (letter case aside) and in a text key,
// and an integer key equal to it; `%`, `_` and `!` are found as themselves.
struct ReferenceChoices {
    TableRef table;
    ColumnInfo key;
    std::optional<ColumnInfo> label;
    QString search;
    std::optional<DBValue> after; // the last key of the page before
    qint64 limit = 50;

    // The text column that names the rows of a table with these columns: the first text column other
    // than `key`; absent when there is none.
    static std::optional<ColumnInfo> labelColumn(const QList<ColumnInfo>& columns, const QString& key);
    static bool isTextType(const QString& type);
    static bool isIntegerType(const QString& type);

    // SELECT key[, label] FROM table [WHERE ...] ORDER BY key LIMIT n, with the driver's quoting and
    // literals (names and values never reach the text any other way).
    QString sql(const DatabaseDriver& driver) const;
};

} // namespace Tabulon
