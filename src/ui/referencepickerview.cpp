// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/referencepickerview.h"

#include "ui/resulttablemodel.h"
#include "ui/uistyle.h"
#include "workspace/referencepicker.h"

#include <QApplication>
#include <QChildEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Tabulon {

// The list and the status label start without a parent and get this view as theirs when the layout
// takes them in. The grid is only watched, not owned.
ReferencePickerView::ReferencePickerView(ReferencePicker* picker, QTableView* grid, QWidget* parent)
    : QFrame(parent)
    , m_picker(picker)
    , m_grid(grid)
    , m_list(new QTreeWidget)
    , m_status(new QLabel)
{
    // The view becomes the picker's owner, so the picker is destroyed along with it.
    picker->setParent(this);
    setObjectName(QStringLiteral("referencePicker"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The focus must stay in the cell editor, so that typing goes on searching while the list is
    // open. The list therefore gets its keys through eventFilter.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(2);
    m_list->setAccessibleName(QStringLiteral("Referenced Rows"));
    m_status->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(m_list);
    layout->addWidget(m_status);
    resize(440, 260);
    hide();

    connect(picker, &ReferencePicker::changed, this, &ReferencePickerView::showChoices);
    // Items stand in the same order as the picker's choices, so an item's position is also the
    // index of its choice.
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { choose(m_list->indexOfTopLevelItem(item)); });
    // Reaching the bottom reads the next rows, unless a read is already running or nothing is
    // left.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_list->verticalScrollBar()->maximum() && m_picker->hasMore() && !m_picker->isLoading())
            Ui::start(m_picker->loadMore());
    });
    // The grid makes its cell editors in its viewport: one there on a foreign-key cell brings the list.
    grid->viewport()->installEventFilter(this);
}

// Opens the list for an editor that has just appeared. Nothing happens when the current cell is
// not in a page row or its column has no references to offer; the editor then works as usual.
void ReferencePickerView::attach(QLineEdit* editor)
{
    const QModelIndex index = m_grid->currentIndex();
    const auto* model = qobject_cast<const ResultTableModel*>(m_grid->model());
    if (!model || !index.isValid() || !model->isPageRow(index.row()))
        return;
    const QString column = model->column(index).name;
    if (!m_picker->offersFor(column))
        return;
    m_editor = editor;
    m_index = index;
    // Qt asks the filter installed last first, so this view sees the arrow keys and Return before
    // filters already on the editor.
    editor->installEventFilter(this);
    // textEdited reports the user's typing but not text set by code, so filling the editor with
    // the cell's value starts no search.
    connect(editor, &QLineEdit::textEdited, this,
            [this](const QString& text) { Ui::start(m_picker->search(text)); });
    // Only this editor's end ends the list: an earlier one may still be on its way out.
    connect(editor, &QObject::destroyed, this, [this] {
        if (!m_editor)
            detach();
    });
    Ui::start(m_picker->open(column));
    place();
    show();
    raise();
}

// Ends the list but leaves the editor alone. The editor is disconnected first, so its later typing
// or destruction cannot disturb a list opened for another cell.
void ReferencePickerView::detach()
{
    if (QLineEdit* editor = m_editor) {
        editor->removeEventFilter(this);
        disconnect(editor, nullptr, this, nullptr);
    }
    m_editor = nullptr;
    m_index = QPersistentModelIndex();
    hide();
    m_picker->close();
}

// Puts the view under the edited cell, in the parent's coordinates. With a parent 600 high and a
// view 260 high, a cell reaching from 376 to 400 would push the view down to 660, so it goes
// above, at 376 - 260 = 116.
void ReferencePickerView::place()
{
    if (!m_index.isValid() || !parentWidget())
        return;
    const QRect cell = m_grid->visualRect(m_index);
    QPoint at = m_grid->viewport()->mapTo(parentWidget(), cell.bottomLeft());
    // Kept inside the content: above the cell where there is no room below it.
    if (at.y() + height() > parentWidget()->height())
        at.setY(m_grid->viewport()->mapTo(parentWidget(), cell.topLeft()).y() - height());
    // The inner max keeps the upper bound from falling below 0 when the parent is narrower than
    // the view; std::clamp requires ordered bounds.
    at.setX(std::clamp(at.x(), 0, std::max(0, parentWidget()->width() - width())));
    at.setY(std::max(0, at.y()));
    move(at);
}

