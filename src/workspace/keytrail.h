#pragma once

#include "core/dbvalue.h"
#include "core/filterstate.h"
#include "core/sortstate.h"
#include "core/tableinfo.h"
#include "core/tablestructure.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Tabulon {

// Following keys from table to table: where the grid was before each key was followed (for Back), the
// cell to put the cursor on once its rows are on screen, and the rows of other tables that refer to the
// selected row, with their counts.
//
// A lookup of referring rows takes a generation; counts of an older lookup are dropped.
//
// Lives on the interface thread.
class KeyTrail : public QObject {
    Q_OBJECT

public:
    // Where the grid was: the table, its page, sort and filter, and the selected cell (its row by key).
    struct BrowsePosition {
        TableInfo table;
        qint64 page = 0;
        std::optional<SortState> sort;
        QString filterColumn;
        FilterOperator filterOperator = FilterOperator::equals;
        QString filterValue;
        QList<FilterCondition> moreFilters;
        FilterJoin filterJoin = FilterJoin::all;
        std::optional<KeyMatch> keyFilter;
        QString cellColumn;        // empty without a selected cell
        qsizetype cellRow = -1;    // the row's place in its page
        QList<DBValue> cellRowKey; // the row's primary-key values, when it has a key
    };
    // The grid cell to put the cursor on once the rows it belongs to are on screen (after Back, or after
    // following a key to a row).
    struct GridFocus {
        qsizetype row = -1;
        QString column;
        friend bool operator==(const GridFocus&, const GridFocus&) = default;
    };
    // The rows of other tables (or this one) that refer to the selected row, one entry per reference.
    struct ReferencingRows {
        TableStructure::ForeignKey key;
        QList<DBValue> values;       // the selected row's values under the referenced columns
        std::optional<qint64> count; // absent while counting or when the count failed
        friend bool operator==(const ReferencingRows&, const ReferencingRows&) = default;
    };

    using QObject::QObject;

    const QList<BrowsePosition>& backStack() const { return m_backStack; }
    void push(BrowsePosition position);
    // The last position pushed; nothing when there is none.
    std::optional<BrowsePosition> pop();

    const std::optional<GridFocus>& gridFocus() const { return m_gridFocus; }
    void setGridFocus(const std::optional<GridFocus>& focus);

    const QList<ReferencingRows>& referencingRows() const { return m_referencingRows; }
    // Starts a lookup of these entries (without counts yet): its generation, or nothing when the list
    // already stands for the same keys, whose counts then stand too.
    std::optional<quint64> lookUp(const QList<ReferencingRows>& entries);
    bool isCurrentLookup(quint64 generation) const { return generation == m_lookup; }
    // The count of entry `index` of the current lookup.
    void setCount(qsizetype index, std::optional<qint64> count);
    // No row is selected: no list, and counts still on their way are dropped.
    void forgetReferencingRows();

    // Another table or connection: the whole trail goes.
    void clear();

Q_SIGNALS:
    void backStackChanged();
    void gridFocusChanged();
    void referencingRowsChanged();

private:
    QList<BrowsePosition> m_backStack;
    std::optional<GridFocus> m_gridFocus;
    QList<ReferencingRows> m_referencingRows;
    std::optional<QList<ReferencingRows>> m_lookedUpKeys; // the keys the list is for, without counts
    quint64 m_lookup = 0;
};

} // namespace Tabulon
