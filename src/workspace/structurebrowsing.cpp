// The Structure workspace, and following keys from the grid and the inspector.

#include "core/userfacingerror.h"
#include "workspace/appmodel.h"

#include <QPointer>

namespace Tabulon {

namespace {

// The text a filter finds `value` by, when that text is the value itself: integers and texts. A value of
// another kind (a real, a blob, NULL) has no exact filter text.
std::optional<QString> exactFilterText(const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Integer:
        return QString::number(value.integerValue());
    case DBValue::Kind::Text:
        return value.textValue();
    default:
        return std::nullopt;
    }
}

// The row's values under `columns`, in their order: the key it refers to or is referred to by. Absent when
// one is missing or NULL, which refers to no row.
std::optional<QList<DBValue>> keyValues(const ResultRow& row, const QStringList& columns)
{
    QList<DBValue> values;
    for (const QString& column : columns) {
        const std::optional<DBValue> value = row.value(column);
        // Only the start of a huge value is on the page: it names no row exactly.
        if (!value || value->isNull() || row.cutSize(column))
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

} // namespace

QCoro::Task<Outcome> AppModel::showStructureWorkspace()
{
    if (!m_browsed.table() || !m_connection.session())
        co_return Outcome::done();
    setWorkspaceMode(WorkspaceMode::structure);
    const BusyCounter::Guard busy = m_busy.hold();
    QPointer<AppModel> self(this);
    const std::chrono::milliseconds limit = readBound();
    auto loading = m_structureBrowser.load(m_connection.session(), tableRef(*m_browsed.table()), limit);
    const StructureBrowser::Outcome outcome = co_await loading;
    if (!outcome.failure)
        co_return Outcome::done();
    if (!self)
        co_return Outcome::failedWith(outcome.failure, describeError(outcome.failure));
    co_return reportFailure(outcome.failure);
}

QCoro::Task<Outcome> AppModel::reloadStructure()
{
    if (!m_browsed.table() || !m_connection.session())
        co_return Outcome::done();
    const BusyCounter::Guard busy = m_busy.hold();
    QPointer<AppModel> self(this);
    const std::chrono::milliseconds limit = readBound();
    auto loading = m_structureBrowser.load(m_connection.session(), tableRef(*m_browsed.table()), limit, true);
    const StructureBrowser::Outcome outcome = co_await loading;
    if (!outcome.failure)
        co_return Outcome::done();
    if (!self)
        co_return Outcome::failedWith(outcome.failure, describeError(outcome.failure));
    co_return reportFailure(outcome.failure);
}

void AppModel::loadStructureInBackground()
{
    if (!m_browsed.table() || !m_connection.session())
        return;
    const std::chrono::milliseconds limit = readBound();
    const bool shown = m_workspaceMode == WorkspaceMode::structure;
    QPointer<AppModel> self(this);
    // In the Data workspace a failure stays quiet (the grid only offers fewer actions); the Structure
    // workspace says what went wrong.
    auto run = [](QPointer<AppModel> model, QCoro::Task<StructureBrowser::Outcome> loading,
                  bool report) -> QCoro::Task<> {
        const StructureBrowser::Outcome outcome = co_await loading;
        if (model && outcome.failure && report)
            model->reportFailure(outcome.failure);
    };
    BackgroundTask::start(run(
        self, m_structureBrowser.load(m_connection.session(), tableRef(*m_browsed.table()), limit), shown));
}

void AppModel::forgetStructure()
{
    m_structureBrowser.clear();
    m_keyTrail.clear();
}

std::optional<TableStructure::ForeignKey> AppModel::referenceAt(const QString& column) const
{
    const std::optional<TableStructure>& structure = m_structureBrowser.structure();
    if (!m_browsed.table() || !structure || structure->table != tableRef(*m_browsed.table()))
        return std::nullopt;
    if (auto key = structure->foreignKeyFrom(column))
        return key;
    const QList<TableStructure::ForeignKey> keys = structure->foreignKeysWith(column);
    if (keys.isEmpty())
        return std::nullopt;
    return keys.first();
}

bool AppModel::canFollowReference(const ResultRow& row, const QString& column) const
{
    if (!m_connection.session() || m_workspaceMode != WorkspaceMode::table || !m_staged.isSettled())
        return false;
    const std::optional<TableStructure::ForeignKey> key = referenceAt(column);
    return key && !key->columns.isEmpty() && keyValues(row, key->columns).has_value();
}

AppModel::BrowsePosition AppModel::currentPosition(const std::optional<ResultRow>& row,
                                                   qsizetype cellRow) const
{
    BrowsePosition position;
    if (m_browsed.table())
        position.table = *m_browsed.table();
    position.page = m_browsed.page();
    position.sort = m_browsed.sort();
    position.filterColumn = m_browsed.filterColumn();
    position.filterOperator = m_browsed.filterOperator();
    position.filterValue = m_browsed.filterValue();
    position.moreFilters = m_browsed.moreFilters();
    position.filterJoin = m_browsed.filterJoin();
    position.keyFilter = m_browsed.keyFilter();
    if (m_cells.selectedCell())
        position.cellColumn = m_cells.selectedCell()->column;
    position.cellRow = cellRow;
    if (row) {
        for (const ColumnInfo& column : m_browsed.columns()) {
            if (column.isPrimaryKey)
                position.cellRowKey.append(row->value(column.name).value_or(DBValue::null()));
        }
    }
    return position;
}

qsizetype AppModel::rowHolding(const QStringList& columns, const QList<DBValue>& values) const
{
    if (columns.isEmpty() || columns.size() != values.size())
        return -1;
    for (qsizetype index = 0; index < m_shown.rows().rowCount(); ++index) {
        const ResultRow row = m_shown.rows().row(index);
        bool matches = true;
        for (qsizetype k = 0; k < columns.size() && matches; ++k)
            matches = row.value(columns.at(k)) == std::optional<DBValue>(values.at(k));
        if (matches)
            return index;
    }
    return -1;
}

QCoro::Task<Outcome> AppModel::openFiltered(TableInfo table, KeyMatch key, std::optional<ResultRow> from,
                                            qsizetype fromRow, bool focusKeyRow)
{
    if (key.columns.isEmpty() || key.columns.size() != key.values.size() || !m_browsed.table())
        co_return Outcome::done();
    QPointer<AppModel> self(this);
    m_keyTrail.push(currentPosition(from, fromRow));
    BrowsePosition target;
    target.table = table;
    const std::optional<QString> text =
        key.columns.size() == 1 ? exactFilterText(key.values.first()) : std::nullopt;
    if (text) {
        target.filterColumn = key.columns.first();
        target.filterOperator = FilterOperator::equals;
        target.filterValue = *text;
    } else {
        target.keyFilter = key;
    }
    auto opening = selectTable(table, target);
    const Outcome opened = co_await opening;
    if (!self || !m_browsed.table() || *m_browsed.table() != table || !focusKeyRow)
        co_return opened;
    const qsizetype row = rowHolding(key.columns, key.values);
    if (row >= 0)
        m_keyTrail.setGridFocus(GridFocus{row, key.columns.first()});
    co_return opened;
}

QCoro::Task<Outcome> AppModel::followReference(ResultRow row, QString column, qsizetype cellRow)
{
    if (!canFollowReference(row, column))
        co_return Outcome::done();
    const TableStructure::ForeignKey key = *referenceAt(column);
    const QList<DBValue> values = *keyValues(row, key.columns);
    // The referenced table as the sidebar lists it, so its kind is known; a table of another schema is
    // opened under that schema's name.
    TableInfo target{key.referencedTable.schema, key.referencedTable.name, TableInfo::Kind::table};
    for (const TableInfo& listed : m_catalog.tables()) {
        if (listed.schema == target.schema && listed.name == target.name)
            target = listed;
    }
    // g++ 12 may destroy a temporary inside a co_await operand twice: the task is a named local.
    auto opening = openFiltered(target, KeyMatch{key.referencedColumns, values}, row, cellRow, true);
    co_return co_await opening;
}

bool AppModel::canGoBack() const
{
    return !m_keyTrail.backStack().isEmpty() && m_connection.session() && m_staged.isSettled();
}

QCoro::Task<Outcome> AppModel::goBack()
{
    if (!canGoBack())
        co_return Outcome::done();
    QPointer<AppModel> self(this);
    const BrowsePosition position = *m_keyTrail.pop();
    setWorkspaceMode(WorkspaceMode::table);
    auto opening = selectTable(position.table, position);
    const Outcome opened = co_await opening;
    if (!self || !m_browsed.table() || *m_browsed.table() != position.table || position.cellColumn.isEmpty())
        co_return opened;
    QStringList keyColumns;
    for (const ColumnInfo& column : std::as_const(m_browsed.columns())) {
        if (column.isPrimaryKey)
            keyColumns.append(column.name);
    }
    qsizetype row = position.cellRowKey.isEmpty() ? -1 : rowHolding(keyColumns, position.cellRowKey);
    if (row < 0 && position.cellRow >= 0 && position.cellRow < m_shown.rows().rowCount())
        row = position.cellRow;
    if (row < 0)
        co_return opened;
    m_cells.selectValueOf(m_shown.rows().row(row), position.cellColumn);
    m_keyTrail.setGridFocus(GridFocus{row, position.cellColumn});
    co_return opened;
}

void AppModel::selectCell(const ResultRow& row, const ColumnInfo& column)
{
    m_cells.selectValueOf(row, column.name);
    // The inspector lists the rows that refer to this one.
    if (m_workspaceMode == WorkspaceMode::table)
        BackgroundTask::start(inspectReferencingRows(row));
}

QCoro::Task<> AppModel::inspectReferencingRows(ResultRow row)
{
    const std::optional<TableStructure>& structure = m_structureBrowser.structure();
    QList<ReferencingRows> entries;
    if (m_browsed.table() && structure && structure->table == tableRef(*m_browsed.table())) {
        for (const TableStructure::ForeignKey& key : structure->referencedBy) {
            QList<DBValue> values;
            bool complete = !key.referencedColumns.isEmpty();
            for (const QString& column : key.referencedColumns) {
                const std::optional<DBValue> value = row.value(column);
                complete = complete && value && !value->isNull();
                values.append(value.value_or(DBValue::null()));
            }
            if (complete)
                entries.append(ReferencingRows{key, values, std::nullopt});
        }
    }
    // The same keys again (another cell of the row, a click after the cursor moved there): the counts
    // stand.
    const std::optional<quint64> lookup = m_keyTrail.lookUp(entries);
    if (!lookup)
        co_return;
    const quint64 generation = *lookup;
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const ReferencingRows entry = entries.at(index);
        // Counted by the whole key, every value written as the dialect's exact literal on the worker.
        // Counted by the whole key, as opening the entry filters it.
        FilterState filter;
        filter.key = KeyMatch{entry.key.columns, entry.values};
        auto counting = bounded(session->rowCount(entry.key.table, filter));
        std::optional<qint64> count;
        try {
            count = co_await counting;
        } catch (...) {
            // The entry stays without a count; the table can still be opened.
        }
        if (!self || !m_keyTrail.isCurrentLookup(generation))
            co_return;
        m_keyTrail.setCount(index, count);
    }
}

QCoro::Task<Outcome> AppModel::openReferencingRows(qsizetype index)
{
    if (index < 0 || index >= m_keyTrail.referencingRows().size() || !m_connection.session() ||
        !m_staged.isSettled())
        co_return Outcome::done();
    const ReferencingRows entry = m_keyTrail.referencingRows().at(index);
    if (entry.key.columns.isEmpty() || entry.key.columns.size() != entry.values.size())
        co_return Outcome::done();
    TableInfo target{entry.key.table.schema, entry.key.table.name, TableInfo::Kind::table};
    for (const TableInfo& listed : m_catalog.tables()) {
        if (listed.schema == target.schema && listed.name == target.name)
            target = listed;
    }
    std::optional<ResultRow> from;
    qsizetype fromRow = -1;
    if (m_cells.selectedCell()) {
        // The row the entry was listed for: found again in the page by the referenced values.
        fromRow = rowHolding(entry.key.referencedColumns, entry.values);
        if (fromRow >= 0)
            from = m_shown.rows().row(fromRow);
    }
    setWorkspaceMode(WorkspaceMode::table);
    auto opening = openFiltered(target, KeyMatch{entry.key.columns, entry.values}, from, fromRow, false);
    co_return co_await opening;
}

} // namespace Tabulon
