/*
 * Turns a profile's SSH settings into editable fields and back, and works out what a save does to
 * the stored secret. The constructor keeps the loaded settings in m_original, so the edited
 * sign-in method can be compared with the old one. An empty secretToStore means removal only when
 * replacesStoredSecret is true; otherwise the stored secret stays.
 */
#include "workspace/sshtunnelform.h"

#include "core/portnumber.h"

namespace Tabulon {

SSHTunnelForm::SSHTunnelForm(const ConnectionProfile& profile)
    : m_original(profile.ssh)
{
    if (!profile.ssh)
        return;
    enabled = true;
    host = profile.ssh->host;
    portText = QString::number(profile.ssh->port);
    user = profile.ssh->user;
    method = profile.ssh->authMethod;
    keyFile = profile.ssh->keyFile.value_or(QString());
}

bool SSHTunnelForm::isPortValid() const
{
    return parsedPortNumber(portText).has_value();
}

bool SSHTunnelForm::isValid() const
{
    if (!enabled)
        return true;
    return !host.trimmed().isEmpty() && isPortValid() &&
           (method != SSHAuthMethod::keyFile || !keyFile.trimmed().isEmpty());
}

QString SSHTunnelForm::secretLabel() const
{
    return method == SSHAuthMethod::password ? QStringLiteral("Password") : QStringLiteral("Passphrase");
}

std::optional<SSHTunnelSettings> SSHTunnelForm::settings() const
{
    if (!enabled)
        return std::nullopt;
    SSHTunnelSettings settings;
    settings.host = host.trimmed();
    settings.port = parsedPortNumber(portText).value_or(22);
    settings.user = user.trimmed();
    settings.authMethod = method;
    if (method == SSHAuthMethod::keyFile)
        settings.keyFile = keyFile.trimmed();
    return settings;
}

// Whether a secret existed is inferred from the loaded method, not looked up. Going from password
// to key file with an empty field gives true here and none from secretToStore, so the old password
// is removed.
bool SSHTunnelForm::replacesStoredSecret() const
{
    const bool hadSecret = m_original && m_original->authMethod != SSHAuthMethod::agent;
    if (!usesSecret())
        return hadSecret;
    if (!secret.isEmpty())
        return true;
    // A password is no passphrase: a secret kept for the other way of signing in goes.
    return hadSecret && m_original->authMethod != method;
}

std::optional<QString> SSHTunnelForm::secretToStore() const
{
    if (!usesSecret() || secret.isEmpty())
        return std::nullopt;
    return secret;
}

} // namespace Tabulon
