#include "workspace/appmodel.h"

#include <QPointer>

namespace Tabulon {

bool AppModel::canExportTable() const
{
    return m_session && m_selectedTable && !m_dataTransfer.isRunning() &&
           m_queryExecutionState == QueryExecutionState::idle;
}

bool AppModel::canImportIntoTable() const
{
    // Rows come in beside staged changes only after those are applied or discarded, so an apply never
    // checks rows the import moved.
    return canExportTable() && m_selectedTable->kind == TableInfo::Kind::table &&
           m_pendingChanges.isEmpty() && !m_isApplyingMutations && !m_tableColumns.isEmpty();
}

bool AppModel::canExportSQLResult() const
{
    return m_session && m_workspaceMode == WorkspaceMode::sql && !m_resultSet.columns().isEmpty() &&
           !m_dataTransfer.isRunning();
}

void AppModel::reportTransfer(const TransferOutcome& outcome)
{
    if (outcome.status == TransferOutcome::Status::failed)
        setErrorMessage(outcome.message);
    else
        setInfoMessage(outcome.message);
}

QCoro::Task<> AppModel::exportTable(QString path, ExportOptions options)
{
    if (!canExportTable())
        co_return;
    QPointer<AppModel> self(this);
    const TableRef table = tableRef(*m_selectedTable);
    auto running =
        m_dataTransfer.exportTable(m_session, table, m_sortState, activeFilter(), path, options, m_totalRows);
    const TransferOutcome outcome = co_await running;
    if (self)
        reportTransfer(outcome);
}

QCoro::Task<> AppModel::exportSQLResult(QString path, ExportOptions options)
{
    if (!canExportSQLResult())
        co_return;
    QPointer<AppModel> self(this);
    // INSERT statements of a result name a table of its own; the user renames it in the file.
    const TableRef table{QString(), QStringLiteral("query_result")};
    auto running = m_dataTransfer.exportResult(m_session, m_resultSet, table, path, options);
    const TransferOutcome outcome = co_await running;
    if (self)
        reportTransfer(outcome);
}

QCoro::Task<> AppModel::importCSV(QString path, CsvImportOptions options)
{
    if (!canImportIntoTable())
        co_return;
    QPointer<AppModel> self(this);
    const TableRef table = tableRef(*m_selectedTable);
    auto running = m_dataTransfer.importCsv(m_session, table, m_tableColumns, path, options);
    const TransferOutcome outcome = co_await running;
    if (!self)
        co_return;
    reportTransfer(outcome);
    if (outcome.status == TransferOutcome::Status::done && outcome.rows > 0) {
        auto reloading = refresh();
        co_await reloading;
    }
}

} // namespace Tabulon
