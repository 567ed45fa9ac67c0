/*
 * Checks how the PostgreSQL and MySQL drivers honour their TLS modes, from two sides. Against real
 * servers, the server's own record of the session tells whether it was encrypted; against
 * PlaintextOnlyListener, the number of bytes received tells whether the client went on after TLS
 * was denied. The data functions cross the database kinds with the modes, while makeDriver and
 * sessionCipher keep the differences between the kinds out of the test bodies. The listener
 * answers on a thread of its own and needs no configured server.
 */
#include "core/databaseerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/errorof.h"
#include "support/serverfixture.h"

#include <QTest>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tabulon;
using Tabulon::Testing::errorOf;

// Lets the two enums travel as test data through addColumn and QFETCH. The macro has to stand
// outside any namespace and before the first such use.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)
Q_DECLARE_METATYPE(Tabulon::TLSMode)

namespace {

// The files of the test services' throw-away CA: TABULON_TEST_TLS_CA, _OTHER_CA, _CLIENT_CERT, _CLIENT_KEY.
QString tlsFile(const char* name)
{
    // The caller passes the suffix only: "CA" reads TABULON_TEST_TLS_CA. An unset variable gives
    // an empty path, not an error.
    return qEnvironmentVariable((QByteArray("TABULON_TEST_TLS_") + name).constData());
}

std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind)
{
    // Every kind other than mysql gets the PostgreSQL driver, so a further kind would need its own
    // branch here.
    if (kind == DatabaseKind::mysql)
        return std::make_unique<MySQLDriver>();
    return std::make_unique<PostgreSQLDriver>();
}

