/*
 * Holds what the Data view reads a table under and turns the edited fields into the filter for a
 * page read. Setters hand their field and its signal to assignNotifying, so listeners follow each
 * field separately. activeFilter() works from those fields on demand: it leaves out incomplete
 * conditions and looks up column descriptions in m_columns, so the columns have to be set before
 * it can describe a condition.
 */
#include "workspace/browsedtable.h"

#include "workspace/assignnotifying.h"

#include <QStringList>

namespace Tabulon {

void BrowsedTable::setTable(const std::optional<TableInfo>& table)
{
    assignNotifying(*this, m_table, table, &BrowsedTable::tableChanged);
}

void BrowsedTable::setColumns(const QList<ColumnInfo>& columns)
{
    assignNotifying(*this, m_columns, columns, &BrowsedTable::columnsChanged);
}

void BrowsedTable::setLoading(bool loading)
{
    assignNotifying(*this, m_loading, loading, &BrowsedTable::loadingChanged);
}

void BrowsedTable::setPage(qint64 page)
{
    assignNotifying(*this, m_page, page, &BrowsedTable::pageChanged);
}

void BrowsedTable::setSort(const std::optional<SortState>& sort)
{
    assignNotifying(*this, m_sort, sort, &BrowsedTable::sortChanged);
}

void BrowsedTable::setFilterColumn(const QString& column)
{
    assignNotifying(*this, m_filterColumn, column, &BrowsedTable::filterColumnChanged);
}

void BrowsedTable::setFilterOperator(FilterOperator op)
{
    assignNotifying(*this, m_filterOperator, op, &BrowsedTable::filterOperatorChanged);
}

void BrowsedTable::setFilterValue(const QString& value)
{
    assignNotifying(*this, m_filterValue, value, &BrowsedTable::filterValueChanged);
}

void BrowsedTable::setKeyFilter(const std::optional<KeyMatch>& key)
{
    assignNotifying(*this, m_keyFilter, key, &BrowsedTable::keyFilterChanged);
}

// Goes through the setters, so each field that differs sends its own signal in this order; a slot
// on pageChanged still sees the old sort and filters. It takes no generation, so a caller that
// wants earlier answers dropped must call supersede() itself.
void BrowsedTable::showFromTheStart()
{
    setPage(0);
    setSort(std::nullopt);
    setFilterColumn(QString());
    setFilterOperator(FilterOperator::equals);
    setFilterValue(QString());
    setMoreFilters({});
    setFilterJoin(FilterJoin::all);
    setKeyFilter(std::nullopt);
    setTotalRows(std::nullopt);
}

void BrowsedTable::setMoreFilters(const QList<FilterCondition>& conditions)
{
    assignNotifying(*this, m_moreFilters, conditions, &BrowsedTable::moreFiltersChanged);
}

void BrowsedTable::setFilterJoin(FilterJoin join)
{
    assignNotifying(*this, m_filterJoin, join, &BrowsedTable::filterJoinChanged);
}

void BrowsedTable::setTotalRows(const std::optional<qint64>& rows)
{
    assignNotifying(*this, m_totalRows, rows, &BrowsedTable::totalRowsChanged);
}

void BrowsedTable::setEstimatedRows(const std::optional<qint64>& rows)
{
    assignNotifying(*this, m_estimatedRows, rows, &BrowsedTable::estimatedRowsChanged);
}

void BrowsedTable::setCounting(bool counting)
{
    assignNotifying(*this, m_counting, counting, &BrowsedTable::countingChanged);
}

void BrowsedTable::requestFilterFocus()
{
    // A counter rather than a flag, so a second request in a row is a change too and is signalled
    // without comparing values.
    ++m_filterFocusRequest;
    Q_EMIT filterFocusRequestChanged();
}

std::optional<FilterState> BrowsedTable::activeFilter() const
{
    FilterState filter;
    // An operator that takes no value counts as complete with an empty value field. With column
    // "age", equals and no value, the first condition is left out, yet those in m_moreFilters
    // still apply.
    if (!m_filterColumn.isEmpty() && !(needsValue(m_filterOperator) && m_filterValue.isEmpty())) {
        filter.column = m_filterColumn;
        filter.op = m_filterOperator;
        filter.value = m_filterValue;
        for (const ColumnInfo& column : m_columns) {
            if (column.name == filter.column)
                filter.described = column;
        }
    }
    const auto describedAs = [this](const QString& name) -> std::optional<ColumnInfo> {
        for (const ColumnInfo& column : m_columns) {
            if (column.name == name)
                return column;
        }
        return std::nullopt;
    };
    for (const FilterCondition& condition : m_moreFilters) {
        if (!condition.isComplete())
            continue;
        // Works on a copy, so the description goes into the returned filter only and the edited
        // list stays as the user left it.
        FilterCondition complete = condition;
        complete.described = describedAs(condition.column);
        filter.more << complete;
    }
    // The join only matters between conditions; alone, a condition reads the same either way.
    if (int(!filter.column.isEmpty()) + filter.more.size() > 1)
        filter.join = m_filterJoin;
    // The key filter is not counted for the join above: one column condition plus a key counts as
    // 1, and the join keeps its default.
    filter.key = m_keyFilter;
    if (filter.column.isEmpty() && filter.more.isEmpty() && !filter.key)
        return std::nullopt;
    return filter;
}

QString BrowsedTable::keyFilterText() const
{
    if (!m_keyFilter)
        return {};
    QStringList terms;
    // Columns and values pair up by index; value(index) gives a default DBValue where the value
    // list is shorter, instead of reading past its end.
    for (qsizetype index = 0; index < m_keyFilter->columns.size(); ++index)
        terms << m_keyFilter->columns.at(index) + QStringLiteral(" = ") +
                     m_keyFilter->values.value(index).description();
    return QStringLiteral("Key: ") + terms.join(QStringLiteral(", "));
}

} // namespace Tabulon
