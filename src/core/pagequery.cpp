/*
 * Builds the SQL that reads a table's rows, one page of them, one row's values or their count, and
 * turns the count's result back into a number. The functions keep no state. whereClause is the
 * shared step: when it returns nothing, the table and count builders leave out WHERE and cover the
 * whole table, while rowValuesSQL returns nothing itself. pageSQL only adds a limit to what
 * tableSQL writes, so both give the same filter and sort.
 */
#include "core/pagequery.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tabulon {

namespace {

QString qualifiedName(const DatabaseDriver& driver, const TableRef& table)
{
    return driver.quoteIdentifier(table.schema) + QLatin1Char('.') + driver.quoteIdentifier(table.name);
}

} // namespace

std::optional<QString> whereClause(const DatabaseDriver& driver, const std::optional<FilterState>& filter)
{
    if (!filter)
        return std::nullopt;
    const auto conditionOf = [&driver](const QString& column, FilterOperator op, const QString& value,
                                       const std::optional<ColumnInfo>& described) {
        // The column description is used only while it still names the column being filtered.
        // Without a match, or when the driver has no typed form for it, the generic condition is
        // written.
        const std::optional<QString> typed = described && described->name == column
                                                 ? driver.typedFilterCondition(*described, op, value)
                                                 : std::nullopt;
        return typed ? *typed : driver.filterCondition(column, op, value);
    };
    // Each condition in parentheses, so a dialect's OR inside one never reaches past it.
    const auto joined = [](QStringList conditions, const QString& word) {
        // A lone condition stays bare, since there is no neighbour for an OR inside it to reach.
        if (conditions.size() == 1)
            return conditions.first();
        for (QString& condition : conditions)
            condition = QLatin1Char('(') + condition + QLatin1Char(')');
        return conditions.join(QLatin1Char(' ') + word + QLatin1Char(' '));
    };

    QStringList filtering;
    // A half-entered condition is dropped rather than compared with an empty value, so it does not
    // narrow the rows.
    if (!filter->column.isEmpty() && !(needsValue(filter->op) && filter->value.isEmpty()))
        filtering << conditionOf(filter->column, filter->op, filter->value, filter->described);
    for (const FilterCondition& condition : filter->more) {
        if (condition.isComplete())
            filtering << conditionOf(condition.column, condition.op, condition.value, condition.described);
    }
    QStringList conditions;
    // The filter's conditions are joined to one string before the key is added, so an OR between
    // them cannot loosen the key. With a OR b and a key of id 5 the result has the shape ((a) OR
    // (b)) AND (id = 5).
    if (!filtering.isEmpty())
        conditions << joined(filtering, sqlKeyword(filter->join));
    if (filter->key) {
        const KeyMatch& key = *filter->key;
        for (qsizetype index = 0; index < key.columns.size() && index < key.values.size(); ++index)
            conditions << driver.quoteIdentifier(key.columns.at(index)) + QStringLiteral(" = ") +
                              driver.mutationLiteral(key.values.at(index));
    }
    if (conditions.isEmpty())
        return std::nullopt;
    return joined(conditions, QStringLiteral("AND"));
}

QString tableSQL(const DatabaseDriver& driver, const TableRef& table, const std::optional<SortState>& sort,
                 const std::optional<FilterState>& filter)
{
    QString sql = QStringLiteral("SELECT * FROM ") + qualifiedName(driver, table);
    if (const auto condition = whereClause(driver, filter))
        sql += QStringLiteral(" WHERE ") + *condition;
    if (sort)
        sql += QStringLiteral(" ORDER BY ") + driver.quoteIdentifier(sort->column) + QLatin1Char(' ') +
               sqlKeyword(sort->direction);
    return sql;
}

// Pages count from zero: page 2 of 100 rows is LIMIT 100 OFFSET 200. A negative page reads the
// first one.
QString pageSQL(const DatabaseDriver& driver, const TableRef& table, qint64 pageSize, qint64 page,
                const std::optional<SortState>& sort, const std::optional<FilterState>& filter)
{
    QString sql = tableSQL(driver, table, sort, filter);
    sql += QStringLiteral(" LIMIT ") + QString::number(pageSize) + QStringLiteral(" OFFSET ") +
           QString::number(std::max<qint64>(page, 0) * pageSize);
    return sql;
}

std::optional<QString> rowValuesSQL(const DatabaseDriver& driver, const TableRef& table, const KeyMatch& key,
                                    const QStringList& columns)
{
    // The empty column name makes whereClause skip the filter's own condition, leaving the key
    // alone. A key without columns or values therefore gives nothing, and the query is refused
    // instead of reading every row.
    const std::optional<QString> condition =
        whereClause(driver, FilterState(QString(), FilterOperator::equals, QString(), key));
    if (columns.isEmpty() || !condition)
        return std::nullopt;
    QStringList quoted;
    for (const QString& column : columns)
        quoted << driver.quoteIdentifier(column);
    return QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           qualifiedName(driver, table) + QStringLiteral(" WHERE ") + *condition;
}

QString rowCountSQL(const DatabaseDriver& driver, const TableRef& table,
                    const std::optional<FilterState>& filter)
{
    // The alias is the name readRowCount looks the value up by, so the two must change together.
    QString sql = QStringLiteral("SELECT COUNT(*) AS count FROM ") + qualifiedName(driver, table);
    if (const auto condition = whereClause(driver, filter))
        sql += QStringLiteral(" WHERE ") + *condition;
    return sql;
}

qint64 readRowCount(const ResultSet& result)
{
    if (result.rowCount() == 0)
        return 0;
    const auto value = result.row(0).value(QStringLiteral("count"));
    if (!value)
        return 0;
    switch (value->kind()) {
    case DBValue::Kind::Integer:
        return value->integerValue();
    case DBValue::Kind::Double: {
        // 41.9 becomes 41 and -2.7 becomes -2. The upper bound is exclusive because it rounds to
        // 2^63, one more than qint64 holds, while -2^63 still fits; converting a double outside
        // the range would be undefined behaviour.
        const double d = std::trunc(value->doubleValue());
        // Out of range (or NaN) has no integer to give; those counts read as 0 like other non-numbers.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            return 0;
        return qint64(d);
    }
    case DBValue::Kind::Text:
        return parseDecimalInteger(value->textValue()).value_or(0);
    default:
        return 0;
    }
}

} // namespace Tabulon
