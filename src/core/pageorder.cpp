#include "core/pageorder.h"

#include "core/pagequery.h"

#include <QSet>

#include <cmath>

namespace Tabulon {

namespace {

const QSet<QString>& postgresqlIntegerTypes()
{
    static const QSet<QString> types{"smallint", "integer", "bigint", "int2", "int4", "int8"};
    return types;
}

// Types whose decoded text the server reads back as exactly the stored value.
const QSet<QString>& postgresqlTextTypes()
{
    // A type left out of this set and of the integers, such as a timestamp, gets no literal kind,
    // and an order with such a term cannot be sought by key.
    static const QSet<QString> types{
        "text", "character varying", "varchar", "character",        "bpchar", "name",  "uuid", "boolean",
        "bool", "numeric",           "decimal", "double precision", "float8", "citext"};
    return types;
}

// Types with no ordering of their own: the tie-breaker orders them by their text.
const QSet<QString>& postgresqlUnorderedTypes()
{
    static const QSet<QString> types{"json", "xml",  "point",   "line",  "lseg",
                                     "box",  "path", "polygon", "circle"};
    return types;
}

const QSet<QString>& mysqlIntegerTypes()
{
    static const QSet<QString> types{"tinyint", "smallint", "mediumint", "int", "integer", "bigint"};
    return types;
}

// Character types: compared under the column's collation, as ORDER BY compares them. Decimals and dates
// would be compared as numbers or converted, so they are not sought by value.
const QSet<QString>& mysqlTextTypes()
{
    static const QSet<QString> types{"char", "varchar", "tinytext", "text", "mediumtext", "longtext"};
    return types;
}

PageOrder::Literal literalFor(DatabaseKind kind, const ColumnInfo& column)
{
    // The sets are searched by exact text, so case and outer spaces go first. PostgreSQL names
    // must then match whole, while MySQL names are cut to their base below.
    const QString type = column.type.trimmed().toLower();
    switch (kind) {
    case DatabaseKind::sqlite:
        return PageOrder::Literal::asStored;
    case DatabaseKind::postgresql:
        if (postgresqlIntegerTypes().contains(type))
            return PageOrder::Literal::integer;
        return postgresqlTextTypes().contains(type) ? PageOrder::Literal::text : PageOrder::Literal::none;
    case DatabaseKind::mysql: {
        // The base name ends at the first space or parenthesis: "int(10) unsigned" is cut to
        // "int(10)" and then to "int".
        const QString base = type.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('('), 0, 0);
        if (mysqlIntegerTypes().contains(base))
            return PageOrder::Literal::integer;
        return mysqlTextTypes().contains(base) ? PageOrder::Literal::text : PageOrder::Literal::none;
    }
    }
    return PageOrder::Literal::none;
}

PageOrder::Term termFor(const DatabaseDriver& driver, const ColumnInfo& column, SortDirection direction)
{
    return PageOrder::Term{column.name, driver.quoteIdentifier(column.name), direction, column.isNullable,
                           literalFor(driver.kind(), column)};
}

// Takes an optional minus and at least one ASCII digit: "-12" passes, while "", "-", "+5" and
// "1.0" do not. The accepted text goes into the SQL without quotes, so nothing but digits and the
// sign may pass. The size of the number is not checked.
bool isPlainInteger(const QString& text)
{
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start)
        return false;
    for (qsizetype i = start; i < text.size(); ++i) {
        // isDigit also accepts the digits of other scripts; the bound of 127 keeps those out.
        if (!text.at(i).isDigit() || text.at(i).unicode() > 127)
            return false;
    }
    return true;
}

// Whether a value of a term can be written back as a literal that compares exactly.
bool isWritable(PageOrder::Literal kind, const DBValue& value)
{
    // NULL needs no literal, as conditions test it with IS NULL, so it suits every term that can
    // be sought at all.
    if (value.isNull())
        return kind != PageOrder::Literal::none;
    switch (kind) {
    case PageOrder::Literal::none:
        return false;
    case PageOrder::Literal::asStored:
        // Infinities and NaN are refused along with unknown values, so a row holding one yields no
        // key.
        return value.kind() != DBValue::Kind::Unknown &&
               (value.kind() != DBValue::Kind::Double || std::isfinite(value.doubleValue()));
    case PageOrder::Literal::integer:
        return value.kind() == DBValue::Kind::Integer ||
               (value.kind() == DBValue::Kind::Text && isPlainInteger(value.textValue()));
    case PageOrder::Literal::text:
        return value.kind() != DBValue::Kind::Blob && value.kind() != DBValue::Kind::Unknown;
    }
    return false;
}