// The session's cipher as the server sees it, or empty when the session is in the clear.
QString sessionCipher(DatabaseDriver& driver)
{
    if (driver.kind() == DatabaseKind::postgresql) {
        // The view has one row per server process, and the filter on the session's own pid leaves
        // exactly one. cipher is NULL without TLS; coalesce makes that an empty text, as the MySQL
        // branch returns too.
        const ResultSet rows = driver.query(QStringLiteral(
            "SELECT coalesce(cipher, '') AS cipher FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
        return rows.row(0).value(QStringLiteral("cipher"))->description();
    }
    const ResultSet rows = driver.query(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    return rows.row(0).value(QStringLiteral("Value"))->description();
}

// A loopback server that offers no TLS: it answers a PostgreSQL client's request for TLS with "N", or
// greets a MySQL client without the TLS capability, then counts every byte the client sends after that
// until the client hangs up. A client that goes on sends its login; one that refuses sends nothing.
class PlaintextOnlyListener {
public:
    explicit PlaintextOnlyListener(DatabaseKind kind)
    {
        // The port in the address stays 0, so the kernel picks a free one and getsockname reads it
        // back. Once listen has succeeded a client can connect at any moment; the backlog holds it
        // until the thread accepts.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            qFatal("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        // Started last, because serve uses m_socket from the other thread as soon as it runs.
        m_bytesAfterGreeting = std::async(std::launch::async, [this, kind] { return serve(kind); });
    }
    // The thread may still be using the socket, so it has to end before the close. After
    // bytesAfterGreeting has taken the result the future is no longer valid and must not be waited
    // on. If no client ever came, the wait lasts until the 30 second poll runs out.
    ~PlaintextOnlyListener()
    {
        if (m_bytesAfterGreeting.valid())
            m_bytesAfterGreeting.wait();
        ::close(m_socket);
    }
    quint16 port() const { return m_port; }
    // -1 when no client came or the exchange did not get as far as the greeting.
    qint64 bytesAfterGreeting() { return m_bytesAfterGreeting.get(); }

private:
    // Also true when the peer has hung up, in which case the following recv returns 0. A timeout
    // (0) and an error (-1) both count as not readable, so a silent peer cannot block the thread
    // for ever.
    static bool readable(int socket)
    {
        pollfd waiting{socket, POLLIN, 0};
        return ::poll(&waiting, 1, 30'000) == 1;
    }
    // TCP may deliver a message in pieces: of 8 bytes, 5 can come first and 3 later, so the loop
    // reads on from done. A hang-up, an error or 30 seconds without data ends it with false.
    static bool readExactly(int socket, char* into, qsizetype size)
    {
        for (qsizetype done = 0; done < size;) {
            const ssize_t got = readable(socket) ? ::recv(socket, into + done, size_t(size - done), 0) : -1;
            if (got <= 0)
                return false;
            done += got;
        }
        return true;
    }
    static QByteArray mysqlGreeting()
    {
        // Protocol 10, capabilities of a 4.1 server with plug-in authentication and without CLIENT_SSL.
        const quint32 capabilities = 0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000;
        QByteArray body;
        body += char(10);
        body += QByteArray("5.5.5-10.11.0-MariaDB") + '\0';
        // The length is passed explicitly because the zero bytes would otherwise end the string
        // early; the same goes for the two status bytes below.
        body += QByteArray("\x01\x00\x00\x00", 4);
        body += QByteArray("abcdefgh") + '\0';
        // The flags travel in two halves, low byte first. Their sum 0xBA20D gives 0d a2 here and
        // 0b 00 further down. The TLS flag 0x800 would be bit 0x08 of the second byte, which is
        // clear in a2; setting it would make the greeting offer TLS.
        body += char(capabilities & 0xff);
        body += char((capabilities >> 8) & 0xff);
        body += char(45); // utf8mb4
        body += QByteArray("\x02\x00", 2);
        body += char((capabilities >> 16) & 0xff);
        body += char((capabilities >> 24) & 0xff);
        // Length of the whole authentication challenge: the 8 bytes sent above plus the 12 letters
        // and closing zero below. It must change along with them.
        body += char(21);
        body += QByteArray(10, '\0');
        body += QByteArray("ijklmnopqrst") + '\0';
        body += QByteArray("mysql_native_password") + '\0';
        QByteArray packet;
        // The packet header is the body length in three bytes, low byte first, and then sequence
        // number 0. The body here has 89 bytes, so the header reads 59 00 00 00.
        packet += char(body.size() & 0xff);
        packet += char((body.size() >> 8) & 0xff);
        packet += char((body.size() >> 16) & 0xff);
        packet += char(0);
        return packet + body;
    }
    // Serves a single connection on the listener's thread. A result of 0 means that the client was
    // denied TLS and then stayed silent; -1 means that the exchange never got that far, so a
    // client that fails early is not mistaken for one that refused.
    qint64 serve(DatabaseKind kind)
    {
        if (!readable(m_socket))
            return -1;
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return -1;
        bool greeted = false;
        if (kind == DatabaseKind::mysql) {
            const QByteArray greeting = mysqlGreeting();
            // MSG_NOSIGNAL turns a client that has already hung up into a failed send; without it
            // SIGPIPE would end the test process.
            greeted = ::send(client, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL) ==
                      greeting.size();
        } else {
            // The request for GSS encryption (when the client has credentials) or TLS: 8 bytes each,
            // each answered "no".
            for (int request = 0; request < 2 && !greeted; ++request) {
                char message[8];
                // Both requests get the same "N", so the answer goes out before the code is
                // examined. A client that asks for GSS first comes round a second time with its
                // TLS request; one that starts with TLS ends the loop after one pass.
                if (!readExactly(client, message, 8) || ::send(client, "N", 1, MSG_NOSIGNAL) != 1)
                    break;
                // The code follows the four length bytes in network byte order: 04 d2 16 2f makes
                // 80877103. Without the uchar casts a byte such as d2 could be sign-extended and
                // spoil the upper bits.
                const quint32 code = quint32(uchar(message[4])) << 24 | quint32(uchar(message[5])) << 16 |
                                     quint32(uchar(message[6])) << 8 | quint32(uchar(message[7]));
                greeted = code == 80877103; // SSLRequest
            }
        }
        qint64 received = greeted ? 0 : -1;
        // Anything the client sends now is in the clear; one read is enough to see that it went on.
        char buffer[4096];
        // After the first data the sending side is shut down, so a client waiting for a reply to
        // its login sees the end of the stream and gives up. Its hang-up then makes recv return 0,
        // which ends the loop; so does a silence of 30 seconds.
        while (greeted && readable(client)) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received += got;
            ::shutdown(client, SHUT_WR);
        }
        ::close(client);
        return received;
    }

    int m_socket = -1;
    quint16 m_port = 0;
    // get() empties the future, so the count can be fetched only once per listener.
    std::future<qint64> m_bytesAfterGreeting;
};

} // namespace

class TestServerTLS : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachModeAgainstTheServers_data();
    void eachModeAgainstTheServers();
    void clientCertificateReachesTheServer();
    void enforcedTLSSendsNothingToAPlaintextServer_data();
    void enforcedTLSSendsNothingToAPlaintextServer();
};

void TestServerTLS::eachModeAgainstTheServers_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<TLSMode>("mode");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("outcome"); // "plain", "encrypted", or a word the refusal must hold

    for (const DatabaseKind kind : {DatabaseKind::postgresql, DatabaseKind::mysql}) {
        const QString name = nameOf(kind) + QLatin1Char(' ');
        // Both kinds use the same labels, so the kind goes in front to keep the row names apart.
        const auto row = [&](const char* label) -> QTestData& {
            return QTest::newRow(qPrintable(name + QLatin1String(label)));
        };
        row("disable") << kind << TLSMode::disable << "127.0.0.1"
                       << ""
                       << "plain";
        // This mode may fall back to plain text, so an encrypted session shows that TLS was tried
        // first when the server offers it.
        row("prefer") << kind << TLSMode::prefer << "127.0.0.1"
                      << ""
                      << "encrypted";
        // With no CA file named, success here means that this mode encrypts without needing a CA
        // to check the certificate against.
        row("require") << kind << TLSMode::require << "127.0.0.1"
                       << ""
                       << "encrypted";
        row("verify CA") << kind << TLSMode::verifyCA << "127.0.0.1"
                         << "CA"
                         << "encrypted";
        // The server's certificate does not chain to this CA, so the connection must fail although
        // the same mode succeeds in the row above.
        row("verify CA against another CA") << kind << TLSMode::verifyCA << "127.0.0.1"
                                            << "OTHER_CA"
                                            << "certificate";
        row("verify full") << kind << TLSMode::verifyFull << "127.0.0.1"
                           << "CA"
                           << "encrypted";
        // The server's certificate names 127.0.0.1 only.
        row("verify full, wrong name") << kind << TLSMode::verifyFull << "localhost"
                                       << "CA"
                                       << "localhost";
    }
}

