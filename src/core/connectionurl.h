#pragma once

#include "core/databasekind.h"
#include "core/targetsession.h"
#include "core/tlssettings.h"
#include "core/userfacingerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Tabulon {

// Why a text is not a server connection URL Tabulon takes.
class ConnectionURLError : public UserFacingError {
public:
    enum class Kind {
        notAURL,
        unsupportedScheme,
        containsPassword,
        severalHosts,
        invalidPort,
        invalidTLSMode,
        unknownOption,
        invalidOption
    };

    static ConnectionURLError notAURL();
    static ConnectionURLError unsupportedScheme(QString scheme);
    static ConnectionURLError containsPassword();
    static ConnectionURLError severalHosts();
    static ConnectionURLError invalidPort(QString port);
    static ConnectionURLError invalidTLSMode(QString mode);
    static ConnectionURLError unknownOption(QString name);
    static ConnectionURLError invalidOption(QString name);

    Kind kind() const { return m_kind; }
    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    ConnectionURLError(Kind kind, QString detail = {});

    Kind m_kind;
    QString m_detail; // the scheme, the port text, the mode or the option's name
    QByteArray m_what;
};

// A server address written as a URL: postgresql://user:password@host:port/database?sslmode=require or
// mysql://user@host:port/database?ssl-mode=REQUIRED (also postgres:// and mariadb://). It fills the server
// connection form. A password in it is kept apart in `password`, for the password field only; the
// messages never repeat the URL, so a password in one is not shown again.
struct ConnectionURL {
    DatabaseKind kind = DatabaseKind::postgresql;
    // Empty when the URL names none. A PostgreSQL URL may list several hosts ("a:5432,b:5433"): this is
    // then the host field's list, each host with its port unless they all share `port`.
    QString host;
    std::optional<int> port;
    QString database;
    QString user;
    // From the user part ("user:secret@") or a "password" option; never stored with a profile.
    std::optional<QString> password;
    // The TLS mode and files the options ask for (sslmode, ssl-mode, sslMode, sslrootcert, sslcert,
    // sslkey, ssl-ca, ssl-cert, ssl-key), when any option names one.
    std::optional<TLSSettings> tls;
    // PostgreSQL's target_session_attrs, when the URL names one.
    std::optional<TargetSession> targetSession;
    // connect_timeout (connect-timeout for MySQL), in seconds.
    std::optional<qint64> connectTimeoutSeconds;
    // PostgreSQL's "options", "service", "gssencmode" and "krbsrvname": handed to libpq as they are.
    QList<std::pair<QString, QString>> libpqParameters;
    // The query's name=value pairs, decoded and in order, password included. An option Tabulon does not
    // know is refused (unknownOption) rather than dropped.
    QList<std::pair<QString, QString>> options;

    // Throws ConnectionURLError.
    static ConnectionURL parse(const QString& text);
    // As parse(), for a URL from the command line or another start of Tabulon: there a password would stay
    // in shell history and be visible to other programs, so one is refused (containsPassword).
    static ConnectionURL parseWithoutPassword(const QString& text);
    // Whether the text starts with one of the schemes above, so it is meant as a server URL (and is not,
    // say, a host name or a file name).
    static bool hasServerScheme(const QString& text);

    friend bool operator==(const ConnectionURL&, const ConnectionURL&) = default;

private:
    // The user, database and options of `text`; its host too when `readHost`.
    static ConnectionURL withPathAndOptions(ConnectionURL result, const QString& text, bool readHost);
};

} // namespace Tabulon
