/*
 * Pins down how connection text is read and refused. ConnectionURL::parse yields a value with
 * kind, hosts, login, TLS and options or throws a ConnectionURLError, and parseWithoutPassword
 * does the same but also refuses a password. Both the rows that parse and those that fail check
 * the result field by field or by error kind. Two smaller readers, parsedServerHosts for the
 * form's host field and parsedPortNumber, return an empty optional when they refuse, and the
 * stored names of TLS modes and SSH methods have to survive a round trip.
 */
#include "core/connectionurl.h"
#include "core/portnumber.h"
#include "core/sshtunnelsettings.h"

#include <QTest>

using namespace Tabulon;

// An optional column keeps "not given" apart from an empty or zero value. The declarations let
// QTest store these types in its data table.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<TLSSettings>)
Q_DECLARE_METATYPE(std::optional<TargetSession>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QList<ServerHost>>)

class TestConnectionURL : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesServerURLs_data();
    void parsesServerURLs();
    void refusesWhatIsNoServerURL_data();
    void refusesWhatIsNoServerURL();
    void messagesNeverRepeatThePassword();
    void keepsLibpqOptionsAndHostLists_data();
    void keepsLibpqOptionsAndHostLists();
    void readsHostFields_data();
    void readsHostFields();
    void portNumbers_data();
    void portNumbers();
    void storedFormsRoundTrip();
    void commandLineRefusesPasswords_data();
    void commandLineRefusesPasswords();
};

void TestConnectionURL::commandLineRefusesPasswords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("password") << "postgresql://ana:secret@h/d" << true;
    // The colon alone makes it a password, even with nothing after it.
    QTest::newRow("empty password") << "mysql://ana:@h/d" << true;
    // The last @ ends the login part, so the password is "p@ss" and the host is "h".
    QTest::newRow("password with @ inside") << "mysql://ana:p@ss@h/d" << true;
    // The option name is recognised in any letter case, so this spelling does not slip past the
    // rule.
    QTest::newRow("password as an option") << "postgresql://ana@h/d?PassWord=x" << true;
    QTest::newRow("no password") << "postgresql://ana@h:5433/d" << false;
}

void TestConnectionURL::commandLineRefusesPasswords()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);
    try {
        // Throws for a refused URL, so the two lines after it run only for an accepted one. Each
        // branch checks the refused column and so catches the opposite outcome.
        const ConnectionURL url = ConnectionURL::parseWithoutPassword(text);
        QVERIFY(!refused);
        // Ties every accepted row to port 5433, so a new one has to use it too.
        QCOMPARE(url.port, std::optional(5433));
    } catch (const ConnectionURLError& error) {
        QVERIFY(refused);
        QCOMPARE(error.kind(), ConnectionURLError::Kind::containsPassword);
        QVERIFY(!error.description().contains(QStringLiteral("secret")));
    }
}

