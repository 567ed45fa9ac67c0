#include "core/connectionurl.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace Tabulon {

namespace {

std::optional<DatabaseKind> kindOfScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    if (lower == QLatin1String("postgresql") || lower == QLatin1String("postgres"))
        return DatabaseKind::postgresql;
    if (lower == QLatin1String("mysql") || lower == QLatin1String("mariadb"))
        return DatabaseKind::mysql;
    return std::nullopt;
}

// The scheme before "://", or nothing when the text has no such start.
std::optional<QString> schemeOf(const QString& text)
{
    const qsizetype separator = text.indexOf(QLatin1String("://"));
    if (separator <= 0)
        return std::nullopt;
    const QString scheme = text.left(separator);
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const QChar c = scheme.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool allowed = letter || (i > 0 && (c.isDigit() || c == QLatin1Char('+') ||
                                                  c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!allowed)
            return std::nullopt;
    }
    return scheme;
}

} // namespace

ConnectionURLError::ConnectionURLError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
{
    m_what = description().toUtf8();
}

ConnectionURLError ConnectionURLError::notAURL()
{
    return ConnectionURLError(Kind::notAURL);
}

ConnectionURLError ConnectionURLError::unsupportedScheme(QString scheme)
{
    return ConnectionURLError(Kind::unsupportedScheme, std::move(scheme));
}

ConnectionURLError ConnectionURLError::containsPassword()
{
    return ConnectionURLError(Kind::containsPassword);
}

ConnectionURLError ConnectionURLError::severalHosts()
{
    return ConnectionURLError(Kind::severalHosts);
}

ConnectionURLError ConnectionURLError::invalidPort(QString port)
{
    return ConnectionURLError(Kind::invalidPort, std::move(port));
}

QString ConnectionURLError::description() const
{
    switch (m_kind) {
    case Kind::notAURL:
        return QStringLiteral("This is not a connection URL. Write it as "
                              "postgresql://user@host:port/database or mysql://user@host:port/database.");
    case Kind::unsupportedScheme:
        return QStringLiteral("Tabulon connects to PostgreSQL and MySQL servers only; \"%1\" URLs are not "
                              "supported.")
            .arg(m_detail);
    case Kind::containsPassword:
        return QStringLiteral(
            "The connection URL contains a password. Tabulon does not take passwords from URLs, because a "
            "URL stays in shell history and is visible to other programs. Leave the password out; Tabulon "
            "asks for it in the connection form.");
    case Kind::severalHosts:
        return QStringLiteral("The connection URL names several hosts; Tabulon connects to one server.");
    case Kind::invalidPort:
        return QStringLiteral("The port \"%1\" in the connection URL is not a port number from 1 to 65535.")
            .arg(m_detail);
    }
    return {};
}

bool ConnectionURL::hasServerScheme(const QString& text)
{
    const std::optional<QString> scheme = schemeOf(text);
    return scheme && kindOfScheme(*scheme).has_value();
}

ConnectionURL ConnectionURL::parse(const QString& text)
{
    const std::optional<QString> scheme = schemeOf(text);
    if (!scheme)
        throw ConnectionURLError::notAURL();
    const std::optional<DatabaseKind> kind = kindOfScheme(*scheme);
    if (!kind)
        throw ConnectionURLError::unsupportedScheme(scheme->toLower());

    // The password check reads the text itself: "user:@host" has an empty one, which a parsed URL forgets,
    // and any colon in the user part means the writer meant a password.
    const QString rest = text.mid(scheme->size() + 3);
    qsizetype authorityEnd = rest.size();
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(end);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const QString authority = rest.left(authorityEnd);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QString hostAndPort = at >= 0 ? authority.mid(at + 1) : authority;
    if (at >= 0 && authority.left(at).contains(QLatin1Char(':')))
        throw ConnectionURLError::containsPassword();

    ConnectionURL result;
    result.kind = *kind;
    const QUrlQuery query(QUrl(text).query(QUrl::FullyEncoded));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            throw ConnectionURLError::containsPassword();
        result.options.append({name, value});
    }
    if (hostAndPort.contains(QLatin1Char(',')))
        throw ConnectionURLError::severalHosts();

    // The port is read here too: an out-of-range port makes the whole URL invalid to QUrl, and the user is
    // better told which part is wrong.
    const qsizetype bracketEnd = hostAndPort.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && colon > bracketEnd) {
        const QString portText = hostAndPort.mid(colon + 1);
        bool ok = false;
        const int port = portText.toInt(&ok);
        const bool digitsOnly = !portText.isEmpty() && std::all_of(portText.begin(), portText.end(),
                                                                   [](QChar c) { return c.isDigit(); });
        if (!portText.isEmpty() && (!digitsOnly || !ok || port < 1 || port > 65535))
            throw ConnectionURLError::invalidPort(portText);
        if (!portText.isEmpty())
            result.port = port;
    }

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw ConnectionURLError::notAURL();
    result.host = url.host(QUrl::FullyDecoded);
    result.user = url.userName(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    result.database = path;
    return result;
}

} // namespace Tabulon
