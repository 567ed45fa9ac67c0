// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Tabulon {

class BrowsedTable;

// The filter bar's further conditions: "Add Condition" adds a row (column, operator, value and a remove
// button) under the first one, and a "Match" picker chooses whether every condition must hold (AND) or
// any one (OR). The rows edit the table's conditions directly; the bar's "Apply Filter" reads them.
// Without further conditions only the button shows, so the single filter looks as it always has.
class FilterConditionsView : public QWidget {
    Q_OBJECT
public:
    explicit FilterConditionsView(BrowsedTable* table, QWidget* parent = nullptr);

    QPushButton* addButton() const { return m_add; }
    // "AND" or "OR"; shown while there are further conditions.
    QComboBox* joinPicker() const { return m_join; }

    // The controls of the further condition at `index`.
    struct Row {
        QWidget* frame;
        QComboBox* column;
        QComboBox* op;
        QLineEdit* value;
        QToolButton* remove;
    };
    const QList<Row>& rows() const { return m_rows; }

private:
    void showConditions();
    void showColumns(const Row& row);
    void addRow();

    BrowsedTable* m_table;
    QVBoxLayout* m_layout;
    QPushButton* m_add;
    QLabel* m_joinLabel;
    QComboBox* m_join;
    QList<Row> m_rows;
};

} // namespace Tabulon
