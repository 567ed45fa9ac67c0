// AppModel: the one open sequence every kind of open goes through (an SQLite file, a saved profile, the
// server form, reconnecting), closing the current session, and reconnecting after a lost connection.

#include "core/userfacingerror.h"
#include "drivers/sqlitedriver.h"
#include "workspace/appmodel.h"

#include <QFileInfo>
#include <QUuid>

namespace Tabulon {

namespace {

// The last component of a file path, as a file browser names the file.
QString lastPathComponent(const QString& path)
{
    // A trailing slash would leave an empty file name, so "/data/shop.db/" is cut to
    // "/data/shop.db" and gives "shop.db". The size check keeps one character, so "///" ends as
    // "/" and not as an empty string.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    // QFileInfo gives an empty file name for the root, so the slash itself serves as the name.
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return QFileInfo(trimmed).fileName();
}

} // namespace

// Works with or without an open session. The active profile and configuration are left alone,
// because reopenLastConnection() needs them after the session has gone.
void AppModel::disconnectCurrentSession()
{
    // A free query still under way can no longer land; its time-out stops with it.
    bumpQueryGeneration();
    stopQueryTimeout();
    m_queryBusy.reset();
    // The cancel has to be asked for before the handle is dropped below, since nothing here could
    // reach the task afterwards.
    if (m_activeQueryTask)
        m_activeQueryTask->requestCancel();
    m_activeQueryTask.reset();
    m_queryTeardownTask.reset();
    // The session stops what it runs and closes behind our back: a stuck server holds up nobody.
    if (m_session)
        m_session->abandon();
    // Only the window's reference goes. A coroutine that copied the pointer, as
    // settleUncertainCommit() does, keeps the abandoned session alive until it finishes.
    assign(m_session, std::shared_ptr<ConnectionSession>(), &AppModel::sessionChanged);
    endSQLiteAccess();
}

// Builds the request for a file without touching the disk. The path is kept as given, and only the
// display name is shortened to its last component.
AppModel::OpenRequest AppModel::sqliteFileRequest(const QString& path) const
{
    OpenRequest request;
    request.config.id = QUuid::createUuid();
    request.config.kind = DatabaseKind::sqlite;
    request.config.filePath = path;
    request.connectionName = lastPathComponent(path);
    request.config.name = request.connectionName;
    request.databasePath = path;
    return request;
}

// Reads the form fields as they are at the time of the call. Any kind other than MySQL is taken
// from the PostgreSQL fields, so callers must handle SQLite before they get here.
AppModel::OpenRequest AppModel::serverFormRequest(DatabaseKind kind) const
{
    const bool mysql = kind == DatabaseKind::mysql;
    const QString host = (mysql ? m_mysqlHost : m_postgresqlHost).trimmed();
    const QString database = (mysql ? m_mysqlDatabase : m_postgresqlDatabase).trimmed();
    const QString user = (mysql ? m_mysqlUser : m_postgresqlUser).trimmed();
    // Text that does not parse as a number, such as an empty field, falls back to the default
    // port: 3306 for MySQL, 5432 for PostgreSQL.
    const qint64 port =
        parseDecimalInteger((mysql ? m_mysqlPort : m_postgresqlPort).trimmed()).value_or(mysql ? 3306 : 5432);
    const QString& password = mysql ? m_mysqlPassword : m_postgresqlPassword; // as typed

    OpenRequest request;
    request.connectionName = (mysql ? QStringLiteral("MySQL: ") : QStringLiteral("PostgreSQL: ")) + database;
    // Shown as host:port/database, for example "localhost:5432/shop".
    request.databasePath = host + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
    request.config.id = QUuid::createUuid();
    request.config.name = request.connectionName;
    request.config.kind = kind;
    request.config.host = host;
    request.config.port = port;
    request.config.database = database;
    request.config.user = user;
    // An empty field leaves the password unset instead of set to an empty string.
    if (!password.isEmpty())
        request.config.password = password;
    request.config.tls = serverTLS(kind);
    return request;
}

// The text a fresh query tab starts with. Call it once the session has connected: the MySQL text
// is quoted by the session's driver, whose dialect state is set at connect.
QString AppModel::defaultSQLText(DatabaseKind kind, const ConnectionSession& session,
                                 const QString& database) const
{
    switch (kind) {
    case DatabaseKind::sqlite:
        return defaultSQLiteText;
    case DatabaseKind::postgresql:
        return defaultPostgreSQLText;
    case DatabaseKind::mysql:
        // The database name as a literal of the session's own dialect, so a backslash in it cannot end
        // the string early on MySQL.
        return QStringLiteral("SELECT table_name, table_type FROM information_schema.tables "
                              "WHERE table_schema = ") +
               session.driver().mutationLiteral(DBValue::text(database)) +
               QStringLiteral(" ORDER BY table_type, table_name");
    }
    return defaultSQLiteText;
}

// Picks between the described failure and the caller's own wording. Once the connect has
// succeeded, or when the request carries no wording of its own, the description wins, so a failed
// schema listing is not reported as a file that could not be opened.
QString AppModel::openFailureMessage(const OpenRequest& request, const std::exception_ptr& failure,
                                     bool connected) const
{
    const QString message = describeError(failure);
    if (connected || !request.unopenedMessage)
        return message;
    // A file that is not a database says so, whatever the message for a file that could not be opened.
    const bool notADatabase =
        request.config.kind == DatabaseKind::sqlite &&
        message == SQLiteDriver::notADatabaseMessage(request.config.filePath.value_or(QString()));
    return notADatabase ? message : *request.unopenedMessage;
}

// Returns true only when the new session is in place and the selection has been restored. The old
// session is closed before the connect starts, so a failed open leaves m_session empty, which is
// how reconnect() recognises the failure.
QCoro::Task<bool> AppModel::openConnection(OpenRequest request)
{
    // The model can be destroyed during any co_await below, so members are read again only after
    // this pointer has been checked.
    QPointer<AppModel> self(this);
    const BusyCounter::Guard busy = m_busy.hold();
    setErrorMessage(std::nullopt);

    disconnectCurrentSession();
    assign(m_selectedSchema, std::optional<SchemaInfo>(), &AppModel::selectedSchemaChanged);
    resetTableSelection(request.keepWorkspace);
    assign(m_sqlStatusMessage, QString(), &AppModel::sqlStatusMessageChanged);
    // A saved connection keeps the window's names until it has opened.
    if (!request.profile) {
        assign(m_databasePath, request.databasePath, &AppModel::databasePathChanged);
        assign(m_connectionName, request.connectionName, &AppModel::connectionNameChanged);
    }

    const ConnectionConfig config = request.config;
    const DatabaseKind kind = config.kind;
    // Held in a local until the connect and both listings have succeeded, so the window never
    // shows a half-opened session.
    auto session = std::make_shared<ConnectionSession>(m_collaborators.driverProvider->makeDriver(kind));
    std::exception_ptr failure;
    bool connected = false;
    QList<SchemaInfo> schemas;
    QList<TableInfo> tables;
    try {
        auto connecting = session->connect(config);
        co_await connecting;
        // Set between the connect and the listings, so that openFailureMessage() can tell which of
        // them failed.
        connected = true;
        // The window may have closed while the connect ran; bounded() reads its settings.
        if (!self)
            throw DatabaseError::notConnected();
        auto listingSchemas = bounded(session->schemas());
        schemas = co_await listingSchemas;
        if (!self)
            throw DatabaseError::notConnected();
        // The first listed schema is used. With none listed, MySQL falls back to the configured
        // database, SQLite to "main" and PostgreSQL to "public".
        const QString firstSchema = !schemas.isEmpty()             ? schemas.first().name
                                    : kind == DatabaseKind::mysql  ? config.database.value_or(QString())
                                    : kind == DatabaseKind::sqlite ? QStringLiteral("main")
                                                                   : QStringLiteral("public");
        auto listingTables = bounded(session->tables(firstSchema));
        tables = co_await listingTables;
    } catch (...) {
        // The notConnected thrown for a closed window lands here as well. The check of self after
        // the block separates that case before any member is used.
        failure = std::current_exception();
    }
    if (!self) {
        request.grant.reset();
        co_return false;
    }

    if (failure) {
        // This session never reached m_session, so disconnectCurrentSession() could not close it
        // later.
        session->abandon();
        request.grant.reset();
        // An SSH host whose key is not known yet is a question for the user, not a failure.
        if (askAboutSSHHostKey(failure, request))
            co_return false;
        setErrorMessage(openFailureMessage(request, failure, connected));
        co_return false;
    }

    // Read before the selection is restored, so a reconnect can put the same mode back whatever
    // the restore does to it.
    const WorkspaceMode mode = m_workspaceMode;
    assign(m_session, session, &AppModel::sessionChanged);
    assign(m_activeConnectionKind, std::optional(kind), &AppModel::activeConnectionKindChanged);
    assign(m_activeProfile, request.profile, &AppModel::activeProfileChanged);
    m_activeConnectionConfig = config; // a config has identity but no equality: always notify
    Q_EMIT activeConnectionConfigChanged();
    if (request.grant)
        adoptFileAccessGrant(std::move(*request.grant));
    // For a saved profile this is the first time the names change. For the other kinds they were
    // already set before the connect.
    assign(m_databasePath, request.databasePath, &AppModel::databasePathChanged);
    assign(m_connectionName, request.connectionName, &AppModel::connectionNameChanged);
    if (!request.keepWorkspace)
        loadQueryTabs(currentConnectionKey().value_or(QString()),
                      defaultSQLText(kind, *session, config.database.value_or(QString())));
    assign(m_schemas, schemas, &AppModel::schemasChanged);
    // With no schemas the selection stays empty, even though the tables were listed under the
    // fallback name.
    assign(m_selectedSchema, schemas.isEmpty() ? std::optional<SchemaInfo>() : std::optional(schemas.first()),
           &AppModel::selectedSchemaChanged);
    assign(m_tables, tables, &AppModel::tablesChanged);
    setQueryExecutionState(QueryExecutionState::idle);
    assign(m_screen, Screen::database, &AppModel::screenChanged);

    auto restoring = restoreWorkspaceSelection();
    co_await restoring;
    if (!self)
        co_return false;
    if (request.keepWorkspace)
        setWorkspaceMode(mode);
    co_return true;
}

QCoro::Task<> AppModel::openSQLite(QString path)
{
    auto opening = openConnection(sqliteFileRequest(path));
    co_await opening;
}

// The form has no read-only field that serverFormRequest() reads, so the choice is added to the
// request afterwards.
QCoro::Task<> AppModel::openServer(DatabaseKind kind, bool readOnly)
{
    OpenRequest request = serverFormRequest(kind);
    request.config.readOnly = readOnly;
    auto opening = openConnection(std::move(request));
    co_await opening;
}

// Does nothing unless the window is disconnected. The workspace is kept, so the query tabs are not
// loaded anew.
QCoro::Task<> AppModel::reconnect()
{
    QPointer<AppModel> self(this);
    if (m_queryExecutionState != QueryExecutionState::disconnected)
        co_return;
    // Leaving the disconnected state before the first wait makes a second call return at the check
    // above while this one is still opening.
    setQueryExecutionState(QueryExecutionState::idle);
    auto reopening = reopenLastConnection(true);
    co_await reopening;
    if (!self)
        co_return;
    // The open failed and has reported why. Going back to disconnected lets the user try Reconnect
    // again.
    if (!m_session) {
        setQueryExecutionState(QueryExecutionState::disconnected);
        co_return;
    }
    // An apply whose COMMIT lost its answer is looked up on the new connection.
    if (m_uncertainCommit) {
        // The result is not needed, since the outcome is shown as a message. If the check throws,
        // the batch stays noted and a later reconnect asks again.
        auto settling = settleUncertainCommit();
        co_await settling;
    }
}

// A saved profile takes precedence over the plain configuration, and with neither there is nothing
// to reopen.
QCoro::Task<> AppModel::reopenLastConnection(bool keepWorkspace)
{
    if (m_activeProfile) {
        // A copy, because a successful open assigns m_activeProfile while this coroutine is still
        // waiting.
        const ConnectionProfile profile = *m_activeProfile;
        auto opening = openProfile(profile, keepWorkspace);
        co_await opening;
        co_return;
    }
    if (!m_activeConnectionConfig)
        co_return;
    const ConnectionConfig config = *m_activeConnectionConfig;
    OpenRequest request;
    if (config.kind == DatabaseKind::sqlite) {
        request = sqliteFileRequest(config.filePath.value_or(m_databasePath));
    } else {
        // The user may have edited the form since the connection was opened. It is refilled from
        // the last configuration because serverFormRequest() reads only the form.
        setServerKind(config.kind);
        fillServerForm(config.kind, config.host, config.port, config.database, config.user, config.password);
        setServerTLS(config.kind, config.tls);
        request = serverFormRequest(config.kind);
    }
    // Neither builder fills in these fields. Without them a reconnect would lose the read-only
    // setting and the SSH tunnel.
    request.config.readOnly = config.readOnly;
    request.config.ssh = config.ssh;
    request.config.sshSecret = config.sshSecret;
    request.keepWorkspace = keepWorkspace;
    auto opening = openConnection(std::move(request));
    co_await opening;
}

// Missing values clear their fields, so nothing from an earlier connection lingers in the form.
// SQLite has no form and changes nothing.
void AppModel::fillServerForm(DatabaseKind kind, const std::optional<QString>& host,
                              std::optional<qint64> port, const std::optional<QString>& database,
                              const std::optional<QString>& user, const std::optional<QString>& password)
{
    const bool mysql = kind == DatabaseKind::mysql;
    // Uses the same defaults as serverFormRequest(), so an unset port reads back as the default
    // and a port of 3307 comes back as 3307.
    const QString portText =
        port ? QString::number(*port) : (mysql ? QStringLiteral("3306") : QStringLiteral("5432"));
    if (mysql) {
        setMysqlHost(host.value_or(QString()));
        setMysqlPort(portText);
        setMysqlDatabase(database.value_or(QString()));
        setMysqlUser(user.value_or(QString()));
        setMysqlPassword(password.value_or(QString()));
    } else if (kind == DatabaseKind::postgresql) {
        setPostgresqlHost(host.value_or(QString()));
        setPostgresqlPort(portText);
        setPostgresqlDatabase(database.value_or(QString()));
        setPostgresqlUser(user.value_or(QString()));
        setPostgresqlPassword(password.value_or(QString()));
    }
}

// Only a lost connection or a silent server disconnects the window. Other errors, such as a
// rejected statement, show their message and leave the session in use.
void AppModel::reportFailure(const std::exception_ptr& error)
{
    const DatabaseError classified = classifyQueryError(error);
    setErrorMessage(classified.description());
    if (classified.kind() == DatabaseError::Kind::connectionLost ||
        classified.kind() == DatabaseError::Kind::serverNotAnswering)
        enterDisconnected();
}

void AppModel::enterDisconnected()
{
    // As after a lost free query: nothing more goes to this session, and Reconnect opens a new one.
    bumpQueryGeneration();
    stopQueryTimeout();
    m_queryBusy.reset();
    supersedeTableRequests();
    setTableLoading(false);
    // Unlike disconnectCurrentSession(), this keeps the abandoned session in m_session. The next
    // openConnection() replaces it.
    if (m_session)
        m_session->abandon();
    setQueryExecutionState(QueryExecutionState::disconnected);
}

} // namespace Tabulon
