// Saved server connections that go through the test services' SSH server: the SSH secret in the password
// store, browsing, an edit, a cancel and Reconnect through the tunnel, and the host-key question.

#include "core/ownedthreads.h"
#include "core/sshtunnelerror.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/sshtunnel.h"
#include "persistence/inmemorypasswordstore.h"
#include "savedprofilesfixture.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

// Makes the enumeration usable as the type of a test data column. It has to stand outside any
// namespace, with the full name, and before the first addColumn<DatabaseKind>.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// Reads a test setting by its short name: "HOST" gives the value of TABULON_TEST_SSH_HOST. An
// unset variable gives an empty string.
QString sshVariable(const char* name)
{
    return qEnvironmentVariable((QByteArray("TABULON_TEST_SSH_") + name).constData());
}

// Has three outcomes. With a host the tests run, with neither variable they are skipped, and a
// services folder without a host ends the program, so that a broken set-up cannot pass for a
// skipped test.
bool sshServiceRuns()
{
    if (qEnvironmentVariableIsSet("TABULON_TEST_SSH_HOST"))
        return true;
    if (qEnvironmentVariableIsSet("TABULON_TEST_SERVICES_DIR"))
        qFatal("the test services run, but TABULON_TEST_SSH_HOST is not set");
    return false;
}

// The variable holds the path of a public key file, not the key. The trim removes the line break
// at the end of the file, which would otherwise stay in the last field.
QString publicKeyLine(const char* variable)
{
    QFile file(sshVariable(variable));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Writes a file that knows the SSH server under the given key. A key line consists of type, key
// and perhaps a comment; the first two go into "[host]:port type key", the form known_hosts uses
// for a port other than the standard one. Passing the variable of a different key makes the server
// look as if its key had changed. The file is closed on return, before a model reads it.
void writeKnownHosts(const QString& path, const char* keyVariable)
{
    const QStringList key = publicKeyLine(keyVariable).split(QLatin1Char(' '));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(QStringLiteral("[%1]:%2 %3 %4\n")
                   .arg(sshVariable("HOST"), sshVariable("PORT"), key.at(0), key.at(1))
                   .toUtf8());
}

// A server profile through the SSH server, signing in with the key that needs a passphrase.
ConnectionProfile tunnelledProfile(DatabaseKind kind, const ServerAddress& address, const QString& database)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Behind the bastion");
    profile.kind = kind;
    // The tests' direct clients use this same address, so it has to be reachable both from here
    // and from the SSH server, where the tunnel ends.
    profile.host = address.host;
    profile.port = address.port;
    profile.database = database;
    profile.user = address.user;
    SSHTunnelSettings ssh;
    ssh.host = sshVariable("HOST");
    ssh.port = sshVariable("PORT").toLongLong();
    ssh.user = sshVariable("USER");
    ssh.authMethod = SSHAuthMethod::keyFile;
    // Only the path of the key belongs to the profile. Its passphrase is handed to saveProfile()
    // apart from it.
    ssh.keyFile = sshVariable("LOCKED_KEY");
    profile.ssh = ssh;
    return profile;
}

// Replaces the query text, runs it and waits up to 30 seconds for the state to leave running. That
// may end in idle or disconnected, and an error is not reported here, so callers check both for
// themselves.
void runAndWait(AppModel& model, const QString& sql)
{
    model.queryTabs().setText(sql);
    model.sqlWorkspace().runSQL();
    QTRY_VERIFY_WITH_TIMEOUT(model.queryRun().state() != State::running, 30'000);
}

} // namespace

// Each test gets an empty password store, a fixture and a folder from init(), and then calls
// makeModel() itself, because the known_hosts path and the SSH configuration differ from test to
// test. Most tests save a profile, connect through it and compare the model with what the server
// or the password store says. Those that need the SSH server begin with REQUIRE_SSH().
class TestSSHProfiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();
    void secretsLiveBesideThePassword();
    void browsesEditsCancelsAndReconnectsThroughTheTunnel_data();
    void browsesEditsCancelsAndReconnectsThroughTheTunnel();
    void unknownHostKeyIsAskedAndStoredOnlyWhenAccepted();
    void changedHostKeyIsAWarning();
    void aJumpHostOfTheSSHConfigurationIsAskedAboutFirst();

