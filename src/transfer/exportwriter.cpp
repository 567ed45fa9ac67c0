#include "transfer/exportwriter.h"

#include "core/databasedriver.h"
#include "core/jsontext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>

#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cmath>

namespace {
// The longest text an Excel cell holds.
constexpr qsizetype maximumCellCharacters = 32767;
} // namespace

namespace Tabulon {

ExportError::ExportError(const QString& description)
    : std::runtime_error(description.toStdString())
{}

ExportWriter::~ExportWriter() = default;

QString fileExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv:
        return QStringLiteral("csv");
    case ExportFormat::json:
        return QStringLiteral("json");
    case ExportFormat::jsonLines:
        return QStringLiteral("jsonl");
    case ExportFormat::sqlInsert:
        return QStringLiteral("sql");
    case ExportFormat::xlsx:
        return QStringLiteral("xlsx");
    }
    return {};
}

QString displayName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv:
        return QStringLiteral("CSV");
    case ExportFormat::json:
        return QStringLiteral("JSON");
    case ExportFormat::jsonLines:
        return QStringLiteral("JSON Lines");
    case ExportFormat::sqlInsert:
        return QStringLiteral("SQL INSERT Statements");
    case ExportFormat::xlsx:
        return QStringLiteral("Excel Workbook");
    }
    return {};
}

bool readsAsFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first == QLatin1Char('=') || first == QLatin1Char('@') || first == QLatin1Char('\t') ||
        first == QLatin1Char('\r'))
        return true;
    if (first != QLatin1Char('+') && first != QLatin1Char('-'))
        return false;
    // A signed number ("-12.50", "+3e5") is a value, not a formula; marking it would change what a
    // spreadsheet reads. Anything else after the sign may be an expression.
    static const QRegularExpression number(QStringLiteral("^[+-][0-9]+(\\.[0-9]*)?([eE][+-]?[0-9]+)?$"));
    return !number.match(text).hasMatch();
}

bool readsAsFormula(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    const char first = text.front();
    if (first == '=' || first == '@' || first == '\t' || first == '\r')
        return true;
    if (first != '+' && first != '-')
        return false;
    // The number the QString form lets pass: digits, an optional fraction, an optional exponent.
    qsizetype at = 1;
    const auto digits = [&] {
        const qsizetype start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at > start;
    };
    if (!digits())
        return true;
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits();
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (!digits())
            return true;
    }
    return at != text.size();
}

// Gives NULL an empty string, so the CSV, JSON and Excel writers test for NULL before they call
// this. A blob of the bytes 01 and AB becomes \x01ab.
QString exportText(const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return {};
    case DBValue::Kind::Integer:
        return QString::number(value.integerValue());
    case DBValue::Kind::Double: {
        const double number = value.doubleValue();
        // NaN and the infinities are spelled out here, so shortestDoubleText() gets finite numbers
        // only.
        if (std::isnan(number))
            return QStringLiteral("NaN");
        if (std::isinf(number))
            return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return shortestDoubleText(number);
    }
    case DBValue::Kind::Blob:
        return QStringLiteral("\\x") + QString::fromLatin1(value.blobValue().toHex());
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return value.textValue();
    }
    return value.description();
}

namespace {

// Whether UTF-8 text begins (ends) with a character QChar::isSpace() takes for white space. A character
// beyond the first plane is none: the QString form sees a surrogate there.
char32_t firstCharacter(QByteArrayView text)
{
    const QString head = QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 4)));
    return head.isEmpty() ? 0 : head.front().unicode();
}

// QChar::isSpace() of an ASCII character.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool startsWithSpace(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    if (static_cast<unsigned char>(text.front()) < 0x80)
        return isAsciiSpace(text.front());
    return QChar::isSpace(firstCharacter(text));
}

bool endsWithSpace(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    if (static_cast<unsigned char>(text.back()) < 0x80)
        return isAsciiSpace(text.back());
    // Back to the first byte of the last character.
    qsizetype start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const QString tail = QString::fromUtf8(text.sliced(start));
    return !tail.isEmpty() && QChar::isSpace(char32_t(tail.back().unicode()));
}

