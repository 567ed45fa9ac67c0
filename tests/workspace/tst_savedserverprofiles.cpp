// Saved MySQL and PostgreSQL profiles against the servers scripts/test starts; skipped when a server's
// address is not in the environment.

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/inmemorypasswordstore.h"
#include "savedprofilesfixture.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"

#include "core/databaseerror.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Pairs an address with its kind, so a profile can be built from one value.
struct Server {
    DatabaseKind kind;
    ServerAddress address;
};

// Looks up the address for a kind; any kind other than mysql uses the "PG" entry. An empty result
// means the address is not set, and callers turn that into a skip.
std::optional<Server> server(DatabaseKind kind)
{
    const std::optional<ServerAddress> address = serverAddress(kind == DatabaseKind::mysql ? "MYSQL" : "PG");
    if (!address)
        return std::nullopt;
    return Server{kind, *address};
}

// Copies the address into a new profile but leaves out the password, which each test hands to
// saveProfile separately. Read-only mode, TLS and the password command keep their defaults unless
// a test sets them.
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

// Lets the kind travel through the QVariant-based test data table used by addColumn and QFETCH.
// The macro has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

class SavedServerProfilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row, not just once per test function, so the MySQL and
    // PostgreSQL rows each start with an empty password store and a new model. The driver provider
    // is set before makeModel() so that the model is built with the real drivers.
    void init()
    {
        m_passwords = std::make_shared<InMemoryPasswordStore>();
        m_fixture = std::make_unique<SavedProfilesFixture>(m_passwords);
        m_fixture->driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
        m_fixture->makeModel();
    }
    // Runs after each row, including one that failed or was skipped, so the model and any open
    // session are gone before the next init().
    void cleanup() { m_fixture.reset(); }

    void connectOpensTheServerFromTheProfileAndLeavesTheFormAlone_data() { kinds(); }
    // Fills the form for the kind under test with values that cannot connect, then connects
    // through the profile. Reading the form would fail or give another location, and writing to it
    // would change the typed values compared afterwards. The second half opens the same server
    // from the form itself.
    void connectOpensTheServerFromTheProfileAndLeavesTheFormAlone()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        // On this reference, -> goes through the fixture's own operator to the model, while
        // m_fixture-> reaches the fixture's members such as driverProvider.
        SavedProfilesFixture& f = *m_fixture;
        const ConnectionProfile profile = profileFor(*s, QStringLiteral("Prod"));
        awaitTask(f->saveProfile(profile, s->address.password, true));
        const bool mysql = kind == DatabaseKind::mysql;
        // What the user typed in the visible form, which a saved connection must neither read nor replace.
        const DatabaseKind otherKind = mysql ? DatabaseKind::postgresql : DatabaseKind::mysql;
        // The form shows the kind not being connected, so a connect that switched the visible form
        // to the profile's kind would be noticed below.
        f->serverForm().setShownKind(otherKind);
        // Writes to the fields of the kind under test, whichever kind the form is showing. It is
        // used twice: first with made-up values, later with the server's real ones.
        const auto typeIntoForm = [&](const QString& host, const QString& port, const QString& database,
                                      const QString& user, const QString& password) {
            if (mysql) {
                f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, host);
                f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, port);
                f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, database);
                f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, user);
                f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, password);
            } else {
                f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, host);
                f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, port);
                f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database);
                f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, user);
                f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, password);
            }
        };
        typeIntoForm(QStringLiteral("typed.example"), QStringLiteral("1234"), QStringLiteral("typed_db"),
                     QStringLiteral("typed_user"), QStringLiteral("typed-secret"));
        // A mode that differs from the profile's settings, so the comparison after connecting can
        // tell an untouched form from one overwritten by the profile.
        TLSSettings typedTLS;
        typedTLS.mode = TLSMode::require;
        f->serverForm().setTLS(kind, typedTLS);

        awaitTask(f->connectProfile(profile));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->screen(), AppModel::Screen::database);
        QVERIFY(f->connection().session());
        QCOMPARE(f->connection().name(), QStringLiteral("Prod"));
        QCOMPARE(f->connection().profile(), profile);
        QCOMPARE(f->connection().kind(), kind);
        // The expected form is host:port/database; for example host db, port 3306 and database
        // shop give "db:3306/shop".
        QCOMPARE(
            f->connection().location(),
            QStringLiteral("%1:%2/%3").arg(s->address.host).arg(s->address.port).arg(s->address.database));
        QCOMPARE(f->serverForm().shownKind(), otherKind);
        QCOMPARE(mysql ? f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::host)
                       : f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::host),
                 QStringLiteral("typed.example"));
        QCOMPARE(mysql ? f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::port)
                       : f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::port),
                 QStringLiteral("1234"));
        QCOMPARE(mysql ? f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::database)
                       : f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::database),
                 QStringLiteral("typed_db"));
        QCOMPARE(mysql ? f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::user)
                       : f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::user),
                 QStringLiteral("typed_user"));
        QCOMPARE(mysql ? f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::password)
                       : f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::password),
                 QStringLiteral("typed-secret"));
        QCOMPARE(f->serverForm().tls(kind), typedTLS);

        // Opening the form directly leaves no saved profile active.
        typeIntoForm(s->address.host, QString::number(s->address.port), s->address.database, s->address.user,
                     s->address.password);
        // Clears the TLS mode typed earlier, which would otherwise apply to this open, because the
        // form is now the real source of the settings.
        f->serverForm().setTLS(kind, TLSSettings{});
        auto opening = mysql ? f->openMySQL() : f->openPostgreSQL();
        awaitTask(std::move(opening));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        // The profile was Prod until now, so the empty value shows that opening from the form
        // replaces the earlier connection's profile instead of keeping it.
        QCOMPARE(f->connection().profile(), std::nullopt);
    }

    // A profile's password command runs on every connect, Reconnect and Test included, and what it printed
    // is kept nowhere the window holds.
    void passwordCommandRunsOnEachConnect_data() { kinds(); }
    // The command is a small script that logs each run and prints the password. Counting the log
    // lines after connect, Reconnect and Test shows whether the command ran again or an earlier
    // output was reused.
    void passwordCommandRunsOnEachConnect()
    {
#if defined(__SANITIZE_THREAD__)
        QSKIP("the password command is started from the session's worker thread, and the thread sanitizer "
              "cannot follow a fork of a process with threads");
#endif
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Not created here: the script's append creates it on the first run, and until then
        // runCount() returns 0.
        const QString runs = folder.filePath(QStringLiteral("runs"));
        const QString script = folder.filePath(QStringLiteral("token"));
        const QString secret = folder.filePath(QStringLiteral("secret"));
        {
            // The block closes the file, and so flushes it, before any command reads it. The
            // password is written without a trailing newline.
            QFile file(secret);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(s->address.password.toUtf8());
        }
        {
            // The block matters here too: Linux refuses to execute a file that is still open for
            // writing.
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The first argument is the log and the second the password file. The echo is
            // redirected to the log, so the password is the only thing on standard output.
            file.write("#!/bin/sh\necho run >> \"$1\"\ncat \"$2\"\n");
            // The script is started directly by its path, which needs the owner's execute
            // permission.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Each run appends one "run" line, so the number of occurrences is the number of runs.
        const auto runCount = [&] {
            QFile file(runs);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count("run") : 0;
        };
        SavedProfilesFixture& f = *m_fixture;
        ConnectionProfile profile = profileFor(*s, QStringLiteral("Token"));
        // The three-argument arg() substitutes in a single pass, so a percent sign inside a path
        // is not taken for another placeholder. The result is the script's path followed by its
        // two arguments, in the order the script expects.
        profile.passwordCommand = QStringLiteral("%1 %2 %3").arg(script, runs, secret);
        // No saved password: the command's output is what signs in.
        awaitTask(f->saveProfile(profile, std::nullopt, true));
        awaitTask(f->connectProfile(profile));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->screen(), AppModel::Screen::database);
        // No exact count is required for a connect. The value is kept as the baseline for the
        // check after Reconnect.
        const int afterConnect = runCount();
        QVERIFY(afterConnect >= 1);
        // The session is already signed in at this point, yet the held configuration carries only
        // the command and not the password it printed.
        QVERIFY(!f->connection().config()->password);
        QCOMPARE(f->connection().config()->passwordCommand, profile.passwordCommand);

        // The server ends the session; the next statement finds it lost, and Reconnect opens it again.
        const std::optional<qint64> sessionID = f->connection().session()->driver().serverSessionID();
        QVERIFY(sessionID);
        // The session is ended from a separate client connection, so the application gets no
        // notice of it through its own calls.
        if (kind == DatabaseKind::mysql)
            MySQLClient(s->address, s->address.database).exec(QStringLiteral("KILL %1").arg(*sessionID));
        else
            PostgreSQLClient(s->address, s->address.database)
                .exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(*sessionID));
        // The statement itself is harmless; it is run only to make the application use the dead
        // connection.
        f->queryTabs().setText(QStringLiteral("SELECT 1"));
        f->sqlWorkspace().runSQL();
        // runSQL() is not awaited, so the state is polled for up to 30 seconds while the loss is
        // detected.
        QTRY_COMPARE_WITH_TIMEOUT(f->queryRun().state(), AppModel::QueryExecutionState::disconnected, 30'000);
        awaitTask(f->reconnect());
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->screen(), AppModel::Screen::database);
        QCOMPARE(f->queryRun().state(), AppModel::QueryExecutionState::idle);
        // A reconnect that reused the first output would also sign in, since the password has not
        // changed; only the higher count tells the two apart.
        QVERIFY(runCount() > afterConnect);
        const int afterReconnect = runCount();

        awaitTask(f->testProfile(profile));
        QCOMPARE(f->infoMessage(), QStringLiteral("Connection test succeeded for Token."));
        // A fresh baseline was taken after Reconnect, so this pins the test to exactly one run of
        // the command. For example, a count of 2 must become 3.
        QCOMPARE(runCount(), afterReconnect + 1);
    }

    void wrongStoredPasswordIsTheServersError_data()
    {
        kinds();
    }
    // Stores a password the server rejects, then checks both connectProfile and testProfile. Each
    // must show the error without quoting the password, and the failed connect must leave the
    // welcome screen with no session and no active profile.
    void wrongStoredPasswordIsTheServersError()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        SavedProfilesFixture& f = *m_fixture;
        const ConnectionProfile profile = profileFor(*s, QStringLiteral("Prod"));
        // Distinctive text, so that searching the messages for it is a meaningful check that the
        // password does not leak.
        awaitTask(f->saveProfile(profile, QStringLiteral("not-the-password"), true));

        awaitTask(f->connectProfile(profile));
        QVERIFY(f->errorMessage());
        QVERIFY(!f->errorMessage()->contains(QStringLiteral("not-the-password")));
        QCOMPARE(f->screen(), AppModel::Screen::welcome);
        QVERIFY(!f->connection().session());
        QCOMPARE(f->connection().profile(), std::nullopt);

        const Outcome tested = awaitTask(f->testProfile(profile));
        QVERIFY(tested.failed());
        QVERIFY(!tested.message.contains(QStringLiteral("not-the-password")));
        // A failed test is reported twice, through the returned outcome and through the model's
        // error message, and both must carry the same text.
        QCOMPARE(f->errorMessage(), tested.message);
        // The busy state must be released on the failure path as well, not only after success.
        QVERIFY(!f->busy().isBusy());
    }

    void testConnectsWithTheStoredPassword_data()
    {
        kinds();
    }
    // Testing a profile signs in with the stored password but opens nothing in the window: the
    // result is only a message, and the model stays on the welcome screen without a session.
    void testConnectsWithTheStoredPassword()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        SavedProfilesFixture& f = *m_fixture;
        const ConnectionProfile profile = profileFor(*s, QStringLiteral("Stage"));
        awaitTask(f->saveProfile(profile, s->address.password, true));

        const Outcome tested = awaitTask(f->testProfile(profile));
        QVERIFY2(!tested.failed(), qPrintable(tested.message));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->infoMessage(), QStringLiteral("Connection test succeeded for Stage."));
        QCOMPARE(f->screen(), AppModel::Screen::welcome);
        QVERIFY(!f->connection().session());
    }

    void safeModeOverVerifiedTLSRefusesEveryWrite_data()
    {
        kinds();
    }
    // Opens a read-only profile over fully verified TLS and tries to write in three ways: staging
    // an edit in the model, sending free SQL through the session, and applying a batch of changes.
    // A separate client without the restriction prepares the table and confirms at the end that
    // its row is intact.
    void safeModeOverVerifiedTLSRefusesEveryWrite()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<Server> s = server(kind);
        if (!s)
            QSKIP("the server's address is not set");
        const bool mysql = kind == DatabaseKind::mysql;
        const QString table = scratchName(QStringLiteral("safe"));
        // Only the client for the current kind is created and the other pointer stays null, so all
        // fixture SQL goes through fixtureSQL, which picks by the same flag. The lambda captures
        // by reference and may therefore be defined before the clients exist, but must not be
        // called until then.
        std::unique_ptr<PostgreSQLClient> pg;
        std::unique_ptr<MySQLClient> my;
        const auto fixtureSQL = [&](const QString& sql) { return mysql ? my->exec(sql) : pg->exec(sql); };
        if (mysql)
            my = std::make_unique<MySQLClient>(s->address, s->address.database);
        else
            pg = std::make_unique<PostgreSQLClient>(s->address, s->address.database);
        // Created before the profile connects, so that the table is in the catalog the model loads
        // and can be found by name below.
        fixtureSQL(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(20))").arg(table));
        fixtureSQL(QStringLiteral("INSERT INTO %1 VALUES (1, 'kept')").arg(table));

        SavedProfilesFixture& f = *m_fixture;
        ConnectionProfile profile = profileFor(*s, QStringLiteral("Production"));
        profile.readOnly = true;
        profile.color = QStringLiteral("#d73a2f");
        // Full verification checks the certificate chain and the host name, so the CA that signed
        // the test servers' certificates has to be supplied; its path comes from the environment.
        profile.tls = TLSSettings{TLSMode::verifyFull, qEnvironmentVariable("TABULON_TEST_TLS_CA"), {}, {}};
        awaitTask(f->saveProfile(profile, s->address.password, true));
        awaitTask(f->connectProfile(profile));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        QCOMPARE(f->connection().profile(), profile);
        QVERIFY(f->connection().config()->readOnly);

        // Browsing works; every editing path is locked.
        TableInfo info;
        for (const TableInfo& candidate : f->catalog().tables())
            if (candidate.name == table)
                info = candidate;
        QCOMPARE(info.name, table);
        // Loads the table's rows, which the row count, the read-only reason and row(0) below
        // depend on.
        awaitTask(f->select(info));
        QCOMPARE(f->shownResult().rows().rowCount(), 1);
        QCOMPARE(f->tableReadOnlyReason(), AppModel::readOnlyConnectionReason);
        // The call is made as if the user had asked for the deletion. The model must drop it
        // silently, leaving nothing staged that could be applied later.
        f->stageDelete(f->shownResult().rows().row(0));
        QVERIFY(f->stagedChanges().changes().isEmpty());

        // Free SQL that writes is refused by the server, whatever its kind; reading still works.
        const QStringList writes{
            QStringLiteral("INSERT INTO %1 VALUES (2, 'new')").arg(table),
            QStringLiteral("UPDATE %1 SET name = 'changed'").arg(table),
            QStringLiteral("DELETE FROM %1").arg(table),
            QStringLiteral("CREATE TABLE %1_more (x INTEGER)").arg(table),
            QStringLiteral("DROP TABLE %1").arg(table),
        };
        // The statements go straight to the session and so bypass the model's editing locks. The
        // flag is checked outside the try block, and the message names the statement that got
        // through.
        for (const QString& sql : writes) {
            bool refused = false;
            try {
                auto running = f->connection().session()->execute(sql);
                awaitTask(std::move(running));
            } catch (const DatabaseError&) {
                refused = true;
            }
            QVERIFY2(refused, qPrintable(sql));
        }
        if (mysql) {
            // Not even after switching the session back by hand.
            try {
                // Whether the switch itself is accepted or refused does not matter, so its error
                // is swallowed. The DELETE that follows is the real check.
                auto switching =
                    f->connection().session()->execute(QStringLiteral("SET SESSION TRANSACTION READ WRITE"));
                awaitTask(std::move(switching));
            } catch (const DatabaseError&) {
            }
            bool refused = false;
            try {
                auto running =
                    f->connection().session()->execute(QStringLiteral("DELETE FROM %1").arg(table));
                awaitTask(std::move(running));
            } catch (const DatabaseError&) {
                refused = true;
            }
            QVERIFY(refused);
        }
        // Reading after the refused statements shows that the errors have not left the session
        // unusable, for instance inside a failed transaction.
        auto reading = f->connection().session()->query(QStringLiteral("SELECT name FROM %1").arg(table));
        QCOMPARE(awaitTask(std::move(reading)).rowCount(), 1);
        // The batch path is refused before anything is sent.
        bool batchRefused = false;
        try {
            // Targets the existing row by its key, id = 1, so the change is a valid deletion that
            // nothing but the read-only setting should stop.
            auto applying = f->connection().session()->applyMutations(
                {PendingChange::deletion({{QStringLiteral("id"), DBValue::integer(1)}})},
                TableRef{info.schema, table}, f->browsedTable().columns());
            awaitTask(std::move(applying));
        } catch (const DatabaseError& error) {
            // The wording tells the application's own refusal from a server error. Any other
            // DatabaseError leaves the flag false and fails the test.
            batchRefused = error.description().contains(QLatin1String("safe mode"));
        }
        QVERIFY(batchRefused);

        // Read through the fixture's client, independently of the session under test. The single
        // value "kept" rules out an added, renamed or deleted row.
        QCOMPARE(fixtureSQL(QStringLiteral("SELECT name FROM %1").arg(table)), QStringLiteral("kept"));
        fixtureSQL(QStringLiteral("DROP TABLE %1").arg(table));
    }

private:
    // Shared by all the _data functions, so every test runs once per server kind. The column name
    // must match the variable that QFETCH declares.
    void kinds()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::newRow("MySQL") << DatabaseKind::mysql;
        QTest::newRow("PostgreSQL") << DatabaseKind::postgresql;
    }

    // Owned jointly with the fixture, so the store outlives the reset in cleanup() and is replaced
    // by the next init().
    std::shared_ptr<InMemoryPasswordStore> m_passwords;
    std::unique_ptr<SavedProfilesFixture> m_fixture;
};

QTEST_GUILESS_MAIN(SavedServerProfilesTest)
#include "tst_savedserverprofiles.moc"
