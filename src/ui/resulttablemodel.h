#pragma once

#include "core/cellpreview.h"
#include "core/resultset.h"
#include "workspace/stagedmarks.h"

#include <QAbstractTableModel>
#include <QTimer>

namespace Tabulon {

// A result shown as an item model without copying it: cells are read from the shared row storage only
// when a view asks for them, and only as much of a value as a cell can show, so a page of any size and a
// value of any size cost the same to show.
//
// Rows staged for insertion follow the page's rows (once the page is whole): drawn from their staged
// values, marked, never edited in place. `pageRowCount()` tells the page's rows from them.
//
// A big result can be published in slices (setResult with `sliced`): the view first gets the first slice
// and then the rest a slice per turn of the event loop, so the interface never waits for all of it.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Bytes of a value decoded for its cell, its tool tip and its in-cell editor.
    static constexpr qsizetype cellPreviewBytes = 1024;
    static constexpr qsizetype toolTipPreviewBytes = 2000;
    // Text longer than this is edited in the inspector (which loads and saves files), not in a cell.
    static constexpr qsizetype longestCellEditBytes = 64 * 1024;
    // Rows a slice adds; each slice costs the view well under a frame.
    static constexpr int rowsPerSlice = 5000;

    // How a cell is drawn: its value's (or staged value's) preview and the marks of staged work.
    struct Face {
        CellPreview preview;
        bool staged = false;     // the cell carries a staged value
        bool rowDeleted = false; // the row is staged for deletion
        bool inserted = false;   // the row is staged for insertion
        bool byDefault = false;  // an inserted row's cell the database fills (no value staged)
    };

    explicit ResultTableModel(QObject* parent = nullptr);

    // Replaces the whole result; views drop their editors and redraw. With `sliced` the rows arrive over
    // several turns of the event loop; rowCount() grows until isPublishing() turns false.
    void setResult(const ResultSet& result, bool sliced = false);
    const ResultSet& result() const { return m_result; }
    bool isPublishing() const { return m_shownRows < m_result.rowCount(); }

    // Whether cells accept an editor; the same for every cell (big values and blobs excepted).
    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }
    // Staged work to mark on the page.
    void setMarks(StagedMarks marks);
    const StagedMarks& marks() const { return m_marks; }
    // The number the first row's header shows, minus one (the page's first row in the table).
    void setRowNumberOffset(qint64 offset);

    // The value at an index; NULL where the row holds none under that column.
    DBValue value(const QModelIndex& index) const;
    // The value staged for the cell where there is one, else the value the page holds.
    DBValue shownValue(const QModelIndex& index) const;
    // The page row at an index; only meaningful where isPageRow().
    ResultRow row(const QModelIndex& index) const { return m_result.row(index.row()); }
    // The rows of the page now in the model, ahead of the rows staged for insertion.
    int pageRowCount() const { return int(m_shownRows); }
    bool isPageRow(int row) const { return row >= 0 && row < m_shownRows; }
    // The change staging the inserted row shown at `row`, if it is one (valid until the marks change).
    const PendingChange* stagedInsert(int row) const;
    ColumnInfo column(const QModelIndex& index) const { return m_result.columns().value(index.column()); }
    Face face(const QModelIndex& index) const;
    // A cell whose value is edited in the cell itself: not a blob and not too long for a line editor.
    bool isEditableInCell(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // Every row of the last result is in the model.
    void published();

private:
    void publishSlice();
    // Shows as many inserted rows as the marks hold (none while the page is still arriving).
    void showInsertedRows();

    ResultSet m_result;
    qsizetype m_shownRows = 0;
    qsizetype m_shownInserts = 0;
    bool m_editable = false;
    StagedMarks m_marks;
    qint64 m_rowNumberOffset = 0;
    QTimer m_sliceTimer;
};

} // namespace Tabulon
