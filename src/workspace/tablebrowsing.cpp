// Table browsing: choosing schemas and tables, loading pages with the sort and filter in force, paging,
// counting, refreshing, and reselecting the window's stored table after an open.

#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "persistence/windowstate.h"
#include "workspace/appmodel.h"

namespace Tabulon {

void AppModel::requestFilterFocus()
{
    if (canFocusTableFilter())
        m_browsed.requestFilterFocus();
}

bool AppModel::canGoForward() const
{
    const qint64 pageSize = m_preferences->pageSize();
    if (!m_browsed.totalRows())
        return m_shown.rows().rowCount() == pageSize;
    return (m_browsed.page() + 1) * pageSize < *m_browsed.totalRows();
}

bool AppModel::canRefresh() const
{
    return m_connection.session() && m_staged.isSettled() &&
           m_sql.queryRun().state() == QueryExecutionState::idle;
}

bool AppModel::canFocusTableFilter() const
{
    return m_screen == Screen::database && m_workspaceMode == WorkspaceMode::table &&
           m_browsed.table().has_value();
}

std::optional<QString> AppModel::currentConnectionKey() const
{
    if (!m_connection.config())
        return std::nullopt;
    const ConnectionConfig& config = *m_connection.config();
    if (config.kind == DatabaseKind::sqlite)
        return QStringLiteral("sqlite:") + config.filePath.value_or(m_connection.location());
    return nameOf(config.kind) + QLatin1Char(':') + config.host.value_or(QString()) + QLatin1Char(':') +
           QString::number(config.port.value_or(0)) + QLatin1Char(':') + config.database.value_or(QString());
}

QCoro::Task<> AppModel::restoreWorkspaceSelection()
{
    QPointer<AppModel> self(this);
    if (m_windowState->connectionKey() != currentConnectionKey())
        co_return;
    const std::optional<QString> schemaName = m_windowState->schemaName();
    if (!schemaName)
        co_return;
    const std::optional<SchemaInfo> schema = m_catalog.schemaNamed(*schemaName);
    if (!schema)
        co_return;
    const SchemaInfo chosen = *schema;
    if (!m_catalog.selectedSchema() || m_catalog.selectedSchema()->name != chosen.name) {
        m_catalog.setSelectedSchema(std::optional(chosen));
        if (const std::shared_ptr<ConnectionSession> session = m_connection.session()) {
            try {
                auto listing = bounded(session->tables(chosen.name));
                QList<TableInfo> tables = co_await listing;
                if (!self)
                    co_return;
                m_catalog.setTables(std::move(tables));
            } catch (...) {
                if (self)
                    reportFailure(std::current_exception());
                co_return;
            }
        } else {
            m_catalog.setTables(QList<TableInfo>());
        }
    }
    const std::optional<QString> tableName = m_windowState->tableName();
    if (!tableName)
        co_return;
    const auto table =
        std::find_if(m_catalog.tables().cbegin(), m_catalog.tables().cend(), [&](const TableInfo& candidate) {
            return candidate.name == *tableName && candidate.schema == chosen.name;
        });
    if (table == m_catalog.tables().cend())
        co_return;
    const TableInfo target = *table;
    co_await select(target);
}

QCoro::Task<Outcome> AppModel::select(TableInfo table)
{
    co_return co_await selectTable(std::move(table), std::nullopt);
}

QCoro::Task<Outcome> AppModel::selectTable(TableInfo table, std::optional<BrowsePosition> at)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return Outcome::done();
    if (std::optional<Outcome> refused = refusedWhileDisconnected())
        co_return *refused;
    const BusyCounter::Guard busy = m_busy.hold();
    // Staged changes stay when their own table is chosen again (after a reconnect too).
    const bool keepStaged = m_staged.table() == std::optional(tableRef(table));
    m_browsed.setTable(std::optional(table));
    // Nothing of the previous table may stay on screen under this one's name, let alone take edits.
    setTableLoading(true);
    m_browsed.setColumns(QList<ColumnInfo>());
    m_shown.setRows(ResultSet());
    m_cells.setSelectedCell(std::nullopt);
    m_keyTrail.setGridFocus(std::nullopt);
    // The Structure workspace follows the sidebar; everything else shows the table's rows.
    if (m_workspaceMode != WorkspaceMode::structure)
        setWorkspaceMode(WorkspaceMode::table);
    m_browsed.showFromTheStart();
    if (!keepStaged)
        m_staged.clear();

    m_windowState->setConnectionKey(currentConnectionKey());
    m_windowState->setSchemaName(table.schema);
    m_windowState->setTableName(table.name);
    // Choosing a table, even the same one again, counts it afresh; a count still running is stopped.
    markRowCountStale();

