#pragma once

#include "core/resultset.h"
#include "core/tableref.h"
#include "core/textrows.h"
#include "transfer/exportformat.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

namespace Tabulon {

class DatabaseDriver;

// An export that cannot go on: the file can't be written, a value can't be represented in the chosen
// encoding or format. The text is the complete sentence for the user.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& description);
    QString description() const { return QString::fromStdString(what()); }
};

// The exact text of a value in a text export: integers and doubles as their digits (shortest text that
// reads back the same double), text as it is, blobs as "\x" and lower-case hex. NULL has no text of its
// own; each format writes it its way.
QString exportText(const DBValue& value);

// Writes rows to one file in one format as they come, so an export never holds more than one batch.
// The file is written beside the target and takes its name only in finish(): a cancelled or failed
// export leaves nothing under the chosen name (and an older file of that name untouched).
//
// Thread-safety: one thread at a time; made, fed and finished on the session's worker.
class ExportWriter {
public:
    virtual ~ExportWriter();

    // The writer for the options' format. `driver` writes the SQL literals and names of an SQL export
    // (its dialect); `table` names the target table of INSERT statements.
    static std::unique_ptr<ExportWriter> create(const QString& path, const ExportOptions& options,
                                                const DatabaseDriver& driver, const TableRef& table);

    virtual void begin(const QList<ColumnInfo>& columns) = 0;
    virtual void write(const ResultSet& rows) = 0;
    // Whether the writer takes rows as their texts (a CSV file in UTF-8): rows a driver reads that way
    // (DatabaseDriver::queryTexts) then never become values. The default: no.
    virtual bool takesTexts() const { return false; }
    // Writes rows given as their texts; only for a writer that takes them.
    virtual void write(const TextRows& rows);
    // Completes the file and gives it the target's name. Throws ExportError.
    virtual void finish() = 0;
};

} // namespace Tabulon
