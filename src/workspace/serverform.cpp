#include "workspace/serverform.h"

#include "core/connectionurl.h"
#include "core/dbvalue.h"
#include "core/portnumber.h"
#include "workspace/assignnotifying.h"

#include <QUuid>

namespace Tabulon {

ServerForm::ServerForm(QObject* parent)
    : QObject(parent)
{
    m_mysql.port = QString::number(usualPort(DatabaseKind::mysql));
    m_postgresql.port = QString::number(usualPort(DatabaseKind::postgresql));
}

QString ServerForm::Values::*ServerForm::member(Field field)
{
    switch (field) {
    case Field::host:
        return &Values::host;
    case Field::port:
        return &Values::port;
    case Field::database:
        return &Values::database;
    case Field::user:
        return &Values::user;
    case Field::password:
        break;
    }
    return &Values::password;
}

const QString& ServerForm::text(DatabaseKind kind, Field field) const
{
    return values(kind).*member(field);
}

void ServerForm::setText(DatabaseKind kind, Field field, const QString& text)
{
    QString& value = values(kind).*member(field);
    if (value == text)
        return;
    value = text;
    Q_EMIT textChanged(kind == DatabaseKind::mysql ? kind : DatabaseKind::postgresql, field);
}

const TLSSettings& ServerForm::tls(DatabaseKind kind) const
{
    return values(kind).tls;
}

void ServerForm::setTLS(DatabaseKind kind, const TLSSettings& tls)
{
    assignNotifying(*this, values(kind).tls, tls, &ServerForm::tlsChanged);
}

void ServerForm::setTargetSession(TargetSession target)
{
    assignNotifying(*this, m_postgresql.targetSession, target, &ServerForm::targetSessionChanged);
}

void ServerForm::setShownKind(DatabaseKind kind)
{
    assignNotifying(*this, m_shownKind, kind, &ServerForm::shownKindChanged);
}

bool ServerForm::isComplete(DatabaseKind kind) const
{
    // The port is read as typed: plain digits from 1 to 65535; the names must hold more than white space.
    const Values& form = values(kind);
    return !form.host.trimmed().isEmpty() && parsedPortNumber(form.port).has_value() &&
           !form.database.trimmed().isEmpty() && !form.user.trimmed().isEmpty();
}

void ServerForm::fill(const ConnectionURL& url)
{
    setShownKind(url.kind);
    setText(url.kind, Field::host, url.host.isEmpty() ? QStringLiteral("127.0.0.1") : url.host);
    setText(url.kind, Field::port, QString::number(url.port.value_or(usualPort(url.kind))));
    setText(url.kind, Field::database, url.database);
    setText(url.kind, Field::user, url.user);
    if (url.password)
        setText(url.kind, Field::password, *url.password);
    setTLS(url.kind, url.tls.value_or(TLSSettings{}));
    if (url.kind == DatabaseKind::postgresql)
        setTargetSession(url.targetSession.value_or(TargetSession::any));
    values(url.kind).connectTimeoutSeconds = url.connectTimeoutSeconds;
    values(url.kind).libpqParameters = url.libpqParameters;
}

ServerForm::Connection ServerForm::connection(DatabaseKind kind) const
{
    const Values& form = values(kind);
    const bool mysql = kind == DatabaseKind::mysql;
    const QString host = form.host.trimmed();
    const QString database = form.database.trimmed();
    const qint64 port = parseDecimalInteger(form.port.trimmed()).value_or(usualPort(kind));

    Connection connection;
    connection.name = (mysql ? QStringLiteral("MySQL: ") : QStringLiteral("PostgreSQL: ")) + database;
    ConnectionConfig& config = connection.config;
    config.id = QUuid::createUuid();
    config.name = connection.name;
    config.kind = mysql ? DatabaseKind::mysql : DatabaseKind::postgresql;
    config.host = host;
    config.port = port;
    config.database = database;
    config.user = form.user.trimmed();
    if (!form.password.isEmpty())
        config.password = form.password; // as typed
    config.tls = form.tls;
    if (!mysql) {
        config.targetSession = form.targetSession;
        config.libpqParameters = form.libpqParameters;
    }
    if (form.connectTimeoutSeconds)
        config.connectTimeoutSeconds = *form.connectTimeoutSeconds;
    connection.location = serverLocation(config);
    return connection;
}

QString serverLocation(const ConnectionConfig& config)
{
    return config.host.value_or(QString()) + QLatin1Char(':') +
           QString::number(config.port.value_or(usualPort(config.kind))) + QLatin1Char('/') +
           config.database.value_or(QString());
}

} // namespace Tabulon