private:
    // The driver provider has to be set before the model is made from it. A second call in the
    // same test stands for a new window: another model in the same fixture, with the profiles and
    // passwords saved before.
    void makeModel(const QString& knownHosts, const QString& configFile = {})
    {
        m_fixture->driverProvider =
            std::make_shared<DefaultDatabaseDriverProvider>(SSHTunnelOptions{knownHosts, configFile});
        m_fixture->makeModel();
    }
    // Looks straight into the password store, past the model. An empty optional means that no
    // secret is kept under this id.
    std::optional<QString> stored(QUuid id) { return awaitTask(m_passwords->password(id)); }

    // Shared with the fixture, so a test sees the same secrets as the model.
    std::shared_ptr<InMemoryPasswordStore> m_passwords;
    std::unique_ptr<SavedProfilesFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_folder;
};

// A macro, because QSKIP leaves the function it stands in: inside a helper it would end only the
// helper, and the test would go on. The do-while makes it a single statement that takes a
// semicolon.
#define REQUIRE_SSH()                                                                                        \
    do {                                                                                                     \
        if (!sshServiceRuns())                                                                               \
            QSKIP("TABULON_TEST_SSH_HOST is not set");                                                       \
    } while (false)

// Runs before each test and each data row. There is no model yet; that is left to makeModel(). If
// the check of the folder fails, Qt Test does not run the test itself.
void TestSSHProfiles::init()
{
    m_passwords = std::make_shared<InMemoryPasswordStore>();
    m_fixture = std::make_unique<SavedProfilesFixture>(m_passwords);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// Runs after each test, also after a failed one. The folder with known_hosts stays until the next
// init() replaces it, so it outlives the model that was given paths in it.
void TestSSHProfiles::cleanup()
{
    m_fixture.reset();
}

// A closed window's session says goodbye to its servers and SSH hosts on its own thread; as the application
// does before it ends, the program waits for those threads, so none still uses the client libraries while
// they are torn down at exit. On a loaded machine each of a window's connections may wait out the SSH
// time-out while it closes through its jump hosts: the limit leaves room for several.
void TestSSHProfiles::cleanupTestCase()
{
    // cleanup() has already run for the last test, so the last fixture has been let go before this
    // wait begins.
    QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120)));
}

// Follows the two secrets of a profile through save, copy, delete, a change of sign-in and a
// failed save. Nothing connects, so the address is made up and the SSH server is not required.
void TestSSHProfiles::secretsLiveBesideThePassword()
{
    makeModel(m_folder->filePath(QStringLiteral("known_hosts")));
    SavedProfilesFixture& f = *m_fixture;
    ServerAddress address{
        QStringLiteral("db.internal"), 5432, QStringLiteral("app"), {}, QStringLiteral("shop")};
    ConnectionProfile profile = tunnelledProfile(DatabaseKind::postgresql, address, QStringLiteral("shop"));
    profile.ssh->authMethod = SSHAuthMethod::password;
    awaitTask(f->saveProfile(profile, QStringLiteral("db secret"), true, QStringLiteral("ssh secret"), true));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // The database password is kept under the id of the profile and the SSH secret under an id of
    // its own, so one can be changed or removed without the other.
    QCOMPARE(stored(profile.id), QStringLiteral("db secret"));
    QCOMPARE(stored(profile.sshSecretID()), QStringLiteral("ssh secret"));
    // The SSH secret belongs in the password store only; the saved profiles must not contain it.
    QVERIFY(!f.storedBytes().contains("ssh secret"));

    // A copy has its own copies; deleting the original leaves them.
    awaitTask(f->duplicateProfile(profile));
    // The copy is recognized by its different id, as the list holds just these two profiles.
    const auto found =
        std::find_if(f->savedConnections().profiles().cbegin(), f->savedConnections().profiles().cend(),
                     [&](const ConnectionProfile& p) { return p.id != profile.id; });
    QVERIFY(found != f->savedConnections().profiles().cend());
    const std::optional<ConnectionProfile> copy = *found; // the list changes below
    awaitTask(f->deleteProfile(profile));
    QCOMPARE(stored(profile.id), std::nullopt);
    QCOMPARE(stored(profile.sshSecretID()), std::nullopt);
    QCOMPARE(stored(copy->sshSecretID()), QStringLiteral("ssh secret"));

    // Signing in through the agent keeps no secret; the save that says so removes the old one.
    ConnectionProfile agent = *copy;
    agent.ssh->authMethod = SSHAuthMethod::agent;
    // No new database password is given, and the old one stays. The SSH secret is passed with its
    // flag set and still must not be stored, since the agent needs none.
    awaitTask(f->saveProfile(agent, std::nullopt, false, QStringLiteral("ignored"), true));
    QCOMPARE(stored(agent.id), QStringLiteral("db secret"));
    QCOMPARE(stored(agent.sshSecretID()), std::nullopt);

    // A profiles file that cannot be written puts the secrets back as they were.
    ConnectionProfile locked = agent;
    locked.ssh->authMethod = SSHAuthMethod::keyFile;
    f.blockProfileWrites();
    // Both secrets are given new values, but the profile cannot be saved. Afterwards the old
    // database password must be back, and the SSH secret absent again, as it was before this save.
    awaitTask(f->saveProfile(locked, QStringLiteral("new db secret"), true, QStringLiteral("phrase"), true));
    QVERIFY(f->errorMessage());
    QCOMPARE(stored(locked.id), QStringLiteral("db secret"));
    QCOMPARE(stored(locked.sshSecretID()), std::nullopt);
}