// The literal for one value of a term, or nothing when isWritable refuses it. A NULL passes that
// test, so the caller handles it first, as seekCondition does.
std::optional<QString> literal(const DatabaseDriver& driver, PageOrder::Literal kind, const DBValue& value)
{
    if (!isWritable(kind, value))
        return std::nullopt;
    switch (kind) {
    case PageOrder::Literal::none:
        return std::nullopt;
    case PageOrder::Literal::asStored:
        if (value.kind() == DBValue::Kind::Unknown ||
            (value.kind() == DBValue::Kind::Double && !std::isfinite(value.doubleValue())))
            return std::nullopt;
        return driver.mutationLiteral(value);
    case PageOrder::Literal::integer:
        if (value.kind() == DBValue::Kind::Integer)
            return QString::number(value.integerValue());
        if (value.kind() == DBValue::Kind::Text && isPlainInteger(value.textValue()))
            return value.textValue();
        return std::nullopt;
    case PageOrder::Literal::text:
        if (value.kind() == DBValue::Kind::Blob || value.kind() == DBValue::Kind::Unknown)
            return std::nullopt;
        return driver.mutationLiteral(DBValue::text(value.description()));
    }
    return std::nullopt;
}

} // namespace

PageOrder PageOrder::forTable(const DatabaseDriver& driver, const QList<ColumnInfo>& columns, bool isView,
                              const std::optional<SortState>& sort)
{
    PageOrder order;
    order.m_nullsLargest = driver.kind() == DatabaseKind::postgresql;
    // Ties are broken in the sort's direction, so one index scanned one way serves both.
    const SortDirection direction = sort ? sort->direction : SortDirection::ascending;
    QStringList used;
    if (sort) {
        const auto described = std::find_if(columns.cbegin(), columns.cend(), [&](const ColumnInfo& column) {
            return column.name == sort->column;
        });
        ColumnInfo column =
            described != columns.cend() ? *described : ColumnInfo{sort->column, {}, false, true};
        order.m_terms.append(termFor(driver, column, direction));
        used << column.name;
    }

    QList<ColumnInfo> key;
    for (const ColumnInfo& column : columns) {
        if (column.isPrimaryKey)
            key.append(column);
    }
    // Every SQLite table without a primary key has a rowid (WITHOUT ROWID needs a key); its names are
    // taken by columns that share them, so the first name no column uses is the one to write.
    const auto appendRowid = [&] {
        for (const QString& name :
             {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
            const bool taken = std::any_of(columns.cbegin(), columns.cend(), [&](const ColumnInfo& column) {
                return column.name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!taken) {
                order.m_terms.append(Term{QString(), name, direction, false, Literal::none});
                return true;
            }
        }
        return false;
    };

    if (!key.isEmpty()) {
        for (const ColumnInfo& column : key) {
            if (!used.contains(column.name))
                order.m_terms.append(termFor(driver, column, direction));
        }
        order.m_keyed = true;
        // A rowid table's key other than an INTEGER PRIMARY KEY may hold NULL in any number of rows (a
        // WITHOUT ROWID table's key is NOT NULL), so it does not tell its rows apart: the rowid breaks the
        // ties, and pages are read by offset, since the rows hold no rowid to seek from.
        const bool rowidAlias =
            key.size() == 1 && key.first().type.trimmed().toUpper() == QLatin1String("INTEGER");
        const bool keyMayBeNull =
            std::any_of(key.cbegin(), key.cend(), [](const ColumnInfo& column) { return column.isNullable; });
        if (driver.kind() == DatabaseKind::sqlite && !isView && keyMayBeNull && !rowidAlias)
            appendRowid();
        return order;
    }

    if (driver.kind() == DatabaseKind::sqlite && !isView && appendRowid())
        return order;

    for (const ColumnInfo& column : columns) {
        if (used.contains(column.name))
            continue;
        Term term = termFor(driver, column, direction);
        if (driver.kind() == DatabaseKind::postgresql &&
            postgresqlUnorderedTypes().contains(column.type.trimmed().toLower())) {
            term.expression += QStringLiteral("::text");
            term.literal = Literal::none;
        }
        order.m_terms.append(term);
    }
    return order;
}

bool PageOrder::canSeek() const
{
    // Every column together need not be unique (a view may repeat a row), and seeking past a key skips the
    // rows equal to it: only a key makes seeking exact.
    return m_keyed && !m_terms.isEmpty() &&
           std::all_of(m_terms.cbegin(), m_terms.cend(), [](const Term& term) {
               return !term.column.isEmpty() && term.literal != Literal::none;
           });
}

QString PageOrder::orderBy(bool reversed) const
{
    QStringList parts;
    for (const Term& term : m_terms) {
        // The inequality works as an exclusive or: a descending term read in reverse becomes
        // ascending, and an ascending one becomes descending.
        const bool descending = (term.direction == SortDirection::descending) != reversed;
        parts << term.expression + QLatin1Char(' ') +
                     sqlKeyword(descending ? SortDirection::descending : SortDirection::ascending);
    }
    return parts.join(QStringLiteral(", "));
}

std::optional<QList<DBValue>> PageOrder::keyOf(const ResultRow& row) const
{
    if (!canSeek())
        return std::nullopt;
    QList<DBValue> key;
    for (const Term& term : m_terms) {
        const auto value = row.value(term.column);
        // A column the row lacks ends the search, but a NULL in the row is a usable part of the
        // key. One unusable value discards the whole key, since a shorter one would no longer line
        // up with the terms.
        if (!value || !isWritable(term.literal, *value))
            return std::nullopt;
        key.append(*value);
    }
    return key;
}

// A row follows the key if it equals it in the first i terms and comes after it in the next, for
// some i; each i gives one alternative. For ascending, non-nullable a and b and the key (5, 9),
// the result is a >= 5 AND ((a > 5) OR (a = 5 AND b > 9)).
std::optional<QString> PageOrder::seekCondition(const DatabaseDriver& driver, const QList<DBValue>& key,
                                                bool reversed) const
{
    if (!canSeek() || key.size() != m_terms.size())
        return std::nullopt;
    QStringList literals;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key.at(i).isNull()) {
            // A null string marks a NULL value and keeps the literals in step with the terms; the
            // lambdas below test for it.
            literals << QString();
            continue;
        }
        const auto text = literal(driver, m_terms.at(i).literal, key.at(i));
        if (!text)
            return std::nullopt;
        literals << *text;
    }

    struct Shape {
        QString greater; // the comparison that moves along the order
        bool nullsAtEnd; // whether NULLs come after every value in the order as read
    };
    const auto shapeOf = [&](const Term& term) {
        const bool ascending = (term.direction == SortDirection::ascending) != reversed;
        // With NULLs largest they end an ascending read; otherwise they end a descending one. The
        // equality covers both cases.
        return Shape{ascending ? QStringLiteral(">") : QStringLiteral("<"), ascending == m_nullsLargest};
    };
    // Strictly after one term's value; absent when nothing can follow it.
    const auto after = [&](qsizetype i) -> std::optional<QString> {
        const Term& term = m_terms.at(i);
        const Shape shape = shapeOf(term);
        const QString& value = literals.at(i);
        if (value.isNull()) {
            // When NULLs come last, only other NULLs remain, and those tie with the key and are
            // left to the later terms. When they come first, every value follows them.
            if (shape.nullsAtEnd || !term.nullable)
                return std::nullopt;
            return term.expression + QStringLiteral(" IS NOT NULL");
        }
        const QString compared =
            term.expression + QLatin1Char(' ') + shape.greater + QLatin1Char(' ') + value;
        // A comparison with NULL is never true, so NULLs still to come need their own test. The
        // parentheses keep this OR whole inside the AND chain built below.
        if (shape.nullsAtEnd && term.nullable)
            return QLatin1Char('(') + compared + QStringLiteral(" OR ") + term.expression +
                   QStringLiteral(" IS NULL)");
        return compared;
    };
    const auto equal = [&](qsizetype i) {
        // In SQL "= NULL" matches no row, so a NULL in the key is matched with IS NULL.
        const Term& term = m_terms.at(i);
        return literals.at(i).isNull() ? term.expression + QStringLiteral(" IS NULL")
                                       : term.expression + QStringLiteral(" = ") + literals.at(i);
    };

    QStringList alternatives;
    for (qsizetype i = 0; i < m_terms.size(); ++i) {
        const auto last = after(i);
        // A term that nothing can follow adds no alternative of its own, but later terms may still
        // separate the rows that tie on it.
        if (!last)
            continue;
        QStringList parts;
        for (qsizetype j = 0; j < i; ++j)
            parts << equal(j);
        parts << *last;
        alternatives << (parts.size() == 1 ? parts.first() : parts.join(QStringLiteral(" AND ")));
    }
    // The key is the last possible one, as when all its values are NULL and NULLs come last. A
    // false condition gives an empty page, where no condition at all would give every row.
    if (alternatives.isEmpty())
        return QStringLiteral("1 = 0");
    // A single alternative already ties the first term to the key's value or to what follows it,
    // so it needs no extra bound.
    if (alternatives.size() == 1)
        return alternatives.first();

    QString condition = QLatin1Char('(') + alternatives.join(QStringLiteral(") OR (")) + QLatin1Char(')');
    // A bound on the first term alone, which an index on it can seek to; the alternatives then only
    // sort out the rows that tie with the key.
    const Term& first = m_terms.first();
    const Shape shape = shapeOf(first);
    // The bound includes equality, because rows that tie on the first term may still follow by a
    // later one. It stays absent when the key starts with NULL and NULLs come first: every row is
    // then at or past that point.
    std::optional<QString> bound;
    if (!literals.first().isNull()) {
        bound = first.expression + QLatin1Char(' ') + shape.greater + QStringLiteral("= ") + literals.first();
        if (shape.nullsAtEnd && first.nullable)
            bound = QLatin1Char('(') + *bound + QStringLiteral(" OR ") + first.expression +
                    QStringLiteral(" IS NULL)");
    } else if (shape.nullsAtEnd) {
        bound = first.expression + QStringLiteral(" IS NULL");
    }
    return bound ? *bound + QStringLiteral(" AND (") + condition + QLatin1Char(')') : condition;
}

