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

// Whether a declared type names an integer type by one of its words: "int(11)", "bigint unsigned",
// "UNSIGNED BIG INT", "int8"; not a type that merely contains the letters (interval, int4range, point).
bool isIntegerType(const QString& type)
{
    static const QSet<QString> names{
        QStringLiteral("int"),      QStringLiteral("integer"),   QStringLiteral("tinyint"),
        QStringLiteral("smallint"), QStringLiteral("mediumint"), QStringLiteral("bigint"),
        QStringLiteral("int2"),     QStringLiteral("int4"),      QStringLiteral("int8"),
        QStringLiteral("serial"),   QStringLiteral("bigserial"), QStringLiteral("smallserial")};
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9_]+"));
    const QStringList words = type.split(separators, Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(),
                       [](const QString& word) { return names.contains(word); });
}

} // namespace

std::optional<QString> AppModel::serverReadOnlyReason() const
{
    if (!m_connection.session())
        return std::nullopt;
    switch (m_connection.session()->driver().serverWrites()) {
    case DatabaseDriver::ServerWrites::allowed:
        return std::nullopt;
    case DatabaseDriver::ServerWrites::standby:
        return readOnlyStandbyReason;
    case DatabaseDriver::ServerWrites::readOnly:
        return readOnlyServerReason;
    }
    return std::nullopt;
}

std::optional<QString> AppModel::tableReadOnlyReason() const
{
    if (!m_browsed.table())
        return std::nullopt;
    if (m_connection.session() && m_connection.session()->driver().isReadOnly()) {
        return m_connection.config() && m_connection.config()->readOnly ? readOnlyConnectionReason
                                                                        : readOnlyFileReason;
    }
    if (std::optional<QString> server = serverReadOnlyReason())
        return server;
    if (m_browsed.table()->kind == TableInfo::Kind::view)
        return QStringLiteral("Views are read-only.");
    const bool hasKey = std::any_of(m_browsed.columns().cbegin(), m_browsed.columns().cend(),
                                    [](const ColumnInfo& column) { return column.isPrimaryKey; });
    if (!hasKey)
        return DataEditingError::tablesWithoutPrimaryKeyAreReadOnly;
    for (const ColumnInfo& column : m_browsed.columns()) {
        if (column.isPrimaryKey && !column.keyReadOnlyReason.isEmpty())
            return column.keyReadOnlyReason;
    }
    return std::nullopt;
}

bool AppModel::canApplyPendingChanges() const
{
    // Changes staged before a reconnect to a server that now refuses writes stay staged, unsent.
    return m_connection.session() && !serverReadOnlyReason() && m_workspaceMode == WorkspaceMode::table &&
           m_browsed.table() && !m_browsed.isLoading() && !m_staged.isEmpty() && !m_staged.isApplying() &&
           m_sql.queryRun().state() == QueryExecutionState::idle;
}

bool AppModel::acceptsEdits() const
{
    return !refusedEdit();
}

std::optional<Outcome> AppModel::refusedEdit() const
{
    // Not now (no table, or its page still loading): the grid offers no edit meanwhile.
    const Outcome notNow =
        Outcome::failedWith(std::make_exception_ptr(DataEditingError::readOnly(QString())), QString());
    if (!m_browsed.table() || m_browsed.isLoading())
        return notNow;
    // The table's lock is on screen already; the caller hears why, the error line stays as it is.
    if (const std::optional<QString> reason = tableReadOnlyReason())
        return Outcome::failedWith(std::make_exception_ptr(DataEditingError::readOnly(*reason)), *reason);
    // Changes of one table at a time: a list made against another table is applied or discarded first.
    if (!m_staged.accepts(tableRef(*m_browsed.table())))
        return notNow;
    return std::nullopt;
}