// Brings the list in line with the picker. More choices than items in a filled list count as rows
// appended: with 50 items and 100 choices, the first 50 items stay and 50 are added, which keeps
// the scroll position and selection. In other cases the list is filled from scratch and nothing is
// selected.
void ReferencePickerView::showChoices()
{
    const int selected =
        m_list->currentIndex().isValid() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    const bool appended =
        m_picker->choices().size() > m_list->topLevelItemCount() && m_list->topLevelItemCount() > 0;
    m_list->setHeaderLabels({m_picker->keyName(), m_picker->labelName()});
    m_list->setColumnHidden(1, m_picker->labelName().isEmpty());
    if (!appended)
        m_list->clear();
    // Starts behind the items already there, which is 0 after a clear, so one loop serves both
    // cases.
    for (qsizetype index = m_list->topLevelItemCount(); index < m_picker->choices().size(); ++index) {
        const ReferencePicker::Choice& choice = m_picker->choices().at(index);
        auto* item = new QTreeWidgetItem(
            QStringList{choice.key.description(), choice.label ? choice.label->description() : QString()});
        m_list->addTopLevelItem(item);
    }
    if (appended && selected >= 0)
        m_list->setCurrentItem(m_list->topLevelItem(selected));
    // Loading is tested first, so an empty list does not read "No rows found" while its rows are
    // still on their way.
    m_status->setText(m_picker->isLoading()           ? QStringLiteral("Reading\u2026")
                      : m_picker->choices().isEmpty() ? QStringLiteral("No rows found")
                      : m_picker->hasMore()
                          ? QStringLiteral("%1 rows, more as you scroll").arg(m_picker->choices().size())
                          : QStringLiteral("%1 rows").arg(m_picker->choices().size()));
}

// With nothing selected the position counts as -1, so Down selects row 0 and Page Down row 9.
// Steps past an end stop there: from row 95 of 100, Page Down goes to row 99.
void ReferencePickerView::moveSelection(int step)
{
    const int count = m_list->topLevelItemCount();
    if (count == 0)
        return;
    const int current = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    const int next = std::clamp(current + step, 0, count - 1);
    m_list->setCurrentItem(m_list->topLevelItem(next));
    m_list->scrollToItem(m_list->currentItem());
    // The scroll bar alone would not do: its value does not change when all the rows fit without
    // scrolling.
    if (next == count - 1 && m_picker->hasMore() && !m_picker->isLoading())
        Ui::start(m_picker->loadMore());
}

// Stages the chosen key for the edited row, then closes the editor and the list. A negative choice
// means that no item was found and is ignored.
void ReferencePickerView::choose(int choice)
{
    const auto* model = qobject_cast<const ResultTableModel*>(m_grid->model());
    if (!model || !m_index.isValid() || choice < 0)
        return;
    const Outcome outcome = m_picker->choose(model->row(m_index), choice);
    if (outcome.failed())
        return; // the window's error line says why; the editor stays open
    // The key is staged; the editor closes the way Escape closes it, without staging its text.
    if (QLineEdit* editor = m_editor) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // With the filter gone, the editor's hiding does not come back here as a Hide event, and
        // the detach below ends the list.
        editor->removeEventFilter(this);
        QApplication::sendEvent(editor, &escape);
    }
    detach();
}

// Watches two objects: the grid's viewport for new cell editors, and the current editor for list
// keys and its end. Returning true keeps a key from the editor; other events go on to it.
bool ReferencePickerView::eventFilter(QObject* object, QEvent* event)
{
    // ChildPolished comes once the child is fully built. At ChildAdded it might not yet be a
    // QLineEdit or have its object name.
    if (object == m_grid->viewport() && event->type() == QEvent::ChildPolished) {
        auto* editor = qobject_cast<QLineEdit*>(static_cast<QChildEvent*>(event)->child());
        if (editor && editor->objectName() == QLatin1String("cellEditor") && editor != m_editor)
            attach(editor);
    } else if (object == m_editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveSelection(1);
            return true;
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_PageDown:
            moveSelection(10);
            return true;
        case Qt::Key_PageUp:
            moveSelection(-10);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a selected row, Return is left to the editor, so a typed value can still be
            // entered by hand.
            if (m_list->currentItem()) {
                choose(m_list->indexOfTopLevelItem(m_list->currentItem()));
                return true;
            }
            break;
        default:
            break;
        }
    } else if (object == m_editor && event->type() == QEvent::Hide) {
        detach();
    }
    return QFrame::eventFilter(object, event);
}

} // namespace Tabulon