    const quint64 generation = m_browsed.supersede();
    const TableRef ref = tableRef(table);
    QList<ColumnInfo> columns;
    try {
        auto reading = bounded(session->columns(ref));
        columns = co_await reading;
    } catch (...) {
        if (self && m_browsed.isCurrent(generation)) {
            setTableLoading(false);
            co_return reportFailure(std::current_exception());
        }
        co_return Outcome::done();
    }
    // Another table, schema or page was asked for meanwhile: this answer no longer belongs on screen.
    if (!self || !m_browsed.isCurrent(generation))
        co_return Outcome::done();
    const QString firstColumn = columns.isEmpty() ? QString() : columns.first().name;
    m_browsed.setColumns(std::move(columns));
    m_browsed.setFilterColumn(firstColumn);
    if (at) {
        m_browsed.setSort(at->sort);
        if (!at->filterColumn.isEmpty())
            m_browsed.setFilterColumn(at->filterColumn);
        m_browsed.setFilterOperator(at->filterOperator);
        m_browsed.setFilterValue(at->filterValue);
        m_browsed.setMoreFilters(at->moreFilters);
        m_browsed.setFilterJoin(at->filterJoin);
        m_browsed.setKeyFilter(at->keyFilter);
        m_browsed.setPage(at->page);
    }
    // The page is asked for first, so the structure read waits behind it on the session's worker rather
    // than the rows behind the structure.
    auto loading = loadRows();
    loadStructureInBackground();
    co_return co_await loading;
}

QCoro::Task<Outcome> AppModel::loadRows()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !m_browsed.table())
        co_return Outcome::done();
    if (std::optional<Outcome> refused = refusedWhileDisconnected())
        co_return *refused;
    const BusyCounter::Guard busy = m_busy.hold();
    setErrorMessage(std::nullopt);
    const quint64 generation = m_browsed.supersede();

    const qint64 pageSize = m_preferences->pageSize();
    const qint64 page = m_browsed.page();
    const std::optional<SortState> sort = m_browsed.sort();
    const std::optional<FilterState> filter = m_browsed.activeFilter();
    const TableRef ref = tableRef(*m_browsed.table());

    // Rows are read in a total order (the sort, then a unique tie-breaker), by key from the page on screen
    // where the order allows it, else by OFFSET from the nearer end.
    const PageNavigator::Context context{ref, filter, pageOrder(), pageSize};
    const CountKey countKey{ref, filter};
    PageNavigator::Plan plan = m_navigator.plan(context, page, m_rowCounter.cached(countKey));
    // Huge values are read as their start; the inspector and the copies read them whole by key.
    plan.request.cut = ValueCut::forTable(session->driver(), m_browsed.columns(), sort);
    ResultSet rows;
    try {
        auto reading = bounded(session->page(plan.request));
        rows = co_await reading;
    } catch (...) {
        if (!self)
            co_return Outcome::done();
        if (m_browsed.isCurrent(generation)) {
            setTableLoading(false);
            co_return reportFailure(std::current_exception());
        }
        co_return Outcome::done();
    }
    if (!self || !m_browsed.isCurrent(generation))
        co_return Outcome::done();
    setTableLoading(false);
    m_navigator.landed(context, page, rows);
    m_shown.setRows(m_browsed.columns().isEmpty() ? rows : rows.withColumns(m_browsed.columns()));

    // Counted once per table and filter, beside the pages: a page asked for meanwhile is not held up.
    co_await countShownRows(session, countKey);
    co_return Outcome::done();
}

QCoro::Task<Outcome> AppModel::selectSchema(SchemaInfo schema)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return Outcome::done();
    if (std::optional<Outcome> refused = refusedWhileDisconnected())
        co_return *refused;
    m_catalog.setSelectedSchema(std::optional(schema));
    m_windowState->setSchemaName(schema.name);
    m_windowState->setTableName(std::nullopt);
    resetTableSelection();
    try {
        auto listing = bounded(session->tables(schema.name));
        QList<TableInfo> tables = co_await listing;
        if (self)
            m_catalog.setTables(std::move(tables));
    } catch (...) {
        if (self)
            co_return reportFailure(std::current_exception());
    }
    co_return Outcome::done();
}

QCoro::Task<Outcome> AppModel::refresh()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !canRefresh())
        co_return Outcome::done();
    m_sqlCompletion.reload(); // tables made or dropped since are offered too
    const QString schemaName = m_catalog.workingSchemaName().value_or(QStringLiteral("main"));
    try {
        auto listing = bounded(session->tables(schemaName));
        QList<TableInfo> tables = co_await listing;
        if (!self)
            co_return Outcome::done();
        m_catalog.setTables(std::move(tables));
    } catch (...) {
        if (self)
            co_return reportFailure(std::current_exception());
        co_return Outcome::done();
    }
    markRowCountStale();
    if (m_workspaceMode == WorkspaceMode::table)
        co_return co_await loadRows();
    co_return Outcome::done();
}

