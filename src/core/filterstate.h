#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace Tabulon {

enum class FilterOperator { equals, notEquals, like, isNull, isNotNull, isEmpty };

// "=", "!=", "LIKE", "IS NULL", "IS NOT NULL": the picker's label and the SQL operator; "IS EMPTY", the
// picker's label of the test for the empty text, which each dialect writes its own way.
QString sqlOperator(FilterOperator op);
// Every operator, in the order of the operator picker.
const QList<FilterOperator>& allFilterOperators();
// Whether the operator compares with a value (the null and empty tests do not).
bool needsValue(FilterOperator op);

// One filter condition: a column, an operator and, for the comparing operators, a value as typed.
struct FilterState {
    QString column;
    FilterOperator op = FilterOperator::equals;
    QString value;

    friend bool operator==(const FilterState& a, const FilterState& b)
    {
        return a.column == b.column && a.op == b.op && a.value == b.value;
    }
    friend bool operator!=(const FilterState& a, const FilterState& b) { return !(a == b); }
};

inline size_t qHash(const FilterState& filter, size_t seed = 0)
{
    return qHashMulti(seed, qHash(filter.column), sqlOperator(filter.op), qHash(filter.value));
}

} // namespace Tabulon