void TestConnectionURL::parsesServerURLs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<int>>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<std::optional<TLSSettings>>("tls");

    // Means that the URL has no password at all, which differs from the empty password of a later
    // row.
    const std::optional<QString> none;
    QTest::newRow("postgresql with sslmode")
        << "postgresql://ann@db.example:6543/shop?sslmode=require" << DatabaseKind::postgresql << "db.example"
        << std::optional(6543) << "shop"
        << "ann" << none << std::optional(TLSSettings{TLSMode::require, {}, {}, {}});
    // A missing port or TLS option stays empty in the result and is not replaced by a default, so
    // a caller can tell that the URL did not say.
    QTest::newRow("mysql without a port") << "mysql://bob@10.0.0.5/sales" << DatabaseKind::mysql << "10.0.0.5"
                                          << std::optional<int>() << "sales"
                                          << "bob" << none << std::optional<TLSSettings>();
    // Decoding has to follow the splitting. Were %40 and %3A turned into @ and : first, they would
    // shift the borders between user, password and host.
    QTest::newRow("password goes apart, percent-decoded")
        << "postgres://ann:p%40ss%3Aw0rd@h/db" << DatabaseKind::postgresql << "h" << std::optional<int>()
        << "db"
        << "ann" << std::optional(QStringLiteral("p@ss:w0rd")) << std::optional<TLSSettings>();
    QTest::newRow("empty password is a password")
        << "mysql://ann:@h/db" << DatabaseKind::mysql << "h" << std::optional<int>() << "db"
        << "ann" << std::optional(QString()) << std::optional<TLSSettings>();
    // A password given as an option ends up in the same field as one in the login part.
    QTest::newRow("password option") << "postgresql://ann@h/db?password=s3cret" << DatabaseKind::postgresql
                                     << "h" << std::optional<int>() << "db"
                                     << "ann" << std::optional(QStringLiteral("s3cret"))
                                     << std::optional<TLSSettings>();
    // The brackets only mark off the IPv6 address from the port and are dropped from the host. The
    // MySQL word VERIFY_IDENTITY maps to the same mode as libpq's verify-full, and the three files
    // follow in the order authority, certificate, key.
    QTest::newRow("mariadb scheme, MySQL TLS words and files")
        << "mariadb://u@[::1]:3307/d?ssl-mode=VERIFY_IDENTITY&ssl-ca=/etc/ca.pem&ssl-cert=/c.pem&ssl-key=/"
           "k.pem"
        << DatabaseKind::mysql << "::1" << std::optional(3307) << "d"
        << "u" << none
        << std::optional(TLSSettings{TLSMode::verifyFull, QStringLiteral("/etc/ca.pem"),
                                     QStringLiteral("/c.pem"), QStringLiteral("/k.pem")});
    // File paths are percent-decoded as well, so %20 becomes the space in "/ca dir/root.crt".
    QTest::newRow("libpq verify-ca with a root certificate")
        << "postgresql://u@h/d?sslmode=verify-ca&sslrootcert=/ca%20dir/root.crt" << DatabaseKind::postgresql
        << "h" << std::optional<int>() << "d"
        << "u" << none
        << std::optional(TLSSettings{TLSMode::verifyCA, QStringLiteral("/ca dir/root.crt"), {}, {}});
    // %C3%BC is one letter in UTF-8, so the bytes have to be decoded together and not one by one.
    QTest::newRow("upper-case scheme, encoded names, white space around")
        << "  POSTGRESQL://J%C3%BCrgen@h/my%20db  " << DatabaseKind::postgresql << "h" << std::optional<int>()
        << "my db"
        << "J\u00fcrgen" << none << std::optional<TLSSettings>();
    // Missing names come back as empty strings, while a missing port, password or TLS setting is
    // an empty optional.
    QTest::newRow("no user, no database")
        << "mysql://h" << DatabaseKind::mysql << "h" << std::optional<int>() << ""
        << "" << none << std::optional<TLSSettings>();
}

void TestConnectionURL::parsesServerURLs()
{
    QFETCH(QString, text);
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, host);
    QFETCH(std::optional<int>, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(std::optional<QString>, password);
    QFETCH(std::optional<TLSSettings>, tls);
    // The quick scheme test has to agree with the parser on every row, including the one with
    // upper case and white space around it.
    QVERIFY(ConnectionURL::hasServerScheme(text));
    const ConnectionURL url = ConnectionURL::parse(text);
    QCOMPARE(url.kind, kind);
    QCOMPARE(url.host, host);
    QCOMPARE(url.port, port);
    QCOMPARE(url.database, database);
    QCOMPARE(url.user, user);
    QCOMPARE(url.password, password);
    QCOMPARE(url.tls, tls);
}

