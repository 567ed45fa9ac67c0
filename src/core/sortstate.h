#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace Tabulon {

enum class SortDirection { ascending, descending };

// "ASC" or "DESC": written into ORDER BY unchanged.
inline QString sqlKeyword(SortDirection direction)
{
    return direction == SortDirection::descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
}

// The grid's one sort column; an absent sort means the database's own row order.
struct SortState {
    QString column;
    SortDirection direction = SortDirection::ascending;

    friend bool operator==(const SortState& a, const SortState& b)
    {
        return a.column == b.column && a.direction == b.direction;
    }
    friend bool operator!=(const SortState& a, const SortState& b) { return !(a == b); }
};

inline size_t qHash(const SortState& sort, size_t seed = 0)
{
    return qHashMulti(seed, qHash(sort.column), sqlKeyword(sort.direction));
}

} // namespace Tabulon
