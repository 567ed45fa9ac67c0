#include "workspace/browsedtable.h"

namespace Tabulon {

void BrowsedTable::setTable(const std::optional<TableInfo>& table)
{
    assign(m_table, table, &BrowsedTable::tableChanged);
}

void BrowsedTable::setColumns(const QList<ColumnInfo>& columns)
{
    assign(m_columns, columns, &BrowsedTable::columnsChanged);
}

void BrowsedTable::setLoading(bool loading)
{
    assign(m_loading, loading, &BrowsedTable::loadingChanged);
}

void BrowsedTable::setPage(qint64 page)
{
    assign(m_page, page, &BrowsedTable::pageChanged);
}

void BrowsedTable::setSort(const std::optional<SortState>& sort)
{
    assign(m_sort, sort, &BrowsedTable::sortChanged);
}

void BrowsedTable::setFilterColumn(const QString& column)
{
    assign(m_filterColumn, column, &BrowsedTable::filterColumnChanged);
}

void BrowsedTable::setFilterOperator(FilterOperator op)
{
    assign(m_filterOperator, op, &BrowsedTable::filterOperatorChanged);
}

void BrowsedTable::setFilterValue(const QString& value)
{
    assign(m_filterValue, value, &BrowsedTable::filterValueChanged);
}

void BrowsedTable::setKeyFilter(const std::optional<KeyMatch>& key)
{
    assign(m_keyFilter, key, &BrowsedTable::keyFilterChanged);
}

void BrowsedTable::showFromTheStart()
{
    setPage(0);
    setSort(std::nullopt);
    setFilterColumn(QString());
    setFilterOperator(FilterOperator::equals);
    setFilterValue(QString());
    setKeyFilter(std::nullopt);
    setTotalRows(std::nullopt);
}

void BrowsedTable::setTotalRows(const std::optional<qint64>& rows)
{
    assign(m_totalRows, rows, &BrowsedTable::totalRowsChanged);
}

void BrowsedTable::setEstimatedRows(const std::optional<qint64>& rows)
{
    assign(m_estimatedRows, rows, &BrowsedTable::estimatedRowsChanged);
}

void BrowsedTable::setCounting(bool counting)
{
    assign(m_counting, counting, &BrowsedTable::countingChanged);
}

void BrowsedTable::requestFilterFocus()
{
    ++m_filterFocusRequest;
    Q_EMIT filterFocusRequestChanged();
}

} // namespace Tabulon
