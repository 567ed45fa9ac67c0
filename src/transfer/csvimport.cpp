#include "transfer/csvimport.h"

#include "transfer/tableexport.h"

#include "core/databasedriver.h"
#include "core/databaseerror.h"
#include "core/rowinserter.h"
#include "core/transaction.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace Tabulon {

ImportError::ImportError(qint64 line, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_line(line)
{}

namespace {

// The records of one piece of the file are held at once, about ten times its size in fields.
constexpr qint64 readChunkBytes = 256 * 1024;
// Rows one INSERT statement carries: fewer round trips, yet a short search for a refused row.
constexpr qsizetype rowsPerStatement = 200;

QStringDecoder decoderFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf8WithBOM:
        return QStringDecoder(QStringConverter::Utf8);
    case TextEncoding::utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE);
    case TextEncoding::latin1:
        return QStringDecoder(QStringConverter::Latin1);
    }
    return QStringDecoder(QStringConverter::Utf8);
}

void openForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(0, QStringLiteral("Tabulon could not read “%1”: %2.")
                                 .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

// What text a column's type needs typed before it is sent, worked out once per column.
struct FieldConversion {
    QString column;
    bool binary = false;   // "\x…" is a blob's hexadecimal
    bool integer = false;  // decimal digits are an integer (also for SQLite's columns without a type)
    bool floating = false; // Infinity and -Infinity are the doubles

    explicit FieldConversion(const ColumnInfo& info)
        : column(info.name)
    {
        const QString type = info.type.toLower();
        binary = type.contains(QLatin1String("blob")) || type == QLatin1String("bytea") ||
                 type.contains(QLatin1String("binary"));
        integer = (type.contains(QLatin1String("int")) && !type.contains(QLatin1String("interval")) &&
                   !type.contains(QLatin1String("point"))) ||
                  type.isEmpty();
        floating = type.contains(QLatin1String("real")) || type.contains(QLatin1String("floa")) ||
                   type.contains(QLatin1String("doub"));
    }
};

// A field as the value the column receives. Text goes to the database as text, which every dialect reads
// into the column's own type exactly (a decimal keeps its digits); only what text can't carry is typed
// here: NULL, blobs written as "\x…", integers for SQLite's type-less columns, and the non-finite doubles.
DBValue valueOfField(const QString& text, bool quoted, const FieldConversion& conversion,
                     const QString& nullText, qint64 line)
{
    if (!quoted && text == nullText)
        return DBValue::null();
    if (conversion.binary && text.startsWith(QLatin1String("\\x"))) {
        const QByteArray hex = QStringView(text).mid(2).toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        if (bytes.toHex() != hex.toLower())
            throw ImportError(line,
                              QStringLiteral("Line %1: the value for “%2” is not hexadecimal after \\x.")
                                  .arg(line)
                                  .arg(conversion.column));
        return DBValue::blob(bytes);
    }
    if (conversion.integer) {
        if (const auto integer = parseDecimalInteger(text))
            return DBValue::integer(*integer);
    }
    if (conversion.floating) {
        if (text == QLatin1String("Infinity"))
            return DBValue::real(std::numeric_limits<double>::infinity());
        if (text == QLatin1String("-Infinity"))
            return DBValue::real(-std::numeric_limits<double>::infinity());
    }
    return DBValue::text(text);
}

// Whether a failure is the database's answer to what was sent, rather than the end of the connection or a
// cancel.
bool refusedByTheDatabase(const DatabaseError& error)
{
    switch (error.kind()) {
    case DatabaseError::Kind::queryCancelled:
    case DatabaseError::Kind::notConnected:
    case DatabaseError::Kind::connectionLost:
    case DatabaseError::Kind::queryTimedOut:
        return false;
    default:
        return true;
    }
}

ImportError refusedLine(qint64 line, const DatabaseError& error)
{
    return ImportError(
        line, QStringLiteral("Line %1 could not be imported: %2").arg(line).arg(error.description()));
}

// The CSV line of each row given to an inserter that names a refused row by its number: kept as the rows
// where the lines stop running one after another (a header, a blank line, a record over several lines),
// not a line per row.
class RowLines {
public:
    void add(qint64 line)
    {
        if (m_starts.isEmpty() || line != m_starts.last().line + (m_rows - m_starts.last().row))
            m_starts.append(Start{m_rows, line});
        ++m_rows;
    }

    // 0 for a row never given.
    qint64 lineOf(qint64 row) const
    {
        if (row < 0 || row >= m_rows)
            return 0;
        const auto after =
            std::upper_bound(m_starts.cbegin(), m_starts.cend(), row,
                             [](qint64 wanted, const Start& start) { return wanted < start.row; });
        const Start& start = *(after - 1);
        return start.line + (row - start.row);
    }

private:
    struct Start {
        qint64 row;
        qint64 line;
    };
    QList<Start> m_starts;
    qint64 m_rows = 0;
};

// The refusal of a row an inserter sent: by its own line when it was the row just given, else by the line
// of the row the inserter names.
ImportError refusedByInserter(const RowInserter& inserter, const RowLines& lines, qint64 currentLine,
                              const DatabaseError& error)
{
    const std::optional<qint64> row = inserter.refusedRow();
    if (!row)
        return refusedLine(currentLine, error);
    if (const qint64 line = lines.lineOf(*row); line > 0)
        return refusedLine(line, error);
    return ImportError(0, QStringLiteral("The file could not be imported: %1").arg(error.description()));
}

class BatchInserter {
public:
    BatchInserter(DatabaseDriver& driver, const TableRef& table, const QList<ColumnInfo>& targets)
        : m_driver(driver)
    {
        QStringList names;
        for (const ColumnInfo& column : targets)
            names.append(driver.quoteIdentifier(column.name));
        QString target = driver.quoteIdentifier(table.name);
        if (!table.schema.isEmpty() && driver.kind() != DatabaseKind::sqlite)
            target = driver.quoteIdentifier(table.schema) + QLatin1Char('.') + target;
        m_prefix = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(target, names.join(QLatin1String(", ")));
    }

    void add(const QList<DBValue>& values, qint64 line)
    {
        QStringList literals;
        literals.reserve(values.size());
        for (const DBValue& value : values)
            literals.append(m_driver.mutationLiteral(value));
        m_rows.append(QLatin1Char('(') + literals.join(QLatin1String(", ")) + QLatin1Char(')'));
        m_lines.append(line);
    }

    qsizetype pending() const { return m_rows.size(); }

    // Sends the gathered rows in one statement. When the database refuses it, each row is sent alone
    // after the statement's savepoint is rolled back, to name the first refused row's line.
    void flush()
    {
        if (m_rows.isEmpty())
            return;
        const QString savepoint = QStringLiteral("tabulon_import");
        m_driver.executeOwnStatement(QStringLiteral("SAVEPOINT ") + savepoint);
        try {
            m_driver.executeOwnStatement(m_prefix + m_rows.join(QLatin1String(", ")));
            m_driver.executeOwnStatement(QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
        } catch (const DatabaseError& batchError) {
            if (!refusedByTheDatabase(batchError))
                throw;
            m_driver.executeOwnStatement(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint);
            for (qsizetype index = 0; index < m_rows.size(); ++index) {
                try {
                    m_driver.executeOwnStatement(m_prefix + m_rows[index]);
                } catch (const DatabaseError& rowError) {
                    throw refusedLine(m_lines[index], rowError);
                }
            }
            throw refusedLine(m_lines.first(), batchError);
        }
        m_rows.clear();
        m_lines.clear();
    }

private:
    DatabaseDriver& m_driver;
    QString m_prefix;
    QStringList m_rows;
    QList<qint64> m_lines;
};

} // namespace

CsvPreview previewCsv(const QString& path, TextEncoding encoding, std::optional<CsvDialect> dialect,
                      int maximumRecords)
{
    QFile file(path);
    openForReading(file);
    QStringDecoder decoder = decoderFor(encoding);
    const QString sample = decoder.decode(file.read(64 * 1024));
    CsvPreview preview;
    preview.dialect = dialect ? *dialect : CsvReader::detectDialect(sample);
    CsvReader reader(preview.dialect);
    try {
        reader.feed(sample);
        if (file.atEnd())
            reader.finish();
    } catch (const CsvError& error) {
        throw ImportError(error.line(), QStringLiteral("Line %1: %2.").arg(error.line()).arg(error.reason()));
    }
    preview.records = reader.takeRecords();
    if (preview.records.size() > maximumRecords)
        preview.records.resize(maximumRecords);
    // A first line whose fields are all unquoted-or-quoted names while a later one holds a number reads as
    // a header; most CSV files have one, so that is also the answer without a later line to compare.
    preview.header = true;
    if (preview.records.size() > 1) {
        const CsvRecord& first = preview.records.first();
        bool firstHasNumber = false;
        for (const QString& field : first.fields) {
            bool isNumber = false;
            field.toDouble(&isNumber);
            firstHasNumber = firstHasNumber || isNumber;
        }
        preview.header = !firstHasNumber;
    }
    return preview;
}

qint64 importCsv(DatabaseDriver& driver, const QString& path, const TableRef& table,
                 const QList<ColumnInfo>& tableColumns, const CsvImportOptions& options,
                 TransferProgress& progress)
{
    // Which CSV column feeds which table column.
    QList<qsizetype> csvColumns;
    QList<ColumnInfo> targets;
    for (qsizetype index = 0; index < options.targetColumns.size(); ++index) {
        const QString& name = options.targetColumns[index];
        if (name.isEmpty())
            continue;
        const auto column = std::find_if(tableColumns.cbegin(), tableColumns.cend(),
                                         [&name](const ColumnInfo& info) { return info.name == name; });
        if (column == tableColumns.cend())
            throw ImportError(0, QStringLiteral("The table has no column “%1”.").arg(name));
        if (targets.contains(*column))
            throw ImportError(0, QStringLiteral("Two CSV columns fill “%1”; choose one.").arg(name));
        csvColumns.append(index);
        targets.append(*column);
    }
    if (targets.isEmpty())
        throw ImportError(0, QStringLiteral("Choose at least one table column to import into."));

    QList<FieldConversion> conversions;
    QStringList targetNames;
    for (const ColumnInfo& column : std::as_const(targets)) {
        conversions.append(FieldConversion(column));
        targetNames.append(column.name);
    }

    QFile file(path);
    openForReading(file);
    const qint64 fileSize = std::max<qint64>(file.size(), 1);
    QStringDecoder decoder = decoderFor(options.encoding);
    CsvReader reader(options.dialect);

    Transaction transaction(driver);
    // Made once the transaction has begun, so its statement is gone before a rollback.
    const std::unique_ptr<RowInserter> rowInserter = [&] {
        try {
            return driver.rowInserter(table, targetNames);
        } catch (const DatabaseError& error) {
            // The table does not take these columns: no one record's fault.
            if (!refusedByTheDatabase(error))
                throw;
            throw ImportError(0, error.description());
        }
    }();
    std::optional<BatchInserter> batchInserter;
    if (!rowInserter)
        batchInserter.emplace(driver, table, targets);
    RowLines rowLines;
    qint64 inserted = 0;
    bool skipHeader = options.header;
    QList<DBValue> values(targets.size());
    const auto insertRecords = [&](const QList<CsvRecord>& records) {
        qint64 rowsSent = 0;
        for (const CsvRecord& record : records) {
            if (skipHeader) {
                skipHeader = false;
                continue;
            }
            // A blank line holds no row.
            if (record.fields.size() == 1 && record.fields.first().isEmpty() && !record.quoted.first())
                continue;
            if (record.fields.size() != options.targetColumns.size())
                throw ImportError(record.line, QStringLiteral("Line %1 has %2 fields where %3 were expected.")
                                                   .arg(record.line)
                                                   .arg(record.fields.size())
                                                   .arg(options.targetColumns.size()));
            for (qsizetype index = 0; index < targets.size(); ++index) {
                const qsizetype field = csvColumns[index];
                values[index] = valueOfField(record.fields[field], record.quoted[field], conversions[index],
                                             options.nullText, record.line);
            }
            if (rowInserter) {
                rowLines.add(record.line);
                try {
                    rowInserter->insert(values);
                } catch (const DatabaseError& error) {
                    if (!refusedByTheDatabase(error))
                        throw;
                    throw refusedByInserter(*rowInserter, rowLines, record.line, error);
                }
                ++rowsSent;
                continue;
            }
            batchInserter->add(values, record.line);
            if (batchInserter->pending() == rowsPerStatement) {
                batchInserter->flush();
                rowsSent += rowsPerStatement;
            }
        }
        // Once per piece of the file, not per row: the interface thread only reads it for its bar.
        inserted += rowsSent;
        progress.addRows(rowsSent);
    };
    try {
        // One buffer of bytes and one of text, kept from piece to piece of the file.
        QByteArray bytes(readChunkBytes, Qt::Uninitialized);
        QString text;
        while (!file.atEnd()) {
            if (progress.isCancelled())
                throw TransferCancelled();
            const qint64 read = file.read(bytes.data(), readChunkBytes);
            if (read < 0)
                throw ImportError(0, QStringLiteral("Tabulon could not read “%1”: %2.")
                                         .arg(QDir::toNativeSeparators(path), file.errorString()));
            text.resize(decoder.requiredSpace(read));
            const QChar* end = decoder.appendToBuffer(text.data(), QByteArrayView(bytes.constData(), read));
            reader.feed(QStringView(text.constData(), end));
            insertRecords(reader.takeRecords());
            progress.setPermille(int(file.pos() * 1000 / fileSize));
        }
        reader.finish();
        insertRecords(reader.takeRecords());
    } catch (const CsvError& error) {
        throw ImportError(error.line(), QStringLiteral("Line %1: %2.").arg(error.line()).arg(error.reason()));
    }
    if (decoder.hasError())
        throw ImportError(
            0, QStringLiteral("“%1” is not in the chosen encoding.").arg(QDir::toNativeSeparators(path)));
    if (rowInserter) {
        try {
            rowInserter->finish();
        } catch (const DatabaseError& error) {
            if (!refusedByTheDatabase(error))
                throw;
            throw refusedByInserter(*rowInserter, rowLines, 0, error);
        }
    }
    if (batchInserter) {
        const qsizetype last = batchInserter->pending();
        batchInserter->flush();
        inserted += last;
        progress.addRows(last);
    }
    if (progress.isCancelled())
        throw TransferCancelled();
    transaction.commit();
    return inserted;
}

} // namespace Tabulon
