#include "workspace/appmodel.h"

#include "core/userfacingerror.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/sqlhistorystore.h"
#include "persistence/userdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"

#include <QUuid>

namespace Tabulon {

AppModel::AppModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_queryTabs(defaultSQLiteText, m_collaborators.queryTabStore)
    , m_preferences(m_collaborators.preferences
                        ? m_collaborators.preferences
                        : std::make_shared<AppPreferences>(
                              std::make_shared<UserDefaultsAppPreferencesStore>(UserDefaults::standard())))
    , m_windowState(m_collaborators.windowState)
    , m_sql({m_connection, m_queryTabs, m_shown, m_busy, m_preferences, m_collaborators.queryTimeoutSeconds,
             m_collaborators.sqlHistoryStore, sqlWindow()})
    , m_savedConnections(m_collaborators.profileStore, m_collaborators.passwordStore,
                         m_collaborators.fileAccess)
{
    if (!m_collaborators.driverProvider)
        m_collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
    if (!m_windowState) {
        m_windowState = std::make_shared<WindowState>(
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            std::make_shared<UserDefaultsWindowStateStore>(UserDefaults::standard()));
    }
    // The History menu is this window's own runs; what every window ran is kept in the store, for the
    // history panel, and is not read into the menu.
    applyIdleTransactionLimit();
    connect(m_preferences.get(), &AppPreferences::idleTransactionMinutesChanged, this,
            &AppModel::applyIdleTransactionLimit);
    // Last: it may leave a message in errorMessage.
    loadSavedConnections();
}

AppModel::~AppModel()
{
    stopIndexingPages();
    // A closed window stops its statement on the server and lets its session go at once, before any part
    // goes; the session's worker finishes alone if the server is slow to answer.
    if (m_connection.session())
        m_connection.session()->abandon();
}

QList<TableInfo> AppModel::filteredTables() const
{
    if (m_filterText.isEmpty())
        return m_tables;
    QList<TableInfo> matching;
    for (const TableInfo& table : m_tables) {
        if (table.name.contains(m_filterText, Qt::CaseInsensitive))
            matching.append(table);
    }
    return matching;
}

void AppModel::setFilterText(const QString& text)
{
    assign(m_filterText, text, &AppModel::filterTextChanged);
}

void AppModel::setWorkspaceMode(WorkspaceMode mode)
{
    assign(m_workspaceMode, mode, &AppModel::workspaceModeChanged);
}

void AppModel::showSQLWorkspace()
{
    setWorkspaceMode(WorkspaceMode::sql);
    setSelectedCell(std::nullopt);
    m_shown.setStatusMessage(QString());
    m_shown.setRows(ResultSet());
}

QCoro::Task<> AppModel::showTableWorkspace()
{
    setWorkspaceMode(WorkspaceMode::table);
    setSelectedCell(std::nullopt);
    co_await loadRows();
}

void AppModel::setErrorMessage(const std::optional<QString>& message)
{
    assign(m_errorMessage, message, &AppModel::errorMessageChanged);
}

void AppModel::setInfoMessage(const std::optional<QString>& message)
{
    assign(m_infoMessage, message, &AppModel::infoMessageChanged);
}

SqlWorkspace::Window AppModel::sqlWindow()
{
    SqlWorkspace::Window window;
    window.showError = [this](const std::optional<QString>& message) { setErrorMessage(message); };
    window.runStarting = [this] {
        setSelectedCell(std::nullopt);
        setWorkspaceMode(WorkspaceMode::sql);
    };
    window.rowsMayHaveChanged = [this] { markRowCountStale(); };
    window.schema = [this] { return runSchema(); };
    window.showTables = [this](QList<TableInfo> tables) {
        assign(m_tables, std::move(tables), &AppModel::tablesChanged);
    };
    window.connectionKey = [this] { return currentConnectionKey(); };
    window.schemaChanged = [this] { BackgroundTask::start(rereadSchema()); };
    return window;
}

QCoro::Task<> AppModel::rereadSchema()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return;
    m_sqlCompletion.reload();
    const std::optional<TableInfo> table = m_browsed.table();
    try {
        auto listingSchemas = bounded(session->schemas());
        QList<SchemaInfo> schemas = co_await listingSchemas;
        if (!self || m_connection.session() != session)
            co_return;
        assign(m_schemas, std::move(schemas), &AppModel::schemasChanged);
        auto listingTables = bounded(session->tables(runSchema()));
        QList<TableInfo> tables = co_await listingTables;
        if (!self || m_connection.session() != session)
            co_return;
        assign(m_tables, std::move(tables), &AppModel::tablesChanged);
        if (table && m_browsed.table() == table) {
            auto reading = bounded(session->columns(tableRef(*table)));
            QList<ColumnInfo> columns = co_await reading;
            if (!self || m_connection.session() != session || m_browsed.table() != table)
                co_return;
            m_browsed.setColumns(std::move(columns));
            loadStructureInBackground();
        }
    } catch (...) {
        // A table dropped by the statement has no columns to read; the sidebar no longer lists it.
    }
}

void AppModel::applyIdleTransactionLimit()
{
    m_sql.transaction().setIdleLimit(m_collaborators.idleTransactionLimit.value_or(
        std::chrono::minutes(m_preferences->idleTransactionMinutes())));
}

QString AppModel::runSchema() const
{
    return m_selectedSchema       ? m_selectedSchema->name
           : !m_schemas.isEmpty() ? m_schemas.first().name
                                  : QStringLiteral("main");
}

std::chrono::milliseconds AppModel::readBound() const
{
    return m_collaborators.readTimeout.value_or(std::chrono::seconds(m_preferences->readTimeoutSeconds()));
}

void AppModel::resetTableSelection()
{
    resetTableSelection(false);
}

void AppModel::setTableLoading(bool loading)
{
    m_browsed.setLoading(loading);
}

void AppModel::resetTableSelection(bool keepStaged)
{
    m_browsed.setTable(std::optional<TableInfo>());
    m_browsed.setColumns(QList<ColumnInfo>());
    m_shown.setRows(ResultSet());
    setSelectedCell(std::nullopt);
    m_browsed.showFromTheStart();
    if (!keepStaged)
        m_staged.clear();
    setTableLoading(false);
    m_browsed.supersede();
    markRowCountStale();
    m_browsed.setEstimatedRows(std::optional<qint64>());
    forgetStructure();
}

} // namespace Tabulon
