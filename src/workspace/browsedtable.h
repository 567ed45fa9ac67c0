#pragma once

#include "core/columninfo.h"
#include "core/filterstate.h"
#include "core/sortstate.h"
#include "core/tableinfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Tabulon {

// What the Data view shows of the selected table and how: the table, its columns, the page, its sort,
// the filter and the key filter, and what is known of its size. The rows on screen are the window's
// result, which free SQL shares.
//
// Every request that defines what the grid shows (a table, a page, a count) takes a generation from
// supersede(); an answer to an older one is dropped through isCurrent().
//
// Each setter notifies only when the value really changed. Lives on the interface thread.
class BrowsedTable : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<TableInfo>& table() const { return m_table; }
    void setTable(const std::optional<TableInfo>& table);
    const QList<ColumnInfo>& columns() const { return m_columns; }
    void setColumns(const QList<ColumnInfo>& columns);
    // From choosing a table until its first page is on screen.
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);

    qint64 page() const { return m_page; }
    void setPage(qint64 page);
    const std::optional<SortState>& sort() const { return m_sort; }
    void setSort(const std::optional<SortState>& sort);
    const QString& filterColumn() const { return m_filterColumn; }
    void setFilterColumn(const QString& column);
    FilterOperator filterOperator() const { return m_filterOperator; }
    void setFilterOperator(FilterOperator op);
    const QString& filterValue() const { return m_filterValue; }
    void setFilterValue(const QString& value);
    // The conditions after the first, as edited (incomplete ones included), and how all combine.
    const QList<FilterCondition>& moreFilters() const { return m_moreFilters; }
    void setMoreFilters(const QList<FilterCondition>& conditions);
    FilterJoin filterJoin() const { return m_filterJoin; }
    void setFilterJoin(FilterJoin join);
    const std::optional<KeyMatch>& keyFilter() const { return m_keyFilter; }
    void setKeyFilter(const std::optional<KeyMatch>& key);
    // The filter pages are read under: each column condition once it has what it needs (a column, and a
    // value where its operator takes one), and the key filter; absent when none holds.
    std::optional<FilterState> activeFilter() const;
    // "Key: a = 1, b = x" for the table controls; empty without a key filter.
    QString keyFilterText() const;
    // The first page of the bare table: no sort, filter or key filter, and nothing known of its size.
    void showFromTheStart();

    const std::optional<qint64>& totalRows() const { return m_totalRows; }
    void setTotalRows(const std::optional<qint64>& rows);
    const std::optional<qint64>& estimatedRows() const { return m_estimatedRows; }
    void setEstimatedRows(const std::optional<qint64>& rows);
    bool isCounting() const { return m_counting; }
    void setCounting(bool counting);

    // Grows by one on each request to focus the filter field.
    qint64 filterFocusRequest() const { return m_filterFocusRequest; }
    void requestFilterFocus();

    quint64 supersede() { return ++m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

Q_SIGNALS:
    void tableChanged();
    void columnsChanged();
    void loadingChanged();
    void pageChanged();
    void sortChanged();
    void filterColumnChanged();
    void filterOperatorChanged();
    void filterValueChanged();
    void moreFiltersChanged();
    void filterJoinChanged();
    void keyFilterChanged();
    void totalRowsChanged();
    void estimatedRowsChanged();
    void countingChanged();
    void filterFocusRequestChanged();

private:
    std::optional<TableInfo> m_table;
    QList<ColumnInfo> m_columns;
    bool m_loading = false;
    qint64 m_page = 0;
    std::optional<SortState> m_sort;
    QString m_filterColumn;
    FilterOperator m_filterOperator = FilterOperator::equals;
    QString m_filterValue;
    QList<FilterCondition> m_moreFilters;
    FilterJoin m_filterJoin = FilterJoin::all;
    std::optional<KeyMatch> m_keyFilter;
    std::optional<qint64> m_totalRows;
    std::optional<qint64> m_estimatedRows;
    bool m_counting = false;
    qint64 m_filterFocusRequest = 0;
    quint64 m_generation = 0;
};

} // namespace Tabulon
