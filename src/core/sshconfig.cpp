// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sshconfig.h"

#include "core/portnumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tabulon {

namespace {

// Nested Include files deeper than this are a loop; ssh stops at 16 too.
constexpr int includeDepthLimit = 16;
// More jump hosts than this is a chain that loops back on itself.
constexpr int jumpLimit = 8;

// A line's words as ssh reads them: white space or one "=" after the keyword, double quotes around a
// word that holds spaces.
QStringList wordsOf(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    // Kept apart from word.isEmpty() so that a quoted empty value still counts: User "" gives two
    // words, the second empty.
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside quotes white space and "=" are plain text. A quote left open takes the rest of
        // the line.
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
            continue;
        }
        // Quotes may open in the middle of a word: ab"c d"e reads as the one word "abc de".
        if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
            continue;
        }
        // "Keyword=value": the first "=" ends the keyword.
        const bool separator = c.isSpace() || (c == QLatin1Char('=') && words.isEmpty());
        // Once the keyword is in the list, "=" is an ordinary character, so "SetEnv A=B" gives
        // "SetEnv" and "A=B".
        if (separator) {
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        word += c;
        inWord = true;
    }
    // The last word has no separator after it to close it.
    if (inWord)
        words.append(word);
    return words;
}

// ssh's wildcards: "*" any run of characters, "?" one character; host names compare without case.
bool wildcardMatches(QStringView pattern, QStringView text)
{
    // Matches from left to right and goes back to the latest "*" on a mismatch. starAt is that
    // star's place in the pattern, resumeAt the place in the text where its run ends for now.
    // "*.com" on "a.b.com" first tries the "." after "a", fails at "b", lengthens the star's run
    // to "a.b" and then matches.
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern.at(p) == QLatin1Char('?') || pattern.at(p).toLower() == text.at(t).toLower())) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starAt = p++;
            resumeAt = t;
        } else if (starAt >= 0) {
            // The star takes one more character and the pattern starts again right after it.
            // Earlier stars need no retry, as the latest one can take up whatever they would have.
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern must be stars, which match an empty run:
    // "db*" takes "db".
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Any other word gives nothing, which leaves the setting unset in lookUp, so a later line can
// still decide it.
std::optional<bool> yesOrNo(const QString& value)
{
    const QString lower = value.toLower();
    if (lower == QLatin1String("yes") || lower == QLatin1String("true"))
        return true;
    if (lower == QLatin1String("no") || lower == QLatin1String("false"))
        return false;
    return std::nullopt;
}

QString tildeExpanded(const QString& path, const QString& home)
{
    if (path == QLatin1String("~"))
        return home;
    // mid(1) keeps the slash: "~/.ssh/id" with home "/home/u" becomes "/home/u/.ssh/id". A
    // "~name/" path is returned as it is.
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

// One ProxyJump entry: "[user@]host[:port]", also as "ssh://[user@]host[:port]"; an IPv6 host in
// brackets.
struct JumpEntry {
    QString user;
    QString host;
    std::optional<qint64> port;
};

std::optional<JumpEntry> jumpEntry(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("ssh://"), Qt::CaseInsensitive))
        text = text.mid(6);
    JumpEntry entry;
    // The last "@" divides, so a user name may hold one itself: "a@b@host" is user "a@b" on
    // "host".
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        entry.user = text.left(at);
        text = text.mid(at + 1);
    }
    // Brackets keep an IPv6 address's colons apart from the port's: "[::1]:2222" has its close at
    // 4, giving host "::1" and rest ":2222".
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        entry.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            const std::optional<int> port = parsedPortNumber(rest.mid(1));
            if (!port)
                return std::nullopt;
            entry.port = *port;
        }
    } else {
        // Without brackets the first colon starts the port, so "db:2222" is host "db", port 2222,
        // while a bare "::1" is refused.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        entry.host = colon >= 0 ? text.left(colon) : text;
        if (colon >= 0) {
            const std::optional<int> port = parsedPortNumber(text.mid(colon + 1));
            if (!port)
                return std::nullopt;
            entry.port = *port;
        }
    }
    // Refuses "user@", which names no host, and "a b", where the comma between two hosts is
    // missing.
    if (entry.host.isEmpty() || entry.host.contains(QLatin1Char(' ')))
        return std::nullopt;
    return entry;
}

// Builds the route depth first: add() appends a host after the hops that lead to it, so m_route is
// in connection order. For "db" with ProxyJump "a,b", where "a" itself has ProxyJump "c", the
// route is c, a, b, db.
class RouteBuilder {
public:
    RouteBuilder(const SSHConfig& config, const QString& home, const QString& localUser)
        : m_config(config)
        , m_home(home)
        , m_localUser(localUser)
    {}

