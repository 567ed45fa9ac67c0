// AppModel: the one open sequence every kind of open goes through (an SQLite file, a saved profile, the
// server form, reconnecting), closing the current session, and reconnecting after a lost connection.

#include "core/userfacingerror.h"
#include "drivers/sqlitedriver.h"
#include "workspace/appmodel.h"
#include "workspace/queryerror.h"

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

void AppModel::disconnectCurrentSession()
{
    // A free query still under way can no longer land; its time-out stops with it.
    m_sql.queryRun().abandon();
    m_connection.release();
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

AppModel::OpenRequest AppModel::serverFormRequest(DatabaseKind kind) const
{
    ServerForm::Connection connection = m_serverForm.connection(kind);
    OpenRequest request;
    request.config = std::move(connection.config);
    request.connectionName = connection.name;
    request.databasePath = connection.location;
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

QCoro::Task<Outcome> AppModel::openConnection(OpenRequest request)
{
    QPointer<AppModel> self(this);
    const BusyCounter::Guard busy = m_busy.hold();
    setErrorMessage(std::nullopt);

    disconnectCurrentSession();
    m_catalog.setSelectedSchema(std::optional<SchemaInfo>());
    resetTableSelection(request.keepWorkspace);
    m_shown.setStatusMessage(QString());
    // A saved connection keeps the window's names until it has opened.
    if (!request.profile) {
        m_connection.setNames(request.connectionName, request.databasePath);
    }

    const ConnectionConfig config = request.config;
    const DatabaseKind kind = config.kind;
    auto session = std::make_shared<ConnectionSession>(m_collaborators.driverProvider->makeDriver(kind));
    std::exception_ptr failure;
    bool connected = false;
    QList<SchemaInfo> schemas;
    QList<TableInfo> tables;
    std::optional<QString> reachedHost;
    try {
        auto connecting = session->connect(config);
        reachedHost = co_await connecting;
        connected = true;
        // The window may have closed while the connect ran; bounded() reads its settings.
        if (!self)
            throw DatabaseError::notConnected();
        // The tables of the first schema, or of this one when there is none; asked with the schemas,
        // in one round trip where the driver can.
        const QString fallback = kind == DatabaseKind::mysql    ? config.database.value_or(QString())
                                 : kind == DatabaseKind::sqlite ? QStringLiteral("main")
                                                                : QStringLiteral("public");
        auto listing = bounded(session->schemasAndFirstTables(fallback));
        DatabaseDriver::Listing listed = co_await listing;
        schemas = std::move(listed.schemas);
        tables = std::move(listed.tables);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        request.grant.reset();
        co_return Outcome::failedWith(
            failure ? failure : std::make_exception_ptr(DatabaseError::notConnected()), QString());
    }

    if (failure) {
        session->abandon();
        request.grant.reset();
        // An SSH host whose key is not known yet is a question for the user, not a failure.
        if (askAboutSSHHostKey(failure, request))
            co_return Outcome::failedWith(failure, describeError(failure));
        const QString message = openFailureMessage(request, failure, connected);
        setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }

    const WorkspaceMode mode = m_workspaceMode;
    // Of several hosts, the window names the one the connection reached: after a failover, the new one.
    const QString location = reachedHost
                                 ? *reachedHost + QLatin1Char('/') + config.database.value_or(QString())
                                 : request.databasePath;
    m_connection.adopt(
        {session, config, request.profile, std::move(request.grant), request.connectionName, location});
    if (!request.keepWorkspace)
        loadQueryTabs(currentConnectionKey().value_or(QString()),
                      defaultSQLText(kind, *session, config.database.value_or(QString())));
    m_catalog.setSchemas(schemas);
    m_catalog.setSelectedSchema(schemas.isEmpty() ? std::optional<SchemaInfo>()
                                                  : std::optional(schemas.first()));
    m_catalog.setTables(tables);
    m_sql.queryRun().setState(QueryExecutionState::idle);
    assign(m_screen, Screen::database, &AppModel::screenChanged);

    auto restoring = restoreWorkspaceSelection();
    co_await restoring;
    if (!self)
        co_return Outcome::done();
    if (request.keepWorkspace)
        setWorkspaceMode(mode);
    co_return Outcome::done();
}

QCoro::Task<Outcome> AppModel::openSQLite(QString path)
{
    auto opening = openConnection(sqliteFileRequest(path));
    co_return co_await opening;
}

QCoro::Task<Outcome> AppModel::openServer(DatabaseKind kind, bool readOnly)
{
    OpenRequest request = serverFormRequest(kind);
    request.config.readOnly = readOnly;
    auto opening = openConnection(std::move(request));
    co_return co_await opening;
}

QCoro::Task<Outcome> AppModel::reconnect()
{
    QPointer<AppModel> self(this);
    if (m_sql.queryRun().state() != QueryExecutionState::disconnected)
        co_return Outcome::done();
    m_sql.queryRun().setState(QueryExecutionState::idle);
    // The mode the user switched to holds for the same connection opened again; its transaction does not.
    const SqlMode mode = m_sql.transaction().mode();
    auto reopening = reopenLastConnection(true);
    const Outcome reopened = co_await reopening;
    if (!self)
        co_return reopened;
    if (m_connection.session())
        m_sql.setMode(mode);
    if (!m_connection.session()) {
        m_sql.queryRun().setState(QueryExecutionState::disconnected);
        co_return reopened;
    }
    // The server may have become a standby meanwhile (a failover the other way): say so before an apply
    // is tried.
    if (const std::optional<QString> refused = serverReadOnlyReason()) {
        setErrorMessage(m_staged.isEmpty()
                            ? QStringLiteral("Reconnected to a server that refuses writes: %1.").arg(*refused)
                            : QStringLiteral("Reconnected to a server that refuses writes: %1. The staged "
                                             "changes are kept but can't be applied here.")
                                  .arg(*refused));
    }
    // An apply whose COMMIT lost its answer is looked up on the new connection.
    if (m_uncertainCommit) {
        auto settling = settleUncertainCommit();
        co_await settling;
    }
    co_return reopened;
}

QCoro::Task<Outcome> AppModel::reopenLastConnection(bool keepWorkspace)
{
    if (m_connection.profile()) {
        const ConnectionProfile profile = *m_connection.profile();
        auto opening = openProfile(profile, keepWorkspace);
        co_return co_await opening;
    }
    if (!m_connection.config())
        co_return Outcome::done();
    const ConnectionConfig config = *m_connection.config();
    OpenRequest request;
    if (config.kind == DatabaseKind::sqlite) {
        request = sqliteFileRequest(config.filePath.value_or(m_connection.location()));
        request.config.readOnly = config.readOnly;
    } else {
        // The connection as it was opened, whatever the server form holds now.
        request.config = config;
        request.config.sshAcceptedHostKey.reset();
        request.connectionName = m_connection.name();
        request.databasePath = m_connection.location();
    }
    request.keepWorkspace = keepWorkspace;
    auto opening = openConnection(std::move(request));
    co_return co_await opening;
}

} // namespace Tabulon
