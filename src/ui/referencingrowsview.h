#pragma once

#include "workspace/outcome.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QVBoxLayout;
class QPushButton;

namespace Tabulon {

class KeyTrail;

// The inspector's "Referenced By" list: per table whose rows refer to the selected row, a button with the
// table, its key columns and how many rows refer; a click opens that table filtered to the row's key.
// Hidden while there is nothing to list.
class ReferencingRowsView : public QWidget {
    Q_OBJECT
public:
    // Lists what `trail` found refers to the selected row; a click starts `open` with the entry's index.
    using Open = std::function<QCoro::Task<Outcome>(qsizetype index)>;
    ReferencingRowsView(const KeyTrail* trail, Open open, QWidget* parent = nullptr);

    QList<QPushButton*> entryButtons() const { return m_buttons; }

private:
    void showEntries();

    const KeyTrail* m_trail;
    Open m_open;
    QVBoxLayout* m_list;
    QList<QPushButton*> m_buttons;
};

} // namespace Tabulon
