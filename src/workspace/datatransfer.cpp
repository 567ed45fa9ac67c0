#include "workspace/datatransfer.h"

#include "core/databaseerror.h"
#include "core/pagequery.h"
#include "core/userfacingerror.h"
#include "transfer/exportwriter.h"
#include "transfer/tableexport.h"
#include "workspace/connectionsession.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace Tabulon {

namespace {

constexpr int pollIntervalMilliseconds = 100;

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

TransferOutcome cancelled()
{
    return TransferOutcome{TransferOutcome::Status::cancelled, 0,
                           QStringLiteral("Cancelled; nothing was written.")};
}

// The outcome of a transfer that threw: cancelled, or failed with the error's sentence.
TransferOutcome failure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransferCancelled&) {
        return cancelled();
    } catch (const ExportError& exportError) {
        return TransferOutcome{TransferOutcome::Status::failed, 0, exportError.description()};
    } catch (const ImportError& importError) {
        return TransferOutcome{TransferOutcome::Status::failed, 0,
                               importError.description() + QStringLiteral(" Nothing was imported.")};
    } catch (...) {
        return TransferOutcome{TransferOutcome::Status::failed, 0, describeError(std::current_exception())};
    }
}

} // namespace

DataTransfer::DataTransfer(QObject* parent)
    : QObject(parent)
{
    m_pollTimer.setInterval(pollIntervalMilliseconds);
    connect(&m_pollTimer, &QTimer::timeout, this, &DataTransfer::poll);
}

DataTransfer::~DataTransfer()
{
    // A window closed during a transfer stops it; the job on the worker sees the flag between batches (one
    // aside from the pages is stopped by its session's end).
    if (m_progress)
        m_progress->cancel();
}

std::shared_ptr<TransferProgress> DataTransfer::begin(const QString& title, qint64 expectedRows)
{
    m_progress = std::make_shared<TransferProgress>();
    m_progress->setExpectedRows(expectedRows);
    m_title = title;
    m_rows = 0;
    m_expectedRows = expectedRows;
    m_permille = 0;
    m_pollTimer.start();
    Q_EMIT runningChanged();
    Q_EMIT progressChanged();
    return m_progress;
}

void DataTransfer::end()
{
    m_asideSession.reset();
    poll();
    m_pollTimer.stop();
    m_progress.reset();
    m_title.clear();
    Q_EMIT runningChanged();
}

void DataTransfer::poll()
{
    if (!m_progress)
        return;
    const qint64 rows = m_progress->rows();
    const int permille = m_progress->permille();
    if (rows == m_rows && permille == m_permille)
        return;
    m_rows = rows;
    m_permille = permille;
    Q_EMIT progressChanged();
}

void DataTransfer::cancel()
{
    if (!m_progress)
        return;
    m_progress->cancel();
    if (const std::shared_ptr<ConnectionSession> session = m_asideSession.lock())
        session->stopAsideJob();
}

QCoro::Task<TransferOutcome> DataTransfer::exportTable(std::shared_ptr<ConnectionSession> session,
                                                       TableRef table, std::optional<SortState> sort,
                                                       std::optional<FilterState> filter, QString path,
                                                       ExportOptions options,
                                                       std::optional<qint64> expectedRows)
{
    if (isRunning() || !session)
        co_return TransferOutcome{TransferOutcome::Status::failed, 0,
                                  QStringLiteral("Another export or import is still running.")};
    const std::shared_ptr<TransferProgress> progress =
        begin(QStringLiteral("Exporting to %1…").arg(fileName(path)), expectedRows.value_or(-1));
    // Read aside from the pages (the window stays usable on a server), and stopped on the database by a
    // Cancel that comes before the first rows.
    m_asideSession = session;
    // The window may close while the job runs; its answer then finds no transfer to end.
    QPointer<DataTransfer> self(this);
    TransferOutcome outcome;
    try {
        auto job = [sort, filter, table, path, options, progress](DatabaseDriver& driver) {
            // Written on the connection that runs it: its literals follow that connection's dialect state.
            const QString sql = tableSQL(driver, table, sort, filter);
            return exportQuery(driver, sql, table, path, options, *progress);
        };
        auto running = session->asideFromPages(std::move(job));
        const qint64 rows = co_await running;
        outcome = TransferOutcome{TransferOutcome::Status::done, rows,
                                  QStringLiteral("Exported %L1 rows to “%2”.").arg(rows).arg(fileName(path))};
    } catch (...) {
        outcome = progress->isCancelled() ? cancelled() : failure(std::current_exception());
    }
    if (self)
        end();
    co_return outcome;
}

QCoro::Task<TransferOutcome> DataTransfer::exportResult(std::shared_ptr<ConnectionSession> session,
                                                        ResultSet rows, TableRef table, QString path,
                                                        ExportOptions options)
{
    if (isRunning() || !session)
        co_return TransferOutcome{TransferOutcome::Status::failed, 0,
                                  QStringLiteral("Another export or import is still running.")};
    const std::shared_ptr<TransferProgress> progress =
        begin(QStringLiteral("Exporting to %1…").arg(fileName(path)), rows.rowCount());
    // The window may close while the job runs; its answer then finds no transfer to end.
    QPointer<DataTransfer> self(this);
    TransferOutcome outcome;
    try {
        // On the session's worker like every other job: the rows are already read, the driver only writes
        // the dialect's names and literals.
        auto job = [rows, table, path, options, progress](DatabaseDriver& driver) {
            return exportRows(rows, driver, table, path, options, *progress);
        };
        auto running = session->withDriver(std::move(job));
        const qint64 written = co_await running;
        outcome =
            TransferOutcome{TransferOutcome::Status::done, written,
                            QStringLiteral("Exported %L1 rows to “%2”.").arg(written).arg(fileName(path))};
    } catch (...) {
        outcome = failure(std::current_exception());
    }
    if (self)
        end();
    co_return outcome;
}

QCoro::Task<TransferOutcome> DataTransfer::importCsv(std::shared_ptr<ConnectionSession> session,
                                                     TableRef table, QList<ColumnInfo> columns, QString path,
                                                     CsvImportOptions options)
{
    if (isRunning() || !session)
        co_return TransferOutcome{TransferOutcome::Status::failed, 0,
                                  QStringLiteral("Another export or import is still running.")};
    const std::shared_ptr<TransferProgress> progress =
        begin(QStringLiteral("Importing %1…").arg(fileName(path)), -1);
    // The window may close while the job runs; its answer then finds no transfer to end.
    QPointer<DataTransfer> self(this);
    TransferOutcome outcome;
    try {
        auto job = [table, columns, path, options, progress](DatabaseDriver& driver) {
            return Tabulon::importCsv(driver, path, table, columns, options, *progress);
        };
        auto running = session->withDriver(std::move(job));
        const qint64 rows = co_await running;
        outcome = TransferOutcome{TransferOutcome::Status::done, rows,
                                  QStringLiteral("Imported %L1 rows into “%2”.").arg(rows).arg(table.name)};
    } catch (...) {
        outcome = failure(std::current_exception());
    }
    if (self)
        end();
    co_return outcome;
}

} // namespace Tabulon
