/*
 * Searches a table's foreign keys by column and turns catalog cells and action codes into text.
 * Both catalogText overloads end in catalogOptionalText, so NULL is handled in one place.
 */
#include "core/tablestructure.h"

namespace Tabulon {

std::optional<TableStructure::ForeignKey> TableStructure::foreignKeyFrom(const QString& column) const
{
    for (const ForeignKey& key : foreignKeys) {
        // The isEmpty test must come first, since first() needs a non-empty list. A key on (a, b)
        // matches "a" but not "b"; of several matches the earliest in the list wins.
        if (!key.columns.isEmpty() && key.columns.first() == column)
            return key;
    }
    return std::nullopt;
}

QList<TableStructure::ForeignKey> TableStructure::foreignKeysWith(const QString& column) const
{
    QList<ForeignKey> keys;
    for (const ForeignKey& key : foreignKeys) {
        if (key.columns.contains(column))
            keys.append(key);
    }
    return keys;
}

QString catalogText(const ResultRow& row, const QString& column)
{
    return catalogOptionalText(row, column).value_or(QString());
}

QString catalogText(const ResultSet& rows, qsizetype row, qsizetype column)
{
    return catalogText(rows.row(row), rows.columns().at(column).name);
}

std::optional<QString> catalogOptionalText(const ResultRow& row, const QString& column)
{
    const std::optional<DBValue> value = row.value(column);
    // A column the row lacks and a NULL cell both give nullopt.
    if (!value || value->isNull())
        return std::nullopt;
    return value->kind() == DBValue::Kind::Text ? value->textValue() : value->description();
}

QString referentialActionText(QChar code)
{
    switch (code.unicode()) {
    case 'r':
        return QStringLiteral("RESTRICT");
    case 'c':
        return QStringLiteral("CASCADE");
    case 'n':
        return QStringLiteral("SET NULL");
    case 'd':
        return QStringLiteral("SET DEFAULT");
    default:
        // Takes PostgreSQL's 'a' and any letter not listed above.
        return QStringLiteral("NO ACTION");
    }
}

} // namespace Tabulon
