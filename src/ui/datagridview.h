#pragma once

#include "core/columninfo.h"
#include "core/pendingchange.h"
#include "core/resultrow.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMessageBox;
class QStackedWidget;
class QTableView;
class QTimer;

namespace Tabulon {

class AppModel;
class EditableValueCell;
class GridCopyActions;
class HeaderCellView;
class PlaceholderView;
class ResultTableModel;

// The table workspace's grid: the current page of the selected table, a sort button per column, row
// numbers, ranges selected by mouse and keyboard and copied in several formats, cells edited in place
// (staged), and rows staged for deletion after a confirmation. Staged work is marked where it is.
//
// Three faces: "Select a table" without a selected table, "No columns" for a result without columns,
// otherwise the grid. Its own state: the rows waiting for the delete confirmation and the column widths
// the user gave each table (kept in the window state).
class DataGridView : public QWidget {
    Q_OBJECT
public:
    explicit DataGridView(AppModel* model, QWidget* parent = nullptr);
    ~DataGridView() override;

    QTableView* table() const { return m_table; }
    HeaderCellView* header() const { return m_header; }
    ResultTableModel* gridModel() const { return m_gridModel; }
    GridCopyActions* copyActions() const { return m_copyActions; }
    PlaceholderView* noTablePlaceholder() const { return m_noTable; }
    PlaceholderView* noColumnsPlaceholder() const { return m_noColumns; }
    // The face the model asks for: one of the two placeholders or the grid's frame.
    QWidget* currentFace() const;

    // The room left below the grid for what floats over its bottom (the pager): never less than 64.
    static constexpr int minimumBottomInset = 64;
    void setBottomInset(int inset);

    // Whether the cells may be edited and rows deleted: a table is selected and it is not read-only.
    bool isEditable() const;

    // The menu a secondary click on a cell opens (the cell becomes current, and selected unless it
    // already is): the copy items and, where the table can be edited, "Edit Cell", "Set to NULL",
    // "Set to empty text" and "Delete Row". The caller owns it.
    QMenu* contextMenuFor(const QModelIndex& index);
    // Opens the editor of an editable cell, as a double click does; false where the cell can't be edited.
    bool beginEditing(const QModelIndex& index);

    const QList<ResultRow>& rowsPendingDeletion() const { return m_rowsPendingDeletion; }
    std::optional<ResultRow> rowPendingDeletion() const;
    // Asks "Delete this row?" (or "Delete these n rows?"); the deletes are staged only by "Stage Delete".
    // Rows only staged for insertion (`newRows`) are taken off the list by the same answer; asked about
    // alone, the question is "Remove this new row?".
    void setRowsPendingDeletion(const QList<ResultRow>& rows, const QList<PendingChange>& newRows = {});
    const QList<PendingChange>& newRowsPendingRemoval() const { return m_newRowsPendingRemoval; }
    void setRowPendingDeletion(const std::optional<ResultRow>& row);
    // The open delete confirmation, if any.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

    // The grid's commands, each with its key (also in the context menu).
    QAction* editAction() const { return m_editAction; }
    QAction* setNullAction() const { return m_setNull; }
    QAction* setEmptyAction() const { return m_setEmpty; }
    QAction* deleteRowsAction() const { return m_deleteRows; }
    // "Go to Referenced Row": offered on a cell of a foreign-key column.
    QAction* followReferenceAction() const { return m_followReference; }
    // Adds a command on the current row to the context menu, after the copy items (the window's "Form").
    void addRowCommand(QAction* action);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void showFace();
    void showResult();
    void showEditability();
    void showMarks();
    // Shows the cell in the inspector: a page cell with the rows referring to it, a new row's staged value.
    void inspect(const QModelIndex& index);
    void commitEdit(const QModelIndex& index, const QString& text, bool changed);
    void stageOnSelection(const std::function<void(const ResultRow&, const ColumnInfo&)>& stage);
    void updateCommands();
    void openContextMenu(const QModelIndex& index, const QPoint& globalPosition);
    void fitColumns();
    void rememberWidth(int column, int width);
    void saveWidths();
    QString tableKey() const;

    AppModel* m_model;
    QStackedWidget* m_faces;
    PlaceholderView* m_noTable;
    PlaceholderView* m_noColumns;
    QWidget* m_gridFrame;
    QTableView* m_table;
    HeaderCellView* m_header;
    ResultTableModel* m_gridModel;
    EditableValueCell* m_cells;
    GridCopyActions* m_copyActions;
    QAction* m_editAction;
    QAction* m_setNull;
    QAction* m_setEmpty;
    QAction* m_deleteRows;
    QAction* m_followReference;
    QList<QAction*> m_rowCommands;
    QList<ResultRow> m_rowsPendingDeletion;
    QList<PendingChange> m_newRowsPendingRemoval;
    QMessageBox* m_confirmation = nullptr;
    bool m_fitting = false;
    // Widths dragged but not yet written: a drag reports every pixel, the window state gets the last.
    QHash<QString, QHash<QString, int>> m_unsavedWidths;
    QTimer* m_saveWidths;
    // The table whose page the grid shows, to tell a new page of it from another table.
    QString m_shownTable;
};

} // namespace Tabulon
