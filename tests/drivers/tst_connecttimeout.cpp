// Server connects give up after their bound when the host takes the TCP connection but never answers:
// a loopback socket that listens and never accepts, so the handshake completes in the kernel's backlog
// and the client then waits for a greeting that never comes.

#include "core/databaseerror.h"
#include "core/sshtunnelerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <future>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tabulon;

namespace {

class SilentListener {
public:
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            qFatal("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    // Closing resets the connections waiting in the backlog, which ends any client still waiting.
    void close()
    {
        if (m_socket >= 0)
            ::close(std::exchange(m_socket, -1));
    }
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace

Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

class TestConnectTimeout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostThatNeverAnswersTimesOut_data()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::newRow("PostgreSQL") << DatabaseKind::postgresql;
        QTest::newRow("MySQL") << DatabaseKind::mysql;
    }

    void hostThatNeverAnswersTimesOut()
    {
        QFETCH(DatabaseKind, kind);
        SilentListener listener;
        ConnectionConfig config;
        config.kind = kind;
        config.host = QStringLiteral("127.0.0.1");
        config.port = listener.port();
        config.database = QStringLiteral("nowhere");
        config.user = QStringLiteral("nobody");
        config.password = QStringLiteral("secret");
        config.connectTimeoutSeconds = 2;

        QElapsedTimer clock;
        clock.start();
        // On a thread of its own, so a connect that never ends fails this test instead of hanging it.
        auto connecting = std::async(std::launch::async, [config]() -> std::optional<DatabaseError> {
            std::unique_ptr<DatabaseDriver> driver;
            if (config.kind == DatabaseKind::mysql)
                driver = std::make_unique<MySQLDriver>();
            else
                driver = std::make_unique<PostgreSQLDriver>();
            try {
                driver->connect(config);
            } catch (const DatabaseError& error) {
                return error;
            }
            return std::nullopt;
        });
        const bool ended = connecting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const qint64 elapsed = clock.elapsed();
        listener.close();
        const std::optional<DatabaseError> error = connecting.get();
        QVERIFY2(ended, "the connect did not give up within 30 s");
        QVERIFY(error);
        QCOMPARE(error->kind(), DatabaseError::Kind::connectionFailed);
        const QString driverName =
            kind == DatabaseKind::mysql ? QStringLiteral("MySQL") : QStringLiteral("PostgreSQL");
        QCOMPARE(error->description(),
                 QStringLiteral("%1 connection failed: could not reach host 127.0.0.1:%2 within 2 seconds.")
                     .arg(driverName)
                     .arg(listener.port()));
        // It waited for the bound, not for something else to fail first.
        QVERIFY2(elapsed >= 1900, qPrintable(QString::number(elapsed)));
    }

    // The same bound holds for an SSH host in front of the server: the tunnel gives up on a host that
    // takes the connection and never greets.
    void sshHostThatNeverAnswersTimesOut_data() { hostThatNeverAnswersTimesOut_data(); }
    void sshHostThatNeverAnswersTimesOut()
    {
        QFETCH(DatabaseKind, kind);
        SilentListener listener;
        ConnectionConfig config;
        config.kind = kind;
        config.host = QStringLiteral("db.internal");
        config.port = 5432;
        config.database = QStringLiteral("nowhere");
        config.user = QStringLiteral("nobody");
        config.connectTimeoutSeconds = 2;
        SSHTunnelSettings ssh;
        ssh.host = QStringLiteral("127.0.0.1");
        ssh.port = listener.port();
        ssh.user = QStringLiteral("nobody");
        ssh.authMethod = SSHAuthMethod::password;
        config.ssh = ssh;
        config.sshSecret = QStringLiteral("secret");

        QElapsedTimer clock;
        clock.start();
        auto connecting = std::async(std::launch::async, [config]() -> std::optional<SSHTunnelError> {
            std::unique_ptr<DatabaseDriver> driver;
            if (config.kind == DatabaseKind::mysql)
                driver = std::make_unique<MySQLDriver>();
            else
                driver = std::make_unique<PostgreSQLDriver>();
            try {
                driver->connect(config);
            } catch (const SSHTunnelError& error) {
                return error;
            }
            return std::nullopt;
        });
        const bool ended = connecting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const qint64 elapsed = clock.elapsed();
        listener.close();
        const std::optional<SSHTunnelError> error = connecting.get();
        QVERIFY2(ended, "the SSH connect did not give up within 30 s");
        QVERIFY(error);
        QCOMPARE(error->kind(), SSHTunnelError::Kind::connectFailed);
        QVERIFY2(error->description().startsWith(
                     QStringLiteral("SSH connection to 127.0.0.1:%1 failed: ").arg(listener.port())),
                 qPrintable(error->description()));
        QVERIFY(!error->description().contains(QStringLiteral("secret")));
        QVERIFY2(elapsed >= 1900, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestConnectTimeout)
#include "tst_connecttimeout.moc"
