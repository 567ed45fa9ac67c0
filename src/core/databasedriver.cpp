#include "core/databasedriver.h"

#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "core/queryplan.h"
#include "core/transaction.h"
#include "core/valuecut.h"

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

std::unique_ptr<RowInserter> DatabaseDriver::rowInserter(const TableRef&, const QStringList&)
{
    return nullptr;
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

QString exactRealExpression(double value)
{
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    qint64 significand = qint64(std::ldexp(fraction, 53));
    exponent -= 53;
    while (significand != 0 && significand % 2 == 0) {
        significand /= 2;
        ++exponent;
    }
    // Each step multiplies or divides by a power of two that the result holds exactly, so none rounds.
    QString expression = QStringLiteral("(CAST(%1 AS REAL)").arg(significand);
    while (exponent < 0) {
        const int step = std::min(-exponent, 62);
        expression += QStringLiteral(" / ") + QString::number(qint64(1) << step);
        exponent += step;
    }
    while (exponent > 0) {
        const int step = std::min(exponent, 62);
        expression += QStringLiteral(" * ") + QString::number(qint64(1) << step);
        exponent -= step;
    }
    return expression + QLatin1Char(')');
}

QString defaultMutationLiteral(const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return QStringLiteral("NULL");
    case DBValue::Kind::Integer:
        return QString::number(value.integerValue());
    case DBValue::Kind::Double: {
        const double d = value.doubleValue();
        // Out of a real's range, so the parser makes the infinities of them; NaN is stored as NULL anyway.
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
        if (std::isnan(d))
            return QStringLiteral("NULL");
        return shortestDoubleText(d); // "-0.0" keeps its sign
    }
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        // A NUL or bytes that are not UTF-8 can't sit in a quoted literal: write the exact bytes as text.
        if (holdsRawBytes(value.textValue()))
            return QStringLiteral("CAST(X'") + QString::fromLatin1(textBytes(value.textValue()).toHex()) +
                   QStringLiteral("' AS TEXT)");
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

QString DatabaseDriver::filterCondition(const QString& column, FilterOperator op, const QString& value) const
{
    const QString quoted = quoteIdentifier(column);
    switch (op) {
    case FilterOperator::isNull:
    case FilterOperator::isNotNull:
        return quoted + QLatin1Char(' ') + sqlOperator(op);
    case FilterOperator::isEmpty:
        return quoted + QStringLiteral(" = ''");
    default:
        return quoted + QLatin1Char(' ') + sqlOperator(op) + QLatin1Char(' ') +
               mutationLiteral(DBValue::text(value));
    }
}

std::optional<QString> DatabaseDriver::typedFilterCondition(const ColumnInfo&, FilterOperator,
                                                            const QString&) const
{
    return std::nullopt;
}

QString DatabaseDriver::columnLiteral(const ColumnInfo& column, const DBValue& value) const
{
    if (column.literalType.isEmpty() || value.isNull())
        return mutationLiteral(value);
    return QStringLiteral("CAST(") + mutationLiteral(value) + QStringLiteral(" AS ") + column.literalType +
           QLatin1Char(')');
}

QString DatabaseDriver::assignedValue(const ColumnInfo& column, const DBValue& value,
                                      const std::optional<DBValue>&) const
{
    return columnLiteral(column, value);
}

std::optional<QString> DatabaseDriver::unchangedCondition(const ColumnInfo& column, const DBValue& seen) const
{
    return quoteIdentifier(column.name) + QStringLiteral(" IS ") + columnLiteral(column, seen);
}

QString DatabaseDriver::cutUnchangedCondition(const ColumnInfo& column, const DBValue& start,
                                              qint64 wholeSize) const
{
    // The same size and the same start, measured as the page measured them: the whole value was never read.
    const QString quoted = quoteIdentifier(column.name);
    return ValueCut::sizeExpression(kind(), column, quoted) + QStringLiteral(" = ") +
           QString::number(wholeSize) + QStringLiteral(" AND ") +
           ValueCut::prefixExpression(kind(), column, quoted) + QStringLiteral(" = ") +
           mutationLiteral(start);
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
    // A key that can't be matched exactly could name another row: no statement at all.
    for (const ColumnInfo& column : keyColumns) {
        if (!column.keyReadOnlyReason.isEmpty())
            throw DataEditingError::readOnly(column.keyReadOnlyReason);
    }

    const auto predicate = [&](const ValueMap& key) {
        QStringList parts;
        for (const ColumnInfo& column : keyColumns) {
            const auto it = key.constFind(column.name);
            if (it == key.cend())
                throw DataEditingError::missingPrimaryKey(column.name);
            if (it->isNull())
                throw DataEditingError::readOnly(DataEditingError::rowsWithNullKeyAreReadOnly);
            parts << quoteIdentifier(column.name) + QStringLiteral(" = ") + columnLiteral(column, *it);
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
                if (it == change.values().cend() || column.isGenerated)
                    continue;
                names << quoteIdentifier(column.name);
                literals << columnLiteral(column, *it);
            }
            statements.append({QStringLiteral("INSERT INTO ") + target + QStringLiteral(" (") +
                                   names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                   literals.join(QStringLiteral(", ")) + QLatin1Char(')'),
                               MutationStatement::Kind::insert});
            break;
        }
        case PendingChange::Kind::update: {
            QStringList assignments;
            QStringList checks;
            for (const ColumnInfo& column : columns) {
                const auto it = change.values().constFind(column.name);
                if (it == change.values().cend() || column.isGenerated)
                    continue;
                const auto seen = change.readValues().constFind(column.name);
                const bool wasRead = seen != change.readValues().cend();
                assignments << quoteIdentifier(column.name) + QStringLiteral(" = ") +
                                   assignedValue(column, *it, wasRead ? std::optional(*seen) : std::nullopt);
                if (!wasRead)
                    continue;
                const auto cut = change.readCutSizes().constFind(column.name);
                if (cut != change.readCutSizes().cend()) {
                    checks << cutUnchangedCondition(column, *seen, *cut);
                    continue;
                }
                if (const auto check = unchangedCondition(column, *seen))
                    checks << *check;
            }
            QString where = predicate(change.originalKey());
            for (const QString& check : std::as_const(checks))
                where += QStringLiteral(" AND ") + check;
            statements.append({QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") +
                                   assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + where,
                               MutationStatement::Kind::update, !checks.isEmpty()});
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

DataEditingError unexpectedAffectedRows(const MutationStatement& statement, qint64 affected)
{
    if (affected == 0 && statement.checksReadValues)
        return DataEditingError::rowChanged();
    return DataEditingError::affectedRows(1, affected);
}

bool DatabaseDriver::queryTexts(const QString&, qsizetype,
                                const std::function<void(const QList<ColumnInfo>&)>&,
                                const std::function<bool(const TextRows&)>&)
{
    return false;
}

ResultSet DatabaseDriver::freeQuery(const QString& sql, std::optional<qint64> limit)
{
    return query(sql, limit);
}

ResultSet DatabaseDriver::explain(const QString& statement)
{
    return freeQuery(QueryPlan::explainSQL(kind(), statement));
}

qint64 DatabaseDriver::freeExecute(const QString& sql)
{
    return execute(sql);
}

ResultSet DatabaseDriver::writableQuery(const QString& sql, std::optional<qint64> limit)
{
    return freeQuery(sql, limit);
}

qint64 DatabaseDriver::writableExecute(const QString& sql)
{
    return freeExecute(sql);
}

void DatabaseDriver::beginUserTransaction()
{
    executeOwnStatement(QStringLiteral("BEGIN"));
}

bool DatabaseDriver::commitUserTransaction()
{
    if (!isInTransaction())
        return false;
    executeOwnStatement(QStringLiteral("COMMIT"));
    return true;
}

void DatabaseDriver::rollbackUserTransaction()
{
    if (isInTransaction())
        executeOwnStatement(QStringLiteral("ROLLBACK"));
}

bool DatabaseDriver::isInTransaction() const
{
    return false;
}

std::optional<bool> DatabaseDriver::wasCommitted(const UncertainCommit& commit)
{
    return changesFoundByKey(*this, commit);
}

QString DatabaseDriver::transactionBeginSQL() const
{
    return QStringLiteral("BEGIN");
}

DatabaseDriver::Listing DatabaseDriver::schemasAndFirstTables(const QString& fallback)
{
    Listing listing;
    listing.schemas = schemas();
    listing.tables = tables(listing.schemas.isEmpty() ? fallback : listing.schemas.first().name);
    return listing;
}

void DatabaseDriver::applyMutations(const QList<MutationStatement>& statements)
{
    Transaction transaction(*this);
    for (const MutationStatement& statement : statements) {
        const qint64 affected = execute(statement.sql);
        if (statement.kind != MutationStatement::Kind::insert && affected != 1)
            throw unexpectedAffectedRows(statement, affected);
    }
    try {
        transaction.commit();
    } catch (const DatabaseError& error) {
        // The server may have committed before the connection went: only a later look can tell.
        if (error.kind() == DatabaseError::Kind::connectionLost)
            throw DatabaseError::commitOutcomeUnknown(error.message()).withCodeOf(error);
        throw;
    }
}

} // namespace Tabulon

namespace Tabulon {

QString mysqlMutationLiteral(const DBValue& value, bool backslashEscapes)
{
    switch (value.kind()) {
    case DBValue::Kind::Double:
        // The server reads the shortest digits back exactly. inf, -inf and nan stay words: MySQL has no
        // NULL mapping for them.
        return shortestDoubleText(value.doubleValue());
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown: {
        if (holdsRawBytes(value.textValue())) // a NUL: the exact bytes, read in the connection's encoding
            return QStringLiteral("_utf8mb4 X'") + QString::fromLatin1(textBytes(value.textValue()).toHex()) +
                   QLatin1Char('\'');
        QString text = value.textValue();
        if (backslashEscapes)
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return quotedTextLiteral(text);
    }
    case DBValue::Kind::Blob:
        // 0x.. rather than X'..': beside a BIT column an X'..' string matches nothing, while 0x.. is
        // the same bytes beside a binary string and their number beside a BIT.
        if (!value.blobValue().isEmpty())
            return QStringLiteral("0x") + QString::fromLatin1(value.blobValue().toHex());
        return defaultMutationLiteral(value);
    default:
        return defaultMutationLiteral(value);
    }
}

QString postgresqlMutationLiteral(const DBValue& value)
{
    if (value.kind() == DBValue::Kind::Double) {
        // Untyped, so the server reads the digits as the column's own type: a real key 0.1 is the real
        // 0.1, where the number 0.1 would be compared as a double and match nothing.
        const double d = value.doubleValue();
        if (std::isnan(d))
            return QStringLiteral("'NaN'");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("'Infinity'") : QStringLiteral("'-Infinity'");
        return QLatin1Char('\'') + shortestDoubleText(d) + QLatin1Char('\'');
    }
    if (value.kind() == DBValue::Kind::Text || value.kind() == DBValue::Kind::Unknown) {
        if (!holdsRawBytes(value.textValue()))
            return quotedTextLiteral(value.textValue());
        // Bytes that are not UTF-8 (a SQL_ASCII database keeps whatever it was given): an escape string
        // names each one, so the statement text stays UTF-8 and the server builds the exact bytes.
        QString literal = QStringLiteral("E'");
        for (const char c : textBytes(value.textValue())) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '\\')
                literal += QLatin1String("\\\\");
            else if (byte == '\'')
                literal += QLatin1String("''");
            else if (byte < 0x20 || byte >= 0x7f)
                literal += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
            else
                literal += QLatin1Char(c);
        }
        return literal + QLatin1Char('\'');
    }
    if (value.kind() != DBValue::Kind::Blob)
        return defaultMutationLiteral(value);
    // In an escape string the two backslashes mean one, so the server reads \x00ff as bytea hex
    // whatever standard_conforming_strings says.
    return QStringLiteral("E'\\\\x") + QString::fromLatin1(value.blobValue().toHex()) +
           QStringLiteral("'::bytea");
}

std::unique_ptr<DatabaseDriver> DatabaseDriver::makeCompanion(const ConnectionConfig&) const
{
    return nullptr;
}

std::optional<qint64> DatabaseDriver::estimatedRowCount(const TableRef&)
{
    return std::nullopt;
}

TableStructure DatabaseDriver::tableStructure(const TableRef& table)
{
    TableStructure structure;
    structure.table = table;
    int keyPosition = 0;
    for (const ColumnInfo& column : columns(table)) {
        TableStructure::Column described;
        described.name = column.name;
        described.type = column.type;
        described.isNullable = column.isNullable;
        described.primaryKeyPosition = column.isPrimaryKey ? ++keyPosition : 0;
        structure.columns.append(described);
    }
    return structure;
}

std::optional<QString> DatabaseDriver::passwordVerifier(const QString&, const QString&)
{
    return std::nullopt;
}

} // namespace Tabulon
