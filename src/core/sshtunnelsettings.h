#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// How the SSH tunnel signs in: through the user's SSH agent, with a private key file (its passphrase,
// if any, in the secret store), or with a password (in the secret store).
enum class SSHAuthMethod { agent, keyFile, password };

// "agent", "key", "password": the stored form.
QString nameOf(SSHAuthMethod method);
std::optional<SSHAuthMethod> sshAuthMethodFromName(const QString& text);
// "SSH Agent", "Key File", "Password".
QString displayName(SSHAuthMethod method);
const QList<SSHAuthMethod>& allSSHAuthMethods();

// The SSH host a server connection goes through.
struct SSHTunnelSettings {
    QString host;
    qint64 port = 22;
    QString user;
    SSHAuthMethod authMethod = SSHAuthMethod::agent;
    std::optional<QString> keyFile;

    friend bool operator==(const SSHTunnelSettings&, const SSHTunnelSettings&) = default;
};

} // namespace Tabulon
