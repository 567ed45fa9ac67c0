// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>

class QLabel;
class QTableView;
class QTreeWidget;

namespace Tabulon {

class ReferencePicker;

// While a cell of a foreign-key column is edited in the grid, the rows it may refer to under the cell:
// key and first text column, found as the cell's text is typed, more read as the list is scrolled to its
// end. Down and Up move through the list from the cell's editor, Return (or a click) stages the chosen
// row's exact key and leaves the editor; without a chosen row Return stages the typed text as always.
// The list never takes the focus, so the editor keeps the keyboard and its own rules.
class ReferencePickerView : public QFrame {
    Q_OBJECT
public:
    // The view owns `picker`. It floats in `parent` (the window's content), over the grid.
    ReferencePickerView(ReferencePicker* picker, QTableView* grid, QWidget* parent);

    ReferencePicker* picker() const { return m_picker; }
    QTreeWidget* list() const { return m_list; }
    QLabel* statusLabel() const { return m_status; }
    // The editor the list follows, while one is open on a foreign-key cell.
    QLineEdit* editor() const { return m_editor; }

    // Stages the row at `choice` and leaves the editor.
    void choose(int choice);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void attach(QLineEdit* editor);
    void detach();
    void showChoices();
    void place();
    void moveSelection(int step);

    ReferencePicker* m_picker;
    QTableView* m_grid;
    QTreeWidget* m_list;
    QLabel* m_status;
    QPointer<QLineEdit> m_editor;
    QPersistentModelIndex m_index;
};

} // namespace Tabulon
