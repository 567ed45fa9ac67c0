// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/selectionfiguresview.h"

#include "ui/resulttablemodel.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

namespace Tabulon {

// Keeps a label up to date with figures counted over the selected cells of whichever grid the
// callback returns. Signals from followed grids end in refresh, which folds them into one pending
// recount; that recount calls figures and writes the text and tooltip. The grid is looked up at
// counting time, so a signal from a grid no longer current still yields the current one's figures.
SelectionFiguresView::SelectionFiguresView(CurrentGrid current, QWidget* parent)
    : QLabel(parent)
    , m_current(std::move(current))
{
    setObjectName(QStringLiteral("selectionFigures"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// The grid needs its model before this call: setting another model later also replaces the
// selection model, and these connections would stay with the old ones.
void SelectionFiguresView::follow(QTableView* grid)
{
    if (QItemSelectionModel* selection = grid->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &SelectionFiguresView::refresh);
    if (QAbstractItemModel* model = grid->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &SelectionFiguresView::refresh);
        connect(model, &QAbstractItemModel::dataChanged, this, &SelectionFiguresView::refresh);
        connect(model, &QAbstractItemModel::rowsInserted, this, &SelectionFiguresView::refresh);
    }
    refresh();
}

void SelectionFiguresView::refresh()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A zero timer fires after the events already waiting, so 50 changes in a row cost one count.
    // Passing this as context drops the call if the label is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        show();
    });
}

SelectionFigures SelectionFiguresView::figures() const
{
    SelectionFigures figures;
    // The callback may be unset or return null; both give empty figures, as does a grid with
    // another kind of model.
    QTableView* grid = m_current ? m_current() : nullptr;
    const auto* model = grid ? qobject_cast<const ResultTableModel*>(grid->model()) : nullptr;
    if (!model || !grid->selectionModel())
        return figures;
    // Range by range: a whole selected column of a big result is never listed cell by cell.
    for (const QItemSelectionRange& range : grid->selectionModel()->selection()) {
        for (int column = range.left(); column <= range.right(); ++column) {
            // The type belongs to the column, so it is read once from row 0 and not again for each
            // cell.
            const QString type = model->column(model->index(0, column)).type;
            for (int row = range.top(); row <= range.bottom(); ++row)
                figures.add(model->shownValue(model->index(row, column)), type);
        }
    }
    return figures;
}

// This hides QWidget::show inside the class: calling it recounts and doesn't make the label
// visible.
void SelectionFiguresView::show()
{
    const SelectionFigures counted = figures();
    setText(counted.summary());
    setToolTip(counted.count() > 0 ? counted.explanation() : QString());
}

} // namespace Tabulon
