/*
 * Writes a select list that has the server shorten large values, then turns the rows read with it
 * back into the table's own columns. forTable() chooses the columns and gives each a CASE that
 * yields the start or the whole value, plus one text column listing the sizes of the shortened
 * ones. applied() parses that text and marks the cells. The two halves agree through m_cut: a
 * number in the list is a position in m_cut, so rows must go to a ValueCut with the same cut
 * columns and sizes column as the one that wrote their select list.
 */
#include "core/valuecut.h"

#include "core/databasedriver.h"

#include <QSet>

namespace Tabulon {

namespace {

// Drops everything from the first parenthesis on, so "VARCHAR(20)" becomes "varchar". An array
// such as "text[]" keeps its brackets and so matches none of the type sets.
QString baseType(const ColumnInfo& column)
{
    return column.type.trimmed().toLower().section(QLatin1Char('('), 0, 0).trimmed();
}

// PostgreSQL types without substring functions of their own: cut through their text, which is also
// exactly what the server writes for them.
bool isReadAsText(const ColumnInfo& column)
{
    static const QSet<QString> types{QStringLiteral("json"), QStringLiteral("jsonb"), QStringLiteral("xml")};
    return types.contains(baseType(column));
}

QString asText(const QString& quoted)
{
    return QStringLiteral("CAST(") + quoted + QStringLiteral(" AS text)");
}

// Guards both the shortened value and its size entry, so a value is listed exactly when it is cut.
// The bound is exclusive: 65,536 bytes stay whole, 65,537 are cut. For NULL the comparison is
// NULL, so each CASE takes its ELSE. On SQLite a text of 40,000 two-byte characters counts as
// 40,000 and stays whole.
QString isLarge(DatabaseKind kind, const ColumnInfo& column, const QString& quoted)
{
    const QString bound = QString::number(ValueCut::largestWholeBytes);
    // SQLite has no byte length of a text but through a cast; its length in characters is at most that,
    // so a text cut by it is large too.
    if (kind == DatabaseKind::sqlite)
        return QStringLiteral("length(") + quoted + QStringLiteral(") > ") + bound;
    return ValueCut::sizeExpression(kind, column, quoted) + QStringLiteral(" > ") + bound;
}

// Joins parts[from, to), which must hold at least one part: an empty range would never reach the
// end of the recursion. Five parts become ((p0 || p1) || (p2 || (p3 || p4))), and 2,000 parts nest
// only about eleven deep. MySQL gets CONCAT because its || means OR by default.
QString concatenated(DatabaseKind kind, const QStringList& parts, qsizetype from, qsizetype to)
{
    // Halves, not a chain: a chain of two thousand terms is deeper than SQLite parses.
    if (to - from == 1)
        return parts.at(from);
    const qsizetype middle = from + (to - from) / 2;
    const QString left = concatenated(kind, parts, from, middle);
    const QString right = concatenated(kind, parts, middle, to);
    if (kind == DatabaseKind::mysql)
        return QStringLiteral("CONCAT(") + left + QStringLiteral(", ") + right + QLatin1Char(')');
    return QLatin1Char('(') + left + QStringLiteral(" || ") + right + QLatin1Char(')');
}

// One entry of the sizes list: "index:size," when the value is cut, else empty.
QString sizeEntry(DatabaseKind kind, const ColumnInfo& column, const QString& quoted, qsizetype index)
{
    const QString size = ValueCut::sizeExpression(kind, column, quoted);
    // Index 2 with 70,000 bytes yields "2:70000,". The comma at the end of each entry lets entries
    // be joined without knowing which of them are empty.
    const QString label = QLatin1Char('\'') + QString::number(index) + QStringLiteral(":'");
    const QString entry =
        kind == DatabaseKind::mysql
            ? QStringLiteral("CONCAT(") + label + QStringLiteral(", ") + size + QStringLiteral(", ',')")
            : label + QStringLiteral(" || CAST(") + size + QStringLiteral(" AS text) || ','");
    // The ELSE is '' and not NULL, since one NULL would make the whole concatenated list NULL.
    return QStringLiteral("CASE WHEN ") + isLarge(kind, column, quoted) + QStringLiteral(" THEN ") + entry +
           QStringLiteral(" ELSE '' END");
}

// The list holds only digits, colons and commas, so one that arrives as bytes reads exactly as
// Latin-1. Other kinds, Null included, give empty text, which applied() skips.
QString sizesText(const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return value.textValue();
    case DBValue::Kind::Blob:
        return QString::fromLatin1(value.blobValue());
    default:
        return {};
    }
}

} // namespace