QCoro::Task<Outcome> AppModel::nextPage()
{
    if (!canGoForward())
        co_return Outcome::done();
    m_browsed.setPage(m_browsed.page() + 1);
    co_return co_await loadRows();
}

QCoro::Task<Outcome> AppModel::previousPage()
{
    m_browsed.setPage(std::max<qint64>(m_browsed.page() - 1, 0));
    co_return co_await loadRows();
}

QCoro::Task<Outcome> AppModel::toggleSort(QString column)
{
    if (m_workspaceMode != WorkspaceMode::table)
        co_return Outcome::done();
    std::optional<SortState> next;
    if (m_browsed.sort() && m_browsed.sort()->column == column) {
        if (m_browsed.sort()->direction == SortDirection::ascending)
            next = SortState{column, SortDirection::descending};
    } else {
        next = SortState{column, SortDirection::ascending};
    }
    m_browsed.setSort(next);
    m_browsed.setPage(qint64(0));
    co_return co_await loadRows();
}

QCoro::Task<Outcome> AppModel::applyFilter()
{
    if (m_workspaceMode != WorkspaceMode::table)
        co_return Outcome::done();
    m_browsed.setPage(qint64(0));
    co_return co_await loadRows();
}

QCoro::Task<Outcome> AppModel::clearFilter()
{
    if (m_workspaceMode != WorkspaceMode::table)
        co_return Outcome::done();
    m_browsed.setFilterColumn(m_browsed.columns().isEmpty() ? QString() : m_browsed.columns().first().name);
    m_browsed.setFilterOperator(FilterOperator::equals);
    m_browsed.setFilterValue(QString());
    m_browsed.setMoreFilters({});
    m_browsed.setFilterJoin(FilterJoin::all);
    m_browsed.setKeyFilter(std::optional<KeyMatch>());
    m_browsed.setPage(qint64(0));
    co_return co_await loadRows();
}

QCoro::Task<Outcome> AppModel::countRows(std::optional<TableInfo> table)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return Outcome::done();
    if (std::optional<Outcome> refused = refusedWhileDisconnected())
        co_return *refused;
    const std::optional<TableInfo> target = table ? table : m_browsed.table();
    if (!target)
        co_return Outcome::done();
    const BusyCounter::Guard busy = m_busy.hold();
    const bool isSelected = target == m_browsed.table();
    const std::optional<FilterState> filter = isSelected ? m_browsed.activeFilter() : std::nullopt;
    const TableRef ref = tableRef(*target);
    const QString prefix = target->name + QStringLiteral(": ");
    if (isSelected) {
        // The command asks the database again: the kept count only serves paging, and another client
        // may have added or removed rows since. A count already under way is fresh enough; the total on
        // screen stays until the new one replaces it.
        const CountKey key{ref, filter};
        if (!m_rowCounter.isRunning(key)) {
            if (const std::optional<quint64> running = m_rowCounter.invalidate())
                session->cancelCount(*running);
        }
        if (!m_rowCounter.cached(key) && !key.filter && m_browsed.estimatedRows())
            setInfoMessage(prefix + QStringLiteral("\u2248 ") + QString::number(*m_browsed.estimatedRows()) +
                           QStringLiteral(" rows"));
        auto settling = settleRowCount(session, key);
        const Outcome counted = co_await settling;
        if (!self)
            co_return counted;
        if (const std::optional<qint64> count = m_rowCounter.cached(key))
            setInfoMessage(prefix + QString::number(*count) + QStringLiteral(" rows"));
        co_return counted;
    }
    // Another table of the sidebar: its estimate at once where the database keeps one, then the count.
    try {
        const std::optional<qint64> estimate = co_await session->estimatedRowCount(ref, 0);
        if (!self)
            co_return Outcome::done();
        if (estimate)
            setInfoMessage(prefix + QStringLiteral("\u2248 ") + QString::number(*estimate) +
                           QStringLiteral(" rows"));
    } catch (...) {
        // An estimate is a courtesy: the count follows.
    }
    if (!self)
        co_return Outcome::done();
    qint64 count = 0;
    try {
        auto counting = bounded(session->countRows(ref, filter, 0));
        count = co_await counting;
    } catch (...) {
        if (self)
            co_return reportFailure(std::current_exception());
        co_return Outcome::done();
    }
    if (!self)
        co_return Outcome::done();
    setInfoMessage(prefix + QString::number(count) + QStringLiteral(" rows"));
    co_return Outcome::done();
}

} // namespace Tabulon