// Both rows are always there. Without the SSH server the test skips itself; with it, both database
// servers are expected, and a missing address is a failure.
void TestSSHProfiles::browsesEditsCancelsAndReconnectsThroughTheTunnel_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("PostgreSQL") << DatabaseKind::postgresql;
    QTest::newRow("MariaDB") << DatabaseKind::mysql;
}

// Takes one saved profile through a whole session. The steps build on each other: the session id
// read before the cancel serves to show that the session survived it, and then to end that session
// from outside.
void TestSSHProfiles::browsesEditsCancelsAndReconnectsThroughTheTunnel()
{
    REQUIRE_SSH();
    QFETCH(DatabaseKind, kind);
    const bool mysql = kind == DatabaseKind::mysql;
    const std::optional<ServerAddress> address = serverAddress(mysql ? "MYSQL" : "PG");
    QVERIFY(address);
    // Only the one for the current kind is filled. Both are declared out here so that the database
    // lasts until the end of the test and not just to the end of the branch.
    std::unique_ptr<PostgreSQLScratchDatabase> pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> myDatabase;
    QString database;
    if (mysql) {
        myDatabase = std::make_unique<MySQLScratchDatabase>(*address, QStringLiteral("sshprofiles"));
        database = myDatabase->name();
        MySQLClient(*address, database)
            .execAll({QStringLiteral("CREATE TABLE kv (id INT PRIMARY KEY, v VARCHAR(40))"),
                      QStringLiteral("INSERT INTO kv VALUES (1, 'one'), (2, 'two')")});
    } else {
        pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*address, QStringLiteral("sshprofiles"));
        database = pgDatabase->name();
        PostgreSQLClient(*address, database)
            .exec(QStringLiteral("CREATE TABLE kv (id int PRIMARY KEY, v text); "
                                 "INSERT INTO kv VALUES (1, 'one'), (2, 'two')"));
    }
    // Asks the server over a direct connection of its own, without tunnel or model, and so sees
    // only what was really saved there.
    const auto fromServer = [&](const QString& sql) {
        return mysql ? MySQLClient(*address, database).exec(sql)
                     : PostgreSQLClient(*address, database).exec(sql);
    };

    const QString knownHosts = m_folder->filePath(QStringLiteral("known_hosts"));
    // Writes the right host key in advance, so that connecting raises no question here.
    writeKnownHosts(knownHosts, "HOST_KEY");
    makeModel(knownHosts);
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile profile = tunnelledProfile(kind, *address, database);
    awaitTask(f->saveProfile(profile, address->password, true, sshVariable("KEY_PASSPHRASE"), true));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));

    awaitTask(f->connectProfile(profile));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->screen(), AppModel::Screen::database);
    // MariaDB has no schemas below a database, so the database itself takes that place; on
    // PostgreSQL new tables go to public.
    const QString schema = mysql ? database : QStringLiteral("public");
    const TableInfo kv{schema, QStringLiteral("kv"), TableInfo::Kind::table};
    QVERIFY(f->catalog().tables().contains(kv));
    awaitTask(f->select(kv));
    QCOMPARE(f->shownResult().rows().rowCount(), 2);
    // The count runs on a second connection, through a tunnel of its own.
    QTRY_COMPARE_WITH_TIMEOUT(f->browsedTable().totalRows(), std::optional<qint64>(2), 30'000);

    const auto column = std::find_if(f->browsedTable().columns().cbegin(), f->browsedTable().columns().cend(),
                                     [](const ColumnInfo& c) { return c.name == QLatin1String("v"); });
    QVERIFY(column != f->browsedTable().columns().cend());
    // Row 1 is the second row, the one with id 2. Staging does not write yet;
    // applyPendingChanges() does, and the direct query then finds the new value.
    f->stageEdit(f->shownResult().rows().row(1), *column, QStringLiteral("zwei"));
    awaitTask(f->applyPendingChanges());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(fromServer(QStringLiteral("SELECT v FROM kv WHERE id = 2")), QStringLiteral("zwei"));

    // A cancel reaches the statement on the server through the tunnel, and the session goes on there.
    runAndWait(*f.model, mysql ? QStringLiteral("SELECT CONNECTION_ID() AS id")
                               : QStringLiteral("SELECT pg_backend_pid() AS id"));
    const QString sessionID = f->shownResult().rows().value(0, 0)->description();
    // A name of its own for the column, by which runningStatements() can tell this statement from
    // those of other sessions on the server.
    const QString marker = scratchName(QStringLiteral("sleep"));
    f->queryTabs().setText(mysql ? QStringLiteral("SELECT SLEEP(30) AS %1").arg(marker)
                                 : QStringLiteral("SELECT pg_sleep(30) AS %1").arg(marker));
    const auto running = [&] {
        return mysql ? MySQLClient(*address, database).runningStatements(marker)
                     : PostgreSQLClient(*address, database).runningStatements(marker);
    };
    f->sqlWorkspace().runSQL();
    // Waits until the server really runs the statement. A cancel before that would not show that
    // it reaches a running statement through the tunnel.
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 30'000);
    f->sqlWorkspace().cancelQuery();
    // The model is idle at once, while the server needs a moment to end the statement; hence the
    // plain comparison here and the polling in the next line.
    QCOMPARE(f->queryRun().state(), State::idle);
    QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 30'000);
    runAndWait(*f.model, mysql ? QStringLiteral("SELECT CONNECTION_ID() AS id")
                               : QStringLiteral("SELECT pg_backend_pid() AS id"));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // The same id means the same server session: cancelling did not open a new connection. On
    // SQLite, by contrast, a cancel ends in the disconnected state.
    QCOMPARE(f->shownResult().rows().value(0, 0)->description(), sessionID);

    // Reconnect opens a new one through the tunnel once the server ended the session.
    if (mysql)
        MySQLClient(*address, database).exec(QStringLiteral("KILL CONNECTION %1").arg(sessionID));
    else
        PostgreSQLClient(*address, database)
            .exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sessionID));
    runAndWait(*f.model, QStringLiteral("SELECT 1"));
    QCOMPARE(f->queryRun().state(), State::disconnected);
    awaitTask(f->reconnect());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->queryRun().state(), State::idle);
    // The reopened window reloads the table meanwhile, into the same result: only the outcome is checked.
    runAndWait(*f.model, QStringLiteral("SELECT v FROM kv WHERE id = 1"));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->queryRun().state(), State::idle);

    // Testing the saved connection goes through a tunnel too.
    awaitTask(f->testProfile(profile));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
}