QString cannotWrite(const QString& path, const QString& reason)
{
    // Both arguments go in with one arg() call, so a %2 that happens to be in the path is not
    // taken for a placeholder.
    return QStringLiteral("Tabulon could not write “%1”: %2.").arg(QDir::toNativeSeparators(path), reason);
}

// Why a write to `file` failed, read from the system's code while it still holds (`error`, errno taken
// right after the failing call): Qt's own text for a disk that filled up is often none at all.
QString writeFailure(const QString& path, const QFileDevice& file, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return cannotWrite(path, QStringLiteral("the disk is full"));
    return cannotWrite(path, file.errorString());
}

// A text file written through a save file in one encoding; text is gathered per batch and encoded once.
class TextExportWriter : public ExportWriter {
public:
    TextExportWriter(const QString& path, TextEncoding encoding)
        : m_file(path)
        , m_path(path)
        , m_encoding(encoding)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw ExportError(cannotWrite(path, m_file.errorString()));
        // The byte-order mark goes into the buffer as an ordinary first character, ahead of
        // anything begin() appends, and is encoded with the rest. U+FEFF becomes EF BB BF in UTF-8
        // and FF FE in little-endian UTF-16.
        switch (encoding) {
        case TextEncoding::utf8:
            break;
        case TextEncoding::utf8WithBOM:
            m_buffer += QChar(0xFEFF);
            break;
        case TextEncoding::utf16LE:
            m_buffer += QChar(0xFEFF);
            break;
        case TextEncoding::latin1:
            break;
        }
    }

    void finish() override
    {
        flush();
        errno = 0;
        if (!m_file.commit())
            throw ExportError(writeFailure(m_path, m_file, errno));
    }

protected:
    // Text waiting to be encoded. The subclasses append to it and call flush() after whole rows,
    // so no surrogate pair is split between two flushes.
    QString m_buffer;

    void flush()
    {
        QByteArray bytes;
        switch (m_encoding) {
        case TextEncoding::utf8:
        case TextEncoding::utf8WithBOM:
            bytes = m_buffer.toUtf8();
            break;
        case TextEncoding::utf16LE: {
            QStringEncoder encoder(QStringConverter::Utf16LE);
            bytes = encoder.encode(m_buffer);
            break;
        }
        case TextEncoding::latin1:
            for (const QChar c : std::as_const(m_buffer))
                if (c.unicode() > 0xFF)
                    throw ExportError(QStringLiteral("The export can't be written in Latin-1: the character "
                                                     "“%1” has no Latin-1 form. Choose UTF-8.")
                                          .arg(c));
            bytes = m_buffer.toLatin1();
            break;
        }
        m_buffer.clear();
        writeOut(bytes);
    }

    // Writes bytes already encoded, after the text gathered before them.
    void writeBytes(const QByteArray& bytes)
    {
        if (!m_buffer.isEmpty())
            flush();
        writeOut(bytes);
    }

    TextEncoding encoding() const { return m_encoding; }

private:
    void writeOut(const QByteArray& bytes)
    {
        // A disk that fills up first takes part of the bytes without a word; writing the rest then
        // fails with the reason.
        for (qsizetype done = 0; done < bytes.size();) {
            errno = 0;
            const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
            if (written <= 0)
                throw ExportError(writeFailure(m_path, m_file, errno));
            done += written;
        }
    }

    QSaveFile m_file;
    QString m_path;
    TextEncoding m_encoding;
};

class CsvExportWriter final : public TextExportWriter {
public:
    CsvExportWriter(const QString& path, const ExportOptions& options)
        : TextExportWriter(path, options.encoding)
        , m_options(options)
    {
        if (takesTexts())
            for (const char c : {char(options.dialect.delimiter.unicode()),
                                 char(options.dialect.quote.unicode()), '\n', '\r'})
                m_quoted[static_cast<unsigned char>(c)] = true;
    }

