#include "core/connectionurl.h"

#include <QTest>

using namespace Tabulon;

Q_DECLARE_METATYPE(Tabulon::ConnectionURL)
Q_DECLARE_METATYPE(Tabulon::ConnectionURLError::Kind)

namespace {

ConnectionURL url(DatabaseKind kind, QString host, std::optional<int> port, QString database, QString user,
                  QList<std::pair<QString, QString>> options = {})
{
    return ConnectionURL{
        kind, std::move(host), port, std::move(database), std::move(user), std::move(options)};
}

} // namespace

class ConnectionURLTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesServerAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ConnectionURL>("expected");
        const auto pg = DatabaseKind::postgresql;
        const auto my = DatabaseKind::mysql;

        QTest::newRow("postgresql, every part")
            << "postgresql://ana@db.example.com:6543/shop" << url(pg, "db.example.com", 6543, "shop", "ana");
        QTest::newRow("postgres alias")
            << "postgres://ana@localhost/shop" << url(pg, "localhost", {}, "shop", "ana");
        QTest::newRow("mysql") << "mysql://root@127.0.0.1:3307/app"
                               << url(my, "127.0.0.1", 3307, "app", "root");
        QTest::newRow("mariadb alias") << "mariadb://root@db/app" << url(my, "db", {}, "app", "root");
        QTest::newRow("scheme in capitals") << "PostgreSQL://ana@h/d" << url(pg, "h", {}, "d", "ana");
        QTest::newRow("no user") << "postgresql://h:5432/d" << url(pg, "h", 5432, "d", "");
        QTest::newRow("no database") << "mysql://u@h" << url(my, "h", {}, "", "u");
        QTest::newRow("no database, trailing slash") << "mysql://u@h:1/" << url(my, "h", 1, "", "u");
        QTest::newRow("no host") << "postgresql:///d" << url(pg, "", {}, "d", "");
        QTest::newRow("IPv6 host with port")
            << "postgresql://u@[::1]:5433/d" << url(pg, "::1", 5433, "d", "u");
        QTest::newRow("IPv6 host without port")
            << "postgresql://u@[fe80::2]/d" << url(pg, "fe80::2", {}, "d", "u");
        QTest::newRow("percent-encoded user and database")
            << "postgresql://ana%40corp@h/my%20db" << url(pg, "h", {}, "my db", "ana@corp");
        QTest::newRow("non-ASCII database")
            << "mysql://u@h/b%C3%BCcher" << url(my, "h", {}, u"bücher"_qs, "u");
        QTest::newRow("empty port is no port") << "mysql://u@h:/d" << url(my, "h", {}, "d", "u");
        QTest::newRow("highest port") << "mysql://u@h:65535/d" << url(my, "h", 65535, "d", "u");
        QTest::newRow("options kept in order")
            << "postgresql://u@h/d?sslmode=require&application_name=a%20b"
            << url(pg, "h", {}, "d", "u", {{"sslmode", "require"}, {"application_name", "a b"}});
    }

    void parsesServerAddresses()
    {
        QFETCH(QString, text);
        QFETCH(ConnectionURL, expected);
        QVERIFY(ConnectionURL::hasServerScheme(text));
        const ConnectionURL parsed = ConnectionURL::parse(text);
        QCOMPARE(parsed.kind, expected.kind);
        QCOMPARE(parsed.host, expected.host);
        QCOMPARE(parsed.port, expected.port);
        QCOMPARE(parsed.database, expected.database);
        QCOMPARE(parsed.user, expected.user);
        QCOMPARE(parsed.options, expected.options);
    }

    void refusesWhatItCannotUse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ConnectionURLError::Kind>("kind");
        using Kind = ConnectionURLError::Kind;
        QTest::newRow("password") << "postgresql://ana:secret@h/d" << Kind::containsPassword;
        QTest::newRow("empty password") << "mysql://ana:@h/d" << Kind::containsPassword;
        QTest::newRow("password with @ inside") << "mysql://ana:p@ss@h/d" << Kind::containsPassword;
        QTest::newRow("password as an option") << "postgresql://ana@h/d?PassWord=x" << Kind::containsPassword;
        QTest::newRow("port out of range") << "mysql://u@h:70000/d" << Kind::invalidPort;
        QTest::newRow("port zero") << "mysql://u@h:0/d" << Kind::invalidPort;
        QTest::newRow("port not a number") << "mysql://u@h:33a6/d" << Kind::invalidPort;
        QTest::newRow("negative port") << "mysql://u@h:-1/d" << Kind::invalidPort;
        QTest::newRow("several hosts") << "postgresql://u@h1,h2/d" << Kind::severalHosts;
        QTest::newRow("other scheme") << "sqlite:///tmp/x.sqlite" << Kind::unsupportedScheme;
        QTest::newRow("no scheme") << "localhost:5432/d" << Kind::notAURL;
        QTest::newRow("a file path") << "/tmp/shop.sqlite" << Kind::notAURL;
        QTest::newRow("space in host") << "postgresql://u@h st/d" << Kind::notAURL;
    }

    void refusesWhatItCannotUse()
    {
        QFETCH(QString, text);
        QFETCH(ConnectionURLError::Kind, kind);
        try {
            ConnectionURL::parse(text);
            QFAIL("parsed");
        } catch (const ConnectionURLError& error) {
            QCOMPARE(error.kind(), kind);
            QVERIFY(!error.description().isEmpty());
        }
    }

    void passwordMessageSaysWhyAndNeverRepeatsTheSecret()
    {
        try {
            ConnectionURL::parse(QStringLiteral("postgresql://ana:hunter2@h/d"));
            QFAIL("parsed");
        } catch (const ConnectionURLError& error) {
            const QString text = error.description();
            QVERIFY(text.contains(QLatin1String("contains a password")));
            QVERIFY(text.contains(QLatin1String("shell history")));
            QVERIFY(!text.contains(QLatin1String("hunter2")));
            QCOMPARE(QString::fromUtf8(error.what()), text);
        }
    }

    void serverSchemeIsRecognisedOnlyAtTheStart()
    {
        QVERIFY(!ConnectionURL::hasServerScheme(QStringLiteral("shop.sqlite")));
        QVERIFY(!ConnectionURL::hasServerScheme(QStringLiteral("./mysql://x")));
        QVERIFY(!ConnectionURL::hasServerScheme(QStringLiteral("file:///tmp/a.sqlite")));
        QVERIFY(ConnectionURL::hasServerScheme(QStringLiteral("mariadb://h")));
    }
};

QTEST_APPLESS_MAIN(ConnectionURLTest)
#include "tst_connectionurl.moc"
