// Staged editing: cell edits, inserts and deletes collected as pending changes with a live SQL preview,
// applied to the database as one checked transaction.

#include "core/dataeditingerror.h"
#include "core/userfacingerror.h"
#include "workspace/appmodel.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace Tabulon {

namespace {

QString joinedSQL(const QList<MutationStatement>& statements)
{
    QStringList texts;
    texts.reserve(statements.size());
    for (const MutationStatement& statement : statements)
        texts << statement.sql;
    return texts.join(QStringLiteral(";\n"));
}

// Ordinary decimal notation with an optional sign, fraction and exponent; no hexadecimal, no words.
std::optional<double> parsedFiniteDouble(const QString& text)
{
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> AppModel::tableReadOnlyReason() const
{
    if (!m_selectedTable)
        return std::nullopt;
    if (m_session && m_session->driver().isReadOnly()) {
        return m_activeConnectionConfig && m_activeConnectionConfig->readOnly ? readOnlyConnectionReason
                                                                              : readOnlyFileReason;
    }
    if (m_selectedTable->kind == TableInfo::Kind::view)
        return QStringLiteral("Views are read-only.");
    const bool hasKey = std::any_of(m_tableColumns.cbegin(), m_tableColumns.cend(),
                                    [](const ColumnInfo& column) { return column.isPrimaryKey; });
    if (!hasKey)
        return DataEditingError::tablesWithoutPrimaryKeyAreReadOnly;
    return std::nullopt;
}

bool AppModel::canApplyPendingChanges() const
{
    return m_session && m_workspaceMode == WorkspaceMode::table && m_selectedTable &&
           !m_pendingChanges.isEmpty() && !m_isApplyingMutations &&
           m_queryExecutionState == QueryExecutionState::idle;
}

DBValue AppModel::parsedValue(const QString& text, const ColumnInfo& column)
{
    const QString type = column.type.toLower();
    const auto invalid = [&] { return DataEditingError::invalidValue(column.name, column.type); };
    if (text.toUpper() == QLatin1String("NULL")) {
        if (column.isNullable)
            return DBValue::null();
        throw invalid();
    }
    if (type.contains(QLatin1String("int"))) {
        const auto integer = parseDecimalInteger(text);
        if (!integer)
            throw invalid();
        return DBValue::integer(*integer);
    }
    if (type.contains(QLatin1String("real")) || type.contains(QLatin1String("double")) ||
        type.contains(QLatin1String("float")) || type.contains(QLatin1String("numeric")) ||
        type.contains(QLatin1String("decimal"))) {
        const auto real = parsedFiniteDouble(text);
        if (!real)
            throw invalid();
        return DBValue::real(*real);
    }
    if (type.contains(QLatin1String("bool"))) {
        static const QSet<QString> accepted{QStringLiteral("true"), QStringLiteral("false"),
                                            QStringLiteral("0"), QStringLiteral("1")};
        if (!accepted.contains(text.toLower()))
            throw invalid();
    }
    if (type.contains(QLatin1String("blob")) || type.contains(QLatin1String("bytea")) ||
        type.contains(QLatin1String("binary")))
        throw DataEditingError::invalidValue(column.name, QStringLiteral("hex blob"));
    return DBValue::text(text);
}

ValueMap AppModel::originalKey(const ResultRow& row) const
{
    ValueMap key;
    for (const ColumnInfo& column : m_tableColumns) {
        if (column.isPrimaryKey)
            key.insert(column.name, row.value(column.name).value_or(DBValue::null()));
    }
    return key;
}

void AppModel::setPendingChanges(QList<PendingChange> changes)
{
    assign(m_pendingChanges, std::move(changes), &AppModel::pendingChangesChanged);
}

void AppModel::stageEdit(const ResultRow& row, const ColumnInfo& column, const QString& text)
{
    if (!m_selectedTable || tableReadOnlyReason())
        return;
    DBValue value;
    try {
        value = parsedValue(text, column);
    } catch (const DataEditingError& error) {
        setErrorMessage(error.description());
        return;
    }
    const ValueMap key = originalKey(row);
    QList<PendingChange> changes = m_pendingChanges;
    const auto existing = std::find_if(changes.begin(), changes.end(), [&](const PendingChange& change) {
        return change.kind() == PendingChange::Kind::update && change.originalKey() == key;
    });
    if (existing != changes.end()) {
        ValueMap values = existing->values();
        values.insert(column.name, value);
        *existing = existing->withValues(std::move(values));
    } else {
        changes.append(PendingChange::update(key, {{column.name, value}}));
    }
    setPendingChanges(std::move(changes));
    refreshMutationPreview();
}

void AppModel::stageInsert(const QHash<QString, QString>& values)
{
    if (!m_selectedTable || tableReadOnlyReason())
        return;
    ValueMap converted;
    for (const ColumnInfo& column : m_tableColumns) {
        const QString text = values.value(column.name);
        if (text.isEmpty())
            continue;
        try {
            converted.insert(column.name, parsedValue(text, column));
        } catch (const DataEditingError& error) {
            setErrorMessage(error.description());
            return;
        }
    }
    QList<PendingChange> changes = m_pendingChanges;
    changes.append(PendingChange::insert(std::move(converted)));
    setPendingChanges(std::move(changes));
    refreshMutationPreview();
}

void AppModel::stageDelete(const ResultRow& row)
{
    if (!m_selectedTable || tableReadOnlyReason())
        return;
    QList<PendingChange> changes = m_pendingChanges;
    changes.append(PendingChange::deletion(originalKey(row)));
    setPendingChanges(std::move(changes));
    refreshMutationPreview();
}

void AppModel::discardPendingChanges()
{
    setPendingChanges({});
    assign(m_mutationSQLPreview, QString(), &AppModel::mutationSQLPreviewChanged);
}

QCoro::Task<> AppModel::refreshMutationPreview()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_session;
    if (!session || !m_selectedTable)
        co_return;
    const QList<PendingChange> snapshot = m_pendingChanges;
    const QList<ColumnInfo> columns = m_tableColumns;
    const TableRef ref = tableRef(*m_selectedTable);
    try {
        const QList<MutationStatement> statements =
            co_await session->previewMutations(snapshot, ref, columns);
        // A newer staging started its own preview; this one describes a list that no longer exists.
        if (self && m_pendingChanges == snapshot)
            assign(m_mutationSQLPreview, joinedSQL(statements), &AppModel::mutationSQLPreviewChanged);
    } catch (...) {
        if (self)
            setErrorMessage(describeError(std::current_exception()));
    }
}

QCoro::Task<> AppModel::applyPendingChanges()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_session;
    if (!session || !m_selectedTable || !canApplyPendingChanges())
        co_return;
    assign(m_isApplyingMutations, true, &AppModel::isApplyingMutationsChanged);
    const QList<PendingChange> applied = m_pendingChanges;
    const QList<ColumnInfo> columns = m_tableColumns;
    const TableRef ref = tableRef(*m_selectedTable);
    try {
        co_await session->applyMutations(applied, ref, columns);
    } catch (...) {
        if (!self)
            co_return;
        setErrorMessage(describeError(std::current_exception()));
        assign(m_isApplyingMutations, false, &AppModel::isApplyingMutationsChanged);
        co_return;
    }
    if (!self)
        co_return;
    // Only what was applied leaves the list: changes staged while the batch ran were never sent.
    QSet<QUuid> appliedIds;
    for (const PendingChange& change : applied)
        appliedIds.insert(change.id());
    QList<PendingChange> remaining;
    for (const PendingChange& change : m_pendingChanges) {
        if (!appliedIds.contains(change.id()))
            remaining.append(change);
    }
    const bool keptSome = !remaining.isEmpty();
    setPendingChanges(std::move(remaining));
    assign(m_mutationSQLPreview, QString(), &AppModel::mutationSQLPreviewChanged);
    if (keptSome)
        refreshMutationPreview();
    co_await loadRows();
    if (!self)
        co_return;
    assign(m_isApplyingMutations, false, &AppModel::isApplyingMutationsChanged);
}

} // namespace Tabulon
