#include "workspace/appmodel.h"

#include "core/freedmemory.h"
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

namespace {

// A result this big leaves enough freed memory behind to be worth handing back.
constexpr qsizetype bigResultRows = 100000;

} // namespace

AppModel::AppModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_preferences(m_collaborators.preferences)
    , m_windowState(m_collaborators.windowState)
    , m_savedConnections(m_collaborators.profileStore, m_collaborators.passwordStore,
                         m_collaborators.fileAccess)
{
    if (!m_collaborators.driverProvider)
        m_collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
    forwardSavedConnectionSignals();
    if (!m_preferences) {
        m_preferences = std::make_shared<AppPreferences>(
            std::make_shared<UserDefaultsAppPreferencesStore>(UserDefaults::standard()));
    }
    if (!m_windowState) {
        m_windowState = std::make_shared<WindowState>(
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            std::make_shared<UserDefaultsWindowStateStore>(UserDefaults::standard()));
    }
    connect(m_preferences.get(), &AppPreferences::autoLimitSelectsChanged, this,
            &AppModel::autoLimitSelectsChanged);
    connect(&m_busy, &BusyCounter::busyChanged, this, &AppModel::isLoadingChanged);
    forwardServerFormSignals();
    connect(&m_keyTrail, &KeyTrail::backStackChanged, this, &AppModel::backStackChanged);
    connect(&m_keyTrail, &KeyTrail::gridFocusChanged, this, &AppModel::gridFocusChanged);
    connect(&m_keyTrail, &KeyTrail::referencingRowsChanged, this, &AppModel::referencingRowsChanged);
    connect(&m_browsed, &BrowsedTable::tableChanged, this, &AppModel::selectedTableChanged);
    connect(&m_browsed, &BrowsedTable::columnsChanged, this, &AppModel::tableColumnsChanged);
    connect(&m_browsed, &BrowsedTable::loadingChanged, this, &AppModel::isTableLoadingChanged);
    connect(&m_browsed, &BrowsedTable::pageChanged, this, &AppModel::pageChanged);
    connect(&m_browsed, &BrowsedTable::sortChanged, this, &AppModel::sortStateChanged);
    connect(&m_browsed, &BrowsedTable::filterColumnChanged, this, &AppModel::filterColumnChanged);
    connect(&m_browsed, &BrowsedTable::filterOperatorChanged, this, &AppModel::filterOperatorChanged);
    connect(&m_browsed, &BrowsedTable::filterValueChanged, this, &AppModel::filterValueChanged);
    connect(&m_browsed, &BrowsedTable::keyFilterChanged, this, &AppModel::keyFilterChanged);
    connect(&m_browsed, &BrowsedTable::totalRowsChanged, this, &AppModel::totalRowsChanged);
    connect(&m_browsed, &BrowsedTable::estimatedRowsChanged, this, &AppModel::estimatedRowsChanged);
    connect(&m_browsed, &BrowsedTable::countingChanged, this, &AppModel::isCountingChanged);
    connect(&m_browsed, &BrowsedTable::filterFocusRequestChanged, this, &AppModel::filterFocusRequestChanged);
    connect(&m_connection, &OpenConnection::sessionChanged, this, &AppModel::sessionChanged);
    connect(&m_connection, &OpenConnection::kindChanged, this, &AppModel::activeConnectionKindChanged);
    connect(&m_connection, &OpenConnection::configChanged, this, &AppModel::activeConnectionConfigChanged);
    connect(&m_connection, &OpenConnection::profileChanged, this, &AppModel::activeProfileChanged);
    connect(&m_connection, &OpenConnection::grantChanged, this, &AppModel::activeFileAccessGrantChanged);
    connect(&m_connection, &OpenConnection::locationChanged, this, &AppModel::databasePathChanged);
    connect(&m_connection, &OpenConnection::nameChanged, this, &AppModel::connectionNameChanged);
    connect(&m_staged, &StagedChanges::changesChanged, this, &AppModel::pendingChangesChanged);
    connect(&m_staged, &StagedChanges::previewChanged, this, &AppModel::mutationSQLPreviewChanged);
    connect(&m_staged, &StagedChanges::isApplyingChanged, this, &AppModel::isApplyingMutationsChanged);
    m_queryTabsSaveTimer = new QTimer(this);
    m_queryTabsSaveTimer->setSingleShot(true);
    connect(m_queryTabsSaveTimer, &QTimer::timeout, this, &AppModel::saveQueryTabs);
    watchSessionForCatalog();
    connect(&m_queryRun, &QueryRun::stateChanged, this, &AppModel::queryExecutionStateChanged);
    connect(&m_queryRun, &QueryRun::generationChanged, this, &AppModel::queryGenerationChanged);
    connect(&m_queryRun, &QueryRun::resultsChanged, this, &AppModel::statementResultsChanged);
    connect(&m_queryRun, &QueryRun::historyChanged, this, &AppModel::sqlHistoryChanged);
    // The History menu is this window's own runs; what every window ran is kept in the store, for the
    // history panel, and is not read into the menu.
    // Last: it may leave a message in errorMessage.
    loadSavedConnections();
}

AppModel::~AppModel()
{
    // What was typed in the last moment before the window closed is kept too.
    if (m_queryTabsSaveTimer->isActive())
        saveQueryTabs();
    stopIndexingPages();
    // A closed window stops its statement on the server and lets its session go at once, before any part
    // goes; the session's worker finishes alone if the server is slow to answer.
    if (m_connection.session())
        m_connection.session()->abandon();
}

void AppModel::assign(ResultSet& field, ResultSet value, void (AppModel::*changed)())
{
    const bool droppedBig = field.rowCount() >= bigResultRows;
    field = std::move(value);
    Q_EMIT(this->*changed)();
    // The views drop their copies as they redraw; after that the rows' memory can go back to the system.
    if (droppedBig)
        QTimer::singleShot(0, [] { releaseFreedMemory(); });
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

void AppModel::setSqlText(const QString& text)
{
    if (m_queryTabs.currentTab().text == text)
        return;
    m_queryTabs.currentTab().text = text;
    Q_EMIT sqlTextChanged();
    scheduleQueryTabsSave();
}

void AppModel::setWorkspaceMode(WorkspaceMode mode)
{
    assign(m_workspaceMode, mode, &AppModel::workspaceModeChanged);
}

void AppModel::showSQLWorkspace()
{
    setWorkspaceMode(WorkspaceMode::sql);
    setSelectedCell(std::nullopt);
    assign(m_sqlStatusMessage, QString(), &AppModel::sqlStatusMessageChanged);
    assign(m_resultSet, ResultSet(), &AppModel::resultSetChanged);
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
    assign(m_resultSet, ResultSet(), &AppModel::resultSetChanged);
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
