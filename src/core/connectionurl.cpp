#include "core/connectionurl.h"

#include "core/dbvalue.h"
#include "core/portnumber.h"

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
    // Covers both a missing "://" and an empty scheme before it.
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

// The TLS mode an option value names: libpq's words, and the MySQL clients' upper-case ones.
std::optional<TLSMode> tlsModeOfOption(const QString& value)
{
    // One spelling covers both families: "VERIFY_CA" becomes "verify-ca".
    const QString lower = value.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (lower == QLatin1String("disable") || lower == QLatin1String("disabled") ||
        lower == QLatin1String("false"))
        return TLSMode::disable;
    // "allow" has no mode of its own here and is read as prefer.
    if (lower == QLatin1String("allow") || lower == QLatin1String("prefer") ||
        lower == QLatin1String("preferred"))
        return TLSMode::prefer;
    if (lower == QLatin1String("require") || lower == QLatin1String("required") ||
        lower == QLatin1String("true"))
        return TLSMode::require;
    if (lower == QLatin1String("verify-ca"))
        return TLSMode::verifyCA;
    if (lower == QLatin1String("verify-full") || lower == QLatin1String("verify-identity"))
        return TLSMode::verifyFull;
    return std::nullopt;
}

bool isOption(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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

ConnectionURLError ConnectionURLError::invalidTLSMode(QString mode)
{
    return ConnectionURLError(Kind::invalidTLSMode, std::move(mode));
}

ConnectionURLError ConnectionURLError::unknownOption(QString name)
{
    return ConnectionURLError(Kind::unknownOption, std::move(name));
}

ConnectionURLError ConnectionURLError::invalidOption(QString name)
{
    return ConnectionURLError(Kind::invalidOption, std::move(name));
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
        return QStringLiteral(
            "The connection URL names several hosts; a MySQL connection goes to one server.");
    case Kind::invalidPort:
        return QStringLiteral("The port \"%1\" in the connection URL is not a port number from 1 to 65535.")
            .arg(m_detail);
    case Kind::invalidTLSMode:
        return QStringLiteral("The TLS mode \"%1\" in the connection URL is not one of disable, prefer, "
                              "require, verify-ca and verify-full.")
            .arg(m_detail);
    case Kind::unknownOption:
        return QStringLiteral(
                   "The connection URL has the option \"%1\", which Tabulon does not know; take it "
                   "out of the URL.")
            .arg(m_detail);
    case Kind::invalidOption:
        // The value is not repeated: it may be a secret written in the wrong place.
        return QStringLiteral(
                   "The value of the option \"%1\" in the connection URL is not one Tabulon can use.")
            .arg(m_detail);
    }
    return {};
}

ConnectionURL ConnectionURL::parseWithoutPassword(const QString& text)
{
    ConnectionURL url;
    try {
        url = parse(text);
    } catch (const ConnectionURLError&) {
        // A URL that does not read may still carry a password (one with an "@" in it, say); that is what
        // the user must take out first.
        const qsizetype start = text.indexOf(QLatin1String("://"));
        const QString rest = start < 0 ? QString() : text.mid(start + 3);
        qsizetype end = rest.size();
        // The authority ends at the first of these: "u:pw@h:99999/db" leaves "u:pw@h:99999". The
        // text before its "@" holds a colon, so the password is reported rather than the bad port.
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = rest.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        const QString authority = rest.left(end);
        // The last "@" is taken, so a password that itself holds one, as in "u:p@w@h", stays on
        // the user's side.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0 && authority.left(at).contains(QLatin1Char(':')))
            throw ConnectionURLError::containsPassword();
        throw;
    }
    // This tests for presence, not content: an empty password, as in "user:@host" or "?password=",
    // is refused too.
    if (url.password)
        throw ConnectionURLError::containsPassword();
    return url;
}

// True says nothing about the rest of the URL, which may still fail to parse.
bool ConnectionURL::hasServerScheme(const QString& text)
{
    const std::optional<QString> scheme = schemeOf(text.trimmed());
    return scheme && kindOfScheme(*scheme).has_value();
}

