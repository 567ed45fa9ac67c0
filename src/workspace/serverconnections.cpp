// AppModel: the server connection form (the ServerForm part); opening it goes through the one open
// sequence.

#include "core/connectionurl.h"
#include "workspace/appmodel.h"

namespace Tabulon {

void AppModel::forwardServerFormSignals()
{
    using Field = ServerForm::Field;
    connect(&m_serverForm, &ServerForm::textChanged, this, [this](DatabaseKind kind, Field field) {
        const bool mysql = kind == DatabaseKind::mysql;
        switch (field) {
        case Field::host:
            Q_EMIT(mysql ? mysqlHostChanged() : postgresqlHostChanged());
            break;
        case Field::port:
            Q_EMIT(mysql ? mysqlPortChanged() : postgresqlPortChanged());
            break;
        case Field::database:
            Q_EMIT(mysql ? mysqlDatabaseChanged() : postgresqlDatabaseChanged());
            break;
        case Field::user:
            Q_EMIT(mysql ? mysqlUserChanged() : postgresqlUserChanged());
            break;
        case Field::password:
            Q_EMIT(mysql ? mysqlPasswordChanged() : postgresqlPasswordChanged());
            break;
        }
    });
    connect(&m_serverForm, &ServerForm::tlsChanged, this, &AppModel::serverTLSChanged);
    connect(&m_serverForm, &ServerForm::shownKindChanged, this, &AppModel::serverKindChanged);
}

void AppModel::setMysqlHost(const QString& text)
{
    m_serverForm.setText(DatabaseKind::mysql, ServerForm::Field::host, text);
}
void AppModel::setMysqlPort(const QString& text)
{
    m_serverForm.setText(DatabaseKind::mysql, ServerForm::Field::port, text);
}
void AppModel::setMysqlDatabase(const QString& text)
{
    m_serverForm.setText(DatabaseKind::mysql, ServerForm::Field::database, text);
}
void AppModel::setMysqlUser(const QString& text)
{
    m_serverForm.setText(DatabaseKind::mysql, ServerForm::Field::user, text);
}
void AppModel::setMysqlPassword(const QString& text)
{
    m_serverForm.setText(DatabaseKind::mysql, ServerForm::Field::password, text);
}
void AppModel::setPostgresqlHost(const QString& text)
{
    m_serverForm.setText(DatabaseKind::postgresql, ServerForm::Field::host, text);
}
void AppModel::setPostgresqlPort(const QString& text)
{
    m_serverForm.setText(DatabaseKind::postgresql, ServerForm::Field::port, text);
}
void AppModel::setPostgresqlDatabase(const QString& text)
{
    m_serverForm.setText(DatabaseKind::postgresql, ServerForm::Field::database, text);
}
void AppModel::setPostgresqlUser(const QString& text)
{
    m_serverForm.setText(DatabaseKind::postgresql, ServerForm::Field::user, text);
}
void AppModel::setPostgresqlPassword(const QString& text)
{
    m_serverForm.setText(DatabaseKind::postgresql, ServerForm::Field::password, text);
}
void AppModel::setServerKind(DatabaseKind kind)
{
    m_serverForm.setShownKind(kind);
}

void AppModel::setServerTLS(DatabaseKind kind, const TLSSettings& tls)
{
    m_serverForm.setTLS(kind, tls);
}

bool AppModel::applyConnectionURL(const QString& text)
{
    try {
        m_serverForm.fill(ConnectionURL::parse(text));
    } catch (const ConnectionURLError& error) {
        setErrorMessage(error.description());
        return false;
    }
    return true;
}

bool AppModel::canConnectMySQL() const
{
    return m_serverForm.isComplete(DatabaseKind::mysql);
}

bool AppModel::canConnectPostgreSQL() const
{
    return m_serverForm.isComplete(DatabaseKind::postgresql);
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
