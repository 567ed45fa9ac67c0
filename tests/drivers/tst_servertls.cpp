#include "core/databaseerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/errorof.h"
#include "support/serverfixture.h"

#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::errorOf;

Q_DECLARE_METATYPE(Tabulon::DatabaseKind)
Q_DECLARE_METATYPE(Tabulon::TLSMode)

namespace {

// The files of the test services' throw-away CA: TABULON_TEST_TLS_CA, _OTHER_CA, _CLIENT_CERT, _CLIENT_KEY.
QString tlsFile(const char* name)
{
    return qEnvironmentVariable((QByteArray("TABULON_TEST_TLS_") + name).constData());
}

std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind)
{
    if (kind == DatabaseKind::mysql)
        return std::make_unique<MySQLDriver>();
    return std::make_unique<PostgreSQLDriver>();
}

// The session's cipher as the server sees it, or empty when the session is in the clear.
QString sessionCipher(DatabaseDriver& driver)
{
    if (driver.kind() == DatabaseKind::postgresql) {
        const ResultSet rows = driver.query(QStringLiteral(
            "SELECT coalesce(cipher, '') AS cipher FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
        return rows.row(0).value(QStringLiteral("cipher"))->description();
    }
    const ResultSet rows = driver.query(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    return rows.row(0).value(QStringLiteral("Value"))->description();
}

} // namespace

class TestServerTLS : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachModeAgainstTheServers_data();
    void eachModeAgainstTheServers();
    void clientCertificateReachesTheServer();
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
        const auto row = [&](const char* label) -> QTestData& {
            return QTest::newRow(qPrintable(name + QLatin1String(label)));
        };
        row("disable") << kind << TLSMode::disable << "127.0.0.1"
                       << ""
                       << "plain";
        row("prefer") << kind << TLSMode::prefer << "127.0.0.1"
                      << ""
                      << "encrypted";
        row("require") << kind << TLSMode::require << "127.0.0.1"
                       << ""
                       << "encrypted";
        row("verify CA") << kind << TLSMode::verifyCA << "127.0.0.1"
                         << "CA"
                         << "encrypted";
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
    config.host = host;
    config.tls.mode = mode;
    if (!ca.isEmpty())
        config.tls.caFile = tlsFile(ca.toLatin1().constData());

    std::unique_ptr<DatabaseDriver> driver = makeDriver(kind);
    if (outcome == QLatin1String("plain") || outcome == QLatin1String("encrypted")) {
        driver->connect(config);
        const QString cipher = sessionCipher(*driver);
        QCOMPARE(cipher.isEmpty(), outcome == QLatin1String("plain"));
        driver->disconnect();
        return;
    }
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
    QCOMPARE(rows.row(0).value(QStringLiteral("client_dn"))->description(), QStringLiteral("/CN=tabulon"));

    // A MariaDB user that must show a certificate signed by the server's CA gets in with one only.
    const auto mysqlAddress = Testing::serverAddress("MYSQL");
    QVERIFY(mysqlAddress);
    Testing::MySQLClient admin(*mysqlAddress, std::nullopt);
    const QString user = Testing::scratchName(QStringLiteral("x509")).left(32);
    admin.exec(
        QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY 'x509-pass' REQUIRE X509").arg(user));
    admin.exec(
        QStringLiteral("GRANT SELECT ON `%1`.* TO '%2'@'127.0.0.1'").arg(mysqlAddress->database, user));
    ConnectionConfig mysqlConfig = Testing::serverConfig(DatabaseKind::mysql, *mysqlAddress);
    mysqlConfig.user = user;
    mysqlConfig.password = QStringLiteral("x509-pass");
    mysqlConfig.tls = TLSSettings{TLSMode::verifyFull, tlsFile("CA"), {}, {}};
    MySQLDriver withoutCertificate;
    QCOMPARE(errorOf([&] { withoutCertificate.connect(mysqlConfig); }).kind(),
             DatabaseError::Kind::connectionFailed);
    mysqlConfig.tls = config.tls;
    MySQLDriver mysql;
    mysql.connect(mysqlConfig);
    QVERIFY(!sessionCipher(mysql).isEmpty());
    mysql.disconnect();
    admin.exec(QStringLiteral("DROP USER '%1'@'127.0.0.1'").arg(user));
}

QTEST_GUILESS_MAIN(TestServerTLS)
#include "tst_servertls.moc"
