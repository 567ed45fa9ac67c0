#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace Tabulon::Testing {

// A session message bus of the test's own, so a test never meets a Tabulon (or a screen reader) the
// user is running. The connection is named after the bus's address, one per bus.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (m_daemon.waitForStarted(patience) && m_daemon.waitForReadyRead(patience))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(m_address);
        m_daemon.kill();
        m_daemon.waitForFinished(patience);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return m_address; }
    QDBusConnection connection() const { return QDBusConnection::connectToBus(m_address, m_address); }

private:
    static constexpr int patience = 30'000;
    QProcess m_daemon;
    QString m_address;
};

} // namespace Tabulon::Testing
