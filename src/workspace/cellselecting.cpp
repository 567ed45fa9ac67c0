// AppModel: the selected cell (its value read whole when a page cut it) and the row copy.

#include "workspace/appmodel.h"

namespace Tabulon {

void AppModel::setSelectedCell(const std::optional<CellSelection>& cell)
{
    ++*m_selectionGeneration;
    m_selectedCutRow.reset();
    assign(m_selectedCell, cell, &AppModel::selectedCellChanged);
    if (!cell) {
        m_keyTrail.forgetReferencingRows();
    }
}

void AppModel::selectValueOf(const ResultRow& row, const QString& column)
{
    const std::optional<qint64> cut = row.cutSize(column);
    setSelectedCell(CellSelection{column, row.value(column).value_or(DBValue::null()), cut});
    if (cut) {
        m_selectedCutRow = row;
        if (*cut <= largestValueReadOnSelection)
            BackgroundTask::start(readSelectedValueWhole(m_selectionGeneration->load(), row, column));
    }
}

void AppModel::selectCell(const ResultRow& row, const ColumnInfo& column)
{
    selectValueOf(row, column.name);
    // The inspector lists the rows that refer to this one.
    if (m_workspaceMode == WorkspaceMode::table)
        BackgroundTask::start(inspectReferencingRows(row));
}

QString AppModel::rowCopyText(const ResultRow& row) const
{
    QStringList texts;
    for (const ColumnInfo& column : m_shown.rows().columns())
        texts << row.value(column.name).value_or(DBValue::null()).description();
    return texts.join(QLatin1Char('\t'));
}

void AppModel::copyRow(const ResultRow& row)
{
    if (!row.cutNames().isEmpty())
        BackgroundTask::start(copyWholeRow(row));
    else
        copyPlainText(rowCopyText(row));
}

} // namespace Tabulon