DBValue AppModel::parsedValue(const QString& text, const ColumnInfo& column,
                              const std::optional<DBValue>& shown)
{
    const QString type = column.type.toLower();
    const auto invalid = [&] { return DataEditingError::invalidValue(column.name, column.type); };
    // Typed text is text, "NULL" and JSON's "null" included: a cell holding the text NULL, typed back,
    // keeps it. The value NULL is staged as a value ("Set to NULL"), never spelled.
    // The text a cell shows, typed back, is the value it holds: storage class and bytes (a "-0", an
    // integer in a column without a type, a text with bytes that are not UTF-8).
    if (shown && shown->kind() != DBValue::Kind::Blob && !shown->isNull() && text == shown->description())
        return *shown;
    if (isIntegerType(type)) {
        if (const auto integer = parseDecimalInteger(text))
            return DBValue::integer(*integer);
        // Past the signed 64-bit range (an unsigned BIGINT): the digits as they are, for the database
        // to check against the column's range.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (digits.match(text).hasMatch())
            return DBValue::text(text);
        throw invalid();
    }
    if (type.contains(QLatin1String("numeric")) || type.contains(QLatin1String("decimal"))) {
        // Exact numbers keep every digit: a double would round a DECIMAL(65,30).
        static const QRegularExpression decimal(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        if (!decimal.match(text).hasMatch())
            throw invalid();
        return DBValue::text(text);
    }
    if (type.contains(QLatin1String("real")) || type.contains(QLatin1String("double")) ||
        type.contains(QLatin1String("float"))) {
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
    if (shown && shown->kind() == DBValue::Kind::Integer) {
        if (const auto integer = parseDecimalInteger(text))
            return DBValue::integer(*integer);
    }
    if (shown && shown->kind() == DBValue::Kind::Double) {
        if (const auto real = parsedFiniteDouble(text))
            return DBValue::real(*real);
    }
    // A cell shown with escapes is edited in the same spelling.
    if (shown && shown->kind() == DBValue::Kind::Text && holdsRawBytes(shown->textValue())) {
        if (const auto bytes = unescapedText(text))
            return DBValue::text(*bytes);
    }
    return DBValue::text(text);
}

ValueMap AppModel::originalKey(const ResultRow& row) const
{
    ValueMap key;
    for (const ColumnInfo& column : m_browsed.columns()) {
        if (column.isPrimaryKey)
            key.insert(column.name, row.value(column.name).value_or(DBValue::null()));
    }
    return key;
}

void AppModel::dropAppliedChanges(const QSet<QUuid>& applied)
{
    m_staged.clearPreview();
    if (m_staged.remove(applied) > 0 && !m_staged.isEmpty())
        refreshMutationPreview();
}

Outcome AppModel::stageEdit(const ResultRow& row, const ColumnInfo& column, const QString& text)
{
    if (std::optional<Outcome> refused = refusedEdit())
        return *refused;
    if (column.isGenerated)
        return refuse(DataEditingError::readOnly(
            column.name + QStringLiteral(" is a generated column: the database computes its values.")));
    // Only a whole value typed back is the value it holds; the start of a huge one is just text typed.
    const std::optional<DBValue> shown = row.cutSize(column.name) ? std::nullopt : row.value(column.name);
    DBValue value;
    try {
        value = parsedValue(text, column, shown);
    } catch (const DataEditingError& error) {
        return refuse(error);
    }
    return stageValue(row, column, value);
}

Outcome AppModel::stageValue(const ResultRow& row, const ColumnInfo& column, const DBValue& value)
{
    if (std::optional<Outcome> refused = refusedEdit())
        return *refused;
    if (column.isGenerated)
        return refuse(DataEditingError::readOnly(
            column.name + QStringLiteral(" is a generated column: the database computes its values.")));
    const ValueMap key = originalKey(row);
    if (std::any_of(key.cbegin(), key.cend(), [](const DBValue& part) { return part.isNull(); })) {
        return refuse(DataEditingError::readOnly(DataEditingError::rowsWithNullKeyAreReadOnly));
    }
    const std::optional<DBValue> shown = row.value(column.name);
    if (value.isNull() && !column.isNullable) {
        return refuse(DataEditingError::invalidValue(column.name, column.type));
    }
    if (m_staged.addEdit(key, column.name, value, shown, tableRef(*m_browsed.table()), m_browsed.columns(),
                         row.cutSize(column.name)))
        refreshMutationPreview();
    return Outcome::done();
}

Outcome AppModel::stageInsert(const QHash<QString, QString>& values, const QSet<QString>& nullColumns)
{
    if (std::optional<Outcome> refused = refusedEdit())
        return *refused;
    ValueMap converted;
    for (const ColumnInfo& column : m_browsed.columns()) {
        if (column.isGenerated)
            continue;
        if (nullColumns.contains(column.name)) {
            if (!column.isNullable) {
                return refuse(DataEditingError::invalidValue(column.name, column.type));
            }
            converted.insert(column.name, DBValue::null());
            continue;
        }
        const QString text = values.value(column.name);
        if (text.isEmpty())
            continue;
        try {
            converted.insert(column.name, parsedValue(text, column));
        } catch (const DataEditingError& error) {
            return refuse(error);
        }
    }
    if (m_staged.add(PendingChange::insert(std::move(converted)), tableRef(*m_browsed.table()),
                     m_browsed.columns()))
        refreshMutationPreview();
    return Outcome::done();
}

Outcome AppModel::stageDelete(const ResultRow& row)
{
    if (std::optional<Outcome> refused = refusedEdit())
        return *refused;
    const ValueMap key = originalKey(row);
    if (std::any_of(key.cbegin(), key.cend(), [](const DBValue& part) { return part.isNull(); })) {
        return refuse(DataEditingError::readOnly(DataEditingError::rowsWithNullKeyAreReadOnly));
    }
    if (m_staged.add(PendingChange::deletion(key), tableRef(*m_browsed.table()), m_browsed.columns()))
        refreshMutationPreview();
    return Outcome::done();
}

Outcome AppModel::unstageChanges(const QSet<QUuid>& ids)
{
    if (m_staged.isApplying())
        return refuse(DataEditingError::applyRunning());
    if (m_staged.remove(ids) > 0 && !m_staged.isEmpty())
        refreshMutationPreview();
    return Outcome::done();
}

Outcome AppModel::discardPendingChanges()
{
    m_staged.clear();
    return Outcome::done();
}

void AppModel::showPendingSQL()
{
    const QString preview = m_staged.preview();
    setInfoMessage(preview.isEmpty() ? QStringLiteral("No pending SQL.") : preview);
}

QCoro::Task<> AppModel::refreshMutationPreview()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !m_staged.table())
        co_return;
    const QList<PendingChange> snapshot = m_staged.changes();
    const QList<ColumnInfo> columns = m_staged.columns();
    const TableRef ref = *m_staged.table();
    try {
        const QList<MutationStatement> statements =
            co_await session->previewMutations(snapshot, ref, columns);
        // A newer staging started its own preview; this one describes a list that no longer exists.
        if (self)
            m_staged.setPreview(snapshot, joinedSQL(statements));
    } catch (...) {
        if (self)
            setErrorMessage(describeError(std::current_exception()));
    }
}

