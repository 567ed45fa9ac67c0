#pragma once

#include "core/canonicaltext.h"
#include "core/dbvalue.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace Tabulon {

// The clicked grid cell: its column name and a copy of its value at the time of the click.
struct CellSelection {
    QString column;
    DBValue value;
    // The whole value's size in bytes when `value` is only its start (a huge value a page cuts).
    std::optional<qint64> cutSize = std::nullopt;

    friend bool operator==(const CellSelection& a, const CellSelection& b)
    {
        return canonicallyEqual(a.column, b.column) && a.value == b.value && a.cutSize == b.cutSize;
    }
    friend bool operator!=(const CellSelection& a, const CellSelection& b) { return !(a == b); }
};

inline size_t qHash(const CellSelection& cell, size_t seed = 0)
{
    return qHashMulti(seed, canonicalHash(cell.column), qHash(cell.value));
}

} // namespace Tabulon