// Goes through the question about an unknown host twice, first declined and then accepted, and
// checks after each answer what is connected and what is on disk.
void TestSSHProfiles::unknownHostKeyIsAskedAndStoredOnlyWhenAccepted()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    // The folder "ssh" does not exist yet, so accepting the key has to create the folder as well
    // as the file.
    const QString knownHosts = m_folder->filePath(QStringLiteral("ssh/known_hosts"));
    makeModel(knownHosts);
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile profile = tunnelledProfile(DatabaseKind::postgresql, *address, address->database);
    awaitTask(f->saveProfile(profile, address->password, true, sshVariable("KEY_PASSPHRASE"), true));
    // The spy has to be in place before the connection attempt, or it would miss the signal.
    QSignalSpy asked(f.model.get(), &AppModel::sshHostKeyQuestionChanged);

    // The expected fingerprint is worked out from the server's public key file, independently of
    // what the connection reports.
    const AppModel::SSHHostKeyQuestion expected{sshVariable("HOST"), sshVariable("PORT").toLongLong(),
                                                SSHTunnel::fingerprintOfPublicKey(publicKeyLine("HOST_KEY"))};
    // The attempt ends with the question open instead of waiting for an answer. That is no error:
    // there is no message, but no session either.
    awaitTask(f->connectProfile(profile));
    QCOMPARE(f->sshHostKeyQuestion(), std::optional(expected));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(f->errorMessage(), std::nullopt);
    QVERIFY(!f->connection().session());

    f->declineSSHHostKey();
    QCOMPARE(f->sshHostKeyQuestion(), std::nullopt);
    QVERIFY(!QFile::exists(knownHosts));
    // Declined, nothing is left to accept.
    awaitTask(f->acceptSSHHostKey());
    QVERIFY(!f->connection().session());

    awaitTask(f->connectProfile(profile));
    QCOMPARE(f->sshHostKeyQuestion(), std::optional(expected));
    // Accepting also carries on with the connection; the profile is not opened a second time by
    // hand.
    awaitTask(f->acceptSSHHostKey());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->sshHostKeyQuestion(), std::nullopt);
    QVERIFY(f->connection().session());
    QCOMPARE(f->connection().profile(), profile);
    QFile file(knownHosts);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Looks for the key itself, the second field of the line, and so does not depend on how the
    // host is written or whether a comment follows.
    QVERIFY(file.readAll().contains(publicKeyLine("HOST_KEY").split(QLatin1Char(' ')).at(1).toLatin1()));

    // From now on the host is known: a new window connects without asking.
    makeModel(knownHosts);
    awaitTask(f->connectProfile(profile));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->sshHostKeyQuestion(), std::nullopt);
    QVERIFY(f->connection().session());
}

