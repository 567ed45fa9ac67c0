#pragma once

#include "core/sortstate.h"

#include <QHeaderView>

class QAbstractItemDelegate;
class QTableView;

#include <functional>
#include <optional>

namespace Tabulon {

// One column header of a grid: its title, the chevron of the sort that names it, and what a click does.
struct HeaderCell {
    QString title;
    std::optional<SortState> sortState;
    bool isSortable = false;
    std::function<void()> action;

    // The direction of the chevron beside the title: present only on the column the sort names.
    std::optional<SortDirection> chevron() const;

    // Draws the cell into `rect` (148 wide in a grid), on the control background with a hairline border.
    void paint(QPainter* painter, const QRect& rect, const QPalette& palette) const;
    // Height of the header row: the caption line with 8 above and below.
    static int height();
};

// The header row of a grid, drawn as HeaderCells the owner builds per column. A click runs the cell's
// action when the cell is sortable; headers never move, resize or select.
class HeaderCellView : public QHeaderView {
    Q_OBJECT
public:
    using CellProvider = std::function<HeaderCell(int section)>;

    explicit HeaderCellView(QWidget* parent = nullptr);

    void setCellProvider(CellProvider provider) { m_provider = std::move(provider); }
    HeaderCell cell(int section) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    CellProvider m_provider;
};

// Sets a table up as the program's grids look and behave: the header row of HeaderCells, fixed 34-high
// rows without a row header or grid lines, no selection or item editing of its own, pixel scrolling,
// and a context menu that the owner answers.
void setUpGridTable(QTableView* table, HeaderCellView* header, QAbstractItemModel* model,
                    QAbstractItemDelegate* cells);

} // namespace Tabulon
