/*
 * Builds the model of one window, ties its parts together and holds the setters and callbacks they
 * share. The constructor fills in absent collaborators, connects the parts' signals and reads the
 * saved connections last. The parts reach the messages, the workspace mode and the read limit
 * through structs of callbacks made here, so they need not know the model itself. After a
 * statement changed the schema, the lists are read again one after another, with a check after
 * each wait that the window and its session are still the same. Clearing the table selection puts
 * the table view back to blank, with or without dropping the staged changes.
 */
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

// Members are built in the order the header declares them, not the order written here.
// m_connection, m_queryTabs, m_shown, m_busy and m_preferences must stay declared before m_sql,
// which is handed them, and m_collaborators before them all. sqlWindow() may be called this early
// because it only stores callbacks and runs none.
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
    // Filled in here rather than in the list above, as no member's construction reads the driver
    // provider.
    if (!m_collaborators.driverProvider)
        m_collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
    if (!m_windowState) {
        // A fresh random id keeps this window's stored state apart from that of other windows.
        m_windowState = std::make_shared<WindowState>(
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            std::make_shared<UserDefaultsWindowStateStore>(UserDefaults::standard()));
    }
    // The History menu is this window's own runs; what every window ran is kept in the store, for the
    // history panel, and is not read into the menu.
    connect(this, &AppModel::workspaceModeChanged, &m_transferActions, &TransferActions::enablingChanged);
    connect(&m_sql.transaction(), &SqlTransaction::stateChanged, &m_transferActions,
            &TransferActions::enablingChanged);
    // The rows that refer to the selected one go with the selection.
    connect(&m_cells, &CellSelecting::selectedCellChanged, this, [this] {
        if (!m_cells.selectedCell())
            m_keyTrail.forgetReferencingRows();
    });
    // Applied once by hand, because the signal below tells only of later changes.
    applyIdleTransactionLimit();
    connect(m_preferences.get(), &AppPreferences::idleTransactionMinutesChanged, this,
            &AppModel::applyIdleTransactionLimit);
    // Last: it may leave a message in errorMessage.
    loadSavedConnections();
}

CellSelecting::Window AppModel::cellWindow()
{
    // These are callbacks, not values: readBound() is asked anew at each call, so a changed
    // preference is picked up.
    return CellSelecting::Window{
        [this](const std::exception_ptr& failure) { reportFailure(failure); },
        [this](const QString& message) { setErrorMessage(message); },
        [this] { return readBound(); },
    };
}

TransferActions::Window AppModel::transferWindow()
{
    return TransferActions::Window{
        [this] { return m_workspaceMode; },
        [this](const QString& message) { setErrorMessage(message); },
        [this](const QString& message) { setInfoMessage(message); },
        [this] { return m_errorMessage.value_or(QString()); },
        [this] { return refresh(); },
        [this](ResultSet page, QList<qsizetype> rows, QList<qsizetype> columns) {
            return m_cells.wholeRows(std::move(page), std::move(rows), std::move(columns));
        },
        [this] { return m_sql.transaction().isOpen(); },
    };
}

AppModel::~AppModel()
{
    // The indexing pass works with the session, so it is stopped before the session is abandoned.
    stopIndexingPages();
    // A closed window stops its statement on the server and lets its session go at once, before any part
    // goes; the session's worker finishes alone if the server is slow to answer.
    if (m_connection.session())
        m_connection.session()->abandon();
}

void AppModel::setWorkspaceMode(WorkspaceMode mode)
{
    assign(m_workspaceMode, mode, &AppModel::workspaceModeChanged);
}

void AppModel::showSQLWorkspace()
{
    setWorkspaceMode(WorkspaceMode::sql);
    // The selection refers to a row on screen, so it goes before the rows do.
    m_cells.setSelectedCell(std::nullopt);
    m_shown.setStatusMessage(QString());
    m_shown.setRows(ResultSet());
}