    void begin(const QList<ColumnInfo>& columns) override
    {
        // Set before the early return, because write() needs the count even when there is no
        // header.
        m_columnCount = columns.size();
        if (!m_options.header)
            return;
        for (qsizetype column = 0; column < columns.size(); ++column) {
            if (column > 0)
                m_buffer += m_options.dialect.delimiter;
            // A column name is never NULL, so one that equals the NULL text needs no quotes for
            // that reason.
            appendField(columns[column].name, true);
        }
        m_buffer += QLatin1String("\r\n");
    }

    void write(const ResultSet& rows) override
    {
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            for (qsizetype column = 0; column < m_columnCount; ++column) {
                if (column > 0)
                    m_buffer += m_options.dialect.delimiter;
                const auto value = rows.value(row, column);
                if (!value || value->isNull())
                    m_buffer += m_options.nullText;
                else
                    // Numbers keep their sign as they are: "-Infinity" is a value, not an expression.
                    appendField(exportText(*value), false,
                                value->kind() != DBValue::Kind::Integer &&
                                    value->kind() != DBValue::Kind::Double);
            }
            m_buffer += QLatin1String("\r\n");
        }
        flush();
    }

    // UTF-8 text with a delimiter and a quote of one byte each: the texts go out as they are.
    bool takesTexts() const override
    {
        return (encoding() == TextEncoding::utf8 || encoding() == TextEncoding::utf8WithBOM) &&
               m_options.dialect.delimiter.unicode() < 0x80 && m_options.dialect.quote.unicode() < 0x80;
    }

    // The same fields write(ResultSet) writes, from the values' texts.
    void write(const TextRows& rows) override
    {
        const char delimiter = char(m_options.dialect.delimiter.unicode());
        const QByteArray nullText = m_options.nullText.toUtf8();
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            for (qsizetype column = 0; column < m_columnCount; ++column) {
                if (column > 0)
                    m_bytes += delimiter;
                const DBValue::Kind kind =
                    column < rows.columnCount() ? rows.kind(row, column) : DBValue::Kind::Null;
                if (kind == DBValue::Kind::Null)
                    m_bytes += nullText;
                else
                    appendTextField(rows.text(row, column), nullText,
                                    kind != DBValue::Kind::Integer && kind != DBValue::Kind::Double);
            }
            m_bytes += "\r\n";
        }
        writeBytes(m_bytes);
        m_bytes.resize(0);
    }

private:
    // appendField() over UTF-8 bytes.
    void appendTextField(QByteArrayView value, const QByteArray& nullText, bool mayBeFormula)
    {
        const bool guarded = m_options.guardFormulas && mayBeFormula && readsAsFormula(value);
        const qsizetype size = value.size() + (guarded ? 1 : 0);
        const char quote = char(m_options.dialect.quote.unicode());
        const auto equalsNull = [&] {
            if (nullText.size() != size)
                return false;
            if (guarded)
                return nullText.startsWith('\'') && QByteArrayView(nullText).sliced(1) == value;
            return QByteArrayView(nullText) == value;
        };
        // The guard's apostrophe may itself be the quote.
        bool needsQuotes = size == 0 || equalsNull() || (guarded && quote == '\'');
        if (!needsQuotes) {
            // The first character is the guard's apostrophe when there is one.
            needsQuotes = (!guarded && startsWithSpace(value)) || endsWithSpace(value);
        }
        if (!needsQuotes)
            for (const char c : value)
                if (m_quoted[static_cast<unsigned char>(c)]) {
                    needsQuotes = true;
                    break;
                }
        if (!needsQuotes) {
            if (guarded)
                m_bytes += '\'';
            m_bytes += value;
            return;
        }
        m_bytes += quote;
        if (guarded)
            m_bytes += quote == '\'' ? "''" : "'";
        const char* run = value.data();
        for (const char* at = value.data(); at != value.data() + value.size(); ++at) {
            if (*at != quote)
                continue;
            m_bytes.append(run, at - run + 1);
            m_bytes += quote;
            run = at + 1;
        }
        m_bytes.append(run, value.data() + value.size() - run);
        m_bytes += quote;
    }

    // Quotes a field that holds the delimiter, the quote, a line break, leading or trailing white space,
    // or reads like the NULL text (an empty text among them when NULL is written as nothing). A column
    // name is guarded like a value: it comes from the database just the same.
    void appendField(const QString& value, bool isName, bool mayBeFormula = true)
    {
        const QString text = m_options.guardFormulas && mayBeFormula && readsAsFormula(value)
                                 ? QLatin1Char('\'') + value
                                 : value;
        const QChar quote = m_options.dialect.quote;
        bool needsQuotes = (!isName && text == m_options.nullText) || text.isEmpty();
        if (!needsQuotes)
            needsQuotes = text.front().isSpace() || text.back().isSpace();
        if (!needsQuotes)
            for (const QChar c : text)
                if (c == m_options.dialect.delimiter || c == quote || c == QLatin1Char('\n') ||
                    c == QLatin1Char('\r')) {
                    needsQuotes = true;
                    break;
                }
        if (!needsQuotes) {
            m_buffer += text;
            return;
        }
        m_buffer += quote;
        for (const QChar c : text) {
            if (c == quote)
                m_buffer += quote;
            m_buffer += c;
        }
        m_buffer += quote;
    }

    ExportOptions m_options;
    qsizetype m_columnCount = 0;
    QByteArray m_bytes; // the rows of write(TextRows) on their way out
    // The bytes that make a field of write(TextRows) quoted: one load per byte of what an export
    // mostly writes.
    std::array<bool, 256> m_quoted{};
};

