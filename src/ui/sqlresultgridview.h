#pragma once

#include <QWidget>

class QMenu;
class QModelIndex;
class QStackedWidget;
class QTableView;

namespace Tabulon {

class AppModel;
class GridCopyActions;
class HeaderCellView;
class PlaceholderView;
class ResultTableModel;

// The rows of the last row-producing free statement, read-only; the "Run SQL" placeholder while there is
// nothing to show. A big result is published in slices, so the window never waits for all of it.
class SQLResultGridView : public QWidget {
    Q_OBJECT
public:
    explicit SQLResultGridView(AppModel* model, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    ResultTableModel* gridModel() const { return m_gridModel; }
    // The placeholder or the grid, whichever is shown.
    QWidget* currentFace() const;
    GridCopyActions* copyActions() const { return m_copyActions; }
    // The menu of a cell: the copy items (the cell becomes current, and selected unless it is).
    QMenu* contextMenuFor(const QModelIndex& index);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void showResult();

    AppModel* m_model;
    QStackedWidget* m_faces;
    PlaceholderView* m_placeholder;
    QWidget* m_gridFrame;
    QTableView* m_table;
    HeaderCellView* m_header;
    ResultTableModel* m_gridModel;
    GridCopyActions* m_copyActions;
};

} // namespace Tabulon
