// AppModel: the server connection form; opening it goes through the one open sequence.

#include "workspace/appmodel.h"

#include "core/userfacingerror.h"

namespace Tabulon {

namespace {

bool formIsComplete(const QString& host, const QString& port, const QString& database, const QString& user)
{
    // The port is read as typed, untrimmed; the names must hold more than white space.
    return !host.trimmed().isEmpty() && parseDecimalInteger(port).has_value() &&
           !database.trimmed().isEmpty() && !user.trimmed().isEmpty();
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

} // namespace Tabulon