// An array of objects, or one object per line. Integers are written as their digits, so 64-bit values
// keep every digit; numbers JSON has no form for (NaN, infinities) and blobs are strings.
class JsonExportWriter final : public TextExportWriter {
public:
    JsonExportWriter(const QString& path, const ExportOptions& options)
        : TextExportWriter(path, options.encoding)
        , m_lines(options.format == ExportFormat::jsonLines)
    {}

    void begin(const QList<ColumnInfo>& columns) override
    {
        // Each name is escaped once here and kept with its colon, such as "id":, so that rows only
        // append it. The number of names is also the number of columns write() reads.
        for (const ColumnInfo& column : columns) {
            QString name;
            appendJsonString(name, column.name);
            m_names.append(name + QLatin1Char(':'));
        }
        if (!m_lines)
            m_buffer += QLatin1Char('[');
    }

    void write(const ResultSet& rows) override
    {
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            // The separator goes before a row, since it isn't known here whether another follows.
            // m_first lasts across batches, so the comma also comes between the last row of one
            // batch and the first of the next.
            if (!m_lines)
                m_buffer += m_first ? QLatin1String("\n") : QLatin1String(",\n");
            m_first = false;
            m_buffer += QLatin1Char('{');
            for (qsizetype column = 0; column < m_names.size(); ++column) {
                if (column > 0)
                    m_buffer += QLatin1Char(',');
                m_buffer += m_names[column];
                // Only integers and finite doubles go out as bare numbers; other values that
                // aren't NULL become strings through exportText().
                const auto value = rows.value(row, column);
                if (!value || value->isNull())
                    m_buffer += QLatin1String("null");
                else if (value->kind() == DBValue::Kind::Integer)
                    m_buffer += QString::number(value->integerValue());
                else if (value->kind() == DBValue::Kind::Double && std::isfinite(value->doubleValue()))
                    m_buffer += shortestDoubleText(value->doubleValue());
                else
                    appendJsonString(m_buffer, exportText(*value));
            }
            m_buffer += QLatin1Char('}');
            if (m_lines)
                m_buffer += QLatin1Char('\n');
        }
        flush();
    }

    void finish() override
    {
        // Without rows the array comes out as [] on one line. Otherwise the last object has no
        // line break yet, so one goes before the bracket. JSON Lines needs no closing text, and no
        // rows give no lines.
        if (!m_lines)
            m_buffer += m_first ? QLatin1String("]\n") : QLatin1String("\n]\n");
        TextExportWriter::finish();
    }

private:
    bool m_lines;
    bool m_first = true;
    QStringList m_names;
};

