#pragma once

#include "core/databasekind.h"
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
    enum class Kind { notAURL, unsupportedScheme, containsPassword, severalHosts, invalidPort };

    static ConnectionURLError notAURL();
    static ConnectionURLError unsupportedScheme(QString scheme);
    static ConnectionURLError containsPassword();
    static ConnectionURLError severalHosts();
    static ConnectionURLError invalidPort(QString port);

    Kind kind() const { return m_kind; }
    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    ConnectionURLError(Kind kind, QString detail = {});

    Kind m_kind;
    QString m_detail; // the scheme or the port text
    QByteArray m_what;
};

// A server address written as a URL: postgresql://user@host:port/database or mysql://… (also postgres://
// and mariadb://). It fills the server connection form; it never carries a password, because a URL ends
// up in shell history, process lists and saved files: one with a password is refused. The messages never
// repeat the URL, so a password typed into one is not shown again either.
struct ConnectionURL {
    DatabaseKind kind = DatabaseKind::postgresql;
    QString host; // empty when the URL names none
    std::optional<int> port;
    QString database;
    QString user;
    // The query's name=value pairs, decoded and in order; which of them a caller honours is its choice.
    QList<std::pair<QString, QString>> options;

    // Throws ConnectionURLError.
    static ConnectionURL parse(const QString& text);
    // Whether the text starts with one of the schemes above, so it is meant as a server URL (and is not,
    // say, a file name).
    static bool hasServerScheme(const QString& text);

    friend bool operator==(const ConnectionURL&, const ConnectionURL&) = default;
};

} // namespace Tabulon
