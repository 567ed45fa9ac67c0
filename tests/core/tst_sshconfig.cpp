// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sshconfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

// Checks how SSH client configuration text becomes settings for one host and then a route of hops.
// Most tests are pairs: the method ending in _data fills a table, and its partner runs once per
// row and fetches the columns by name. Text goes through SSHConfig::parse, or SSHConfig::read for
// real files; lookUp gathers what holds for a host, and sshRoute joins that with the connection's
// own settings. The home folder and local user are constants, so the expected paths don't depend
// on the machine.
Q_DECLARE_METATYPE(Tabulon::SSHHop)

namespace {

// A connection that gives no user and port 22 leaves both to the configuration: the "an alias" row
// passes neither and gets jump and 2200 from the file.
SSHTunnelSettings settingsFor(const QString& host, const QString& user = {}, qint64 port = 22)
{
    SSHTunnelSettings settings;
    settings.host = host;
    settings.user = user;
    settings.port = port;
    return settings;
}

// The braces fill SSHHop by position, so this order has to follow the order of its members.
SSHHop hop(const QString& host, qint64 port, const QString& user, const QStringList& files = {},
           bool identitiesOnly = false)
{
    return SSHHop{host, port, user, files, identitiesOnly};
}

// The expected paths in the tables spell out /home/ada and ada, so they have to change together
// with these two.
const QString home = QStringLiteral("/home/ada");
const QString localUser = QStringLiteral("ada");

} // namespace

// Qt Test finds the tests through the private slots, so a method declared outside this section
// would not run.
class TestSSHConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void patterns_data();
    void patterns();
    void firstValueWins();
    void routes_data();
    void routes();
    void badJumpsAreRefused_data();
    void badJumpsAreRefused();
    void pathsAreExpanded_data();
    void pathsAreExpanded();
    void includedFilesAreRead();
    void missingFileIsEmpty();
};

void TestSSHConfig::patterns_data()
{
    // Columns have to exist before the first row, and each row streams its values in column order.
    // The types must match the QFETCH calls; a plain literal arrives as a QString.
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << QStringList{"db"} << "db" << true;
    // Host names compare without regard to case.
    QTest::newRow("case apart") << QStringList{"DB"} << "db" << true;
    QTest::newRow("other name") << QStringList{"db"} << "db2" << false;
    QTest::newRow("star") << QStringList{"*.example.com"} << "a.example.com" << true;
    // The star may stand for any text, but the dot after it is literal, and example.com has
    // nothing that ends in ".example.com".
    QTest::newRow("star needs the dot") << QStringList{"*.example.com"} << "example.com" << false;
    QTest::newRow("question mark") << QStringList{"db?"} << "db1" << true;
    QTest::newRow("question mark is one") << QStringList{"db?"} << "db12" << false;
    QTest::newRow("second of a list") << QStringList{"a", "b"} << "b" << true;
    // The first pattern does match this host; a matching negated pattern overrides it.
    QTest::newRow("negation wins") << QStringList{"*.example.com", "!bastion.example.com"}
                                   << "bastion.example.com" << false;
    // "!other" doesn't exclude db, but a host also needs at least one plain pattern that matches
    // it.
    QTest::newRow("negation alone takes nothing") << QStringList{"!other"} << "db" << false;
    // One word can hold several patterns split at commas, here "a" and "b*", and the second takes
    // bee.
    QTest::newRow("comma list") << QStringList{"a,b*"} << "bee" << true;
    QTest::newRow("star in the middle") << QStringList{"db-*-prod"} << "db-eu-1-prod" << true;
}

void TestSSHConfig::patterns()
{
    QFETCH(QStringList, patterns);
    QFETCH(QString, host);
    QFETCH(bool, matches);
    QCOMPARE(SSHConfig::patternsMatch(patterns, host), matches);
}