// One INSERT statement a row, in the dialect of the connection the rows come from.
class SqlInsertExportWriter final : public TextExportWriter {
public:
    SqlInsertExportWriter(const QString& path, const ExportOptions& options, const DatabaseDriver& driver,
                          const TableRef& table)
        : TextExportWriter(path, options.encoding)
        , m_driver(driver)
        , m_table(table)
    {}

    void begin(const QList<ColumnInfo>& columns) override
    {
        // Everything before the values is the same for each row, so it is built once as m_prefix.
        // A table t with columns a and b gives a prefix like INSERT INTO t (a, b) VALUES ( with
        // the names quoted by the driver.
        m_columnCount = columns.size();
        QStringList names;
        for (const ColumnInfo& column : columns)
            names.append(m_driver.quoteIdentifier(column.name));
        QString target = m_driver.quoteIdentifier(m_table.name);
        // For SQLite the schema is left out even when the table reference has one.
        if (!m_table.schema.isEmpty() && m_driver.kind() != DatabaseKind::sqlite)
            target = m_driver.quoteIdentifier(m_table.schema) + QLatin1Char('.') + target;
        m_prefix =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(target, names.join(QLatin1String(", ")));
    }

    void write(const ResultSet& rows) override
    {
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            m_buffer += m_prefix;
            for (qsizetype column = 0; column < m_columnCount; ++column) {
                if (column > 0)
                    m_buffer += QLatin1String(", ");
                const auto value = rows.value(row, column);
                // The driver writes the literal for NULL too, so a missing value is passed on as a
                // NULL value.
                m_buffer += m_driver.mutationLiteral(value ? *value : DBValue::null());
            }
            m_buffer += QLatin1String(");\n");
        }
        flush();
    }

private:
    // Held by reference, so the driver must outlive the writer; the table reference is a copy.
    const DatabaseDriver& m_driver;
    TableRef m_table;
    QString m_prefix;
    qsizetype m_columnCount = 0;
};

// A workbook written in libxlsxwriter's constant-memory mode (each row goes to disk as it is written),
// to a file beside the target that takes the target's name at the end.
class XlsxExportWriter final : public ExportWriter {
public:
    XlsxExportWriter(const QString& path, const ExportOptions& options)
        : m_path(path)
        , m_partPath(path + QStringLiteral(".part"))
        , m_header(options.header)
    {
        lxw_workbook_options workbookOptions{};
        // In this mode a row can't be changed once a later one has been started, so m_row only
        // ever goes up.
        workbookOptions.constant_memory = LXW_TRUE;
        workbookOptions.use_zip64 = LXW_TRUE; // big exports pass 4 GB
        // The path bytes are kept in named locals because the pointers taken from them must stay
        // valid until workbook_new_opt() returns.
        const QByteArray tmpdir = QDir::tempPath().toLocal8Bit();
        workbookOptions.tmpdir = const_cast<char*>(tmpdir.constData());
        const QByteArray file = QFile::encodeName(m_partPath);
        m_workbook = workbook_new_opt(file.constData(), &workbookOptions);
        if (!m_workbook)
            throw ExportError(cannotWrite(path, QStringLiteral("the workbook could not be created")));
        m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    }

    ~XlsxExportWriter() override
    {
        // Still set only when finish() never took the workbook over, as after a cancel or an
        // error. Closing frees it but also writes the part file, so the file is removed after
        // that.
        if (m_workbook) {
            workbook_close(m_workbook);
            QFile::remove(m_partPath);
        }
    }

    void begin(const QList<ColumnInfo>& columns) override
    {
        m_columnCount = columns.size();
        // Column indexes start at 0, so a count equal to the limit still fits. The check also
        // makes the later casts to lxw_col_t lossless.
        if (m_columnCount > LXW_COL_MAX)
            throw ExportError(QStringLiteral("An Excel sheet holds at most %1 columns.").arg(LXW_COL_MAX));
        if (!m_header)
            return;
        for (qsizetype column = 0; column < m_columnCount; ++column)
            writeString(column, columns[column].name);
        // With a header the data starts at row 1, which leaves room for one data row fewer.
        ++m_row;
    }