void TestConnectionURL::refusesWhatIsNoServerURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConnectionURLError::Kind>("kind");
    QTest::newRow("a host name") << "db.example" << ConnectionURLError::Kind::notAURL;
    // This does have a scheme, only not one of a server, so it gets another kind than the plain
    // host name above.
    QTest::newRow("a file URL") << "file:///tmp/x.sqlite" << ConnectionURLError::Kind::unsupportedScheme;
    // The same list is accepted for postgresql, so the number of hosts can be judged only once the
    // scheme is known.
    QTest::newRow("several MySQL hosts") << "mysql://u@a:1,b:2/d" << ConnectionURLError::Kind::severalHosts;
    // Every port in a list is checked, not just the first: 1 is valid here and 0 is not.
    QTest::newRow("a bad port in a host list")
        << "postgresql://u@a:1,b:0/d" << ConnectionURLError::Kind::invalidPort;
    QTest::newRow("an empty host in a list") << "postgresql://u@a,,b/d" << ConnectionURLError::Kind::notAURL;
    // A misspelt option must not be skipped. The user would believe that TLS is required while the
    // connection is made without that setting.
    QTest::newRow("unknown option") << "postgresql://u@h/d?sslmod=require"
                                    << ConnectionURLError::Kind::unknownOption;
    // Which options are known depends on the scheme: this one is accepted in the postgresql rows
    // further down.
    QTest::newRow("libpq option on MySQL")
        << "mysql://u@h/d?target_session_attrs=any" << ConnectionURLError::Kind::unknownOption;
    QTest::newRow("unknown target") << "postgresql://u@h/d?target_session_attrs=fastest"
                                    << ConnectionURLError::Kind::invalidOption;
    // The name is known but the value is not usable, hence invalidOption and not unknownOption.
    // Zero is refused just like a word.
    QTest::newRow("zero time-out") << "postgresql://u@h/d?connect_timeout=0"
                                   << ConnectionURLError::Kind::invalidOption;
    QTest::newRow("time-out in words")
        << "postgresql://u@h/d?connect_timeout=soon" << ConnectionURLError::Kind::invalidOption;
    QTest::newRow("unknown GSS mode")
        << "postgresql://u@h/d?gssencmode=always" << ConnectionURLError::Kind::invalidOption;
    QTest::newRow("Kerberos on MySQL")
        << "mysql://u@h/d?krbsrvname=mysql" << ConnectionURLError::Kind::unknownOption;
    // Zero and 65536 are the nearest numbers outside the valid range of 1 to 65535.
    QTest::newRow("port zero") << "mysql://u@h:0/d" << ConnectionURLError::Kind::invalidPort;
    QTest::newRow("port too high") << "mysql://u@h:65536/d" << ConnectionURLError::Kind::invalidPort;
    QTest::newRow("port with letters") << "mysql://u@h:33a6/d" << ConnectionURLError::Kind::invalidPort;
    QTest::newRow("unknown TLS mode")
        << "postgresql://u@h/d?sslmode=maybe" << ConnectionURLError::Kind::invalidTLSMode;
}

void TestConnectionURL::refusesWhatIsNoServerURL()
{
    QFETCH(QString, text);
    QFETCH(ConnectionURLError::Kind, kind);
    try {
        // Only the exception matters, so the result is dropped. If nothing is thrown, QFAIL on the
        // next line ends the test.
        ConnectionURL::parse(text);
        QFAIL("parsed");
    } catch (const ConnectionURLError& error) {
        QCOMPARE(error.kind(), kind);
        QVERIFY(!error.description().isEmpty());
    }
}

void TestConnectionURL::messagesNeverRepeatThePassword()
{
    // Each text fails for something other than its password: a port out of range, two MySQL hosts,
    // an unknown option and an unknown TLS mode. These are the messages most likely to quote part
    // of the URL, and the password stands before the fault in each.
    for (const QString& text :
         {QStringLiteral("mysql://u:hunter2@h:99999/d"), QStringLiteral("mysql://u:hunter2@a,b/d"),
          QStringLiteral("postgresql://u@h/d?password=hunter2&bogus=1"),
          QStringLiteral("postgresql://u@h/d?password=hunter2&sslmode=bogus")}) {
        try {
            ConnectionURL::parse(text);
            QFAIL("parsed");
        } catch (const ConnectionURLError& error) {
            QVERIFY2(!error.description().contains(QLatin1String("hunter2")),
                     qPrintable(error.description()));
        }
    }
}

