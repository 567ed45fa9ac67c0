/*
 * Keeps what is typed for a MySQL and a PostgreSQL server and turns one set of fields into a
 * connection configuration. Text comes in through setText(), either a field at a time or from a
 * parsed URL through fill(), and is stored untrimmed. connection() trims and builds from it
 * without checking that the form is complete, which is isComplete()'s part. A PostgreSQL service
 * runs through it all: once one is named, an empty field means "leave it to the service" and no
 * longer a missing value.
 */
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
    // The port's default depends on the kind, so it can't be a member initializer as the host's
    // is.
    m_mysql.port = QString::number(usualPort(DatabaseKind::mysql));
    m_postgresql.port = QString::number(usualPort(DatabaseKind::postgresql));
}

// Maps a field to a pointer to member, so that text() and setText() share one mapping for both
// forms. Password sits after the switch, which gives the function a return on each path.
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
    case Field::service:
        return &Values::service;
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
    if (field == Field::service && kind == DatabaseKind::mysql)
        return;
    QString& value = values(kind).*member(field);
    if (value == text)
        return;
    // Must be read before the assignment, as `value` may be the service itself.
    const bool hadService = !values(kind).service.trimmed().isEmpty();
    value = text;
    // Any kind but MySQL is reported as PostgreSQL, the form that values() has written to.
    Q_EMIT textChanged(kind == DatabaseKind::mysql ? kind : DatabaseKind::postgresql, field);
    // Once a service names the server, the form's own defaults make way for the service's.
    if (field == Field::service && !hadService && !text.trimmed().isEmpty()) {
        if (values(kind).host == QStringLiteral("127.0.0.1"))
            setText(kind, Field::host, QString());
        if (values(kind).port == QString::number(usualPort(DatabaseKind::postgresql)))
            setText(kind, Field::port, QString());
    }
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
    // The service may supply host, database and user, so they aren't looked at; a port of "0"
    // still fails.
    if (kind != DatabaseKind::mysql && !form.service.trimmed().isEmpty())
        return form.port.isEmpty() || parsedPortNumber(form.port).has_value();
    return !form.host.trimmed().isEmpty() && parsedPortNumber(form.port).has_value() &&
           !form.database.trimmed().isEmpty() && !form.user.trimmed().isEmpty();
}

void ServerForm::fill(const ConnectionURL& url)
{
    setShownKind(url.kind);
    QString service;
    QList<std::pair<QString, QString>> parameters;
    // The service has a field of its own, so it is taken out of the list; if it is repeated, the
    // last one wins.
    for (const auto& [name, value] : url.libpqParameters) {
        if (name == QLatin1String("service"))
            service = value;
        else
            parameters.append({name, value});
    }
    // What a URL with a service leaves out is the service's.
    const bool fromService = !service.isEmpty();
    setText(url.kind, Field::service, service);
    setText(url.kind, Field::host,
            url.host.isEmpty() && !fromService ? QStringLiteral("127.0.0.1") : url.host);
    setText(url.kind, Field::port,
            url.port || !fromService ? QString::number(url.port.value_or(usualPort(url.kind))) : QString());
    setText(url.kind, Field::database, url.database);
    setText(url.kind, Field::user, url.user);
    if (url.password)
        setText(url.kind, Field::password, *url.password);
    setTLS(url.kind, url.tls.value_or(TLSSettings{}));
    // A MySQL URL must not reset the choice made in the PostgreSQL form.
    if (url.kind == DatabaseKind::postgresql)
        setTargetSession(url.targetSession.value_or(TargetSession::any));
    // Assigned even when the URL has none, so that an earlier URL's values don't linger.
    values(url.kind).connectTimeoutSeconds = url.connectTimeoutSeconds;
    values(url.kind).libpqParameters = parameters;
}

ServerForm::Connection ServerForm::connection(DatabaseKind kind) const
{
    const Values& form = values(kind);
    const bool mysql = kind == DatabaseKind::mysql;
    const QString host = form.host.trimmed();
    const QString database = form.database.trimmed();
    // Text that doesn't parse falls back to the usual port; the range is not checked here.
    const qint64 port = parseDecimalInteger(form.port.trimmed()).value_or(usualPort(kind));
    const QString service = mysql ? QString() : form.service.trimmed();
    // Without a service an empty text stays a present, empty value; with one it becomes nullopt.
    const auto given = [&](const QString& text) {
        return service.isEmpty() || !text.isEmpty() ? std::optional(text) : std::nullopt;
    };

    Connection connection;
    connection.name = (mysql ? QStringLiteral("MySQL: ") : QStringLiteral("PostgreSQL: ")) +
                      (database.isEmpty() && !service.isEmpty() ? service : database);
    ConnectionConfig& config = connection.config;
    // Two calls on the same fields give configurations with different ids.
    config.id = QUuid::createUuid();
    config.name = connection.name;
    config.kind = mysql ? DatabaseKind::mysql : DatabaseKind::postgresql;
    config.host = given(host);
    config.port = service.isEmpty() || !form.port.trimmed().isEmpty() ? std::optional(port) : std::nullopt;
    config.database = given(database);
    config.user = given(form.user.trimmed());
    if (!form.password.isEmpty())
        config.password = form.password; // as typed
    config.tls = form.tls;
    if (!mysql) {
        config.targetSession = form.targetSession;
        config.libpqParameters = form.libpqParameters;
        // Puts back what fill() took out; serverLocation() finds the service here.
        if (!service.isEmpty())
            config.libpqParameters.append({QStringLiteral("service"), service});
    }
    if (form.connectTimeoutSeconds)
        config.connectTimeoutSeconds = *form.connectTimeoutSeconds;
    // Comes last, as it reads the finished host, port, database and parameters.
    connection.location = serverLocation(config);
    return connection;
}

QString serverLocation(const ConnectionConfig& config)
{
    // A service that names the host itself is named instead.
    if (!config.host || config.host->isEmpty()) {
        // Service "prod" with database "shop" gives "service prod/shop"; without a service, the
        // host form below is used even with an empty host.
        if (const std::optional<QString> service = config.libpqParameter(QStringLiteral("service")))
            return QStringLiteral("service ") + *service + QLatin1Char('/') +
                   config.database.value_or(QString());
    }
    return config.host.value_or(QString()) + QLatin1Char(':') +
           QString::number(config.port.value_or(usualPort(config.kind))) + QLatin1Char('/') +
           config.database.value_or(QString());
}

} // namespace Tabulon
