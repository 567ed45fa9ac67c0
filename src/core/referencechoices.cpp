// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/referencechoices.h"

#include <QRegularExpression>

namespace Tabulon {

namespace {

// A LIKE pattern that finds `text` anywhere, its wildcards escaped by '!' (a character with no meaning
// in any dialect's string literals, unlike the backslash).
QString containing(const QString& text)
{
    // The search `50%_a!` becomes `%50!%!_a!!%`. The escapes only work if the condition also says
    // ESCAPE '!', which sql() appends to each pattern.
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('!');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

bool ReferenceChoices::isTextType(const QString& type)
{
    // As SQLite gives a column text affinity, which also names the other dialects' text types.
    static const QRegularExpression text(QStringLiteral("char|clob|text"),
                                         QRegularExpression::CaseInsensitiveOption);
    return text.match(type).hasMatch();
}

bool ReferenceChoices::isIntegerType(const QString& type)
{
    // Anchored at the start and closed by a word boundary, so `INT(11)` and `bigint unsigned`
    // match while `point`, `interval` and `int4range` do not.
    static const QRegularExpression integer(
        QStringLiteral("^\\s*((big|small|tiny|medium)?int(eger)?|int[248]|(big|small)?serial[248]?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return integer.match(type).hasMatch();
}

std::optional<ColumnInfo> ReferenceChoices::labelColumn(const QList<ColumnInfo>& columns, const QString& key)
{
    for (const ColumnInfo& column : columns) {
        // The key is skipped even when it is text, since it is selected anyway and would only be
        // shown twice.
        if (column.name != key && isTextType(column.type))
            return column;
    }
    return std::nullopt;
}

QString ReferenceChoices::sql(const DatabaseDriver& driver) const
{
    const QString quotedKey = driver.quoteIdentifier(key.name);
    QString sql = QStringLiteral("SELECT ") + quotedKey;
    if (label)
        sql += QStringLiteral(", ") + driver.quoteIdentifier(label->name);
    sql += QStringLiteral(" FROM ") + driver.quoteIdentifier(table.schema) + QLatin1Char('.') +
           driver.quoteIdentifier(table.name);

    QStringList conditions;
    if (!search.isEmpty()) {
        // PostgreSQL's LIKE tells letter case apart; the others' (in their usual collations) do not.
        const QString like =
            driver.kind() == DatabaseKind::postgresql ? QStringLiteral(" ILIKE ") : QStringLiteral(" LIKE ");
        const QString pattern =
            like + driver.mutationLiteral(DBValue::text(containing(search))) + QStringLiteral(" ESCAPE '!'");
        QStringList found;
        if (label)
            found << driver.quoteIdentifier(label->name) + pattern;
        // A text key is matched by the same pattern as the label. An integer key is compared as a
        // number instead, so the search 42 gives `key = 42` and does not find 142. A key of
        // another type adds no condition.
        if (isTextType(key.type))
            found << quotedKey + pattern;
        else if (const std::optional<qint64> number = parseDecimalInteger(search);
                 number && isIntegerType(key.type))
            found << quotedKey + QStringLiteral(" = ") + driver.mutationLiteral(DBValue::integer(*number));
        // Leaving the list empty would drop the search from the statement and return every row
        // instead of none.
        if (found.isEmpty())
            found << QStringLiteral("1 = 0"); // nothing this search can find
        conditions << (found.size() == 1
                           ? found.first()
                           : QLatin1Char('(') + found.join(QStringLiteral(") OR (")) + QLatin1Char(')'));
    }
    // The strict comparison keeps the last key of the page before from coming back. It relies on
    // the ORDER BY on the same column and on unique keys: a duplicate of that key beyond the
    // page's end would be skipped.
    if (after)
        conditions << quotedKey + QStringLiteral(" > ") + driver.mutationLiteral(*after);
    // Each part gets its own brackets when there are several, as AND binds tighter than OR. A
    // search on label and key with a page start gives `((label …) OR (key …)) AND (key > …)`; a
    // single condition stands bare.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") +
               (conditions.size() == 1
                    ? conditions.first()
                    : QLatin1Char('(') + conditions.join(QStringLiteral(") AND (")) + QLatin1Char(')'));
    sql += QStringLiteral(" ORDER BY ") + quotedKey + QStringLiteral(" LIMIT ") + QString::number(limit);
    return sql;
}

} // namespace Tabulon