bool ValueCut::isCuttable(DatabaseKind kind, const ColumnInfo& column)
{
    switch (kind) {
    case DatabaseKind::sqlite: {
        // By the column's affinity: text and blob columns (and those without a type) hold big values;
        // a number column holding one keeps it whole.
        const QString type = column.type.toUpper();
        // Tested first because SQLite does so too: a declared type such as "CHARINT" has integer
        // affinity although it also contains CHAR.
        if (type.contains(QLatin1String("INT")))
            return false;
        return type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
               type.contains(QLatin1String("TEXT")) || type.contains(QLatin1String("BLOB")) ||
               type.trimmed().isEmpty();
    }
    case DatabaseKind::postgresql: {
        static const QSet<QString> types{QStringLiteral("text"),    QStringLiteral("character varying"),
                                         QStringLiteral("varchar"), QStringLiteral("bytea"),
                                         QStringLiteral("json"),    QStringLiteral("jsonb"),
                                         QStringLiteral("xml")};
        return types.contains(baseType(column));
    }
    case DatabaseKind::mysql: {
        // The smaller string types hold at most 64 KB, which a page reads whole anyway.
        static const QSet<QString> types{QStringLiteral("mediumtext"), QStringLiteral("longtext"),
                                         QStringLiteral("mediumblob"), QStringLiteral("longblob"),
                                         QStringLiteral("json")};
        // Keeps the first word only, so attributes written after the type name don't hide a match.
        return types.contains(baseType(column).section(QLatin1Char(' '), 0, 0));
    }
    }
    return false;
}

QString ValueCut::prefixExpression(DatabaseKind kind, const ColumnInfo& column, const QString& quoted)
{
    // More than 65,536 bytes of text at four bytes a character at most is more than 16,384
    // characters, so the start is always shorter than a value that is cut.
    const QString length = QString::number(prefixLength);
    switch (kind) {
    case DatabaseKind::sqlite:
        return QStringLiteral("substr(") + quoted + QStringLiteral(", 1, ") + length + QLatin1Char(')');
    case DatabaseKind::postgresql:
        // PostgreSQL's left() takes text only, so bytes go through substring, which counts
        // positions from 1.
        if (baseType(column) == QLatin1String("bytea"))
            return QStringLiteral("substring(") + quoted + QStringLiteral(" FROM 1 FOR ") + length +
                   QLatin1Char(')');
        return QStringLiteral("left(") + (isReadAsText(column) ? asText(quoted) : quoted) +
               QStringLiteral(", ") + length + QLatin1Char(')');
    case DatabaseKind::mysql:
        return QStringLiteral("LEFT(") + quoted + QStringLiteral(", ") + length + QLatin1Char(')');
    }
    return quoted;
}

QString ValueCut::sizeExpression(DatabaseKind kind, const ColumnInfo& column, const QString& quoted)
{
    switch (kind) {
    case DatabaseKind::sqlite:
        // SQLite's length() counts characters of a text but bytes of a blob; the cast makes it
        // count bytes for both.
        return QStringLiteral("length(CAST(") + quoted + QStringLiteral(" AS BLOB))");
    case DatabaseKind::postgresql:
        return QStringLiteral("octet_length(") + (isReadAsText(column) ? asText(quoted) : quoted) +
               QLatin1Char(')');
    case DatabaseKind::mysql:
        return QStringLiteral("OCTET_LENGTH(") + quoted + QLatin1Char(')');
    }
    return quoted;
}

