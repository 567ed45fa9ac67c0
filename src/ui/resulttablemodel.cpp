#include "ui/resulttablemodel.h"

namespace Tabulon {

void ResultTableModel::setResult(const ResultSet& result)
{
    beginResetModel();
    m_result = result;
    endResetModel();
}

DBValue ResultTableModel::value(const QModelIndex& index) const
{
    return m_result.value(index.row(), index.column()).value_or(DBValue::null());
}

int ResultTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_result.rowCount());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_result.columns().size());
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return value(index).description();
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_result.columns().size())
        return {};
    return m_result.columns().at(section).name;
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | (m_editable ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

} // namespace Tabulon
