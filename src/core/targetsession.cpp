/*
 * Converts target session values to and from text, and splits a host field into hosts and ports.
 * nameOf holds the one set of names: targetSessionFromName compares against it and displayName
 * falls back to it, so a changed spelling reaches both. parsedServerHosts works apart from these
 * and returns either the whole list or nothing.
 */
#include "core/targetsession.h"

#include "core/portnumber.h"

namespace Tabulon {

QString nameOf(TargetSession target)
{
    switch (target) {
    case TargetSession::any:
        return QStringLiteral("any");
    case TargetSession::readWrite:
        return QStringLiteral("read-write");
    case TargetSession::readOnly:
        return QStringLiteral("read-only");
    case TargetSession::primary:
        return QStringLiteral("primary");
    case TargetSession::standby:
        return QStringLiteral("standby");
    case TargetSession::preferStandby:
        return QStringLiteral("prefer-standby");
    }
    return QStringLiteral("any");
}

std::optional<TargetSession> targetSessionFromName(const QString& text)
{
    // A new enumerator has to be added here as well, or its name won't be read back.
    for (TargetSession target :
         {TargetSession::any, TargetSession::readWrite, TargetSession::readOnly, TargetSession::primary,
          TargetSession::standby, TargetSession::preferStandby}) {
        if (text.compare(nameOf(target), Qt::CaseInsensitive) == 0)
            return target;
    }
    return std::nullopt;
}

QString displayName(TargetSession target)
{
    switch (target) {
    case TargetSession::readWrite:
        return QStringLiteral("Primary");
    case TargetSession::any:
        return QStringLiteral("Any");
    case TargetSession::preferStandby:
        return QStringLiteral("Prefer standby");
    case TargetSession::readOnly:
    case TargetSession::primary:
    case TargetSession::standby:
        break;
    }
    return nameOf(target);
}

const QList<TargetSession>& offeredTargetSessions()
{
    // Static, so the returned reference stays valid after the call.
    static const QList<TargetSession> offered{TargetSession::readWrite, TargetSession::any,
                                              TargetSession::preferStandby};
    return offered;
}

std::optional<QList<ServerHost>> parsedServerHosts(const QString& field)
{
    QList<ServerHost> hosts;
    for (const QString& part : field.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        ServerHost host;
        QString portText;
        bool hasPort = false;
        if (entry.startsWith(QLatin1Char('['))) {
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            if (close < 0)
                return std::nullopt;
            // For "[::1]:6432" close is 4, so the host is the 3 characters "::1" and the rest is
            // ":6432".
            host.host = entry.mid(1, close - 1);
            const QString after = entry.mid(close + 1);
            if (!after.isEmpty()) {
                if (!after.startsWith(QLatin1Char(':')))
                    return std::nullopt;
                hasPort = true;
                portText = after.mid(1);
            }
        } else if (entry.count(QLatin1Char(':')) == 1) {
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            host.host = entry.left(colon);
            hasPort = true;
            portText = entry.mid(colon + 1);
        } else {
            host.host = entry;
        }
        // hasPort is set by the colon alone, so "a:" sends an empty text to parsedPortNumber
        // instead of passing as a host without a port.
        if (hasPort) {
            host.port = parsedPortNumber(portText);
            if (!host.port)
                return std::nullopt;
        }
        hosts.append(host);
    }
    // A field that is empty or holds only commas and spaces gives an empty list, not nullopt.
    return hosts;
}

} // namespace Tabulon