// The profile names an alias that the SSH configuration puts behind a jump host: the window asks about the
// jump host's key first, and once it is trusted the connection goes through both.
void TestSSHProfiles::aJumpHostOfTheSSHConfigurationIsAskedAboutFirst()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    const QString configFile = m_folder->filePath(QStringLiteral("ssh_config"));
    {
        QFile file(configFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One real SSH server plays both parts: the two aliases share host, port and user. The
        // jump host signs in with its own key file, and only "behind" is told to go through it.
        file.write(QStringLiteral("Host bastion behind\n"
                                  "  HostName %1\n"
                                  "  Port %2\n"
                                  "  User %3\n"
                                  "Host bastion\n"
                                  "  IdentityFile %4\n"
                                  "Host behind\n"
                                  "  ProxyJump bastion\n")
                       .arg(sshVariable("HOST"), sshVariable("PORT"), sshVariable("USER"), sshVariable("KEY"))
                       .toUtf8());
    }
    const QString knownHosts = m_folder->filePath(QStringLiteral("known_hosts"));
    makeModel(knownHosts, configFile);
    SavedProfilesFixture& f = *m_fixture;
    ConnectionProfile profile = tunnelledProfile(DatabaseKind::postgresql, *address, address->database);
    // The alias stands in for the host. The real address comes from the configuration, as the
    // question below shows: it names the configured host and port, not "behind" and 22. The user
    // is left empty so that the configuration supplies it.
    profile.ssh->host = QStringLiteral("behind");
    profile.ssh->port = 22;
    profile.ssh->user.clear();
    awaitTask(f->saveProfile(profile, address->password, true, sshVariable("KEY_PASSPHRASE"), true));

    awaitTask(f->connectProfile(profile));
    const AppModel::SSHHostKeyQuestion expected{sshVariable("HOST"), sshVariable("PORT").toLongLong(),
                                                SSHTunnel::fingerprintOfPublicKey(publicKeyLine("HOST_KEY"))};
    QCOMPARE(f->sshHostKeyQuestion(), std::optional(expected));
    QVERIFY(!f->connection().session());
    // One answer is enough. Both hops lead to the same server, so the key just trusted is also the
    // one the second hop presents.
    awaitTask(f->acceptSSHHostKey());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->sshHostKeyQuestion(), std::nullopt);
    QVERIFY(f->connection().session());
    // A session alone could have been opened without being used; a statement shows that data
    // passes through both hops.
    runAndWait(*f.model, QStringLiteral("SELECT 1"));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
}

// A host that is listed with a different key must not lead to the question that an unknown host
// raises: there is nothing to accept, only a warning and no connection.
void TestSSHProfiles::changedHostKeyIsAWarning()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("MYSQL");
    QVERIFY(address);
    const QString knownHosts = m_folder->filePath(QStringLiteral("known_hosts"));
    // Lists the right host and port, but with a key that is not the server's.
    writeKnownHosts(knownHosts, "OTHER_HOST_KEY");
    makeModel(knownHosts);
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile profile = tunnelledProfile(DatabaseKind::mysql, *address, address->database);
    awaitTask(f->saveProfile(profile, address->password, true, sshVariable("KEY_PASSPHRASE"), true));
    awaitTask(f->connectProfile(profile));
    QCOMPARE(f->sshHostKeyQuestion(), std::nullopt);
    // Only the start of the message is compared, as the rest depends on the host.
    QVERIFY2(
        f->errorMessage().value_or(QString()).startsWith(QStringLiteral("Warning: the SSH host key of ")),
        qPrintable(f->errorMessage().value_or(QString())));
    QVERIFY(!f->connection().session());
}

// Starts a QCoreApplication without a user interface: an event loop is enough here, and no display
// is needed.
QTEST_GUILESS_MAIN(TestSSHProfiles)
#include "tst_sshprofiles.moc"
