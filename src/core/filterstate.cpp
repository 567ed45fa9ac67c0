/*
 * Turns the filter enums into the words the picker shows and SQL uses, and tells which operators
 * compare with a value.
 */
#include "core/filterstate.h"

namespace Tabulon {

QString sqlOperator(FilterOperator op)
{
    switch (op) {
    case FilterOperator::equals:
        return QStringLiteral("=");
    case FilterOperator::notEquals:
        return QStringLiteral("!=");
    case FilterOperator::like:
        return QStringLiteral("LIKE");
    case FilterOperator::isNull:
        return QStringLiteral("IS NULL");
    case FilterOperator::isNotNull:
        return QStringLiteral("IS NOT NULL");
    case FilterOperator::isEmpty:
        return QStringLiteral("IS EMPTY");
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new enumerator is not handled.
    return {};
}

const QList<FilterOperator>& allFilterOperators()
{
    static const QList<FilterOperator> operators{FilterOperator::equals,    FilterOperator::notEquals,
                                                 FilterOperator::like,      FilterOperator::isNull,
                                                 FilterOperator::isNotNull, FilterOperator::isEmpty};
    return operators;
}

QString sqlKeyword(FilterJoin join)
{
    return join == FilterJoin::any ? QStringLiteral("OR") : QStringLiteral("AND");
}

bool needsValue(FilterOperator op)
{
    // A new operator counts as needing a value unless it is excluded here;
    // FilterCondition::isComplete() then stays false while its value is empty.
    return op != FilterOperator::isNull && op != FilterOperator::isNotNull && op != FilterOperator::isEmpty;
}

} // namespace Tabulon
