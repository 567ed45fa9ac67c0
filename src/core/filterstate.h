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

// How the conditions of a filter combine: every one must hold ("AND"), or any one ("OR").
enum class FilterJoin { all, any };

// "AND" or "OR": the picker's label and the SQL word between the conditions.
QString sqlKeyword(FilterJoin join);

// A filter condition after the first: a column, an operator and, for the comparing operators, a value
// as typed. It takes part once it is complete (a column, and a value where the operator needs one).
struct FilterCondition {
    QString column;
    FilterOperator op = FilterOperator::equals;
    QString value;
    // The column as the catalog describes it, when known (see FilterState::described).
    std::optional<ColumnInfo> described;

    bool isComplete() const { return !column.isEmpty() && !(needsValue(op) && value.isEmpty()); }

    friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

// The filter of a table: its first condition (a column, an operator and, for the comparing operators, a
// value as typed; an empty column for none), the further conditions combined with it by `join`, and a
// followed key, which holds beside them all.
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
    // The conditions after the first, and how all of them combine.
    QList<FilterCondition> more;
    FilterJoin join = FilterJoin::all;

    friend bool operator==(const FilterState& a, const FilterState& b)
    {
        return a.column == b.column && a.op == b.op && a.value == b.value && a.key == b.key &&
               a.described == b.described && a.more == b.more && a.join == b.join;
    }
    friend bool operator!=(const FilterState& a, const FilterState& b) { return !(a == b); }
};

inline size_t qHash(const FilterState& filter, size_t seed = 0)
{
    size_t more = 0;
    for (const FilterCondition& condition : filter.more)
        more = qHashMulti(more, condition.column, sqlOperator(condition.op), condition.value);
    return qHashMulti(seed, qHash(filter.column), sqlOperator(filter.op), qHash(filter.value),
                      filter.key ? qHashRange(filter.key->columns.begin(), filter.key->columns.end()) : 0,
                      more, int(filter.join));
}

} // namespace Tabulon
