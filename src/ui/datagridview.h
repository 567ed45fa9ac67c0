#pragma once

#include "core/resultrow.h"

#include <QWidget>

#include <optional>

class QMenu;
class QMessageBox;
class QStackedWidget;
class QTableView;

namespace Tabulon {

class AppModel;
class EditableValueCell;
class HeaderCellView;
class PlaceholderView;
class ResultTableModel;

// The table workspace's grid: the current page of the selected table, a sort button per column, and
// cells that select, copy, edit (staged) and mark their row for deletion (staged, after a confirmation).
//
// Three faces: "Select a table" without a selected table, "No columns" for a result without columns,
// otherwise the grid. The only state of its own is the row waiting for the delete confirmation.
class DataGridView : public QWidget {
    Q_OBJECT
public:
    explicit DataGridView(AppModel* model, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    HeaderCellView* header() const { return m_header; }
    ResultTableModel* gridModel() const { return m_gridModel; }
    PlaceholderView* noTablePlaceholder() const { return m_noTable; }
    PlaceholderView* noColumnsPlaceholder() const { return m_noColumns; }
    // The face the model asks for: one of the two placeholders or the grid's frame.
    QWidget* currentFace() const;

    // Whether the cells may be edited and rows deleted: a table is selected and it is not read-only.
    bool isEditable() const;

    // The menu a secondary click on a cell opens: "Copy Cell", "Copy Row" and, where rows can be
    // deleted, "Delete Row". The caller owns it.
    QMenu* contextMenuFor(const QModelIndex& index);
    // Opens the editor of an editable cell, as a double click does; false on a read-only grid.
    bool beginEditing(const QModelIndex& index);

    const std::optional<ResultRow>& rowPendingDeletion() const { return m_rowPendingDeletion; }
    // Asks "Delete this row?" for `row`; the delete is staged only by "Stage Delete".
    void setRowPendingDeletion(const std::optional<ResultRow>& row);
    // The open delete confirmation, if any.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

private:
    void showFace();
    void showResult();
    void showEditability();
    void commitEdit(const QModelIndex& index, const QString& text);

    AppModel* m_model;
    QStackedWidget* m_faces;
    PlaceholderView* m_noTable;
    PlaceholderView* m_noColumns;
    QWidget* m_gridFrame;
    QTableView* m_table;
    HeaderCellView* m_header;
    ResultTableModel* m_gridModel;
    EditableValueCell* m_cells;
    std::optional<ResultRow> m_rowPendingDeletion;
    QMessageBox* m_confirmation = nullptr;
};

} // namespace Tabulon