QCoro::Task<Outcome> AppModel::showTableWorkspace()
{
    setWorkspaceMode(WorkspaceMode::table);
    m_cells.setSelectedCell(std::nullopt);
    co_return co_await loadRows();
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
        // The run will replace the rows on screen, so a selection among them must not outlive
        // them.
        m_cells.setSelectedCell(std::nullopt);
        setWorkspaceMode(WorkspaceMode::sql);
    };
    window.rowsMayHaveChanged = [this] { markRowCountStale(); };
    window.schema = [this] { return runSchema(); };
    window.showTables = [this](QList<TableInfo> tables) { m_catalog.setTables(std::move(tables)); };
    window.connectionKey = [this] { return currentConnectionKey(); };
    // The re-read runs on its own, so the SQL run that reported the change does not wait for it.
    window.schemaChanged = [this] { BackgroundTask::start(rereadSchema()); };
    return window;
}

// Reads schemas, then tables, then the open table's columns, storing each list as it arrives. A
// failure part way keeps what was already stored and is not shown to the user.
QCoro::Task<> AppModel::rereadSchema()
{
    QPointer<AppModel> self(this);
    // Holding the session keeps it alive across the waits and gives something to compare with: if
    // the window has reconnected since, the answers belong to the old connection and are thrown
    // away.
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return;
    m_sqlCompletion.reload();
    // Noted before the first wait, so the code below can tell whether the user has opened another
    // table in the meantime.
    const std::optional<TableInfo> table = m_browsed.table();
    try {
        auto listingSchemas = bounded(session->schemas());
        QList<SchemaInfo> schemas = co_await listingSchemas;
        if (!self || m_connection.session() != session)
            co_return;
        m_catalog.setSchemas(std::move(schemas));
        // The schema is asked for after the new list is in the catalog, so the tables are read for
        // the working schema as it stands now.
        auto listingTables = bounded(session->tables(runSchema()));
        QList<TableInfo> tables = co_await listingTables;
        if (!self || m_connection.session() != session)
            co_return;
        m_catalog.setTables(std::move(tables));
        if (table && m_browsed.table() == table) {
            auto reading = bounded(session->columns(tableRef(*table)));
            QList<ColumnInfo> columns = co_await reading;
            // The table is compared again here, or the columns of one table could land on another
            // that was opened during the read.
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
    // A limit given by the collaborators wins over the preference. The preference is in minutes,
    // so 5 becomes 300000 milliseconds.
    m_sql.transaction().setIdleLimit(m_collaborators.idleTransactionLimit.value_or(
        std::chrono::minutes(m_preferences->idleTransactionMinutes())));
}

QString AppModel::runSchema() const
{
    // SQLite calls its primary database main, which serves as the schema while the catalog has no
    // working one.
    return m_catalog.workingSchemaName().value_or(QStringLiteral("main"));
}

std::chrono::milliseconds AppModel::readBound() const
{
    // The preference is in seconds and widens to milliseconds on return: 30 becomes 30000.
    return m_collaborators.readTimeout.value_or(std::chrono::seconds(m_preferences->readTimeoutSeconds()));
}

// The public form drops the staged changes as well.
void AppModel::resetTableSelection()
{
    resetTableSelection(false);
}

void AppModel::setTableLoading(bool loading)
{
    m_browsed.setLoading(loading);
}

// Empties everything that describes the open table, so nothing of it shows under the next one.
// With keepStaged the pending changes survive, as a reconnect needs.
void AppModel::resetTableSelection(bool keepStaged)
{
    m_browsed.setTable(std::optional<TableInfo>());
    m_browsed.setColumns(QList<ColumnInfo>());
    m_shown.setRows(ResultSet());
    m_cells.setSelectedCell(std::nullopt);
    m_browsed.showFromTheStart();
    if (!keepStaged)
        m_staged.clear();
    setTableLoading(false);
    m_browsed.supersede();
    // The kept count was for the table that is gone, so the next page load must count again.
    markRowCountStale();
    m_browsed.setEstimatedRows(std::optional<qint64>());
    forgetStructure();
}

} // namespace Tabulon