    // Adds the hops that reach `name`, then `name` itself. `explicitUser` and `explicitPort` are what the
    // caller gave, which win over the file; a host reached through a jump list of its caller's does not
    // follow its own ProxyJump, as ssh's command line overrides the file.
    void add(const QString& name, const QString& explicitUser, std::optional<qint64> explicitPort,
             bool ownJumps, int depth = 0)
    {
        // The depth test ends a loop: each host in it waits for its jumps before being appended,
        // so the route stays empty while the depth grows. The size test stops a long flat list,
        // whose depth stays at 1.
        if (depth > jumpLimit || m_route.size() > jumpLimit)
            throw SSHRouteError{
                QStringLiteral("the ProxyJump chain in the SSH configuration has more than %1 "
                               "jump hosts, or loops back on itself.")
                    .arg(jumpLimit)};
        // Looked up under the name as given, not its HostName, so that Host blocks written for an
        // alias apply.
        const SSHHostConfig found = m_config.lookUp(name);
        SSHHop hop;
        hop.host = found.hostName ? expandedHostName(*found.hostName, name) : name;
        hop.port = explicitPort.value_or(found.port.value_or(22));
        hop.user = !explicitUser.isEmpty() ? explicitUser : found.user.value_or(QString());
        hop.identitiesOnly = found.identitiesOnly.value_or(false);
        // Must follow the host, port and user above, since %h, %p and %r are filled in from the
        // hop.
        for (const QString& file : found.identityFiles)
            hop.identityFiles.append(expandedSSHPath(file, m_home, m_localUser, hop));

        const QString jumps = found.proxyJump.value_or(QString()).trimmed();
        // "none" means a direct connection. As the first value found wins, it also shuts out a
        // ProxyJump from a later, more general block.
        if (ownJumps && !jumps.isEmpty() && jumps.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
            const QStringList entries = jumps.split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (qsizetype index = 0; index < entries.size(); ++index) {
                const std::optional<JumpEntry> entry = jumpEntry(entries.at(index));
                if (!entry)
                    throw SSHRouteError{
                        QStringLiteral("the ProxyJump entry \"%1\" for %2 in the SSH configuration is not "
                                       "[user@]host[:port].")
                            .arg(entries.at(index).trimmed(), name)};
                // Just the first entry may follow its own ProxyJump; each later one is reached
                // through the entry before it.
                add(entry->host, entry->user, entry->port, index == 0, depth + 1);
            }
        }
        m_route.append(hop);
    }

    QList<SSHHop> route() const { return m_route; }

private:
    // Here just %h and %% are replaced: "%h.example.com" for "db" gives "db.example.com". Any
    // other "%", a final one too, is kept.
    static QString expandedHostName(const QString& hostName, const QString& name)
    {
        QString out;
        for (qsizetype i = 0; i < hostName.size(); ++i) {
            if (hostName.at(i) == QLatin1Char('%') && i + 1 < hostName.size()) {
                const QChar token = hostName.at(i + 1);
                if (token == QLatin1Char('h')) {
                    out += name;
                    ++i;
                    continue;
                }
                if (token == QLatin1Char('%')) {
                    out += QLatin1Char('%');
                    ++i;
                    continue;
                }
            }
            out += hostName.at(i);
        }
        return out;
    }

    // A reference, so the configuration must outlive the builder.
    const SSHConfig& m_config;
    QString m_home;
    QString m_localUser;
    QList<SSHHop> m_route;
};

} // namespace

SSHConfig SSHConfig::read(const QString& path, const QString& sshFolder)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    SSHConfig config;
    config.parseInto(QString::fromUtf8(file.readAll()), sshFolder, 0);
    return config;
}

SSHConfig SSHConfig::parse(const QString& text, const QString& sshFolder)
{
    SSHConfig config;
    config.parseInto(text, sshFolder, 0);
    return config;
}

