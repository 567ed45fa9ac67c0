#pragma once

#include "core/connectionconfig.h"
#include "core/sshtunnelsettings.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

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
    // The fingerprint of an unknown host key that the user accepted: a host presenting exactly that key
    // has it written to the known-hosts file and the tunnel goes on.
    std::optional<QString> acceptedHostKey;
};

// What the drivers' tunnels share beyond a connection's settings.
struct SSHTunnelOptions {
    // Where host keys are checked and accepted ones written; empty for the user's $HOME/.ssh/known_hosts.
    QString knownHostsFile;
};

// A local forward through an SSH host: a listening socket on a free loopback port whose every accepted
// connection is carried to the target through a direct-tcpip channel.
//
// Thread-safety and lifetime: the constructor connects, checks the host key against the known-hosts file,
// signs in and starts listening, throwing SSHTunnelError on any failure; it blocks for up to the request's
// time-out for each step that waits on the network. From then on a thread of the tunnel's own is the only
// user of the SSH session. localPort() and forwardingError() may be called from any thread. The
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
    std::unique_ptr<Forwarding> m_forwarding;
};

// Opens the tunnel a server connection asks for, to its host and port (`defaultPort` without one) as the
// SSH host sees them; none when the connection goes direct. Throws SSHTunnelError.
std::shared_ptr<SSHTunnel> openSSHTunnel(const ConnectionConfig& config, const SSHTunnelOptions& options,
                                         qint64 defaultPort);

} // namespace Tabulon