void TestSSHConfig::firstValueWins()
{
    // The text mixes the spellings the parser must take: a comment, "Port=2222" with an equals
    // sign, a quoted path with a space in it, and a Host line that names no host.
    const SSHConfig config = SSHConfig::parse(QStringLiteral("# a comment\n"
                                                             "User everyone\n"
                                                             "Host db db-*\n"
                                                             "  HostName 10.0.0.5\n"
                                                             "  Port=2222\n"
                                                             "  IdentityFile ~/.ssh/db_key\n"
                                                             "Host *\n"
                                                             "  HostName ignored\n"
                                                             "  Port 22\n"
                                                             "  User late\n"
                                                             "  IdentityFile \"~/.ssh/my key\"\n"
                                                             "  IdentitiesOnly yes\n"
                                                             "Match host db\n"
                                                             "  User fromMatch\n"
                                                             "Host\n"
                                                             "  ProxyJump from-a-host-line-of-no-hosts\n"),
                                              QStringLiteral("/home/ada/.ssh"));
    // Three parts hold for db: the lines before the first Host, "Host db db-*" and "Host *".
    // HostName and Port are set in the second, so the values under the star come too late.
    const SSHHostConfig db = config.lookUp(QStringLiteral("db"));
    QCOMPARE(db.hostName, QStringLiteral("10.0.0.5"));
    QCOMPARE(db.port, 2222);
    // The lines before the first Host hold for every host, and come first.
    QCOMPARE(db.user, QStringLiteral("everyone"));
    // IdentityFile is the exception to the first value winning: the files of all matching sections
    // add up, in file order. The tilde is still unexpanded at this stage. The parentheses keep the
    // comma inside the list from splitting the macro's arguments.
    QCOMPARE(db.identityFiles, (QStringList{"~/.ssh/db_key", "~/.ssh/my key"}));
    QCOMPARE(db.identitiesOnly, true);
    // A Host line without names matches no host, so the ProxyJump below it must not reach db.
    QVERIFY(!db.proxyJump);

    // web fits no section but the star, so the values that lost for db are the ones used here.
    const SSHHostConfig other = config.lookUp(QStringLiteral("web"));
    QCOMPARE(other.hostName, QStringLiteral("ignored"));
    QCOMPARE(other.port, 22);
    QCOMPARE(other.identityFiles, QStringList{"~/.ssh/my key"});
}

void TestSSHConfig::routes_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<SSHTunnelSettings>("settings");
    QTest::addColumn<QList<SSHHop>>("route");

    // The order of the sections matters. "Host direct" and "Host deep" stand before "Host d*",
    // which matches both, so their own ProxyJump is found first. "Host *" comes last and only
    // fills in a user. For deep, inner brings in its own bastion first, which gives bastion,
    // inner, gate, deep.
    const QString file = QStringLiteral("Host bastion\n"
                                        "  HostName bastion.example.com\n"
                                        "  User jump\n"
                                        "  Port 2200\n"
                                        "  IdentityFile %d/.ssh/%r@%h\n"
                                        "Host inner\n"
                                        "  HostName 10.1.0.7\n"
                                        "  ProxyJump bastion\n"
                                        "Host deep\n"
                                        "  HostName 10.2.0.9\n"
                                        "  ProxyJump inner, other@gate:2022\n"
                                        "Host direct\n"
                                        "  ProxyJump none\n"
                                        "Host d*\n"
                                        "  ProxyJump bastion\n"
                                        "Host *\n"
                                        "  User fallback\n");

    QTest::newRow("not in the file: as given") << QString() << settingsFor("db.example.com", "ada")
                                               << QList<SSHHop>{hop("db.example.com", 22, "ada")};
    // %d becomes the home folder, %r the remote user and %h the real host name, not the alias
    // bastion.
    QTest::newRow("an alias") << file << settingsFor("bastion")
                              << QList<SSHHop>{hop("bastion.example.com", 2200, "jump",
                                                   {"/home/ada/.ssh/jump@bastion.example.com"})};
    // The key path follows the user that won, so %r gives me and not jump.
    QTest::newRow("the connection's user and port win")
        << file << settingsFor("bastion", "me", 2022)
        << QList<SSHHop>{hop("bastion.example.com", 2022, "me", {"/home/ada/.ssh/me@bastion.example.com"})};
    // The route runs from the first machine reached to the target, which is last. inner has no
    // User of its own and takes fallback from the star section.
    QTest::newRow("one jump host") << file << settingsFor("inner")
                                   << QList<SSHHop>{hop("bastion.example.com", 2200, "jump",
                                                        {"/home/ada/.ssh/jump@bastion.example.com"}),
                                                    hop("10.1.0.7", 22, "fallback")};
    // The first jump host follows its own ProxyJump; a later one is reached through the list.
    QTest::newRow("two jump hosts, the first with one of its own")
        << file << settingsFor("deep")
        << QList<SSHHop>{
               hop("bastion.example.com", 2200, "jump", {"/home/ada/.ssh/jump@bastion.example.com"}),
               hop("10.1.0.7", 22, "fallback"), hop("gate", 2022, "other"), hop("10.2.0.9", 22, "fallback")};
    // "none" counts as a value, so it keeps the later "Host d*" from adding bastion. Without a
    // HostName the alias itself is the host.
    QTest::newRow("ProxyJump none, first, wins")
        << file << settingsFor("direct") << QList<SSHHop>{hop("direct", 22, "fallback")};
}