QCoro::Task<Outcome> AppModel::applyPendingChanges()
{
    // An apply is a transaction of its own, committed on this connection: inside the user's open
    // transaction it would commit that too (or fail), so it waits for Commit or Roll Back.
    if (m_sql.transaction().isOpen() && !m_staged.isEmpty())
        co_return refuse(DatabaseError::queryFailed(applyInTransactionRefusal));
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (m_staged.isEmpty())
        co_return Outcome::done();
    // The changes stay staged for after Reconnect.
    if (std::optional<Outcome> refused = refusedWhileDisconnected())
        co_return *refused;
    if (const std::optional<QString> refused = serverReadOnlyReason())
        co_return refuse(DataEditingError::readOnly(
            QStringLiteral("%1: the staged changes can't be applied on this server.").arg(*refused)));
    // Not now (a page loads, a statement runs, another apply is under way): the button is off meanwhile.
    const Outcome notNow =
        Outcome::failedWith(std::make_exception_ptr(DataEditingError::readOnly(QString())), QString());
    if (!session || !m_browsed.table() || !canApplyPendingChanges())
        co_return notNow;
    const TableRef ref = tableRef(*m_browsed.table());
    if (!m_staged.table() || *m_staged.table() != ref) {
        const TableRef other = m_staged.table().value_or(TableRef{});
        co_return refuse(DatabaseError::queryFailed(
            QStringLiteral("The staged changes were made in %1, not in %2, the table open now. "
                           "Open %1 to apply them, or discard them.")
                .arg(other.name, ref.name)));
    }
    // Applying again what an unanswered COMMIT may have saved would apply it twice.
    if (m_uncertainCommit) {
        auto settling = settleUncertainCommit();
        const Outcome asked = co_await settling;
        if (!self)
            co_return notNow;
        if (asked.failed())
            co_return asked;
        // Everything the unanswered COMMIT carried was saved: nothing is left to apply.
        if (m_staged.isEmpty())
            co_return Outcome::done();
        if (!m_browsed.table() || !canApplyPendingChanges())
            co_return notNow;
    }
    std::optional<StagedChanges::Applying> applying = m_staged.beginApplying();
    if (!applying)
        co_return notNow;
    const BusyCounter::Guard busy = m_busy.hold();
    const QList<PendingChange> applied = m_staged.changes();
    const QList<ColumnInfo> columns = m_staged.columns();
    // The count goes stale with the changes; a running one would hold a reader's lock on an SQLite file.
    markRowCountStale();
    try {
        auto sending = session->applyMutations(applied, ref, columns);
        co_await sending;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self)
            co_return Outcome::failedWith(failure, describeError(failure));
        noteUncertainCommit(failure, applied, ref, columns);
        // The changes stay staged: a lost connection leaves them for after Reconnect.
        applying.reset();
        co_return reportFailure(failure);
    }
    if (!self)
        co_return Outcome::done();
    applying->succeeded();
    // Only what was applied leaves the list: changes staged while the batch ran were never sent.
    QSet<QUuid> appliedIds;
    for (const PendingChange& change : applied)
        appliedIds.insert(change.id());
    dropAppliedChanges(appliedIds);
    markRowCountStale();
    // The changes are committed whatever the reload comes to; its own failure is shown as any load's.
    co_await loadRows();
    co_return Outcome::done();
}

} // namespace Tabulon
