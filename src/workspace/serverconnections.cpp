// AppModel: the server connection form and opening a MySQL or PostgreSQL server from it.

#include "workspace/appmodel.h"

#include "core/connectionurl.h"
#include "core/portnumber.h"
#include "core/userfacingerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"

#include <QUuid>

namespace Tabulon {

namespace {

bool formIsComplete(const QString& host, const QString& port, const QString& database, const QString& user)
{
    // The port is read as typed: plain digits from 1 to 65535; the names must hold more than white space.
    return !host.trimmed().isEmpty() && parsedPortNumber(port).has_value() && !database.trimmed().isEmpty() &&
           !user.trimmed().isEmpty();
}

} // namespace

void AppModel::setMysqlHost(const QString& text)
{
    assign(m_mysqlHost, text, &AppModel::mysqlHostChanged);
}
void AppModel::setMysqlPort(const QString& text)
{
    assign(m_mysqlPort, text, &AppModel::mysqlPortChanged);
}
void AppModel::setMysqlDatabase(const QString& text)
{
    assign(m_mysqlDatabase, text, &AppModel::mysqlDatabaseChanged);
}
void AppModel::setMysqlUser(const QString& text)
{
    assign(m_mysqlUser, text, &AppModel::mysqlUserChanged);
}
void AppModel::setMysqlPassword(const QString& text)
{
    assign(m_mysqlPassword, text, &AppModel::mysqlPasswordChanged);
}
void AppModel::setPostgresqlHost(const QString& text)
{
    assign(m_postgresqlHost, text, &AppModel::postgresqlHostChanged);
}
void AppModel::setPostgresqlPort(const QString& text)
{
    assign(m_postgresqlPort, text, &AppModel::postgresqlPortChanged);
}
void AppModel::setPostgresqlDatabase(const QString& text)
{
    assign(m_postgresqlDatabase, text, &AppModel::postgresqlDatabaseChanged);
}
void AppModel::setPostgresqlUser(const QString& text)
{
    assign(m_postgresqlUser, text, &AppModel::postgresqlUserChanged);
}
void AppModel::setPostgresqlPassword(const QString& text)
{
    assign(m_postgresqlPassword, text, &AppModel::postgresqlPasswordChanged);
}
void AppModel::setServerKind(DatabaseKind kind)
{
    assign(m_serverKind, kind, &AppModel::serverKindChanged);
}

void AppModel::setServerTLS(DatabaseKind kind, const TLSSettings& tls)
{
    assign(kind == DatabaseKind::mysql ? m_mysqlTLS : m_postgresqlTLS, tls, &AppModel::serverTLSChanged);
}

bool AppModel::applyConnectionURL(const QString& text)
{
    ConnectionURL url;
    try {
        url = ConnectionURL::parse(text);
    } catch (const ConnectionURLError& error) {
        setErrorMessage(error.description());
        return false;
    }
    const bool mysql = url.kind == DatabaseKind::mysql;
    const QString host = url.host.isEmpty() ? QStringLiteral("127.0.0.1") : url.host;
    const QString port = QString::number(url.port.value_or(mysql ? 3306 : 5432));
    setServerKind(url.kind);
    if (mysql) {
        setMysqlHost(host);
        setMysqlPort(port);
        setMysqlDatabase(url.database);
        setMysqlUser(url.user);
        if (url.password)
            setMysqlPassword(*url.password);
    } else {
        setPostgresqlHost(host);
        setPostgresqlPort(port);
        setPostgresqlDatabase(url.database);
        setPostgresqlUser(url.user);
        if (url.password)
            setPostgresqlPassword(*url.password);
    }
    setServerTLS(url.kind, url.tls.value_or(TLSSettings{}));
    return true;
}

bool AppModel::canConnectMySQL() const
{
    return formIsComplete(m_mysqlHost, m_mysqlPort, m_mysqlDatabase, m_mysqlUser);
}

bool AppModel::canConnectPostgreSQL() const
{
    return formIsComplete(m_postgresqlHost, m_postgresqlPort, m_postgresqlDatabase, m_postgresqlUser);
}

QCoro::Task<> AppModel::openMySQL()
{
    auto opening = openServer(DatabaseKind::mysql);
    co_await opening;
}

QCoro::Task<> AppModel::openPostgreSQL()
{
    auto opening = openServer(DatabaseKind::postgresql);
    co_await opening;
}

QCoro::Task<> AppModel::openServer(DatabaseKind kind, bool readOnly)
{
    QPointer<AppModel> self(this);
    const bool mysql = kind == DatabaseKind::mysql;
    assign(m_isLoading, true, &AppModel::isLoadingChanged);
    setErrorMessage(std::nullopt);

    auto closing = disconnectCurrentSession();
    co_await closing;
    if (!self)
        co_return;

    assign(m_selectedSchema, std::optional<SchemaInfo>(), &AppModel::selectedSchemaChanged);
    resetTableSelection();
    assign(m_sqlStatusMessage, QString(), &AppModel::sqlStatusMessageChanged);

    const QString host = (mysql ? m_mysqlHost : m_postgresqlHost).trimmed();
    const QString database = (mysql ? m_mysqlDatabase : m_postgresqlDatabase).trimmed();
    const QString user = (mysql ? m_mysqlUser : m_postgresqlUser).trimmed();
    const qint64 port =
        parseDecimalInteger((mysql ? m_mysqlPort : m_postgresqlPort).trimmed()).value_or(mysql ? 3306 : 5432);
    const QString& password = mysql ? m_mysqlPassword : m_postgresqlPassword; // as typed

    assign(m_connectionName, (mysql ? QStringLiteral("MySQL: ") : QStringLiteral("PostgreSQL: ")) + database,
           &AppModel::connectionNameChanged);
    assign(m_databasePath, host + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database,
           &AppModel::databasePathChanged);

    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = m_connectionName;
    config.kind = kind;
    config.host = host;
    config.port = port;
    config.database = database;
    config.user = user;
    if (!password.isEmpty())
        config.password = password;
    config.tls = serverTLS(kind);
    config.readOnly = readOnly;

    std::unique_ptr<DatabaseDriver> driver;
    if (mysql)
        driver = std::make_unique<MySQLDriver>();
    else
        driver = std::make_unique<PostgreSQLDriver>();
    auto session = std::make_shared<ConnectionSession>(std::move(driver));
    std::exception_ptr failure;
    QList<SchemaInfo> schemas;
    QList<TableInfo> tables;
    try {
        auto connecting = session->connect(config);
        co_await connecting;
        auto listingSchemas = session->schemas();
        schemas = co_await listingSchemas;
        const QString firstSchema = !schemas.isEmpty() ? schemas.first().name
                                    : mysql            ? database
                                                       : QStringLiteral("public");
        auto listingTables = session->tables(firstSchema);
        tables = co_await listingTables;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (!failure) {
        assign(m_session, session, &AppModel::sessionChanged);
        assign(m_activeConnectionKind, std::optional(kind), &AppModel::activeConnectionKindChanged);
        assign(m_activeProfile, std::optional<ConnectionProfile>(), &AppModel::activeProfileChanged);
        m_activeConnectionConfig = config; // a config has identity but no equality: always notify
        Q_EMIT activeConnectionConfigChanged();
        assign(m_schemas, schemas, &AppModel::schemasChanged);
        assign(m_selectedSchema,
               schemas.isEmpty() ? std::optional<SchemaInfo>() : std::optional(schemas.first()),
               &AppModel::selectedSchemaChanged);
        assign(m_tables, tables, &AppModel::tablesChanged);
        // The database name as a literal of the session's own dialect, so a backslash in it cannot end
        // the string early on MySQL.
        assign(m_sqlText,
               mysql ? QStringLiteral("SELECT table_name, table_type FROM information_schema.tables "
                                      "WHERE table_schema = ") +
                           session->driver().mutationLiteral(DBValue::text(database)) +
                           QStringLiteral(" ORDER BY table_type, table_name")
                     : defaultPostgreSQLText,
               &AppModel::sqlTextChanged);
        assign(m_screen, Screen::database, &AppModel::screenChanged);
        // Restoring the window's stored selection (and waiting for it) goes here, with table browsing.
    } else {
        auto closingNew = session->disconnect();
        co_await closingNew;
        if (!self)
            co_return;
        setErrorMessage(describeError(failure));
    }
    assign(m_isLoading, false, &AppModel::isLoadingChanged);
}

} // namespace Tabulon
