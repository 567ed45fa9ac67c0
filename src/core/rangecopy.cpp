/*
 * Writes chosen cells of a result as text for copying. The object holds the result and two lists
 * of positions, and the formats go through the rows and, within a row, the columns in list order,
 * so the lists decide the order of the output. text() picks the layout and hands single cells to
 * the static field functions, which do the quoting their format needs. SQL goes through sqlInsert
 * instead, where a Dialect supplies the quoting of names and the literals.
 */
#include "core/rangecopy.h"

#include "core/databasedriver.h"
#include "core/jsontext.h"

#include <cmath>

namespace Tabulon {

namespace {

// Keeps a cell on one line and inside its column: "a|b" followed by a Windows line break and "c"
// becomes "a\|b<br>c".
QString markdownCell(const QString& text)
{
    QString cell;
    cell.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped as well, since one standing right before a pipe would otherwise
        // cancel the pipe's own escape.
        if (c == QLatin1Char('|') || c == QLatin1Char('\\'))
            cell += QLatin1Char('\\');
        // The carriage return is dropped and the line feed replaced, so a Windows line break gives
        // one <br>, not two.
        if (c == QLatin1Char('\n'))
            cell += QLatin1String("<br>");
        else if (c != QLatin1Char('\r'))
            cell += c;
    }
    return cell;
}

} // namespace

RangeCopy::Dialect RangeCopy::Dialect::of(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::mysql:
        // The true turns backslash escapes on. A session in the NO_BACKSLASH_ESCAPES mode reads
        // backslashes as plain characters and needs a Dialect of its own.
        return {[](const QString& name) { return quotedIdentifier(name, QLatin1Char('`')); },
                [](const DBValue& value) { return mysqlMutationLiteral(value, true); }};
    case DatabaseKind::postgresql:
        return {[](const QString& name) { return quotedIdentifier(name, QLatin1Char('"')); },
                [](const DBValue& value) { return postgresqlMutationLiteral(value); }};
    case DatabaseKind::sqlite:
        // SQLite shares the return below with any kind that has no case here.
        break;
    }
    return {[](const QString& name) { return quotedIdentifier(name, QLatin1Char('"')); },
            [](const DBValue& value) { return defaultMutationLiteral(value); }};
}

RangeCopy::RangeCopy(ResultSet result, QList<qsizetype> rows, QList<qsizetype> columns)
    : m_result(std::move(result))
    , m_rows(std::move(rows))
    , m_columns(std::move(columns))
{}

DBValue RangeCopy::valueAt(qsizetype row, qsizetype column) const
{
    // A cell the row lacks, or a position outside the result, counts as NULL, so a written row has
    // as many fields as there are columns.
    return m_result.value(row, column).value_or(DBValue::null());
}

