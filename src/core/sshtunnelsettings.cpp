/*
 * Turns the SSH sign-in methods into two kinds of text, a name that can be read back and a label
 * to show. Reading tries each method in the shared list against nameOf, so a method left out of
 * that list can't be read back, and a changed name makes text holding the old one unreadable.
 */
#include "core/sshtunnelsettings.h"

namespace Tabulon {

QString nameOf(SSHAuthMethod method)
{
    switch (method) {
    case SSHAuthMethod::agent:
        return QStringLiteral("agent");
    case SSHAuthMethod::keyFile:
        return QStringLiteral("key");
    case SSHAuthMethod::password:
        return QStringLiteral("password");
    }
    return QStringLiteral("agent");
}

std::optional<SSHAuthMethod> sshAuthMethodFromName(const QString& text)
{
    for (SSHAuthMethod method : allSSHAuthMethods()) {
        if (nameOf(method) == text)
            return method;
    }
    return std::nullopt;
}

QString displayName(SSHAuthMethod method)
{
    switch (method) {
    case SSHAuthMethod::agent:
        return QStringLiteral("SSH Agent");
    case SSHAuthMethod::keyFile:
        return QStringLiteral("Key File");
    case SSHAuthMethod::password:
        return QStringLiteral("Password");
    }
    return QStringLiteral("SSH Agent");
}

const QList<SSHAuthMethod>& allSSHAuthMethods()
{
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const QList<SSHAuthMethod> methods{SSHAuthMethod::agent, SSHAuthMethod::keyFile,
                                              SSHAuthMethod::password};
    return methods;
}

} // namespace Tabulon