void TestConnectionURL::keepsLibpqOptionsAndHostLists_data()
{
    using Parameters = QList<std::pair<QString, QString>>;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<int>>("port");
    QTest::addColumn<std::optional<TargetSession>>("target");
    QTest::addColumn<std::optional<qint64>>("timeout");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<std::optional<TLSSettings>>("tls");

    // With different ports there is no single value for the port field, so each port stays with
    // its host and the port is left empty.
    QTest::newRow("hosts with their own ports")
        << "postgresql://u@a:5432,b:5433/d?target_session_attrs=read-write"
        << "a:5432,b:5433" << std::optional<int>() << std::optional(TargetSession::readWrite)
        << std::optional<qint64>() << Parameters{} << std::optional<TLSSettings>();
    // A port shared by all hosts is taken out of the list: "a:6000,b:6000" becomes "a,b" with port
    // 6000.
    QTest::newRow("hosts sharing a port")
        << "postgres://u@a:6000,b:6000/d"
        << "a,b" << std::optional(6000) << std::optional<TargetSession>() << std::optional<qint64>()
        << Parameters{} << std::optional<TLSSettings>();
    // In a list the brackets are kept, unlike for a single IPv6 host, so that the address still
    // reads as one entry when the field is parsed again.
    QTest::newRow("hosts without ports, IPv6 among them")
        << "postgresql://u@a,[::1]/d?target_session_attrs=prefer-standby"
        << "a,[::1]" << std::optional<int>() << std::optional(TargetSession::preferStandby)
        << std::optional<qint64>() << Parameters{} << std::optional<TLSSettings>();
    // Moving 7000 to the common port would give it to b as well, so it stays with a.
    QTest::newRow("one host with a port, one without")
        << "postgresql://u@a:7000,b/d"
        << "a:7000,b" << std::optional<int>() << std::optional<TargetSession>() << std::optional<qint64>()
        << Parameters{} << std::optional<TLSSettings>();
    // Options with a field of their own, here sslmode, target_session_attrs and connect_timeout,
    // do not appear among the parameters. The other two are kept in the order of the URL, with %20
    // and %3D decoded.
    QTest::newRow("every libpq option kept")
        << "postgresql://u@h:5433/d?sslmode=verify-full&options=-c%20search_path%3Dshop&target_session_attrs="
           "any&connect_timeout=7&service=billing"
        << "h" << std::optional(5433) << std::optional(TargetSession::any) << std::optional<qint64>(7)
        << Parameters{{QStringLiteral("options"), QStringLiteral("-c search_path=shop")},
                      {QStringLiteral("service"), QStringLiteral("billing")}}
        << std::optional(TLSSettings{TLSMode::verifyFull, {}, {}, {}});
    // The mode is stored in lower case whatever the URL used, so "Require" becomes "require".
    QTest::newRow("Kerberos") << "postgresql://u@h/d?gssencmode=Require&krbsrvname=postgres"
                              << "h" << std::optional<int>() << std::optional<TargetSession>()
                              << std::optional<qint64>()
                              << Parameters{{QStringLiteral("gssencmode"), QStringLiteral("require")},
                                            {QStringLiteral("krbsrvname"), QStringLiteral("postgres")}}
                              << std::optional<TLSSettings>();
    // The MySQL spelling with a hyphen fills the same field as libpq's connect_timeout.
    QTest::newRow("MySQL time-out") << "mariadb://u@h/d?connect-timeout=3"
                                    << "h" << std::optional<int>() << std::optional<TargetSession>()
                                    << std::optional<qint64>(3) << Parameters{}
                                    << std::optional<TLSSettings>();
}

void TestConnectionURL::keepsLibpqOptionsAndHostLists()
{
    using Parameters = QList<std::pair<QString, QString>>;
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(std::optional<int>, port);
    QFETCH(std::optional<TargetSession>, target);
    QFETCH(std::optional<qint64>, timeout);
    // The alias is needed here: the comma in std::pair would split the type into two macro
    // arguments.
    QFETCH(Parameters, parameters);
    QFETCH(std::optional<TLSSettings>, tls);
    // Uses the stricter entry point, which shows that it carries over the hosts and options and
    // does not only look for a password.
    const ConnectionURL url = ConnectionURL::parseWithoutPassword(text);
    QCOMPARE(url.host, host);
    QCOMPARE(url.port, port);
    // User and database are not columns, so every row has to name them u and d.
    QCOMPARE(url.user, QStringLiteral("u"));
    QCOMPARE(url.database, QStringLiteral("d"));
    QCOMPARE(url.targetSession, target);
    QCOMPARE(url.connectTimeoutSeconds, timeout);
    QCOMPARE(url.libpqParameters, parameters);
    QCOMPARE(url.tls, tls);
    // The host field the URL fills reads back as the same hosts.
    const std::optional<QList<ServerHost>> hosts = parsedServerHosts(url.host);
    // Has to come before the next line, which reads through the optional.
    QVERIFY(hosts);
    // One comma means two hosts, so "a:5432,b:5433" has to give 1 + 1 = 2. Colons in IPv6
    // addresses do not disturb the count.
    QCOMPARE(hosts->size(), host.count(QLatin1Char(',')) + 1);
}

