#pragma once

#include "core/resultset.h"

#include <QAbstractTableModel>

namespace Tabulon {

// A result shown as an item model without copying it: cells are read from the shared row storage only
// when a view asks for them, so a page of any size costs the same to show.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the whole result; views drop their editors and redraw.
    void setResult(const ResultSet& result);
    const ResultSet& result() const { return m_result; }

    // Whether cells accept an editor; the same for every cell.
    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }

    // The value at an index; NULL where the row holds none under that column.
    DBValue value(const QModelIndex& index) const;
    ResultRow row(const QModelIndex& index) const { return m_result.row(index.row()); }
    ColumnInfo column(const QModelIndex& index) const { return m_result.columns().value(index.column()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ResultSet m_result;
    bool m_editable = false;
};

} // namespace Tabulon
