#include "workspace/appmodel.h"

#include "core/userfacingerror.h"
#include "drivers/sqlitedriver.h"
#include "persistence/apppreferences.h"
#include "persistence/sqlhistorystore.h"
#include "persistence/userdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"

#include <QFileInfo>
#include <QUuid>

namespace Tabulon {

namespace {

// The last component of a file path, as a file browser names the file.
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return QFileInfo(trimmed).fileName();
}

} // namespace

AppModel::AppModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_preferences(m_collaborators.preferences)
    , m_windowState(m_collaborators.windowState)
{
    storeSavedProfileCollaborators();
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
    watchSessionForCatalog();
    if (m_collaborators.sqlHistoryStore)
        m_sqlHistory = m_collaborators.sqlHistoryStore->recentTexts(10);
    // Last: it may leave a message in errorMessage.
    setUpProfileStore();
}

AppModel::~AppModel()
{
    // A window closed with a file open still ends the file's grant, so grants stay balanced.
    if (m_activeSecurityScopedResource)
        m_activeSecurityScopedResource->release();
}

void AppModel::assign(ResultSet& field, ResultSet value, void (AppModel::*changed)())
{
    field = std::move(value);
    Q_EMIT(this->*changed)();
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
    assign(m_sqlText, text, &AppModel::sqlTextChanged);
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

void AppModel::resetTableSelection()
{
    assign(m_selectedTable, std::optional<TableInfo>(), &AppModel::selectedTableChanged);
    assign(m_tableColumns, QList<ColumnInfo>(), &AppModel::tableColumnsChanged);
    assign(m_resultSet, ResultSet(), &AppModel::resultSetChanged);
    setSelectedCell(std::nullopt);
    assign(m_totalRows, std::optional<qint64>(), &AppModel::totalRowsChanged);
    assign(m_page, qint64(0), &AppModel::pageChanged);
    assign(m_sortState, std::optional<SortState>(), &AppModel::sortStateChanged);
    assign(m_filterColumn, QString(), &AppModel::filterColumnChanged);
    assign(m_filterOperator, FilterOperator::equals, &AppModel::filterOperatorChanged);
    assign(m_filterValue, QString(), &AppModel::filterValueChanged);
    setPendingChanges({});
    assign(m_mutationSQLPreview, QString(), &AppModel::mutationSQLPreviewChanged);
    supersedeTableRequests();
}

QCoro::Task<> AppModel::disconnectCurrentSession()
{
    QPointer<AppModel> self(this);
    // A free query still under way can no longer land, and its time-out and task are stopped and waited
    // for before the session goes.
    bumpQueryGeneration();
    stopQueryTimeout();
    if (m_activeQueryTask)
        m_activeQueryTask->requestCancel();
    co_await settleQueryTasks();
    if (!self)
        co_return;

    if (std::shared_ptr<ConnectionSession> session = m_session) {
        co_await session->disconnect();
        if (!self)
            co_return;
    }
    assign(m_session, std::shared_ptr<ConnectionSession>(), &AppModel::sessionChanged);
    endSQLiteAccess();
}

QCoro::Task<> AppModel::openSQLite(QString path)
{
    QPointer<AppModel> self(this);
    assign(m_isLoading, true, &AppModel::isLoadingChanged);
    setErrorMessage(std::nullopt);

    co_await disconnectCurrentSession();
    if (!self)
        co_return;

    assign(m_selectedSchema, std::optional<SchemaInfo>(), &AppModel::selectedSchemaChanged);
    resetTableSelection();
    assign(m_sqlStatusMessage, QString(), &AppModel::sqlStatusMessageChanged);
    assign(m_databasePath, path, &AppModel::databasePathChanged);
    assign(m_connectionName, lastPathComponent(path), &AppModel::connectionNameChanged);
    assign(m_sqlText, defaultSQLiteText, &AppModel::sqlTextChanged);

    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = m_connectionName;
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;

    // Opening by path makes its SQLite driver itself; the window's driver factory serves connection tests.
    auto session = std::make_shared<ConnectionSession>(std::make_unique<SQLiteDriver>());
    std::exception_ptr failure;
    QList<SchemaInfo> schemas;
    QList<TableInfo> tables;
    try {
        co_await session->connect(config);
        schemas = co_await session->schemas();
        const QString firstSchema = schemas.isEmpty() ? QStringLiteral("main") : schemas.first().name;
        tables = co_await session->tables(firstSchema);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (!failure) {
        assign(m_session, session, &AppModel::sessionChanged);
        assign(m_activeConnectionKind, std::optional(DatabaseKind::sqlite),
               &AppModel::activeConnectionKindChanged);
        assign(m_activeProfile, std::optional<ConnectionProfile>(), &AppModel::activeProfileChanged);
        m_activeConnectionConfig = config; // a config has identity but no equality: always notify
        Q_EMIT activeConnectionConfigChanged();
        assign(m_schemas, schemas, &AppModel::schemasChanged);
        assign(m_selectedSchema,
               schemas.isEmpty() ? std::optional<SchemaInfo>() : std::optional(schemas.first()),
               &AppModel::selectedSchemaChanged);
        assign(m_tables, tables, &AppModel::tablesChanged);
        assign(m_screen, Screen::database, &AppModel::screenChanged);
        co_await restoreWorkspaceSelection();
        if (!self)
            co_return;
    } else {
        co_await session->disconnect();
        if (!self)
            co_return;
        setErrorMessage(describeError(failure));
    }
    assign(m_isLoading, false, &AppModel::isLoadingChanged);
}

} // namespace Tabulon
