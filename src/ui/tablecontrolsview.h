#pragma once

#include <QFrame>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Tabulon {

class BrowsedTable;
class FilterConditionsView;
class TableBrowsing;

// The bar above the data grid: the column filter (one condition, or several combined by AND or OR)
// and the row count of the selected table. Its controls wrap onto further rows when the window is narrow, so
// none is ever out of reach.
class TableControlsView : public QFrame {
    Q_OBJECT
public:
    // The filter fields edit `table`; Apply, Clear and the count go through `browsing`.
    TableControlsView(TableBrowsing* browsing, BrowsedTable* table, QWidget* parent = nullptr);

    QComboBox* columnPicker() const { return m_column; }
    QComboBox* operatorPicker() const { return m_operator; }
    QLineEdit* filterValueField() const { return m_value; }
    QLabel* keyFilterLabel() const { return m_key; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* countButton() const { return m_count; }
    QPushButton* stopCountButton() const { return m_stopCount; }
    FilterConditionsView* conditionsView() const { return m_conditions; }

private:
    void showColumns();
    void showFilter();
    void showCount();
    void focusFilterIfAllowed();

    TableBrowsing* m_browsing;
    BrowsedTable* m_table;
    QComboBox* m_column;
    QComboBox* m_operator;
    QLineEdit* m_value;
    QLabel* m_key;
    QPushButton* m_apply;
    QPushButton* m_clear;
    QPushButton* m_count;
    QPushButton* m_stopCount;
    FilterConditionsView* m_conditions;
};

} // namespace Tabulon
