// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/selectionfigures.h"

#include <QLabel>

#include <functional>

class QTableView;

namespace Tabulon {

// The status bar's figures of the cells selected in the grid on screen: "Count: n" and, over the cells
// that hold numbers, sum, average, minimum and maximum (SelectionFigures decides what counts). Empty
// while nothing is selected. The cells are read as the grid shows them, staged values included.
class SelectionFiguresView : public QLabel {
    Q_OBJECT
public:
    // The grid the figures are of: the one on screen, or none.
    using CurrentGrid = std::function<QTableView*()>;

    explicit SelectionFiguresView(CurrentGrid current, QWidget* parent = nullptr);

    // Follows a grid's selection and contents; the figures are recounted once per turn of the event
    // loop however many changes arrive (a drag selects cell by cell).
    void follow(QTableView* grid);
    // Recounts soon, for a change the grids don't signal (another grid came on screen).
    void refresh();

    // The figures of the current grid's selection, counted now.
    SelectionFigures figures() const;

private:
    void show();

    CurrentGrid m_current;
    bool m_scheduled = false;
};

} // namespace Tabulon