void SSHConfig::parseInto(const QString& text, const QString& sshFolder, int depth)
{
    // Just the outermost call finds the list empty. The global block thus comes first, Include
    // files add no second one, and m_blocks.last() below has a block to return.
    if (m_blocks.isEmpty())
        m_blocks.append(Block{{}, true, false, {}});
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        // Trimming also drops the "\r" of Windows line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = wordsOf(line);
        // A line of separators alone, such as "=", yields no words, and first() needs one.
        if (words.isEmpty())
            continue;
        // Keywords count without case; lookUp compares with lower-case names.
        const QString keyword = words.first().toLower();
        const QStringList arguments = words.mid(1);
        if (keyword == QLatin1String("host")) {
            m_blocks.append(Block{arguments, false, false, {}});
        } else if (keyword == QLatin1String("match")) {
            // The block is kept, though lookUp passes over it, so that the lines below it collect
            // here and not in the Host block before it.
            m_blocks.append(Block{arguments, false, true, {}});
        } else if (keyword == QLatin1String("include")) {
            // Ends the recursion of a file that includes itself; past the limit the Include line
            // is skipped and the rest of the file still read.
            if (depth >= includeDepthLimit)
                continue;
            for (const QString& argument : arguments) {
                QString pattern = tildeExpanded(argument, QDir::homePath());
                if (QFileInfo(pattern).isRelative())
                    pattern = QDir(sshFolder).filePath(pattern);
                const QFileInfo info(pattern);
                const QDir folder = info.dir();
                // ssh reads the files a wildcard names in the order of their names.
                const QStringList names =
                    folder.entryList(QStringList{info.fileName()}, QDir::Files | QDir::Readable, QDir::Name);
                for (const QString& name : names) {
                    QFile file(folder.filePath(name));
                    if (file.open(QIODevice::ReadOnly))
                        parseInto(QString::fromUtf8(file.readAll()), sshFolder, depth + 1);
                }
            }
        } else if (!arguments.isEmpty()) {
            // ProxyJump's list may be written with spaces after its commas.
            m_blocks.last().options.append({keyword, arguments.join(QLatin1Char(' '))});
        }
    }
}

bool SSHConfig::patternsMatch(const QStringList& patterns, const QString& host)
{
    // A positive match is just noted, while a negated one decides at once, so the order of
    // patterns doesn't matter. A list of negated patterns alone takes no host.
    bool matched = false;
    for (const QString& entry : patterns) {
        for (const QString& pattern : entry.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (pattern.startsWith(QLatin1Char('!'))) {
                if (wildcardMatches(QStringView(pattern).mid(1), host))
                    return false;
            } else if (wildcardMatches(pattern, host)) {
                matched = true;
            }
        }
    }
    return matched;
}

SSHHostConfig SSHConfig::lookUp(const QString& host) const
{
    SSHHostConfig found;
    for (const Block& block : m_blocks) {
        // Match is tested first because such a block's words are conditions, not host patterns.
        if (block.match || (!block.global && !patternsMatch(block.patterns, host)))
            continue;
        // Blocks are read in file order and a value once set stays, so specific hosts belong above
        // "Host *", and the lines before the first Host win over both.
        for (const auto& [keyword, value] : block.options) {
            if (keyword == QLatin1String("hostname")) {
                if (!found.hostName)
                    found.hostName = value;
            } else if (keyword == QLatin1String("port")) {
                if (!found.port) {
                    // A port that doesn't parse leaves the field unset, so a later matching line
                    // can supply it.
                    if (const std::optional<int> port = parsedPortNumber(value))
                        found.port = *port;
                }
            } else if (keyword == QLatin1String("user")) {
                if (!found.user)
                    found.user = value;
            } else if (keyword == QLatin1String("identityfile")) {
                found.identityFiles.append(value);
            } else if (keyword == QLatin1String("identitiesonly")) {
                if (!found.identitiesOnly)
                    found.identitiesOnly = yesOrNo(value);
            } else if (keyword == QLatin1String("proxyjump")) {
                if (!found.proxyJump)
                    found.proxyJump = value;
            }
        }
    }
    return found;
}

QString expandedSSHPath(const QString& path, const QString& home, const QString& localUser, const SSHHop& hop)
{
    // For example "~/.ssh/%r@%h" with home "/home/u", user "deploy" and host "db1" gives
    // "/home/u/.ssh/deploy@db1".
    const QString text = tildeExpanded(path, home);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A "%" at the very end has no token after it and is copied.
        if (c != QLatin1Char('%') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar token = text.at(i + 1);
        if (token == QLatin1Char('%'))
            out += QLatin1Char('%');
        else if (token == QLatin1Char('d'))
            out += home;
        else if (token == QLatin1Char('u'))
            out += localUser;
        else if (token == QLatin1Char('h'))
            out += hop.host;
        else if (token == QLatin1Char('r'))
            out += hop.user.isEmpty() ? localUser : hop.user;
        else if (token == QLatin1Char('p'))
            out += QString::number(hop.port);
        else {
            // Copies the "%" alone; the next round copies the character after it, so "%x" stays
            // "%x".
            out += c;
            continue;
        }
        // Steps over the token's letter, which has been replaced.
        ++i;
    }
    return out;
}

QList<SSHHop> sshRoute(const SSHTunnelSettings& settings, const SSHConfig& config, const QString& home,
                       const QString& localUser)
{
    RouteBuilder builder(config, home, localUser);
    // Port 22 counts as not given: with "Port 2222" in the file, a saved 22 connects to 2222,
    // while a saved 2200 stays. The tunnel's host follows its own ProxyJump.
    builder.add(settings.host.trimmed(), settings.user.trimmed(),
                settings.port != 22 ? std::optional<qint64>(settings.port) : std::nullopt, true);
    return builder.route();
}

} // namespace Tabulon