void TestSSHConfig::routes()
{
    QFETCH(QString, config);
    QFETCH(SSHTunnelSettings, settings);
    QFETCH(QList<SSHHop>, route);
    QCOMPARE(sshRoute(settings, SSHConfig::parse(config, home + "/.ssh"), home, localUser), route);
}

void TestSSHConfig::badJumpsAreRefused_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("words");
    // 99999 is above 65535, the highest port there is.
    QTest::newRow("a port that is no port") << "Host db\n  ProxyJump gate:99999\n"
                                            << "\"gate:99999\" for db in the SSH configuration is not";
    // Nothing is left for the host after the "@".
    QTest::newRow("an empty host") << "Host db\n  ProxyJump user@\n"
                                   << "\"user@\"";
    // a leads to b and b back to a, so following the jumps would never end without this check.
    QTest::newRow("a loop") << "Host a\n  ProxyJump b\nHost b\n  ProxyJump a\n"
                            << "loops back";
}

void TestSSHConfig::badJumpsAreRefused()
{
    QFETCH(QString, config);
    QFETCH(QString, words);
    // The host to ask for is taken from the start of the text: db if it opens with "Host db",
    // otherwise a. A new row has to fit one of the two.
    const QString host =
        config.startsWith(QLatin1String("Host db")) ? QStringLiteral("db") : QStringLiteral("a");
    try {
        sshRoute(settingsFor(host), SSHConfig::parse(config, home), home, localUser);
        // Reached only if sshRoute returned instead of throwing.
        QFAIL("the route was made");
    } catch (const SSHRouteError& error) {
        // Only a part of the reason is compared, so the wording around it may change; a failure
        // prints the whole reason.
        QVERIFY2(error.reason.contains(words), qPrintable(error.reason));
    }
}

void TestSSHConfig::pathsAreExpanded_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("tilde") << "~/.ssh/id"
                           << "/home/ada/.ssh/id";
    QTest::newRow("tilde only at the start") << "/keys/~/id"
                                             << "/keys/~/id";
    // %d and %u come from the home folder and local user, while %r, %h and %p come from the hop:
    // deploy, db.example.com and 2222.
    QTest::newRow("tokens") << "%d/k/%u-%r@%h:%p"
                            << "/home/ada/k/ada-deploy@db.example.com:2222";
    QTest::newRow("percent") << "/k/100%%"
                             << "/k/100%";
    QTest::newRow("unknown token kept") << "/k/%z"
                                        << "/k/%z";
    // No letter follows this percent sign, so it stays as it is and nothing is read past the end.
    QTest::newRow("percent at the end") << "/k/%"
                                        << "/k/%";
}

void TestSSHConfig::pathsAreExpanded()
{
    QFETCH(QString, path);
    QFETCH(QString, expanded);
    QCOMPARE(expandedSSHPath(path, home, localUser, hop("db.example.com", 2222, "deploy")), expanded);
}

void TestSSHConfig::includedFilesAreRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("config.d")));
    // QVERIFY returns from the lambda only, not from the test. The file closes as the lambda ends,
    // so its text is on disk before SSHConfig::read runs.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Relative to the SSH folder, a wildcard read in the order of the names; the first value still wins.
    write(QStringLiteral("config"), "Include config.d/*.conf\nHost db\n  Port 2000\n");
    // b.conf is written before a.conf, so the order of writing differs from the order of the
    // names.
    write(QStringLiteral("config.d/b.conf"), "Host db\n  Port 2002\n  User b\n");
    write(QStringLiteral("config.d/a.conf"), "Host db\n  HostName db.internal\n  Port 2001\n");
    write(QStringLiteral("config.d/c.other"), "Host db\n  User never\n");
    const SSHConfig config = SSHConfig::read(folder.filePath(QStringLiteral("config")), folder.path());
    const SSHHostConfig db = config.lookUp(QStringLiteral("db"));
    QCOMPARE(db.hostName, QStringLiteral("db.internal"));
    // Included lines count at the place of the Include, which is above "Host db" in the main file.
    // So a.conf's 2001 comes before b.conf's 2002 and the main file's 2000.
    QCOMPARE(db.port, 2001);
    // a.conf sets no User, so the next file may still supply one.
    QCOMPARE(db.user, QStringLiteral("b"));
}

void TestSSHConfig::missingFileIsEmpty()
{
    QTemporaryDir folder;
    // Nothing creates this file. Reading it must give a configuration whose look-up equals a
    // default SSHHostConfig, not an error.
    const SSHConfig config = SSHConfig::read(folder.filePath(QStringLiteral("none")), folder.path());
    QCOMPARE(config.lookUp(QStringLiteral("db")), SSHHostConfig{});
}

// The tests run without an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_APPLESS_MAIN(TestSSHConfig)
#include "tst_sshconfig.moc"
