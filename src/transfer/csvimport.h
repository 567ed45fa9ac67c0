#pragma once

#include "transfer/csvreader.h"
#include "transfer/exportformat.h"
#include "transfer/transferprogress.h"

#include "core/columninfo.h"
#include "core/tableref.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace Tabulon {

class DatabaseDriver;

struct CsvImportOptions {
    CsvDialect dialect;
    bool header = true;
    // An unquoted field equal to this is NULL; a quoted one is always text.
    QString nullText;
    TextEncoding encoding = TextEncoding::utf8;
    // For each CSV column, the table column it fills; an empty name skips the CSV column.
    QStringList targetColumns;
};

// The first rows of a CSV file, read to show before an import, with the dialect and header guessed.
struct CsvPreview {
    CsvDialect dialect;
    bool header = true;
    QList<CsvRecord> records;
};

// An import that stopped: the 1-based line of the CSV file where the bad record starts (0 when the
// trouble is not one record's), and the complete sentence for the user. Nothing was written.
class ImportError : public std::runtime_error {
public:
    ImportError(qint64 line, const QString& description);
    qint64 line() const { return m_line; }
    QString description() const { return QString::fromStdString(what()); }

private:
    qint64 m_line;
};

// Reads the start of the file (64 KB at most) and guesses its dialect; `dialect`, when given, is used
// instead of guessing. Throws ImportError when the file can't be read.
CsvPreview previewCsv(const QString& path, TextEncoding encoding, std::optional<CsvDialect> dialect,
                      int maximumRecords = 20);

// Inserts every record of the file into the table as one transaction on the driver, row by row through
// the driver's row inserter, or in batches of statements where it has none; the first bad record (one the
// CSV reader or the database refuses) rolls everything back and is named by its line.
// Returns the number of rows inserted. Runs on the session's worker. Throws ImportError, DatabaseError or
// TransferCancelled.
qint64 importCsv(DatabaseDriver& driver, const QString& path, const TableRef& table,
                 const QList<ColumnInfo>& tableColumns, const CsvImportOptions& options,
                 TransferProgress& progress);

} // namespace Tabulon
