#include "core/databasedriver.h"

#include "core/dataeditingerror.h"

#include <QRegularExpression>

#include <cmath>

namespace Tabulon {

DatabaseDriver::~DatabaseDriver() = default;

DatabaseError safeModeViolation()
{
    return DatabaseError::queryFailed(
        QStringLiteral("This connection is in safe mode: it only reads. Turn safe mode off in the saved "
                       "connection to change data."));
}

qint64 DatabaseDriver::executeOwnStatement(const QString& sql)
{
    return execute(sql);
}

void DatabaseDriver::queryInBatches(const QString& sql, qsizetype batchRows,
                                    const std::function<bool(const ResultSet&)>& consume)
{
    Q_UNUSED(batchRows);
    consume(query(sql));
}

QString quotedIdentifier(const QString& identifier, QChar quote)
{
    QString inner = identifier;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

QString appendedRowLimit(const QString& sql, std::optional<qint64> limit, bool selectsOnly)
{
    if (!limit)
        return sql;
    static const QRegularExpression limitWord(QStringLiteral("\\blimit\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString trimmed = sql.trimmed();
    if (selectsOnly && !trimmed.toUpper().startsWith(QLatin1String("SELECT")))
        return sql;
    if (trimmed.contains(limitWord))
        return sql;
    if (trimmed.endsWith(QLatin1Char(';')))
        trimmed.chop(1);
    return trimmed + QStringLiteral(" LIMIT ") + QString::number(*limit);
}

QString DatabaseDriver::quoteIdentifier(const QString& identifier) const
{
    return quotedIdentifier(identifier, QLatin1Char('"'));
}

QString DatabaseDriver::mutationLiteral(const DBValue& value) const
{
    return defaultMutationLiteral(value);
}

QString defaultMutationLiteral(const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return QStringLiteral("NULL");
    case DBValue::Kind::Integer:
        return QString::number(value.integerValue());
    case DBValue::Kind::Double:
        return std::isfinite(value.doubleValue()) ? value.description() : QStringLiteral("NULL");
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return quotedTextLiteral(value.textValue());
    case DBValue::Kind::Blob:
        return QStringLiteral("X'") + QString::fromLatin1(value.blobValue().toHex()) + QLatin1Char('\'');
    }
    return {};
}

QString quotedTextLiteral(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QList<MutationStatement> DatabaseDriver::mutationStatements(const QList<PendingChange>& changes,
                                                            const TableRef& table,
                                                            const QList<ColumnInfo>& columns) const
{
    const QString target = quoteIdentifier(table.schema) + QLatin1Char('.') + quoteIdentifier(table.name);
    QList<ColumnInfo> keyColumns;
    for (const ColumnInfo& column : columns) {
        if (column.isPrimaryKey)
            keyColumns.append(column);
    }
    if (keyColumns.isEmpty())
        throw DataEditingError::readOnly(DataEditingError::tablesWithoutPrimaryKeyAreReadOnly);

    const auto predicate = [&](const ValueMap& key) {
        QStringList parts;
        for (const ColumnInfo& column : keyColumns) {
            const auto it = key.constFind(column.name);
            if (it == key.cend())
                throw DataEditingError::missingPrimaryKey(column.name);
            parts << quoteIdentifier(column.name) + QStringLiteral(" = ") + mutationLiteral(*it);
        }
        return parts.join(QStringLiteral(" AND "));
    };

    QList<MutationStatement> statements;
    statements.reserve(changes.size());
    for (const PendingChange& change : changes) {
        switch (change.kind()) {
        case PendingChange::Kind::insert: {
            QStringList names;
            QStringList literals;
            for (const ColumnInfo& column : columns) {
                const auto it = change.values().constFind(column.name);
                if (it == change.values().cend())
                    continue;
                names << quoteIdentifier(column.name);
                literals << mutationLiteral(*it);
            }
            statements.append({QStringLiteral("INSERT INTO ") + target + QStringLiteral(" (") +
                                   names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                   literals.join(QStringLiteral(", ")) + QLatin1Char(')'),
                               MutationStatement::Kind::insert});
            break;
        }
        case PendingChange::Kind::update: {
            QStringList assignments;
            for (const ColumnInfo& column : columns) {
                const auto it = change.values().constFind(column.name);
                if (it != change.values().cend())
                    assignments << quoteIdentifier(column.name) + QStringLiteral(" = ") +
                                       mutationLiteral(*it);
            }
            statements.append({QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") +
                                   assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                                   predicate(change.originalKey()),
                               MutationStatement::Kind::update});
            break;
        }
        case PendingChange::Kind::deletion:
            statements.append({QStringLiteral("DELETE FROM ") + target + QStringLiteral(" WHERE ") +
                                   predicate(change.originalKey()),
                               MutationStatement::Kind::deletion});
            break;
        }
    }
    return statements;
}

void DatabaseDriver::applyMutations(const QList<MutationStatement>& statements)
{
    execute(QStringLiteral("BEGIN"));
    try {
        for (const MutationStatement& statement : statements) {
            const qint64 affected = execute(statement.sql);
            if (statement.kind != MutationStatement::Kind::insert && affected != 1)
                throw DataEditingError::affectedRows(1, affected);
        }
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The failure that caused the rollback is the one to report.
        }
        throw;
    }
}

} // namespace Tabulon

namespace Tabulon {

QString mysqlMutationLiteral(const DBValue& value, bool backslashEscapes)
{
    switch (value.kind()) {
    case DBValue::Kind::Double:
        return value.description(); // inf, -inf and nan stay words: MySQL has no NULL mapping for them
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown: {
        QString text = value.textValue();
        if (backslashEscapes)
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return quotedTextLiteral(text);
    }
    default:
        return defaultMutationLiteral(value);
    }
}

QString postgresqlMutationLiteral(const DBValue& value)
{
    if (value.kind() != DBValue::Kind::Blob)
        return defaultMutationLiteral(value);
    // In an escape string the two backslashes mean one, so the server reads \x00ff as bytea hex
    // whatever standard_conforming_strings says.
    return QStringLiteral("E'\\\\x") + QString::fromLatin1(value.blobValue().toHex()) +
           QStringLiteral("'::bytea");
}

} // namespace Tabulon
