#pragma once

#include "core/userfacingerror.h"

#include <QByteArray>
#include <QString>

namespace Tabulon {

// The failure of an SSH tunnel, before or while it carries a database connection. An unknown host key is
// a kind of its own that carries the key's fingerprint, so the window can ask the user whether to trust it.
class SSHTunnelError : public UserFacingError {
public:
    enum class Kind {
        // The SSH host could not be reached or the SSH handshake failed.
        connectFailed,
        // The host's key is in no known-hosts file; `fingerprint()` is the key's SHA-256 fingerprint.
        hostKeyUnknown,
        // The known-hosts file holds another key for the host: possibly someone in between.
        hostKeyChanged,
        // The host key the user accepted is not the one the host presents now.
        hostKeyMismatch,
        authenticationFailed,
        // The SSH host did not open the forward to the database server.
        forwardingFailed,
        // The known-hosts file could not be read or written.
        knownHostsFailed,
    };

    static SSHTunnelError connectFailed(QString host, qint64 port, QString detail);
    static SSHTunnelError hostKeyUnknown(QString host, qint64 port, QString fingerprint);
    static SSHTunnelError hostKeyChanged(QString host, qint64 port, QString fingerprint);
    static SSHTunnelError hostKeyMismatch(QString host, qint64 port, QString fingerprint);
    static SSHTunnelError authenticationFailed(QString host, qint64 port, QString detail);
    static SSHTunnelError forwardingFailed(QString host, qint64 port, QString detail);
    static SSHTunnelError knownHostsFailed(QString host, qint64 port, QString detail);

    Kind kind() const { return m_kind; }
    // The SSH host and port the tunnel goes through.
    const QString& host() const { return m_host; }
    qint64 port() const { return m_port; }
    // "SHA256:..." as OpenSSH writes it; set for the host-key kinds.
    const QString& fingerprint() const { return m_fingerprint; }
    // What the library or the server said; set for the other kinds.
    const QString& detail() const { return m_detail; }

    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const SSHTunnelError& a, const SSHTunnelError& b)
    {
        return a.m_kind == b.m_kind && a.m_host == b.m_host && a.m_port == b.m_port &&
               a.m_fingerprint == b.m_fingerprint && a.m_detail == b.m_detail;
    }

private:
    SSHTunnelError(Kind kind, QString host, qint64 port, QString fingerprint, QString detail);

    Kind m_kind;
    QString m_host;
    qint64 m_port = 0;
    QString m_fingerprint;
    QString m_detail;
    QByteArray m_what;
};

} // namespace Tabulon