void TestServerTLS::eachModeAgainstTheServers()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(TLSMode, mode);
    QFETCH(QString, host);
    QFETCH(QString, ca);
    QFETCH(QString, outcome);
    const auto address = Testing::serverAddress(kind == DatabaseKind::mysql ? "MYSQL" : "PG");
    if (!address)
        QSKIP("no test server configured");
    ConnectionConfig config = Testing::serverConfig(kind, *address);
    // Replaces the configured host, since the name that the client connects to is what full
    // verification compares with the certificate; the port stays that of the test server.
    config.host = host;
    config.tls.mode = mode;
    if (!ca.isEmpty())
        config.tls.caFile = tlsFile(ca.toLatin1().constData());

    std::unique_ptr<DatabaseDriver> driver = makeDriver(kind);
    if (outcome == QLatin1String("plain") || outcome == QLatin1String("encrypted")) {
        driver->connect(config);
        const QString cipher = sessionCipher(*driver);
        // Compares two truths: the cipher must be empty exactly when the row expects "plain", so
        // an unexpectedly encrypted session fails as well.
        QCOMPARE(cipher.isEmpty(), outcome == QLatin1String("plain"));
        driver->disconnect();
        return;
    }
    // For the other rows the outcome is a word that the message has to contain, for example the
    // host name that did not match the certificate.
    const DatabaseError refused = errorOf([&] { driver->connect(config); });
    QCOMPARE(refused.kind(), DatabaseError::Kind::connectionFailed);
    QVERIFY2(refused.description().contains(outcome, Qt::CaseInsensitive), qPrintable(refused.description()));
}

