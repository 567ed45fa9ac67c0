#pragma once

#include "core/canonicaltext.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace Tabulon {

enum class FilterOperator { equals, notEquals, like, isNull, isNotNull };

// "=", "!=", "LIKE", "IS NULL", "IS NOT NULL": the picker's label and the SQL operator.
QString rawValue(FilterOperator op);
// Every operator, in the order of the operator picker.
const QList<FilterOperator>& allFilterOperators();
// Whether the operator compares with a value (the null tests do not).
bool needsValue(FilterOperator op);

// One filter condition: a column, an operator and, for the comparing operators, a value as typed.
struct FilterState {
    QString column;
    FilterOperator op = FilterOperator::equals;
    QString value;

    friend bool operator==(const FilterState& a, const FilterState& b)
    {
        return canonicallyEqual(a.column, b.column) && a.op == b.op && canonicallyEqual(a.value, b.value);
    }
    friend bool operator!=(const FilterState& a, const FilterState& b) { return !(a == b); }
};

inline size_t qHash(const FilterState& filter, size_t seed = 0)
{
    return qHashMulti(seed, canonicalHash(filter.column), rawValue(filter.op), canonicalHash(filter.value));
}

} // namespace Tabulon
