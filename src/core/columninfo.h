#pragma once

#include "core/canonicaltext.h"

#include <QHashFunctions>
#include <QString>

namespace Tabulon {

// Description of one result or table column; identified by its name.
struct ColumnInfo {
    QString name;
    QString type; // as the database declares it; empty when unknown
    bool isPrimaryKey = false;
    bool isNullable = true;

    const QString& id() const { return name; }

    friend bool operator==(const ColumnInfo& a, const ColumnInfo& b)
    {
        return canonicallyEqual(a.name, b.name) && canonicallyEqual(a.type, b.type) &&
               a.isPrimaryKey == b.isPrimaryKey && a.isNullable == b.isNullable;
    }
    friend bool operator!=(const ColumnInfo& a, const ColumnInfo& b) { return !(a == b); }
};

inline size_t qHash(const ColumnInfo& column, size_t seed = 0)
{
    return qHashMulti(seed, canonicalHash(column.name), canonicalHash(column.type), column.isPrimaryKey,
                      column.isNullable);
}

} // namespace Tabulon