    void write(const ResultSet& rows) override
    {
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            // m_row starts at 0, so the last usable row is LXW_ROW_MAX - 1. The check comes before
            // the row's first cell is written.
            if (m_row >= LXW_ROW_MAX)
                throw ExportError(
                    QStringLiteral("An Excel sheet holds at most %L1 rows; export to CSV instead.")
                        .arg(LXW_ROW_MAX));
            for (qsizetype column = 0; column < m_columnCount; ++column) {
                const auto value = rows.value(row, column);
                if (!value || value->isNull())
                    continue; // an empty cell
                const auto col = lxw_col_t(column);
                // Whole numbers beyond 2^53 would lose digits as a spreadsheet number, so they are text.
                constexpr qint64 exactLimit = qint64(1) << 53;
                // Both ends of the range are included: 9007199254740992 is written as a number,
                // 9007199254740993 as text.
                if (value->kind() == DBValue::Kind::Integer && value->integerValue() <= exactLimit &&
                    value->integerValue() >= -exactLimit)
                    check(
                        worksheet_write_number(m_sheet, m_row, col, double(value->integerValue()), nullptr));
                else if (value->kind() == DBValue::Kind::Double && std::isfinite(value->doubleValue()))
                    check(worksheet_write_number(m_sheet, m_row, col, value->doubleValue(), nullptr));
                else
                    writeString(column, exportText(*value));
            }
            ++m_row;
        }
    }

    void finish() override
    {
        // workbook_close() frees the workbook even when it fails, so the pointer is given up first
        // and the destructor can't close it a second time.
        lxw_workbook* workbook = std::exchange(m_workbook, nullptr);
        const lxw_error error = workbook_close(workbook);
        if (error != LXW_NO_ERROR) {
            QFile::remove(m_partPath);
            throw ExportError(cannotWrite(m_path, QString::fromUtf8(lxw_strerror(error))));
        }
        QFile::remove(m_path);
        if (!QFile::rename(m_partPath, m_path)) {
            QFile::remove(m_partPath);
            throw ExportError(cannotWrite(m_path, QStringLiteral("the finished file could not be renamed")));
        }
    }

private:
    void writeString(qsizetype column, const QString& text)
    {
        // A cell holds at most 32,767 characters.
        if (text.size() > maximumCellCharacters)
            throw ExportError(QStringLiteral("A value of %L1 characters is longer than an Excel cell holds; "
                                             "export to CSV instead.")
                                  .arg(text.size()));
        const QByteArray utf8 = text.toUtf8();
        check(worksheet_write_string(m_sheet, m_row, lxw_col_t(column), utf8.constData(), nullptr));
    }

    // Turns a libxlsxwriter error code into an ExportError that names the path the user chose, not
    // the part file.
    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw ExportError(cannotWrite(m_path, QString::fromUtf8(lxw_strerror(error))));
    }

    QString m_path;
    QString m_partPath;
    bool m_header;
    // Owned by the writer until finish() takes it; null means there is nothing left to close. The
    // sheet belongs to the workbook and is freed with it.
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    // The next row to fill, shared by the header and all batches.
    lxw_row_t m_row = 0;
    qsizetype m_columnCount = 0;
};

} // namespace

void ExportWriter::write(const TextRows&)
{
    throw std::logic_error("this export takes values, not texts");
}

// The writers' constructors already open their output, so this can throw before any row is read.
// Only the SQL writer uses `driver` and `table`.
std::unique_ptr<ExportWriter> ExportWriter::create(const QString& path, const ExportOptions& options,
                                                   const DatabaseDriver& driver, const TableRef& table)
{
    switch (options.format) {
    case ExportFormat::csv:
        return std::make_unique<CsvExportWriter>(path, options);
    case ExportFormat::json:
    case ExportFormat::jsonLines:
        return std::make_unique<JsonExportWriter>(path, options);
    case ExportFormat::sqlInsert:
        return std::make_unique<SqlInsertExportWriter>(path, options, driver, table);
    case ExportFormat::xlsx:
        return std::make_unique<XlsxExportWriter>(path, options);
    }
    throw ExportError(QStringLiteral("Unknown export format."));
}

} // namespace Tabulon
