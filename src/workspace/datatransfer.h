#pragma once

#include "core/filterstate.h"
#include "core/resultset.h"
#include "core/sortstate.h"
#include "core/tableref.h"
#include "transfer/csvimport.h"
#include "transfer/exportformat.h"
#include "transfer/transferprogress.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Tabulon {

class ConnectionSession;

// What an export or import ended with: the rows it wrote and the sentence for the user. A failed or
// cancelled transfer wrote nothing (no file under the chosen name, no row in the table).
struct TransferOutcome {
    enum class Status { done, cancelled, failed };
    Status status = Status::done;
    qint64 rows = 0;
    QString message;
};

// Exports and imports of one window: at most one at a time, with its progress for the window's bar and
// a Cancel. Exports and imports run in batches on the session's worker, a table export on a connection
// of its own where the session offers one, so memory stays bounded and the window stays usable.
//
// Lives on the interface thread.
class DataTransfer : public QObject {
    Q_OBJECT

public:
    explicit DataTransfer(QObject* parent = nullptr);
    ~DataTransfer() override;

    bool isRunning() const { return m_progress != nullptr; }
    // "Exporting…" or "Importing…" while one runs.
    const QString& title() const { return m_title; }
    qint64 rows() const { return m_rows; }
    // Rows expected in all, or -1 while unknown.
    qint64 expectedRows() const { return m_expectedRows; }
    // An import's share of its file read, 0 to 1000.
    int permille() const { return m_permille; }

    // Every row of the table under the grid's sort and filter, every page.
    QCoro::Task<TransferOutcome> exportTable(std::shared_ptr<ConnectionSession> session, TableRef table,
                                             std::optional<SortState> sort, std::optional<FilterState> filter,
                                             QString path, ExportOptions options,
                                             std::optional<qint64> expectedRows = std::nullopt);
    // Rows already read: a free-SQL result or a selected range. `session` gives the SQL dialect.
    QCoro::Task<TransferOutcome> exportResult(std::shared_ptr<ConnectionSession> session, ResultSet rows,
                                              TableRef table, QString path, ExportOptions options);
    QCoro::Task<TransferOutcome> importCsv(std::shared_ptr<ConnectionSession> session, TableRef table,
                                           QList<ColumnInfo> columns, QString path, CsvImportOptions options);
    // Asks the running transfer to stop; it ends with nothing written.
    void cancel();

Q_SIGNALS:
    void runningChanged();
    void progressChanged();

private:
    std::shared_ptr<TransferProgress> begin(const QString& title, qint64 expectedRows);
    void end();
    void poll();

    std::shared_ptr<TransferProgress> m_progress;
    std::weak_ptr<ConnectionSession> m_asideSession; // the session of a table export, while it runs
    QTimer m_pollTimer;
    QString m_title;
    qint64 m_rows = 0;
    qint64 m_expectedRows = -1;
    int m_permille = 0;
};

} // namespace Tabulon
