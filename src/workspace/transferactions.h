// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/resultset.h"
#include "core/workspacemode.h"
#include "transfer/csvimport.h"
#include "transfer/exportformat.h"
#include "workspace/datatransfer.h"
#include "workspace/outcome.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace Tabulon {

class BrowsedTable;
class OpenConnection;
class QueryRun;
class ShownResult;
class StagedChanges;

// Export and import as the window starts them: what each may take now (the selected table with its sort
// and filter, the free-SQL result, cells of the grid), the whole values a range of cut cells needs, and
// what the user is told. The transfer itself runs in DataTransfer, at most one at a time.
//
// Lives on the interface thread, beside the parts it reads; it outlives none of them.
class TransferActions : public QObject {
    Q_OBJECT

public:
    // What it needs of the window beyond the parts: the workspace on screen, the window's lines for what
    // a transfer came to, the reload after rows came in, and reading cut values whole.
    struct Window {
        std::function<WorkspaceMode()> workspaceMode;
        std::function<void(const QString&)> tellError;
        std::function<void(const QString&)> tellInfo;
        // The sentence the error line shows, for an outcome whose failure was told there already.
        std::function<QString()> shownError;
        std::function<QCoro::Task<Outcome>()> reloadTable;
        // The rows at the positions of the page with those columns' values whole; absent, with the error
        // told, when they can't be read.
        std::function<QCoro::Task<std::optional<ResultSet>>(ResultSet, QList<qsizetype>, QList<qsizetype>)>
            wholeRows;
        // Whether the user's own transaction is open on the connection (the SQL workspace's): an import
        // commits a transaction of its own and waits for it.
        std::function<bool()> userTransactionOpen = {};
    };

    TransferActions(const OpenConnection& connection, const BrowsedTable& browsed,
                    const StagedChanges& staged, const QueryRun& queryRun, const ShownResult& shown,
                    DataTransfer& transfer, Window window, QObject* parent = nullptr);

    // The running transfer and its progress.
    DataTransfer& transfer() { return m_transfer; }
    const DataTransfer& transfer() const { return m_transfer; }
    bool inSQLWorkspace() const;

    // Whether the selected table can be exported (every page under its sort and filter) or a CSV file
    // imported into it.
    bool canExportTable() const;
    bool canImportIntoTable() const;
    // Whether there is a free-SQL result to export.
    bool canExportSQLResult() const;
    // Whether the cells at these positions of the grid's result (rows of the page or of the free-SQL
    // result, columns in the result's order) can be exported.
    bool canExportRange(const QList<qsizetype>& rows, const QList<qsizetype>& columns) const;

    // Each returns its outcome and tells the user too (the info line, or the error line when it failed);
    // one that could not start (its action is off) fails with no message.
    QCoro::Task<TransferOutcome> exportTable(QString path, ExportOptions options);
    QCoro::Task<TransferOutcome> exportSQLResult(QString path, ExportOptions options);
    // Those cells alone, in the order given; SQL INSERT statements name the open table in the Data view.
    QCoro::Task<TransferOutcome> exportRange(QList<qsizetype> rows, QList<qsizetype> columns, QString path,
                                             ExportOptions options);
    // Reloads the table after rows came in.
    QCoro::Task<TransferOutcome> importCSV(QString path, CsvImportOptions options);

Q_SIGNALS:
    // One of what the can... answers depend on changed: re-read them.
    void enablingChanged();

private:
    void tell(const TransferOutcome& outcome);

    const OpenConnection& m_connection;
    const BrowsedTable& m_browsed;
    const StagedChanges& m_staged;
    const QueryRun& m_queryRun;
    const ShownResult& m_shown;
    DataTransfer& m_transfer;
    Window m_window;
};

} // namespace Tabulon
