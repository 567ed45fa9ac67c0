// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/sshtunnelsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Tabulon {

// What an OpenSSH client configuration file (~/.ssh/config) says about one host name, as written: the
// first value found for a keyword wins, as in ssh; IdentityFile lines add up.
struct SSHHostConfig {
    std::optional<QString> hostName;
    std::optional<qint64> port;
    std::optional<QString> user;
    QStringList identityFiles;
    std::optional<bool> identitiesOnly;
    // "none", or the jump hosts: "[user@]host[:port]" entries separated by commas.
    std::optional<QString> proxyJump;

    friend bool operator==(const SSHHostConfig&, const SSHHostConfig&) = default;
};

// The Host blocks of an OpenSSH client configuration, with its Include files read in. Only the keywords
// above are taken; the others are left to ssh. A Match block is never applied: its conditions (commands
// to run, among them) are ssh's own, so what it says is skipped rather than guessed at.
class SSHConfig {
public:
    SSHConfig() = default;

    // The file at `path`; an absent or unreadable file reads as an empty configuration. Relative Include
    // paths are taken from `sshFolder` (~/.ssh), as ssh does for the user's file.
    static SSHConfig read(const QString& path, const QString& sshFolder);
    static SSHConfig parse(const QString& text, const QString& sshFolder);

    SSHHostConfig lookUp(const QString& host) const;

    // Whether an ssh host pattern list ("*.example.com !bastion.example.com") takes `host`: one positive
    // pattern must match and no negated one.
    static bool patternsMatch(const QStringList& patterns, const QString& host);

private:
    struct Block {
        QStringList patterns;
        bool global = false; // the lines before the first Host, which apply to every host
        bool match = false;  // a Match block
        QList<std::pair<QString, QString>> options; // keyword in lower case, value unquoted
    };
    void parseInto(const QString& text, const QString& sshFolder, int depth);

    QList<Block> m_blocks;
};

// One SSH host on the way to the server, with everything needed to sign in to it.
struct SSHHop {
    QString host; // where to connect: HostName, else the name as given
    qint64 port = 22;
    QString user; // empty: the local user's name
    // Private key files to offer, expanded (~, %d, %u, %h, %r, %p, %%), in order.
    QStringList identityFiles;
    bool identitiesOnly = false;

    friend bool operator==(const SSHHop&, const SSHHop&) = default;
};

// Why an SSH route can't be made from the configuration.
struct SSHRouteError {
    QString reason;
};

// The hosts a tunnel passes, in order: the jump hosts of ProxyJump (each with its own configuration,
// their own ProxyJump first), then the tunnel's host. What the saved connection gives wins over the file:
// a user that is not empty, and a port other than 22. Throws SSHRouteError for a jump entry that does not
// read or a chain of more than eight jumps (or one that loops).
QList<SSHHop> sshRoute(const SSHTunnelSettings& settings, const SSHConfig& config, const QString& home,
                       const QString& localUser);

// ~ and ssh's %-tokens in a path: %d home, %u local user, %h host, %r remote user, %p port, %% a percent
// sign. An unknown token is kept as written.
QString expandedSSHPath(const QString& path, const QString& home, const QString& localUser,
                        const SSHHop& hop);

} // namespace Tabulon
