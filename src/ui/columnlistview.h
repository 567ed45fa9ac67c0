#pragma once

#include "core/columninfo.h"

#include <QListView>

class QStandardItemModel;

namespace Tabulon {

// The inspector's list of a table's columns: each a name (with a "PK" capsule for a key column) over its
// type and nullability. Drawn by a delegate over a plain list model, so a table of thousands of columns
// costs only the rows on screen.
class ColumnListView : public QListView {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 1, PrimaryKeyRole };

    explicit ColumnListView(QWidget* parent = nullptr);

    void setColumns(const QList<ColumnInfo>& columns);
    // The text under a column's name: "TEXT · not null".
    static QString detailText(const ColumnInfo& column);

private:
    QStandardItemModel* m_columns;
};

} // namespace Tabulon
