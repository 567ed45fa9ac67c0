// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/findbar.h"

#include "ui/resulttablemodel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

namespace Tabulon {

namespace {

bool isFindKey(const QKeyEvent* key)
{
    return key->matches(QKeySequence::Find);
}

} // namespace

// The bar is a child of the grid but in no layout, so it floats over the cells and place() has to
// position it. `m_filter` is created only with `offersFilter` and stays null otherwise, so its
// users must check it.
FindBar::FindBar(QTableView* grid, bool offersFilter)
    : QFrame(grid)
    , m_grid(grid)
    , m_field(new QLineEdit)
    , m_matchCase(new QCheckBox(QStringLiteral("Match case")))
    , m_previous(new QToolButton)
    , m_next(new QToolButton)
    , m_status(new QLabel)
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setAccessibleName(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(180);
    m_previous->setText(QStringLiteral("Previous"));
    m_previous->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
    m_next->setText(QStringLiteral("Next"));
    m_next->setToolTip(QStringLiteral("Next match (F3)"));
    auto* done = new QToolButton;
    done->setText(QStringLiteral("Done"));
    done->setToolTip(QStringLiteral("Close (Escape)"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    layout->addWidget(m_field);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status);
    if (offersFilter) {
        m_filter = new QToolButton;
        m_filter->setText(QStringLiteral("Filter the table by this"));
        layout->addWidget(m_filter);
        // The column is that of the grid's current cell, which is the match after a successful
        // search but may since have been moved by the user.
        connect(m_filter, &QToolButton::clicked, this, [this] {
            const QModelIndex current = m_grid->currentIndex();
            if (model() && current.isValid() && !m_field->text().isEmpty())
                Q_EMIT filterRequested(model()->column(current).name, m_field->text());
        });
    }
    layout->addWidget(done);

    connect(m_field, &QLineEdit::textEdited, this, &FindBar::findFromCurrent);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_matchCase, &QCheckBox::toggled, this, &FindBar::findFromCurrent);
    connect(m_next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(m_previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(done, &QToolButton::clicked, this, &FindBar::close);
    // A view has a selection model only once it has a model, so the grid's model must be set
    // before the bar is built for this connection to be made.
    if (m_grid->selectionModel())
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &FindBar::updateFilterButton);

    // The grid's own key presses: Ctrl+F would otherwise reach the window's command of the same key.
    m_grid->installEventFilter(this);
    m_field->installEventFilter(this);
    hide();
    updateFilterButton();
}

// Null when the grid has no model or one of another type. showMatch uses it unchecked, which holds
// because its callers pass a match only after finding a model.
const ResultTableModel* FindBar::model() const
{
    return qobject_cast<const ResultTableModel*>(m_grid->model());
}

// Placed before it is shown, as the grid may have been resized while the bar was hidden. The last
// text is kept and selected, so typing replaces it.
void FindBar::open()
{
    place();
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

// The text stays in the field, so F3 in the grid goes on with the same search while the bar is
// hidden.
void FindBar::close()
{
    hide();
    m_grid->setFocus(Qt::OtherFocusReason);
}

CellSearch FindBar::search() const
{
    return CellSearch(m_field->text(), m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Searches from the grid's current cell, so a click on another cell also moves the starting point.
// Without a current cell `from` stays empty.
bool FindBar::findNext(bool backward)
{
    const QModelIndex current = m_grid->currentIndex();
    std::optional<CellSearch::Position> from;
    if (current.isValid())
        from = CellSearch::Position{current.row(), current.column()};
    const ResultTableModel* shown = model();
    // Still goes through showMatch, so that the status and the filter button are brought up to
    // date.
    if (!shown)
        return showMatch(std::nullopt);
    const auto value = [shown](qsizetype row, qsizetype column) {
        return shown->shownValue(shown->index(int(row), int(column)));
    };
    return showMatch(search().next(shown->rowCount(), shown->columnCount(), value, from, backward));
}

// Tests the current cell before moving on, so that typing more of a word does not leave a cell
// that still fits: with "abc" current, typing "a" and then "ab" stays there. Once the cell no
// longer matches, findNext takes over.
void FindBar::findFromCurrent()
{
    const ResultTableModel* shown = model();
    const QModelIndex current = m_grid->currentIndex();
    if (shown && current.isValid() && search().matches(shown->shownValue(current))) {
        showMatch(CellSearch::Position{current.row(), current.column()});
        return;
    }
    findNext();
}

// Every search ends here. An empty field clears the status instead of reporting no matches;
// otherwise a match at row index 4 in column "name" reads "Row 5, name".
bool FindBar::showMatch(std::optional<CellSearch::Position> match)
{
    if (m_field->text().isEmpty()) {
        m_status->clear();
    } else if (!match) {
        m_status->setText(QStringLiteral("No matches"));
    } else {
        const QModelIndex index = m_grid->model()->index(int(match->row), int(match->column));
        // Replaces the selection, so the match is the only selected cell as well as the current
        // one.
        m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_grid->scrollTo(index);
        m_status->setText(QStringLiteral("Row %1, %2").arg(match->row + 1).arg(model()->column(index).name));
    }
    // Needed even when the current cell stays put, since the text may have become empty or stopped
    // being so.
    updateFilterButton();
    return match.has_value();
}

void FindBar::updateFilterButton()
{
    if (m_filter)
        m_filter->setEnabled(!m_field->text().isEmpty() && m_grid->currentIndex().isValid());
}

// The viewport's geometry is in the grid's coordinates, so its top lies below the column header.
// With its right edge at 799 and a width of 400, the bar starts at 799 - 400 - 8 = 391. In a grid
// narrower than the bar's hint the width is cut to the grid's and the left edge stops at 0.
void FindBar::place()
{
    adjustSize();
    const QRect area = m_grid->viewport()->geometry();
    const int width = std::min(sizeHint().width(), m_grid->width());
    resize(width, sizeHint().height());
    move(std::max(0, area.right() - width - 8), area.top() + 4);
}

// Sees the events of both the grid and the field. The find keys work in either; Escape and
// Shift+Return are taken only from the field, so the grid keeps its own use of them.
bool FindBar::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool findNextKey = key->matches(QKeySequence::FindNext);
        const bool findPreviousKey = key->matches(QKeySequence::FindPrevious);
        const bool escape = object == m_field && key->key() == Qt::Key_Escape;
        // Caught before the field handles it, because returnPressed does not tell Shift apart and
        // would search forward.
        const bool previousByReturn =
            object == m_field && key->key() == Qt::Key_Return && key->modifiers() == Qt::ShiftModifier;
        if (isFindKey(key) || findNextKey || findPreviousKey || escape || previousByReturn) {
            // Taking the override keeps the key from the window's shortcuts; the press then comes here.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // With nothing to search for, F3 and its reverse open the bar instead.
            if (isFindKey(key))
                open();
            else if (escape)
                close();
            else if (!m_field->text().isEmpty())
                findNext(findPreviousKey || previousByReturn);
            else
                open();
            return true;
        }
    }
    // A hidden bar can wait, since open() places it. The event is passed on, so the grid still
    // handles its own resize.
    if (object == m_grid && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(object, event);
}

} // namespace Tabulon