ValueCut ValueCut::forTable(const DatabaseDriver& driver, const QList<ColumnInfo>& columns,
                            const std::optional<SortState>& sort)
{
    // Until the end this keeps its defaults, so an early return means a select list of "*" and an
    // applied() that changes nothing.
    ValueCut cut;
    // A value read again by the row's key is only exact where the key is.
    const bool keyed = std::any_of(columns.cbegin(), columns.cend(),
                                   [](const ColumnInfo& column) { return column.isPrimaryKey; });
    // One inexact column is enough to rule out a composite key, as the row is found by all of its
    // key columns.
    const bool exactKey = std::none_of(columns.cbegin(), columns.cend(), [](const ColumnInfo& column) {
        return column.isPrimaryKey && !column.keyReadOnlyReason.isEmpty();
    });
    if (!keyed || !exactKey)
        return cut;
    // The list of sizes is one column more than the table has; past the dialect's most a result holds
    // (SQLite 2,000, PostgreSQL 1,664, MySQL 4,096) the page is read whole.
    const DatabaseKind kind = driver.kind();
    const qsizetype mostColumns = kind == DatabaseKind::sqlite       ? 2000
                                  : kind == DatabaseKind::postgresql ? 1664
                                                                     : 4096;
    // On SQLite a table of 1,999 columns still fits with the list added; one of 2,000 is read
    // whole.
    if (columns.size() + 1 > mostColumns)
        return cut;

    QStringList items;
    QStringList sizes;
    for (const ColumnInfo& column : columns) {
        const QString quoted = driver.quoteIdentifier(column.name);
        const bool sorted = sort && sort->column == column.name;
        if (column.isPrimaryKey || sorted || !isCuttable(kind, column)) {
            items << quoted;
            continue;
        }
        // Both branches of a CASE need one type. The start of a json value is text, and PostgreSQL
        // refuses to pair that with json, so the whole value is cast as well.
        const QString whole =
            kind == DatabaseKind::postgresql && isReadAsText(column) ? asText(quoted) : quoted;
        // The alias gives the expression the column's own name back, by which applied() finds it.
        items << QStringLiteral("CASE WHEN ") + isLarge(kind, column, quoted) + QStringLiteral(" THEN ") +
                     prefixExpression(kind, column, quoted) + QStringLiteral(" ELSE ") + whole +
                     QStringLiteral(" END AS ") + quoted;
        // The size of m_cut is taken before the name is appended below, so the number equals the
        // column's position there: the first cut column is 0, the next 1.
        sizes << sizeEntry(kind, column, quoted, cut.m_cut.size());
        cut.m_cut << column.name;
    }
    if (cut.m_cut.isEmpty())
        return cut;

    QString name = QStringLiteral("tabulon_cut_sizes");
    const auto taken = [&](const QString& candidate) {
        return std::any_of(columns.cbegin(), columns.cend(), [&](const ColumnInfo& column) {
            return column.name.compare(candidate, Qt::CaseInsensitive) == 0;
        });
    };
    // A table that already has a column "Tabulon_Cut_Sizes" gets "tabulon_cut_sizes_" instead, so
    // applied() can't take the table's own data for the list.
    while (taken(name))
        name += QLatin1Char('_');
    cut.m_sizesColumn = name;
    items << concatenated(kind, sizes, 0, sizes.size()) + QStringLiteral(" AS ") +
                 driver.quoteIdentifier(name);
    cut.m_selectList = items.join(QStringLiteral(", "));
    return cut;
}

ResultSet ValueCut::applied(const ResultSet& rows) const
{
    if (m_cut.isEmpty())
        return rows;
    const QList<ColumnInfo>& columns = rows.columns();
    qsizetype sizesAt = -1;
    QList<qsizetype> cutAt;
    // Translates positions in m_cut into positions in the result. A name that isn't in the result
    // keeps -1, and its entries are passed over below.
    for (const QString& name : m_cut) {
        qsizetype at = -1;
        for (qsizetype index = 0; index < columns.size(); ++index) {
            if (columns.at(index).name == name)
                at = index;
        }
        cutAt << at;
    }
    QList<ColumnInfo> shown;
    for (qsizetype index = 0; index < columns.size(); ++index) {
        if (columns.at(index).name == m_sizesColumn)
            sizesAt = index;
        else
            shown << columns.at(index);
    }
    // Without the list there is nothing to tell which values were cut, so the rows go back
    // unmarked.
    if (sizesAt < 0)
        return rows;

    // Whole size in bytes, keyed by row and result column.
    QHash<std::pair<qsizetype, qsizetype>, qint64> wholeSizes;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const std::optional<DBValue> listed = rows.value(row, sizesAt);
        if (!listed)
            continue;
        const QString text = sizesText(*listed);
        if (text.isEmpty())
            continue;
        // With "0:70000,2:90000," in row 5, the cells of row 5 in columns cutAt[0] and cutAt[2]
        // get 70,000 and 90,000. The empty piece after the last comma is skipped.
        for (const QString& entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool indexOk = false;
            bool sizeOk = false;
            const qsizetype index = entry.section(QLatin1Char(':'), 0, 0).toLongLong(&indexOk);
            const qint64 size = entry.section(QLatin1Char(':'), 1, 1).toLongLong(&sizeOk);
            // An entry that doesn't parse or points outside m_cut is dropped alone; the others in
            // the row still count.
            if (indexOk && sizeOk && index >= 0 && index < cutAt.size() && cutAt.at(index) >= 0)
                wholeSizes.insert({row, cutAt.at(index)}, size);
        }
    }
    // The sizes' column index is past every shown one, so the marks keep their columns in `shown`.
    const ResultSet marked = rows.withCutValues(wholeSizes);
    return marked.withColumns(shown);
}

} // namespace Tabulon
