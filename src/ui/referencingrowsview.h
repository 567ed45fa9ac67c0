#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;
class QPushButton;

namespace Tabulon {

class AppModel;

// The inspector's "Referenced By" list: per table whose rows refer to the selected row, a button with the
// table, its key columns and how many rows refer; a click opens that table filtered to the row's key.
// Hidden while there is nothing to list.
class ReferencingRowsView : public QWidget {
    Q_OBJECT
public:
    explicit ReferencingRowsView(AppModel* model, QWidget* parent = nullptr);

    QList<QPushButton*> entryButtons() const { return m_buttons; }

private:
    void showEntries();

    AppModel* m_model;
    QVBoxLayout* m_list;
    QList<QPushButton*> m_buttons;
};

} // namespace Tabulon