void TestServerTLS::clientCertificateReachesTheServer()
{
    const auto address = Testing::serverAddress("PG");
    if (!address)
        QSKIP("no test server configured");
    ConnectionConfig config = Testing::serverConfig(DatabaseKind::postgresql, *address);
    config.tls =
        TLSSettings{TLSMode::verifyFull, tlsFile("CA"), tlsFile("CLIENT_CERT"), tlsFile("CLIENT_KEY")};
    PostgreSQLDriver driver;
    driver.connect(config);
    const ResultSet rows =
        driver.query(QStringLiteral("SELECT client_dn FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
    // The server fills client_dn from the certificate the client presented and leaves it NULL
    // without one, so the subject proves that certificate and key were really used.
    QCOMPARE(rows.row(0).value(QStringLiteral("client_dn"))->description(), QStringLiteral("/CN=tabulon"));

    // A MariaDB user that must show a certificate signed by the server's CA gets in with one only.
    const auto mysqlAddress = Testing::serverAddress("MYSQL");
    QVERIFY(mysqlAddress);
    Testing::MySQLClient admin(*mysqlAddress, std::nullopt);
    // MySQL allows user names of at most 32 characters. The shortened name is kept in a variable
    // because CREATE, GRANT, the login and DROP must all agree on it.
    const QString user = Testing::scratchName(QStringLiteral("x509")).left(32);
    admin.exec(
        QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY 'x509-pass' REQUIRE X509").arg(user));
    admin.exec(
        QStringLiteral("GRANT SELECT ON `%1`.* TO '%2'@'127.0.0.1'").arg(mysqlAddress->database, user));
    ConnectionConfig mysqlConfig = Testing::serverConfig(DatabaseKind::mysql, *mysqlAddress);
    mysqlConfig.user = user;
    mysqlConfig.password = QStringLiteral("x509-pass");
    // The CA is given but no certificate or key, so TLS itself can succeed and the missing
    // certificate is what REQUIRE X509 turns away.
    mysqlConfig.tls = TLSSettings{TLSMode::verifyFull, tlsFile("CA"), {}, {}};
    MySQLDriver withoutCertificate;
    QCOMPARE(errorOf([&] { withoutCertificate.connect(mysqlConfig); }).kind(),
             DatabaseError::Kind::connectionFailed);
    // User, password and host stay the same as in the refused attempt; only the client certificate
    // and key are added, so they alone account for the login now succeeding.
    mysqlConfig.tls = config.tls;
    MySQLDriver mysql;
    mysql.connect(mysqlConfig);
    QVERIFY(!sessionCipher(mysql).isEmpty());
    mysql.disconnect();
    // Accounts belong to the whole server and not to a database, so this one has to be removed by
    // hand.
    admin.exec(QStringLiteral("DROP USER '%1'@'127.0.0.1'").arg(user));
}

// Lists only the modes that insist on TLS. The other two may carry on in plain text, so silence
// cannot be expected of them.
void TestServerTLS::enforcedTLSSendsNothingToAPlaintextServer_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<TLSMode>("mode");
    QTest::addColumn<QString>("ca");
    for (const DatabaseKind kind : {DatabaseKind::postgresql, DatabaseKind::mysql}) {
        const QString name = nameOf(kind) + QLatin1Char(' ');
        QTest::newRow(qPrintable(name + QStringLiteral("require"))) << kind << TLSMode::require << "";
        QTest::newRow(qPrintable(name + QStringLiteral("verify CA"))) << kind << TLSMode::verifyCA << "CA";
        QTest::newRow(qPrintable(name + QStringLiteral("verify full")))
            << kind << TLSMode::verifyFull << "CA";
    }
}

void TestServerTLS::enforcedTLSSendsNothingToAPlaintextServer()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(TLSMode, mode);
    QFETCH(QString, ca);
    // Comes first because the configuration needs its port. Being declared before the driver, it
    // is also destroyed after it, so the driver's connection is gone by the time the listener's
    // destructor runs.
    PlaintextOnlyListener listener(kind);
    ConnectionConfig config;
    config.kind = kind;
    config.host = QStringLiteral("127.0.0.1");
    config.port = listener.port();
    config.database = QStringLiteral("nowhere");
    config.user = QStringLiteral("somebody");
    config.password = QStringLiteral("secret");
    config.connectTimeoutSeconds = 30;
    config.tls.mode = mode;
    if (!ca.isEmpty() && !tlsFile("CA").isEmpty())
        config.tls.caFile = tlsFile("CA");

    std::unique_ptr<DatabaseDriver> driver = makeDriver(kind);
    const DatabaseError refused = errorOf([&] { driver->connect(config); });
    QCOMPARE(refused.kind(), DatabaseError::Kind::connectionFailed);
    // The client libraries differ in wording, so either term is accepted.
    QVERIFY2(refused.description().contains(QLatin1String("TLS")) ||
                 refused.description().contains(QLatin1String("SSL")),
             qPrintable(refused.description()));
    // Blocks until the listener's thread is done. Comparing with exactly 0 rejects both a client
    // that sent its login, which gives a positive count, and one that never got to the denial,
    // which gives -1.
    QCOMPARE(listener.bytesAfterGreeting(), 0);
}

QTEST_GUILESS_MAIN(TestServerTLS)
#include "tst_servertls.moc"
