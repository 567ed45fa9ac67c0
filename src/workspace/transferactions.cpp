#include "workspace/appmodel.h"

#include <QPointer>

#include <algorithm>

namespace Tabulon {

namespace {

// A transfer that did not start: the action that asks for it is off in that state, so there is nothing to
// tell the user.
TransferOutcome notStarted()
{
    return TransferOutcome{TransferOutcome::Status::failed, 0, QString()};
}

} // namespace

bool AppModel::canExportTable() const
{
    return m_connection.session() && m_browsed.table() && !m_dataTransfer.isRunning() &&
           m_sql.queryRun().state() == QueryExecutionState::idle;
}

bool AppModel::canImportIntoTable() const
{
    // Rows come in beside staged changes only after those are applied or discarded, so an apply never
    // checks rows the import moved.
    // An import commits a transaction of its own, which the user's open one must not be part of.
    return canExportTable() && m_browsed.table()->kind == TableInfo::Kind::table && m_staged.isSettled() &&
           !m_browsed.columns().isEmpty() && !m_sql.transaction().isOpen();
}

bool AppModel::canExportSQLResult() const
{
    return m_connection.session() && m_workspaceMode == WorkspaceMode::sql &&
           !m_shown.rows().columns().isEmpty() && !m_dataTransfer.isRunning();
}

void AppModel::reportTransfer(const TransferOutcome& outcome)
{
    if (outcome.status == TransferOutcome::Status::failed)
        setErrorMessage(outcome.message);
    else
        setInfoMessage(outcome.message);
}

QCoro::Task<TransferOutcome> AppModel::exportTable(QString path, ExportOptions options)
{
    if (!canExportTable())
        co_return notStarted();
    QPointer<AppModel> self(this);
    const TableRef table = tableRef(*m_browsed.table());
    auto running = m_dataTransfer.exportTable(m_connection.session(), table, m_browsed.sort(),
                                              m_browsed.activeFilter(), path, options, m_browsed.totalRows());
    const TransferOutcome outcome = co_await running;
    if (self)
        reportTransfer(outcome);
    co_return outcome;
}

QCoro::Task<TransferOutcome> AppModel::exportSQLResult(QString path, ExportOptions options)
{
    if (!canExportSQLResult())
        co_return notStarted();
    QPointer<AppModel> self(this);
    // INSERT statements of a result name a table of its own; the user renames it in the file.
    const TableRef table{QString(), QStringLiteral("query_result")};
    auto running = m_dataTransfer.exportResult(m_connection.session(), m_shown.rows(), table, path, options);
    const TransferOutcome outcome = co_await running;
    if (self)
        reportTransfer(outcome);
    co_return outcome;
}

bool AppModel::canExportRange(const QList<qsizetype>& rows, const QList<qsizetype>& columns) const
{
    if (!m_connection.session() || m_dataTransfer.isRunning() || rows.isEmpty() || columns.isEmpty())
        return false;
    if (m_workspaceMode == WorkspaceMode::table ? !m_browsed.table() : m_shown.rows().columns().isEmpty())
        return false;
    const auto within = [](const QList<qsizetype>& positions, qsizetype count) {
        return std::all_of(positions.cbegin(), positions.cend(),
                           [count](qsizetype position) { return position >= 0 && position < count; });
    };
    return within(rows, m_shown.rows().rowCount()) && within(columns, m_shown.rows().columns().size());
}

QCoro::Task<TransferOutcome> AppModel::exportRange(QList<qsizetype> rows, QList<qsizetype> columns,
                                                   QString path, ExportOptions options)
{
    if (!canExportRange(rows, columns))
        co_return notStarted();
    QPointer<AppModel> self(this);
    // The chosen cells as a result of their own: the values as they were read, in the order given.
    QList<ColumnInfo> chosenColumns;
    for (const qsizetype column : columns)
        chosenColumns.append(m_shown.rows().columns().at(column));
    // Values the page read only the start of are read whole first.
    ResultSet source = m_shown.rows();
    QList<qsizetype> sourceRows = rows;
    if (source.hasCutValues()) {
        std::optional<ResultSet> whole = co_await wholeRows(source, rows, columns);
        if (!self)
            co_return notStarted();
        // The values could not be read whole: wholeRows told the user why.
        if (!whole)
            co_return TransferOutcome{TransferOutcome::Status::failed, 0, m_errorMessage.value_or(QString())};
        source = std::move(*whole);
        sourceRows.clear();
        for (qsizetype row = 0; row < source.rowCount(); ++row)
            sourceRows << row;
    }
    ResultSetBuilder builder(chosenColumns);
    for (const qsizetype row : std::as_const(sourceRows)) {
        builder.beginRow();
        for (qsizetype i = 0; i < columns.size(); ++i)
            builder.setValue(int(i), source.value(row, columns.at(i)).value_or(DBValue::null()));
    }
    const TableRef table = m_workspaceMode == WorkspaceMode::table && m_browsed.table()
                               ? tableRef(*m_browsed.table())
                               : TableRef{QString(), QStringLiteral("query_result")};
    auto running =
        m_dataTransfer.exportResult(m_connection.session(), builder.finish(), table, path, options);
    const TransferOutcome outcome = co_await running;
    if (self)
        reportTransfer(outcome);
    co_return outcome;
}

QCoro::Task<TransferOutcome> AppModel::importCSV(QString path, CsvImportOptions options)
{
    if (!canImportIntoTable())
        co_return notStarted();
    QPointer<AppModel> self(this);
    const TableRef table = tableRef(*m_browsed.table());
    auto running =
        m_dataTransfer.importCsv(m_connection.session(), table, m_browsed.columns(), path, options);
    const TransferOutcome outcome = co_await running;
    if (!self)
        co_return outcome;
    reportTransfer(outcome);
    // The rows are in whatever the reload comes to; its own failure is shown as any load's.
    if (outcome.status == TransferOutcome::Status::done && outcome.rows > 0) {
        auto reloading = refresh();
        co_await reloading;
    }
    co_return outcome;
}

} // namespace Tabulon
