// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/cellsearch.h"

#include <QFrame>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;

namespace Tabulon {

class ResultTableModel;

// Find in a grid: Ctrl+F while the grid has the focus opens a small bar over its top right corner that
// finds a text in the loaded rows (the page of a table, the whole result of free SQL), as the cells show
// it. Typing finds from the current cell on; Return or "Next" (F3) moves to the next match, Shift+Return
// or "Previous" (Shift+F3) to the one before, going round at the ends; "Match case" tells letters' case
// apart. The match becomes the grid's current cell, scrolled into view. Escape closes the bar.
//
// With `offersFilter` the bar also offers "Filter the table by this", which asks (filterRequested) for
// the table to be filtered to the rows whose column of the current match contains the text.
//
// Ctrl+F elsewhere in the window stays the window's command (the table filter); the grid takes the key
// only while it, or this bar, has the focus.
class FindBar : public QFrame {
    Q_OBJECT
public:
    FindBar(QTableView* grid, bool offersFilter);

    QLineEdit* field() const { return m_field; }
    QCheckBox* matchCaseBox() const { return m_matchCase; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    // "Filter the table by this"; absent without `offersFilter`.
    QToolButton* filterButton() const { return m_filter; }
    // "No matches", or where the current match is.
    QLabel* statusLabel() const { return m_status; }

    // Shows the bar with the field focused and its text selected.
    void open();
    void close();
    // Moves to the next (or previous) match and says where it is; false when nothing matches.
    bool findNext(bool backward = false);

Q_SIGNALS:
    // The table is to be filtered to the rows whose `column` contains `text`.
    void filterRequested(const QString& column, const QString& text);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    CellSearch search() const;
    // Finds from the current cell itself on, as the text is typed.
    void findFromCurrent();
    bool showMatch(std::optional<CellSearch::Position> match);
    void place();
    void updateFilterButton();
    const ResultTableModel* model() const;

    QTableView* m_grid;
    QLineEdit* m_field;
    QCheckBox* m_matchCase;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_filter = nullptr;
    QLabel* m_status;
};

} // namespace Tabulon
