// Saved MySQL and PostgreSQL profiles against the servers scripts/test starts; skipped when a server's
// address is not in the environment.

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/inmemorypasswordstore.h"
#include "savedprofilesfixture.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"

#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

struct Server {
    DatabaseKind kind;
    ServerAddress address;
};

std::optional<Server> server(DatabaseKind kind)
{
    const std::optional<ServerAddress> address = serverAddress(kind == DatabaseKind::mysql ? "MYSQL" : "PG");
    if (!address)
        return std::nullopt;
    return Server{kind, *address};
}

ConnectionProfile profileFor(const Server& server, const QString& name)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;
    profile.kind = server.kind;
    profile.host = server.address.host;
    profile.port = server.address.port;
    profile.database = server.address.database;
    profile.user = server.address.user;
    return profile;
}

} // namespace

Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

class SavedServerProfilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_passwords = std::make_shared<InMemoryPasswordStore>();
        m_fixture = std::make_unique<SavedProfilesFixture>(m_passwords);
        m_fixture->driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
        m_fixture->makeModel();
    }
    void cleanup() { m_fixture.reset(); }

    void connectFillsTheFormOpensTheServerAndMakesTheProfileActive_data() { kinds(); }
    void connectFillsTheFormOpensTheServerAndMakesTheProfileActive()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        SavedProfilesFixture& f = *m_fixture;
        const ConnectionProfile profile = profileFor(*s, QStringLiteral("Prod"));
        awaitTask(f->saveProfile(profile, s->address.password, true));

        awaitTask(f->connectProfile(profile));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->screen(), AppModel::Screen::database);
        QVERIFY(f->session());
        QCOMPARE(f->connectionName(), QStringLiteral("Prod"));
        QCOMPARE(f->activeProfile(), profile);
        QCOMPARE(f->activeConnectionKind(), kind);
        QCOMPARE(
            f->databasePath(),
            QStringLiteral("%1:%2/%3").arg(s->address.host).arg(s->address.port).arg(s->address.database));
        QCOMPARE(f->serverKind(), kind);
        const bool mysql = kind == DatabaseKind::mysql;
        QCOMPARE(mysql ? f->mysqlHost() : f->postgresqlHost(), s->address.host);
        QCOMPARE(mysql ? f->mysqlPort() : f->postgresqlPort(), QString::number(s->address.port));
        QCOMPARE(mysql ? f->mysqlDatabase() : f->postgresqlDatabase(), s->address.database);
        QCOMPARE(mysql ? f->mysqlUser() : f->postgresqlUser(), s->address.user);
        QCOMPARE(mysql ? f->mysqlPassword() : f->postgresqlPassword(), s->address.password);

        // Opening the form directly leaves no saved profile active.
        auto opening = mysql ? f->openMySQL() : f->openPostgreSQL();
        awaitTask(std::move(opening));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->activeProfile(), std::nullopt);
    }

    void wrongStoredPasswordIsTheServersError_data() { kinds(); }
    void wrongStoredPasswordIsTheServersError()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        SavedProfilesFixture& f = *m_fixture;
        const ConnectionProfile profile = profileFor(*s, QStringLiteral("Prod"));
        awaitTask(f->saveProfile(profile, QStringLiteral("not-the-password"), true));

        awaitTask(f->connectProfile(profile));
        QVERIFY(f->errorMessage());
        QVERIFY(!f->errorMessage()->contains(QStringLiteral("not-the-password")));
        QCOMPARE(f->screen(), AppModel::Screen::welcome);
        QVERIFY(!f->session());
        QCOMPARE(f->activeProfile(), std::nullopt);

        awaitTask(f->testProfile(profile));
        QVERIFY(f->errorMessage());
        QVERIFY(!f->isLoading());
    }

    void testConnectsWithTheStoredPassword_data() { kinds(); }
    void testConnectsWithTheStoredPassword()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        SavedProfilesFixture& f = *m_fixture;
        const ConnectionProfile profile = profileFor(*s, QStringLiteral("Stage"));
        awaitTask(f->saveProfile(profile, s->address.password, true));

        awaitTask(f->testProfile(profile));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->infoMessage(), QStringLiteral("Connection test succeeded for Stage."));
        QCOMPARE(f->screen(), AppModel::Screen::welcome);
        QVERIFY(!f->session());
    }

private:
    void kinds()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::newRow("MySQL") << DatabaseKind::mysql;
        QTest::newRow("PostgreSQL") << DatabaseKind::postgresql;
    }

    std::shared_ptr<InMemoryPasswordStore> m_passwords;
    std::unique_ptr<SavedProfilesFixture> m_fixture;
};

QTEST_GUILESS_MAIN(SavedServerProfilesTest)
#include "tst_savedserverprofiles.moc"
