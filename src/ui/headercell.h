#pragma once

#include "core/sortstate.h"

#include <QHeaderView>

class QAbstractItemDelegate;
class QTableView;

#include <functional>
#include <optional>

namespace Tabulon {

class AppPreferences;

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
// action when the cell is sortable, a Ctrl click asks for the column to be selected; columns are
// resized by dragging their edge, never narrower than `minimumWidth`.
class HeaderCellView : public QHeaderView {
    Q_OBJECT
public:
    using CellProvider = std::function<HeaderCell(int section)>;

    explicit HeaderCellView(QWidget* parent = nullptr);

    static constexpr int minimumWidth = 60;
    static constexpr int maximumFittedWidth = 400;

    void setCellProvider(CellProvider provider) { m_provider = std::move(provider); }
    HeaderCell cell(int section) const;
    // The width that shows a column's whole title and its sort chevron.
    int titleWidth(int section) const;

Q_SIGNALS:
    void columnSelectionRequested(int section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    CellProvider m_provider;
};

// Sets a table up as the program's grids look and behave: the header row of HeaderCells, fixed-height
// rows (compact to begin with) with row numbers wide enough for their digits and no grid lines, cell and
// range selection by mouse and keyboard, editing by double click or F2 where the model allows it, pixel
// scrolling, and a context menu the owner answers.
void setUpGridTable(QTableView* table, HeaderCellView* header, QAbstractItemModel* model,
                    QAbstractItemDelegate* cells);
// Keeps the table's rows at the density the preferences ask for, compact or roomy.
void followRowDensity(QTableView* table, const AppPreferences* preferences);

} // namespace Tabulon
