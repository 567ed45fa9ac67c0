#pragma once

#include "core/columninfo.h"
#include "core/dbvalue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Tabulon {

enum class FilterOperator { equals, notEquals, like, isNull, isNotNull, isEmpty };

// "=", "!=", "LIKE", "IS NULL", "IS NOT NULL": the picker's label and the SQL operator; "IS EMPTY", the
// picker's label of the test for the empty text, which each dialect writes its own way.
QString sqlOperator(FilterOperator op);
// Every operator, in the order of the operator picker.
const QList<FilterOperator>& allFilterOperators();
// Whether the operator compares with a value (the null and empty tests do not).
bool needsValue(FilterOperator op);

// The rows whose columns hold exactly these values, as the database holds them (never their display
// text): a key followed from another row, which may span several columns.
struct KeyMatch {
    QStringList columns;
    QList<DBValue> values; // one per column, none of them NULL

    friend bool operator==(const KeyMatch&, const KeyMatch&) = default;
};

// One filter condition: a column, an operator and, for the comparing operators, a value as typed; an
// empty column for none. A followed key, when there is one, holds beside it.
struct FilterState {
    FilterState() = default;
    FilterState(QString column, FilterOperator op, QString value, std::optional<KeyMatch> key = std::nullopt)
        : column(std::move(column))
        , op(op)
        , value(std::move(value))
        , key(std::move(key))
    {}

    QString column;
    FilterOperator op = FilterOperator::equals;
    QString value;
    std::optional<KeyMatch> key;
    // The filtered column as the catalog describes it, when known: some types are compared in a way
    // of their own (through their text, where the type has no operator for the comparison).
    std::optional<ColumnInfo> described;

    friend bool operator==(const FilterState& a, const FilterState& b)
    {
        return a.column == b.column && a.op == b.op && a.value == b.value && a.key == b.key &&
               a.described == b.described;
    }
    friend bool operator!=(const FilterState& a, const FilterState& b) { return !(a == b); }
};

inline size_t qHash(const FilterState& filter, size_t seed = 0)
{
    return qHashMulti(seed, qHash(filter.column), sqlOperator(filter.op), qHash(filter.value),
                      filter.key ? qHashRange(filter.key->columns.begin(), filter.key->columns.end()) : 0);
}

} // namespace Tabulon
