#pragma once

#include "core/connectionconfig.h"
#include "core/databasekind.h"
#include "core/tlssettings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace Tabulon {

struct ConnectionURL;

// The start screen's two server forms, MySQL and PostgreSQL, each keeping its own values as typed, and
// which of them shows. Nothing here connects: an open reads connection() and goes its own way.
//
// Lives on the interface thread.
class ServerForm : public QObject {
    Q_OBJECT

public:
    // `service` is PostgreSQL's only: a pg_service.conf service, which fills in what is left empty.
    enum class Field { host, port, database, user, password, service };
    Q_ENUM(Field)

    explicit ServerForm(QObject* parent = nullptr);

    // `kind` is MySQL or PostgreSQL; any other kind reads as the PostgreSQL form.
    const QString& text(DatabaseKind kind, Field field) const;
    void setText(DatabaseKind kind, Field field, const QString& text);
    // "prefer" until chosen otherwise.
    const TLSSettings& tls(DatabaseKind kind) const;
    void setTLS(DatabaseKind kind, const TLSSettings& tls);
    // PostgreSQL only: which of several hosts to settle on; "Any" until chosen otherwise.
    TargetSession targetSession() const { return m_postgresql.targetSession; }
    void setTargetSession(TargetSession target);
    DatabaseKind shownKind() const { return m_shownKind; }
    void setShownKind(DatabaseKind kind);

    // A host, a port that reads as a decimal integer from 1 to 65535, a database and a user (the password
    // may be empty); with a service, any of them may be empty, but a port that is there must read.
    bool isComplete(DatabaseKind kind) const;

    // Fills the form of the URL's kind and shows it; a URL without a password leaves the typed one. Its
    // time-out and further libpq parameters go with the next connection() of that kind.
    void fill(const ConnectionURL& url);

    // What the form's fields open: names and addresses trimmed, the password as typed. With a service, an
    // empty field is left out, so that the service's value holds.
    struct Connection {
        ConnectionConfig config;
        QString name;     // "MySQL: shop"
        QString location; // "host:port/database"
    };
    Connection connection(DatabaseKind kind) const;

Q_SIGNALS:
    void textChanged(Tabulon::DatabaseKind kind, Tabulon::ServerForm::Field field);
    void tlsChanged();
    void targetSessionChanged();
    void shownKindChanged();

private:
    struct Values {
        QString host = QStringLiteral("127.0.0.1");
        QString port;
        QString database;
        QString user;
        QString password;
        QString service;
        TLSSettings tls;
        TargetSession targetSession = TargetSession::any;
        std::optional<qint64> connectTimeoutSeconds;
        QList<std::pair<QString, QString>> libpqParameters;
    };
    static QString Values::*member(Field field);
    Values& values(DatabaseKind kind) { return kind == DatabaseKind::mysql ? m_mysql : m_postgresql; }
    const Values& values(DatabaseKind kind) const
    {
        return kind == DatabaseKind::mysql ? m_mysql : m_postgresql;
    }

    Values m_mysql;
    Values m_postgresql;
    DatabaseKind m_shownKind = DatabaseKind::mysql;
};

// Where a server connection points, as the window names it: "host:port/database".
QString serverLocation(const ConnectionConfig& config);

} // namespace Tabulon
