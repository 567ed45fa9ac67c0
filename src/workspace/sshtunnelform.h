#pragma once

#include "core/sshtunnelsettings.h"
#include "persistence/connectionprofile.h"

#include <QString>

#include <optional>

namespace Tabulon {

// What the saved-connection editor's "SSH Tunnel" section holds, and what saving it means for the
// profile and for the SSH secret in the password store. The editor shows it and writes the user's typing
// into it; it decides.
//
// The secret field starts empty. On a profile that had a secret, an empty field keeps the stored one,
// unless the way of signing in changed or the tunnel went (then the stored one is removed); anything typed
// replaces it.
class SSHTunnelForm {
public:
    SSHTunnelForm() = default;
    explicit SSHTunnelForm(const ConnectionProfile& profile);

    bool enabled = false;
    QString host;
    QString portText = QStringLiteral("22");
    QString user;
    SSHAuthMethod method = SSHAuthMethod::agent;
    QString keyFile;
    QString secret;

    // Plain digits from 1 to 65535, as every port field.
    bool isPortValid() const;
    // Off, or a host, a valid port and, for a key, its file.
    bool isValid() const;
    // Whether the section shows a secret field, and its label: "Passphrase" or "Password".
    bool usesSecret() const { return enabled && method != SSHAuthMethod::agent; }
    QString secretLabel() const;

    // The profile's settings: none while off.
    std::optional<SSHTunnelSettings> settings() const;
    // Whether the save must write (or remove) the stored SSH secret, and what to store: none removes it.
    bool replacesStoredSecret() const;
    std::optional<QString> secretToStore() const;

private:
    std::optional<SSHTunnelSettings> m_original;
};

} // namespace Tabulon
