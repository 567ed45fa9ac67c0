#pragma once

#include "core/connectionconfig.h"
#include "core/sshtunnelsettings.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace Tabulon {

// What an SSH tunnel is asked to do: sign in to the SSH host and forward to the database server's host
// and port as the SSH host sees them.
struct SSHTunnelRequest {
    SSHTunnelSettings settings;
    // The password or the key's passphrase, by the settings' way of signing in.
    std::optional<QString> secret;
    QString targetHost;
    quint16 targetPort = 0;
    std::chrono::seconds timeout{10};
    // Where host keys are checked and an accepted key is written; empty for the user's
    // $HOME/.ssh/known_hosts (and the system's list beside it).
    QString knownHostsFile;
    // The OpenSSH client configuration read for host aliases, users, ports, key files and jump hosts;
    // empty for the user's $HOME/.ssh/config.
    QString configFile;
    // The fingerprint of an unknown host key that the user accepted: the first host on the way whose key
    // is unknown and is exactly that key has it written to the known-hosts file and the tunnel goes on.
    std::optional<QString> acceptedHostKey;
};

// What the drivers' tunnels share beyond a connection's settings.
struct SSHTunnelOptions {
    // Where host keys are checked and accepted ones written; empty for the user's $HOME/.ssh/known_hosts.
    QString knownHostsFile;
    // The OpenSSH client configuration; empty for the user's $HOME/.ssh/config.
    QString configFile = {};
};

// A local forward through an SSH host: a listening socket on a free loopback port whose every accepted
// connection is carried to the target through a direct-tcpip channel. The SSH host is looked up in the
// OpenSSH client configuration as ssh does (its alias, HostName, Port, User, IdentityFile, IdentitiesOnly),
// and its ProxyJump hosts are passed in this process: each jump host carries the next host's SSH session
// in a channel of its own, and every host's key on the way is checked like the tunnel's own.
//
// Thread-safety and lifetime: the constructor connects, checks each host key against the known-hosts
// file, signs in and starts listening, throwing SSHTunnelError on any failure; it blocks for up to the
// request's time-out for each step that waits on the network. From then on a thread per SSH host is the
// only user of that host's session. localPort() and forwardingError() may be called from any thread. The
// destructor (any thread) stops that thread, closes every forwarded connection and the listening socket
// and disconnects from the SSH host. No secret is ever logged: libssh's logging stays off.
class SSHTunnel {
public:
    explicit SSHTunnel(const SSHTunnelRequest& request);
    ~SSHTunnel();
    SSHTunnel(const SSHTunnel&) = delete;
    SSHTunnel& operator=(const SSHTunnel&) = delete;

    // The loopback port that reaches the target: connect to 127.0.0.1 on it.
    quint16 localPort() const;
    // Why the SSH host refused the last forward, if it did; a database client that lost its connection at
    // once tells the user this instead.
    std::optional<QString> forwardingError() const;
    // Whether the SSH connection is still up.
    bool isAlive() const;

    // The SHA-256 fingerprint of an OpenSSH public key line ("ssh-ed25519 AAAA... comment"), as
    // SSHTunnelError carries it; empty when the line is not a key.
    static QString fingerprintOfPublicKey(const QString& keyLine);

private:
    struct Forwarding;
    void closeHops();

    // The jump hosts in order, then the tunnel's own host.
    std::vector<std::unique_ptr<Forwarding>> m_hops;
};

// Opens the tunnel a server connection asks for, to its host and port (`defaultPort` without one) as the
// SSH host sees them; none when the connection goes direct. Throws SSHTunnelError.
std::shared_ptr<SSHTunnel> openSSHTunnel(const ConnectionConfig& config, const SSHTunnelOptions& options,
                                         qint64 defaultPort);

} // namespace Tabulon
