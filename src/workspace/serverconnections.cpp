// AppModel: the server connection form; opening it goes through the one open sequence.

#include "workspace/appmodel.h"

#include "core/connectionurl.h"
#include "core/portnumber.h"
#include "core/userfacingerror.h"

namespace Tabulon {

namespace {

// Holds what the user types into a MySQL and a PostgreSQL form and says when either can be opened.
// The setters pass text on as typed, without checking it; completeness is judged only when
// canConnectMySQL or canConnectPostgreSQL asks. A connection URL fills a form through the same
// setters, so its values take the same path as typing. Opening hands just the database kind to
// openServer, whose task the caller can await to the end.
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
    // Both kinds share one signal. A kind other than mysql lands in the PostgreSQL settings.
    assign(kind == DatabaseKind::mysql ? m_mysqlTLS : m_postgresqlTLS, tls, &AppModel::serverTLSChanged);
}

bool AppModel::applyConnectionURL(const QString& text)
{
    ConnectionURL url;
    try {
        // Parsing comes before the first setter, so text that fails to parse leaves both forms as
        // they were and only sets the error message.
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
        // A URL without a password keeps the one already in the form. Database and user are
        // overwritten even when the URL leaves them empty, and the form then counts as incomplete
        // until they are filled in.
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
    // Without TLS settings in the URL the defaults go in, so those of an earlier connection do not
    // carry over to this server.
    setServerTLS(url.kind, url.tls.value_or(TLSSettings{}));
    return true;
}

bool AppModel::canConnectMySQL() const
{
    // Password and TLS settings play no part here, nor does the form's current server kind.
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

} // namespace Tabulon