QString RangeCopy::tabSeparatedField(const QString& text)
{
    // A quote further inside needs no quoting, as only a leading one is taken for the start of a
    // quoted field: 5" stays as it is, while "a" becomes """a""".
    const bool quoted = text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n')) ||
                        text.contains(QLatin1Char('\r')) || text.startsWith(QLatin1Char('"'));
    if (!quoted)
        return text;
    QString inner = text;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString RangeCopy::csvField(const DBValue& value)
{
    // The return without quotes is what marks NULL; empty text goes on and comes out as a pair of
    // quotes.
    if (value.isNull())
        return {};
    const QString text = value.description();
    const bool quoted = text.isEmpty() || text.contains(QLatin1Char(',')) ||
                        text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                        text.contains(QLatin1Char('\r'));
    if (!quoted)
        return text;
    QString inner = text;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString RangeCopy::jsonValue(const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return QStringLiteral("null");
    case DBValue::Kind::Integer:
        // Written as digits, so a 64-bit key survives even where readers keep it exactly.
        return QString::number(value.integerValue());
    case DBValue::Kind::Double:
        // JSON has no literal for infinity or NaN, and writing one bare would make the whole
        // document unreadable.
        return std::isfinite(value.doubleValue()) ? value.description() : jsonString(value.description());
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return jsonString(value.textValue());
    case DBValue::Kind::Blob:
        // Base64 is plain ASCII, so reading it as Latin-1 loses nothing.
        return jsonString(QString::fromLatin1(value.blobValue().toBase64()));
    }
    return QStringLiteral("null");
}

QString RangeCopy::columnNames() const
{
    QStringList names;
    for (const qsizetype column : m_columns)
        names << m_result.columns().value(column).name;
    return names.join(QLatin1Char('\t'));
}

QString RangeCopy::text(Format format) const
{
    QString out;
    const auto name = [this](qsizetype column) { return m_result.columns().value(column).name; };
    switch (format) {
    case Format::tabSeparated:
        for (const qsizetype row : m_rows) {
            bool first = true;
            for (const qsizetype column : m_columns) {
                if (!first)
                    out += QLatin1Char('\t');
                first = false;
                out += tabSeparatedField(valueAt(row, column).description());
            }
            // The last row gets a line break too, which is taken off again at the end of the
            // function.
            out += QLatin1Char('\n');
        }
        break;
    case Format::csv: {
        QStringList header;
        // Names follow the rules of text values: one with a comma is quoted, and an empty one is
        // written as a pair of quotes.
        for (const qsizetype column : m_columns)
            header << csvField(DBValue::text(name(column)));
        out += header.join(QLatin1Char(',')) + QLatin1Char('\n');
        for (const qsizetype row : m_rows) {
            bool first = true;
            for (const qsizetype column : m_columns) {
                if (!first)
                    out += QLatin1Char(',');
                first = false;
                out += csvField(valueAt(row, column));
            }
            out += QLatin1Char('\n');
        }
        break;
    }
    case Format::json: {
        out += QLatin1Char('[');
        bool firstRow = true;
        for (const qsizetype row : m_rows) {
            // The comma goes before each row but the first, because JSON allows none after the
            // last.
            out += firstRow ? QLatin1String("\n  {") : QLatin1String(",\n  {");
            firstRow = false;
            bool first = true;
            for (const qsizetype column : m_columns) {
                if (!first)
                    out += QLatin1String(", ");
                first = false;
                out += jsonString(name(column)) + QLatin1String(": ") + jsonValue(valueAt(row, column));
            }
            out += QLatin1Char('}');
        }
        // No rows give "[]" on one line; otherwise the closing bracket gets a line of its own.
        out += m_rows.isEmpty() ? QLatin1String("]\n") : QLatin1String("\n]\n");
        break;
    }
    case Format::markdown: {
        QStringList header;
        // Markdown takes the lines for a table only when a row of dashes with one cell per column
        // follows the header.
        QStringList rule;
        for (const qsizetype column : m_columns) {
            header << markdownCell(name(column));
            rule << QStringLiteral("---");
        }
        out += QLatin1String("| ") + header.join(QLatin1String(" | ")) + QLatin1String(" |\n");
        out += QLatin1String("| ") + rule.join(QLatin1String(" | ")) + QLatin1String(" |\n");
        for (const qsizetype row : m_rows) {
            QStringList cells;
            for (const qsizetype column : m_columns)
                cells << markdownCell(valueAt(row, column).description());
            out += QLatin1String("| ") + cells.join(QLatin1String(" | ")) + QLatin1String(" |\n");
        }
        break;
    }
    case Format::sqlInsert:
        // No table or connection is known here, so the statements name a table called "table" in
        // SQLite's dialect. A caller that knows both uses sqlInsert directly.
        return sqlInsert({}, QStringLiteral("table"), Dialect::of(DatabaseKind::sqlite));
    }
    // Tab-separated rows are joined by line breaks, so one cell copies as its text alone.
    if (format == Format::tabSeparated && !out.isEmpty())
        out.chop(1);
    return out;
}

QString RangeCopy::sqlInsert(const QString& schema, const QString& table, const Dialect& dialect) const
{
    // Schema and table are quoted apart and joined by a bare dot, as in `s`.`t` for MySQL; quoting
    // them together would name one table with a dot in it. Both functions of the dialect must be
    // set, since calling an empty std::function throws.
    const QString target =
        (schema.isEmpty() ? QString() : dialect.quoteIdentifier(schema) + QLatin1Char('.')) +
        dialect.quoteIdentifier(table);
    QStringList names;
    for (const qsizetype column : m_columns)
        names << dialect.quoteIdentifier(m_result.columns().value(column).name);
    // The head is the same for each row, so it is built once. Without rows it goes unused and the
    // result is empty text.
    const QString head = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" (") +
                         names.join(QLatin1String(", ")) + QStringLiteral(") VALUES (");
    QString out;
    for (const qsizetype row : m_rows) {
        QStringList literals;
        for (const qsizetype column : m_columns)
            literals << dialect.literal(valueAt(row, column));
        out += head + literals.join(QLatin1String(", ")) + QStringLiteral(");\n");
    }
    return out;
}

} // namespace Tabulon