void TestConnectionURL::readsHostFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<std::optional<QList<ServerHost>>>("hosts");
    using Hosts = QList<ServerHost>;
    QTest::newRow("one host") << "db" << std::optional(Hosts{{QStringLiteral("db"), {}}});
    // White space around an entry is dropped, and a host without a port keeps an empty one instead
    // of taking its neighbour's.
    QTest::newRow("a list, white space and ports")
        << " a , b:5433 " << std::optional(Hosts{{QStringLiteral("a"), {}}, {QStringLiteral("b"), 5433}});
    // Without brackets the whole text is the address. The last colon must not be taken for the
    // start of port 1.
    QTest::newRow("bare IPv6") << "::1" << std::optional(Hosts{{QStringLiteral("::1"), {}}});
    // A port after an IPv6 address can be told apart only with brackets, which are then removed
    // from the host.
    QTest::newRow("bracketed IPv6 with a port")
        << "[fe80::1]:6432,h"
        << std::optional(Hosts{{QStringLiteral("fe80::1"), 6432}, {QStringLiteral("h"), {}}});
    // A bad port empties the whole result. Returning the host alone would silently lead to another
    // port than the one typed.
    QTest::newRow("bad port") << "a:99999" << std::optional<Hosts>();
    QTest::newRow("unclosed bracket") << "[::1" << std::optional<Hosts>();
}

void TestConnectionURL::readsHostFields()
{
    QFETCH(QString, field);
    QFETCH(std::optional<QList<ServerHost>>, hosts);
    QCOMPARE(parsedServerHosts(field), hosts);
}

void TestConnectionURL::portNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("port");
    QTest::newRow("usual") << "5432" << std::optional(5432);
    QTest::newRow("lowest") << "1" << std::optional(1);
    QTest::newRow("highest") << "65535" << std::optional(65535);
    // Leading zeros are allowed and do not make the number octal, but the length is limited: the
    // nine digits of "000005432" are refused further down although their value would fit.
    QTest::newRow("leading zero") << "0080" << std::optional(80);
    QTest::newRow("zero") << "0" << std::optional<int>();
    QTest::newRow("past the highest") << "65536" << std::optional<int>();
    // Number parsing that follows the locale could read this as 5432. Only plain digits count,
    // which also rules out the signs and the space below.
    QTest::newRow("group separator") << "5,432" << std::optional<int>();
    QTest::newRow("sign") << "+5432" << std::optional<int>();
    QTest::newRow("negative") << "-1" << std::optional<int>();
    QTest::newRow("spaces") << " 5432" << std::optional<int>();
    QTest::newRow("empty") << "" << std::optional<int>();
    QTest::newRow("many digits") << "000005432" << std::optional<int>();
    // These characters are the digits 5432 in another script. A test for any Unicode digit would
    // let them through, so the check has to be for 0 to 9.
    QTest::newRow("Arabic-Indic digits") << "\u0665\u0664\u0663\u0662" << std::optional<int>();
}

void TestConnectionURL::portNumbers()
{
    QFETCH(QString, text);
    QFETCH(std::optional<int>, port);
    QCOMPARE(parsedPortNumber(text), port);
}

void TestConnectionURL::storedFormsRoundTrip()
{
    // Goes through the full list of modes, so a mode added there without a name that reads back
    // fails here.
    for (TLSMode mode : allTLSModes())
        QCOMPARE(tlsModeFromName(nameOf(mode)), std::optional(mode));
    // The round trip alone would still pass if both directions changed together. Fixing one
    // spelling catches that, since names stored earlier have to stay readable.
    QCOMPARE(nameOf(TLSMode::verifyFull), QStringLiteral("verify-full"));
    // Names have to match exactly: capitals and a space in place of the hyphen are not accepted.
    QCOMPARE(tlsModeFromName(QStringLiteral("Verify Full")), std::nullopt);
    for (SSHAuthMethod method : allSSHAuthMethods())
        QCOMPARE(sshAuthMethodFromName(nameOf(method)), std::optional(method));
    // An unknown name gives an empty optional and not some default method.
    QCOMPARE(sshAuthMethodFromName(QStringLiteral("kerberos")), std::nullopt);
}

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestConnectionURL)
#include "tst_connectionurl.moc"
