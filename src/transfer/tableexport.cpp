#include "transfer/tableexport.h"

#include "transfer/exportwriter.h"

#include "core/databasedriver.h"

namespace Tabulon {

namespace {
// Rows a batch holds: large enough that per-batch work vanishes, small enough that memory stays low.
constexpr qsizetype exportBatchRows = 5000;
// The same for rows read as their texts, in bytes.
constexpr qsizetype exportBatchBytes = 1 << 20;
} // namespace

qint64 exportQuery(DatabaseDriver& driver, const QString& sql, const TableRef& table, const QString& path,
                   const ExportOptions& options, TransferProgress& progress)
{
    std::unique_ptr<ExportWriter> writer = ExportWriter::create(path, options, driver, table);
    bool begun = false;
    qint64 written = 0;
    // A writer that takes the values' texts gets them straight from the driver where it reads them so
    // (PostgreSQL's COPY): no value is built for a cell only to be written out as text again.
    if (writer->takesTexts() && driver.queryTexts(
                                    sql, exportBatchBytes,
                                    [&](const QList<ColumnInfo>& columns) {
                                        writer->begin(columns);
                                        begun = true;
                                    },
                                    [&](const TextRows& batch) {
                                        writer->write(batch);
                                        written += batch.rowCount();
                                        progress.addRows(batch.rowCount());
                                        return !progress.isCancelled();
                                    })) {
        if (progress.isCancelled())
            throw TransferCancelled();
        if (!begun)
            writer->begin({});
        writer->finish();
        return written;
    }
    driver.queryInBatches(sql, exportBatchRows, [&](const ResultSet& batch) {
        if (!begun) {
            writer->begin(batch.columns());
            begun = true;
        }
        writer->write(batch);
        written += batch.rowCount();
        progress.addRows(batch.rowCount());
        return !progress.isCancelled();
    });
    if (progress.isCancelled())
        throw TransferCancelled();
    if (!begun)
        writer->begin({});
    writer->finish();
    return written;
}

qint64 exportRows(const ResultSet& rows, const DatabaseDriver& driver, const TableRef& table,
                  const QString& path, const ExportOptions& options, TransferProgress& progress)
{
    std::unique_ptr<ExportWriter> writer = ExportWriter::create(path, options, driver, table);
    writer->begin(rows.columns());
    writer->write(rows);
    progress.addRows(rows.rowCount());
    if (progress.isCancelled())
        throw TransferCancelled();
    writer->finish();
    return rows.rowCount();
}

} // namespace Tabulon
