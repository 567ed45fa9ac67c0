/*
 * Builds the errors of an SSH tunnel and words them for the user. The named factories are the way
 * in, since the constructor is private: each fixes the kind and passes on either a fingerprint or
 * a detail, leaving the other empty. The constructor stores these parts and renders the sentence
 * once as UTF-8, which what() then hands out without building anything. A direct call to
 * description() words the same sentence anew from the fields.
 */
#include "core/sshtunnelerror.h"

namespace Tabulon {

SSHTunnelError::SSHTunnelError(Kind kind, QString host, qint64 port, QString fingerprint, QString detail)
    : m_kind(kind)
    , m_host(std::move(host))
    , m_port(port)
    , m_fingerprint(std::move(fingerprint))
    , m_detail(std::move(detail))
{
    // Has to follow the initializers, because description() reads the members they set. what()
    // returns a pointer into these bytes, so it stays valid only as long as this object does.
    m_what = description().toUtf8();
}

SSHTunnelError SSHTunnelError::connectFailed(QString host, qint64 port, QString detail)
{
    return SSHTunnelError(Kind::connectFailed, std::move(host), port, {}, std::move(detail));
}
SSHTunnelError SSHTunnelError::hostKeyUnknown(QString host, qint64 port, QString fingerprint)
{
    return SSHTunnelError(Kind::hostKeyUnknown, std::move(host), port, std::move(fingerprint), {});
}
SSHTunnelError SSHTunnelError::hostKeyChanged(QString host, qint64 port, QString fingerprint)
{
    return SSHTunnelError(Kind::hostKeyChanged, std::move(host), port, std::move(fingerprint), {});
}
SSHTunnelError SSHTunnelError::hostKeyMismatch(QString host, qint64 port, QString fingerprint)
{
    return SSHTunnelError(Kind::hostKeyMismatch, std::move(host), port, std::move(fingerprint), {});
}
SSHTunnelError SSHTunnelError::authenticationFailed(QString host, qint64 port, QString detail)
{
    return SSHTunnelError(Kind::authenticationFailed, std::move(host), port, {}, std::move(detail));
}
SSHTunnelError SSHTunnelError::forwardingFailed(QString host, qint64 port, QString detail)
{
    return SSHTunnelError(Kind::forwardingFailed, std::move(host), port, {}, std::move(detail));
}
SSHTunnelError SSHTunnelError::knownHostsFailed(QString host, qint64 port, QString detail)
{
    return SSHTunnelError(Kind::knownHostsFailed, std::move(host), port, {}, std::move(detail));
}

QString SSHTunnelError::description() const
{
    // Host and port as one text: "bastion" and 22 give "bastion:22".
    const QString where = m_host + QLatin1Char(':') + QString::number(m_port);
    switch (m_kind) {
    case Kind::connectFailed:
        // One arg() call with both texts replaces the markers in a single pass, so a host that
        // contains "%2" stays as it is; chained calls would put the detail into it.
        return QStringLiteral("SSH connection to %1 failed: %2").arg(where, m_detail);
    case Kind::hostKeyUnknown:
        return QStringLiteral("The SSH host %1 is not known. Its key fingerprint is %2.")
            .arg(where, m_fingerprint);
    case Kind::hostKeyChanged:
        return QStringLiteral("Warning: the SSH host key of %1 has changed (its fingerprint is now %2). The "
                              "connection was refused: someone may be intercepting it. If the host's key "
                              "really changed, remove its old entry from known_hosts.")
            .arg(where, m_fingerprint);
    case Kind::hostKeyMismatch:
        return QStringLiteral("The SSH host %1 no longer presents the key that was accepted (its fingerprint "
                              "is now %2). The connection was refused.")
            .arg(where, m_fingerprint);
    case Kind::authenticationFailed:
        return QStringLiteral("SSH sign-in to %1 failed: %2").arg(where, m_detail);
    case Kind::forwardingFailed:
        return QStringLiteral("The SSH host %1 could not reach the database server: %2").arg(where, m_detail);
    case Kind::knownHostsFailed:
        return QStringLiteral("The known SSH hosts could not be read or written for %1: %2")
            .arg(where, m_detail);
    }
    // Reached only by a value outside the enum, since every named kind returns above.
    return {};
}

} // namespace Tabulon
