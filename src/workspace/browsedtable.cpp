#include "workspace/browsedtable.h"

#include "workspace/assignnotifying.h"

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
    ++m_filterFocusRequest;
    Q_EMIT filterFocusRequestChanged();
}

} // namespace Tabulon