std::optional<QString> pageSQL(const DatabaseDriver& driver, const PageRequest& request)
{
    QStringList conditions;
    if (const auto filter = whereClause(driver, request.filter))
        conditions << *filter;
    if (request.seekKey) {
        const auto seek = request.order.seekCondition(driver, *request.seekKey, request.reversed);
        if (!seek)
            return std::nullopt;
        conditions << *seek;
    }
    // PostgreSQL works out a select list for every row it sorts, before the limit: the cut's sizes and
    // prefixes would be computed for the whole table. The page's rows are chosen first, and cut after.
    const bool cutAfterLimit = driver.kind() == DatabaseKind::postgresql && !request.cut.isEmpty();
    QString sql = QStringLiteral("SELECT ") +
                  (cutAfterLimit ? QStringLiteral("*") : request.cut.selectList()) +
                  QStringLiteral(" FROM ") + driver.quoteIdentifier(request.table.schema) + QLatin1Char('.') +
                  driver.quoteIdentifier(request.table.name);
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") +
               (conditions.size() == 1
                    ? conditions.first()
                    : QLatin1Char('(') + conditions.join(QStringLiteral(") AND (")) + QLatin1Char(')'));
    if (!request.order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + request.order.orderBy(request.reversed);
    sql += QStringLiteral(" LIMIT ") + QString::number(std::max<qint64>(request.limit, 0)) +
           QStringLiteral(" OFFSET ") + QString::number(std::max<qint64>(request.offset, 0));
    if (!cutAfterLimit)
        return sql;
    // The order's columns are never cut, so the outer ORDER BY reads the same values.
    sql = QStringLiteral("SELECT ") + request.cut.selectList() + QStringLiteral(" FROM (") + sql +
          QStringLiteral(") AS tabulon_page");
    if (!request.order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + request.order.orderBy(request.reversed);
    return sql;
}

std::optional<QString> pageKeysSQL(const DatabaseDriver& driver, const TableRef& table,
                                   const std::optional<FilterState>& filter, const PageOrder& order)
{
    if (!order.canSeek())
        return std::nullopt;
    QStringList columns;
    // Plain columns are selected rather than the terms' expressions, so the result's rows keep the
    // names by which keyOf looks values up.
    for (const PageOrder::Term& term : order.terms()) {
        const QString column = driver.quoteIdentifier(term.column);
        if (!columns.contains(column))
            columns << column;
    }
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                  driver.quoteIdentifier(table.schema) + QLatin1Char('.') +
                  driver.quoteIdentifier(table.name);
    if (const auto condition = whereClause(driver, filter))
        sql += QStringLiteral(" WHERE ") + *condition;
    return sql + QStringLiteral(" ORDER BY ") + order.orderBy(false);
}

std::optional<QString> pageEndsSQL(const DatabaseDriver& driver, const TableRef& table,
                                   const std::optional<FilterState>& filter, const PageOrder& order,
                                   qint64 pageSize)
{
    if (!order.canSeek() || pageSize <= 0)
        return std::nullopt;
    QStringList columns;
    for (const PageOrder::Term& term : order.terms()) {
        const QString column = driver.quoteIdentifier(term.column);
        if (!columns.contains(column))
            columns << column;
    }
    const QString list = columns.join(QStringLiteral(", "));
    QString inner = QStringLiteral("SELECT ") + list + QStringLiteral(", ROW_NUMBER() OVER (ORDER BY ") +
                    order.orderBy(false) + QStringLiteral(") AS tabulon_position FROM ") +
                    driver.quoteIdentifier(table.schema) + QLatin1Char('.') +
                    driver.quoteIdentifier(table.name);
    if (const auto condition = whereClause(driver, filter))
        inner += QStringLiteral(" WHERE ") + *condition;
    return QStringLiteral("SELECT ") + list + QStringLiteral(" FROM (") + inner +
           QStringLiteral(") AS tabulon_page_ends WHERE tabulon_position % ") + QString::number(pageSize) +
           QStringLiteral(" = 0 ORDER BY tabulon_position");
}

} // namespace Tabulon
