#pragma once

#include "core/tableref.h"
#include <QHashFunctions>

#include <QHashFunctions>
#include <QString>

namespace Tabulon {

// One table or view shown in the sidebar.
struct TableInfo {
    enum class Kind { table, view };

    QString schema; // the schema the table was listed in
    QString name;
    Kind kind = Kind::table;

    // Serves list identity only, never lookup: "a.b" + "c" and "a" + "b.c" share it.
    QString id() const { return schema + QLatin1Char('.') + name; }

    friend bool operator==(const TableInfo& a, const TableInfo& b)
    {
        return a.schema == b.schema && a.name == b.name && a.kind == b.kind;
    }
    friend bool operator!=(const TableInfo& a, const TableInfo& b) { return !(a == b); }
};

// "Table" or "View": the stored form and the display text.
inline QString nameOf(TableInfo::Kind kind)
{
    return kind == TableInfo::Kind::view ? QStringLiteral("View") : QStringLiteral("Table");
}

// The address of a listed table in driver and session calls.
inline TableRef tableRef(const TableInfo& table)
{
    return TableRef{table.schema, table.name};
}

inline size_t qHash(const TableInfo& table, size_t seed = 0)
{
    return qHashMulti(seed, qHash(table.schema), qHash(table.name), nameOf(table.kind));
}

} // namespace Tabulon
