#pragma once

#include <QHashFunctions>
#include <QString>

namespace Tabulon {

// Description of one result or table column; identified by its name.
struct ColumnInfo {
    QString name;
    QString type; // as the database declares it; empty when unknown
    bool isPrimaryKey = false;
    bool isNullable = true;
    // Computed by the database (a generated column): never written by an edit or an insert.
    bool isGenerated = false;
    // For a key column whose values can't be matched exactly in a WHERE clause: why a table keyed on it
    // is read-only. Empty when its values match exactly.
    QString keyReadOnlyReason = {};
    // The type a literal is cast to where it meets this column, for a type the server does not read a
    // bare literal as (a PostgreSQL composite type beside "=" is an anonymous record). Empty otherwise.
    QString literalType = {};

    const QString& id() const { return name; }

    friend bool operator==(const ColumnInfo& a, const ColumnInfo& b)
    {
        return a.name == b.name && a.type == b.type && a.isPrimaryKey == b.isPrimaryKey &&
               a.isNullable == b.isNullable && a.isGenerated == b.isGenerated &&
               a.keyReadOnlyReason == b.keyReadOnlyReason && a.literalType == b.literalType;
    }
    friend bool operator!=(const ColumnInfo& a, const ColumnInfo& b) { return !(a == b); }
};

inline size_t qHash(const ColumnInfo& column, size_t seed = 0)
{
    return qHashMulti(seed, qHash(column.name), qHash(column.type), column.isPrimaryKey, column.isNullable,
                      column.isGenerated, qHash(column.keyReadOnlyReason), qHash(column.literalType));
}

} // namespace Tabulon
