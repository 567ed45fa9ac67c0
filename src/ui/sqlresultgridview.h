#pragma once

#include <QWidget>

class QMenu;
class QModelIndex;
class QStackedWidget;
class QTableView;

namespace Tabulon {

class AppModel;
class HeaderCellView;
class PlaceholderView;
class ResultTableModel;

// The rows of the last row-producing free statement, all at once and read-only; the "Run SQL"
// placeholder while there is nothing to show.
class SQLResultGridView : public QWidget {
    Q_OBJECT
public:
    explicit SQLResultGridView(AppModel* model, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    ResultTableModel* gridModel() const { return m_gridModel; }
    // The placeholder or the grid, whichever is shown.
    QWidget* currentFace() const;
    // The menu of a cell: "Copy Cell" and "Copy Row".
    QMenu* contextMenuFor(const QModelIndex& index);

private:
    void showResult();

    AppModel* m_model;
    QStackedWidget* m_faces;
    PlaceholderView* m_placeholder;
    QWidget* m_gridFrame;
    QTableView* m_table;
    HeaderCellView* m_header;
    ResultTableModel* m_gridModel;
};

} // namespace Tabulon
