// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/transferactions.h"

#include "workspace/browsedtable.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"
#include "workspace/queryrun.h"
#include "workspace/shownresult.h"
#include "workspace/stagedchanges.h"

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

TransferActions::TransferActions(const OpenConnection& connection, const BrowsedTable& browsed,
                                 const StagedChanges& staged, const QueryRun& queryRun,
                                 const ShownResult& shown, DataTransfer& transfer, Window window,
                                 QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_browsed(browsed)
    , m_staged(staged)
    , m_queryRun(queryRun)
    , m_shown(shown)
    , m_transfer(transfer)
    , m_window(std::move(window))
{
    connect(&m_shown, &ShownResult::rowsChanged, this, &TransferActions::enablingChanged);
    for (const auto signal : {&BrowsedTable::tableChanged, &BrowsedTable::columnsChanged})
        connect(&m_browsed, signal, this, &TransferActions::enablingChanged);
    connect(&m_connection, &OpenConnection::sessionChanged, this, &TransferActions::enablingChanged);
    connect(&m_staged, &StagedChanges::changesChanged, this, &TransferActions::enablingChanged);
    connect(&m_queryRun, &QueryRun::stateChanged, this, &TransferActions::enablingChanged);
    connect(&m_transfer, &DataTransfer::runningChanged, this, &TransferActions::enablingChanged);
}

bool TransferActions::inSQLWorkspace() const
{
    return m_window.workspaceMode() == WorkspaceMode::sql;
}

bool TransferActions::canExportTable() const
{
    return m_connection.session() && m_browsed.table() && !m_transfer.isRunning() &&
           m_queryRun.state() == QueryRun::State::idle;
}

bool TransferActions::canImportIntoTable() const
{
    // Rows come in beside staged changes only after those are applied or discarded, so an apply never
    // checks rows the import moved.
    // An import commits a transaction of its own, which the user's open one must not be part of.
    return canExportTable() && m_browsed.table()->kind == TableInfo::Kind::table && m_staged.isSettled() &&
           !m_browsed.columns().isEmpty() && !(m_window.userTransactionOpen && m_window.userTransactionOpen());
}

bool TransferActions::canExportSQLResult() const
{
    return m_connection.session() && inSQLWorkspace() && !m_shown.rows().columns().isEmpty() &&
           !m_transfer.isRunning();
}

void TransferActions::tell(const TransferOutcome& outcome)
{
    if (outcome.status == TransferOutcome::Status::failed)
        m_window.tellError(outcome.message);
    else
        m_window.tellInfo(outcome.message);
}

QCoro::Task<TransferOutcome> TransferActions::exportTable(QString path, ExportOptions options)
{
    if (!canExportTable())
        co_return notStarted();
    QPointer<TransferActions> self(this);
    const TableRef table = tableRef(*m_browsed.table());
    auto running = m_transfer.exportTable(m_connection.session(), table, m_browsed.sort(),
                                          m_browsed.activeFilter(), path, options, m_browsed.totalRows());
    const TransferOutcome outcome = co_await running;
    if (self)
        tell(outcome);
    co_return outcome;
}

QCoro::Task<TransferOutcome> TransferActions::exportSQLResult(QString path, ExportOptions options)
{
    if (!canExportSQLResult())
        co_return notStarted();
    QPointer<TransferActions> self(this);
    // INSERT statements of a result name a table of its own; the user renames it in the file.
    const TableRef table{QString(), QStringLiteral("query_result")};
    auto running = m_transfer.exportResult(m_connection.session(), m_shown.rows(), table, path, options);
    const TransferOutcome outcome = co_await running;
    if (self)
        tell(outcome);
    co_return outcome;
}

bool TransferActions::canExportRange(const QList<qsizetype>& rows, const QList<qsizetype>& columns) const
{
    if (!m_connection.session() || m_transfer.isRunning() || rows.isEmpty() || columns.isEmpty())
        return false;
    const bool inTable = m_window.workspaceMode() == WorkspaceMode::table;
    if (inTable ? !m_browsed.table() : m_shown.rows().columns().isEmpty())
        return false;
    const auto within = [](const QList<qsizetype>& positions, qsizetype count) {
        return std::all_of(positions.cbegin(), positions.cend(),
                           [count](qsizetype position) { return position >= 0 && position < count; });
    };
    return within(rows, m_shown.rows().rowCount()) && within(columns, m_shown.rows().columns().size());
}

QCoro::Task<TransferOutcome> TransferActions::exportRange(QList<qsizetype> rows, QList<qsizetype> columns,
                                                          QString path, ExportOptions options)
{
    if (!canExportRange(rows, columns))
        co_return notStarted();
    QPointer<TransferActions> self(this);
    // The chosen cells as a result of their own: the values as they were read, in the order given.
    QList<ColumnInfo> chosenColumns;
    for (const qsizetype column : columns)
        chosenColumns.append(m_shown.rows().columns().at(column));
    // Values the page read only the start of are read whole first.
    ResultSet source = m_shown.rows();
    QList<qsizetype> sourceRows = rows;
    if (source.hasCutValues()) {
        std::optional<ResultSet> whole = co_await m_window.wholeRows(source, rows, columns);
        if (!self)
            co_return notStarted();
        // The values could not be read whole: the user was told why, and the outcome says so too.
        if (!whole)
            co_return TransferOutcome{TransferOutcome::Status::failed, 0, m_window.shownError()};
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
    const TableRef table = m_window.workspaceMode() == WorkspaceMode::table && m_browsed.table()
                               ? tableRef(*m_browsed.table())
                               : TableRef{QString(), QStringLiteral("query_result")};
    auto running = m_transfer.exportResult(m_connection.session(), builder.finish(), table, path, options);
    const TransferOutcome outcome = co_await running;
    if (self)
        tell(outcome);
    co_return outcome;
}

QCoro::Task<TransferOutcome> TransferActions::importCSV(QString path, CsvImportOptions options)
{
    if (!canImportIntoTable())
        co_return notStarted();
    QPointer<TransferActions> self(this);
    const TableRef table = tableRef(*m_browsed.table());
    auto running = m_transfer.importCsv(m_connection.session(), table, m_browsed.columns(), path, options);
    const TransferOutcome outcome = co_await running;
    if (!self)
        co_return outcome;
    tell(outcome);
    // The rows are in whatever the reload comes to; its own failure is shown as any load's.
    if (outcome.status == TransferOutcome::Status::done && outcome.rows > 0) {
        auto reloading = m_window.reloadTable();
        co_await reloading;
    }
    co_return outcome;
}

} // namespace Tabulon