ConnectionURL ConnectionURL::parse(const QString& input)
{
    const QString text = input.trimmed();
    const std::optional<QString> scheme = schemeOf(text);
    if (!scheme)
        throw ConnectionURLError::notAURL();
    const std::optional<DatabaseKind> kind = kindOfScheme(*scheme);
    if (!kind)
        throw ConnectionURLError::unsupportedScheme(scheme->toLower());

    // The authority is read from the text itself: "user:@host" has an empty password, which a parsed URL
    // forgets, and a port out of range makes the whole URL invalid to QUrl, while the user is better told
    // which part is wrong.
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
    const bool severalHosts = hostAndPort.contains(QLatin1Char(','));
    if (severalHosts && *kind != DatabaseKind::postgresql)
        throw ConnectionURLError::severalHosts();

    ConnectionURL result;
    result.kind = *kind;
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            result.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }

    const qsizetype bracketEnd = hostAndPort.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    if (severalHosts) {
        // libpq's host list. QUrl takes one host only, so the list is read here and the rest of the URL
        // with a single stand-in host.
        QList<ServerHost> hosts;
        for (const QString& entry : hostAndPort.split(QLatin1Char(','))) {
            const qsizetype entryBracket = entry.lastIndexOf(QLatin1Char(']'));
            const qsizetype entryColon = entry.lastIndexOf(QLatin1Char(':'));
            ServerHost host;
            host.host = entry;
            if (entryColon >= 0 && entryColon > entryBracket) {
                const QString portText = entry.mid(entryColon + 1);
                host.host = entry.left(entryColon);
                if (!portText.isEmpty()) {
                    host.port = parsedPortNumber(portText);
                    if (!host.port)
                        throw ConnectionURLError::invalidPort(portText);
                }
            }
            host.host = QUrl::fromPercentEncoding(host.host.toUtf8());
            if (host.host.isEmpty())
                throw ConnectionURLError::notAURL();
            hosts.append(host);
        }
        const std::optional<int> firstPort = hosts.first().port;
        const bool onePort = std::all_of(hosts.cbegin(), hosts.cend(),
                                         [&](const ServerHost& host) { return host.port == firstPort; });
        QStringList entries;
        for (const ServerHost& host : hosts) {
            const QString name =
                host.host.contains(QLatin1Char(':')) && !host.host.startsWith(QLatin1Char('['))
                    ? QLatin1Char('[') + host.host + QLatin1Char(']')
                    : host.host;
            entries.append(onePort || !host.port ? name
                                                 : name + QLatin1Char(':') + QString::number(*host.port));
        }
        result.host = entries.join(QLatin1Char(','));
        if (onePort)
            result.port = firstPort;
        const QString standIn = text.left(scheme->size() + 3) +
                                (at >= 0 ? authority.left(at + 1) : QString()) + QStringLiteral("h") +
                                rest.mid(authorityEnd);
        return withPathAndOptions(std::move(result), standIn, false);
    }
    if (colon >= 0 && colon > bracketEnd) {
        const QString portText = hostAndPort.mid(colon + 1);
        if (!portText.isEmpty()) {
            const std::optional<int> port = parsedPortNumber(portText);
            if (!port)
                throw ConnectionURLError::invalidPort(portText);
            result.port = port;
        }
    }

    return withPathAndOptions(std::move(result), text, true);
}

ConnectionURL ConnectionURL::withPathAndOptions(ConnectionURL result, const QString& text, bool readHost)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw ConnectionURLError::notAURL();
    if (readHost)
        result.host = url.host(QUrl::FullyDecoded);
    result.user = url.userName(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    result.database = path;

    const bool postgresql = result.kind == DatabaseKind::postgresql;
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        result.options.append({name, value});
        const auto tls = [&result]() -> TLSSettings& {
            if (!result.tls)
                result.tls = TLSSettings{};
            return *result.tls;
        };
        if (isOption(name, {"password"})) {
            result.password = value;
        } else if (isOption(name, {"sslmode", "ssl-mode", "ssl_mode"})) {
            const std::optional<TLSMode> mode = tlsModeOfOption(value);
            if (!mode)
                throw ConnectionURLError::invalidTLSMode(value);
            tls().mode = *mode;
        } else if (isOption(name, {"sslrootcert", "ssl-ca", "sslca", "ssl_ca"})) {
            tls().caFile = value;
        } else if (isOption(name, {"sslcert", "ssl-cert", "ssl_cert"})) {
            tls().certificateFile = value;
        } else if (isOption(name, {"sslkey", "ssl-key", "ssl_key"})) {
            tls().keyFile = value;
        } else if (isOption(name, {"connect_timeout", "connect-timeout", "connectTimeout"})) {
            // libpq reads a time-out below two seconds as two; zero would wait for ever.
            const std::optional<qint64> seconds = parseDecimalInteger(value.trimmed());
            if (!seconds || *seconds < 1 || *seconds > 3600)
                throw ConnectionURLError::invalidOption(name);
            result.connectTimeoutSeconds = seconds;
        } else if (postgresql && isOption(name, {"target_session_attrs"})) {
            result.targetSession = targetSessionFromName(value.trimmed());
            if (!result.targetSession)
                throw ConnectionURLError::invalidOption(name);
        } else if (postgresql && isOption(name, {"options", "service", "krbsrvname"})) {
            result.libpqParameters.append({name.toLower(), value});
        } else if (postgresql && isOption(name, {"gssencmode"})) {
            const QString mode = value.trimmed().toLower();
            if (mode != QLatin1String("disable") && mode != QLatin1String("prefer") &&
                mode != QLatin1String("require"))
                throw ConnectionURLError::invalidOption(name);
            result.libpqParameters.append({QStringLiteral("gssencmode"), mode});
        } else {
            throw ConnectionURLError::unknownOption(name);
        }
    }
    return result;
}

} // namespace Tabulon
