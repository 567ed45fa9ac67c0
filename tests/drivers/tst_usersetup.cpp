// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting the way the user's machine is already set up: a pg_service.conf service, a password file, a
// client option file, a password command and libpq's Kerberos parameters, against the test servers.
#include "core/databaseerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/passwordcommand.h"
#include "drivers/postgresqldriver.h"
#include "support/errorof.h"
#include "support/serverfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

// The password command test carries a DatabaseKind in a test data column. Such columns are stored
// as QVariants, so the enum is declared to Qt's meta-type system for addColumn and QFETCH.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvironmentOverride {
public:
    // The old value and whether there was one are both read in the initialisers, so before the
    // body overwrites the variable. Overrides of several variables in one test are undone in
    // reverse order when the test returns, also when a failed check or a skip returns early.
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name)
        , m_previous(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // the flag decides. Putting back an empty value where there was none would leave the
        // variable defined for the tests that follow.
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, at the end of its own life, and could undo
    // an override made in between.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object. The tests pass string literals.
    const char* m_name;
    QByteArray m_previous;
    bool m_wasSet;
};

// Replaces the file's content and then sets its permissions. The default lets only the owner read
// and write, because libpq ignores a password file that group or others may access. A file that
// can't be opened ends the whole program through qFatal: a QVERIFY in here would only return from
// this helper and let the test go on without its file.
void writeFile(const QString& path, const QByteArray& text,
               QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text);
    file.close();
    file.setPermissions(permissions);
}

// A configuration that names the server and nothing else of it.
ConnectionConfig bareConfig(DatabaseKind kind)
{
    // Host, database and user are left unset on purpose. The tests either let a service or an
    // option file supply them, or expect the driver to refuse the configuration because they are
    // missing.
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("test");
    config.kind = kind;
    config.connectTimeoutSeconds = 30;
    return config;
}

// Reads the first column of the first row as text. The result's values are pairs, and the second
// part is the value itself.
QString firstValue(DatabaseDriver& driver, const QString& sql)
{
    const ResultSet result = driver.query(sql);
    // With no rows the answer is a null string, so the caller's QCOMPARE reports a mismatch
    // instead of row(0) being read out of range.
    if (result.rowCount() < 1)
        return {};
    return result.row(0).values().first().second.description();
}

} // namespace

// Qt Test runs each slot once, or once per row of the slot with the same name and "_data". Tests
// that log in to a server are skipped when its address is not set; the ones about failing commands
// and the unclosed quote call runPasswordCommand directly and need no server. Files made by a test
// live in m_folder, and changes to the environment are made around the connect that has to see
// them.
class TestUserSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void serviceFillsInWhatIsNotGiven_data();
    void serviceFillsInWhatIsNotGiven();
    void unknownServiceIsLibpqsError();
    void passwordFileServesWhereNoPasswordIsSaved();
    void passwordCommandGivesThePassword_data();
    void passwordCommandGivesThePassword();
    void passwordCommandRunsOnEveryConnect();
    void failingPasswordCommandsSaySo_data();
    void failingPasswordCommandsSaySo();
    void unclosedQuoteRunsNothing();
    void kerberosParametersReachLibpq();
    void optionFilesFillInWhatIsNotGiven_data();
    void optionFilesFillInWhatIsNotGiven();

private:
    // A script in the test's folder that the password command runs.
    QString script(const QString& name, const QByteArray& body)
    {
        // The "#!/bin/sh" line and the owner's execute permission let the script be started as a
        // program of its own, so the password command can name it directly without a shell in
        // front. init() must have made the folder first.
        const QString path = m_folder->filePath(name);
        writeFile(path, "#!/bin/sh\n" + body,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Owned here and replaced by init(). Replacing it deletes the previous folder with its
    // contents, so no row finds files from the row before.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// A macro and not a function, because QSKIP has to return from the test itself and the variable
// has to be declared in the test's scope. The kind must be a string literal, as it is joined to
// its neighbours: "PG" gives "TABULON_TEST_PG_HOST is not set". After it the variable holds an
// address and can be used with ->.
#define REQUIRE_SERVER(variable, kind)                                                                       \
    const std::optional<ServerAddress> variable = serverAddress(kind);                                       \
    if (!variable)                                                                                           \
        QSKIP("TABULON_TEST_" kind "_HOST is not set");

// Qt Test calls this before each test and before each data row, so every run starts with an empty
// folder.
void TestUserSetup::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestUserSetup::serviceFillsInWhatIsNotGiven_data()
{
    // The service text carries placeholders because the rows are built before the server's address
    // has been looked up; the test fills them in. The two flags say which fields the connection
    // gives itself in addition to the service.
    QTest::addColumn<QString>("serviceBody");
    QTest::addColumn<bool>("giveDatabase");
    QTest::addColumn<bool>("givePort");
    // @HOST@ and so on: the test server's.
    QTest::newRow("everything from the service")
        << "host=@HOST@\nport=@PORT@\ndbname=@DATABASE@\nuser=@USER@\n"
        << false << false;
    // The service names a database that is not meant to exist, so the connect can only succeed if
    // the database given in the configuration replaces it.
    QTest::newRow("the given database wins")
        << "host=@HOST@\nport=@PORT@\ndbname=no_such_database\nuser=@USER@\n"
        << true << false;
    // Same idea with the port: the service says 1, where the test server is not expected, and the
    // configuration gives the right one.
    QTest::newRow("the given port wins") << "host=@HOST@\nport=1\ndbname=@DATABASE@\nuser=@USER@\n"
                                         << false << true;
}

void TestUserSetup::serviceFillsInWhatIsNotGiven()
{
    REQUIRE_SERVER(address, "PG");
    QFETCH(QString, serviceBody);
    QFETCH(bool, giveDatabase);
    QFETCH(bool, givePort);
    // QFETCH makes a local copy, so replacing in place leaves the row's own data as it was.
    serviceBody.replace(QStringLiteral("@HOST@"), address->host)
        .replace(QStringLiteral("@PORT@"), QString::number(address->port))
        .replace(QStringLiteral("@DATABASE@"), address->database)
        .replace(QStringLiteral("@USER@"), address->user);
    const QString file = m_folder->filePath(QStringLiteral("pg_service.conf"));
    // Another service stands before the wanted one with a different host. Taking the first section
    // instead of the one named would not reach the test server.
    writeFile(file, "# the user's services\n[other]\nhost=192.0.2.1\n[billing]\n" + serviceBody.toUtf8());
    // libpq looks at PGSERVICEFILE when it connects, so the override must be in place before
    // connect() and live until after it.
    const EnvironmentOverride serviceFile("PGSERVICEFILE", QFile::encodeName(file));

    ConnectionConfig config = bareConfig(DatabaseKind::postgresql);
    config.libpqParameters = {{QStringLiteral("service"), QStringLiteral("billing")}};
    // The service text holds no password, so it is given here and the test stays about the other
    // fields.
    config.password = address->password;
    if (giveDatabase)
        config.database = address->database;
    if (givePort)
        config.port = address->port;
    PostgreSQLDriver driver;
    driver.connect(config);
    // The server is asked where the session ended up. This checks the values that libpq really
    // used, not those the driver was handed.
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT current_database()")), address->database);
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT current_user")), address->user);
    driver.disconnect();
}

void TestUserSetup::unknownServiceIsLibpqsError()
{
    REQUIRE_SERVER(address, "PG");
    const QString file = m_folder->filePath(QStringLiteral("pg_service.conf"));
    // The file can be read and has a service, just not the one asked for below. The error is
    // therefore about the name "shop" and not about a missing file.
    writeFile(file, "[billing]\nhost=127.0.0.1\n");
    const EnvironmentOverride serviceFile("PGSERVICEFILE", QFile::encodeName(file));
    ConnectionConfig config = bareConfig(DatabaseKind::postgresql);
    config.libpqParameters = {{QStringLiteral("service"), QStringLiteral("shop")}};
    PostgreSQLDriver driver;
    const DatabaseError error = errorOf([&] { driver.connect(config); });
    QCOMPARE(error.kind(), DatabaseError::Kind::connectionFailed);
    // The name in double quotes is how libpq words this error, so finding it shows that libpq's
    // own message reached the user.
    QVERIFY2(error.description().contains(QStringLiteral("\"shop\"")), qPrintable(error.description()));

    // Without a service, the fields stay required as before.
    const DatabaseError incomplete = errorOf([&] { driver.connect(bareConfig(DatabaseKind::postgresql)); });
    QCOMPARE(incomplete.description(), QStringLiteral("PostgreSQL host, database, and user are required."));
}

// libpq reads the password file when no password is given, also the one under $HOME; a saved password
// wins over it.
void TestUserSetup::passwordFileServesWhereNoPasswordIsSaved()
{
    REQUIRE_SERVER(address, "PG");
    const QString home = m_folder->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // One line of libpq's format, with * for any database. A colon separates the fields, so one
    // inside the password gets a backslash: "a:b" is written as "a\:b". The four texts go into a
    // single arg() call, which fills the places in one pass; a "%1" inside a password is then not
    // taken for another place.
    const QByteArray line =
        QStringLiteral("%1:%2:*:%3:%4\n")
            .arg(address->host, QString::number(address->port), address->user,
                 QString(address->password).replace(QLatin1Char(':'), QStringLiteral("\\:")))
            .toUtf8();
    writeFile(home + QStringLiteral("/.pgpass"), "# host:port:database:user:password\n" + line);
    const EnvironmentOverride homeFolder("HOME", QFile::encodeName(home));
    // PGPASSFILE takes precedence over the file in the home folder, so a value from the user's
    // environment would hide the file just written.
    qunsetenv("PGPASSFILE");

    ConnectionConfig config = serverConfig(DatabaseKind::postgresql, *address);
    // serverConfig fills in the password from the address. It has to be absent, not merely wrong,
    // for libpq to turn to the file.
    config.password.reset();
    PostgreSQLDriver driver;
    driver.connect(config);
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT current_user")), address->user);
    driver.disconnect();

    // A saved password is the one used, wrong as it may be.
    config.password = QStringLiteral("not the password");
    // The right password is still in the file at this point. A refusal therefore shows that the
    // saved one was sent and the file was not used as a fallback.
    const DatabaseError refused = errorOf([&] { driver.connect(config); });
    QCOMPARE(refused.kind(), DatabaseError::Kind::connectionFailed);

    // PGPASSFILE names another file instead.
    const QString elsewhere = m_folder->filePath(QStringLiteral("elsewhere"));
    writeFile(elsewhere, line);
    // With the file in the home folder gone, the next connect can find the password only through
    // PGPASSFILE.
    QVERIFY(QFile::remove(home + QStringLiteral("/.pgpass")));
    const EnvironmentOverride passwordFile("PGPASSFILE", QFile::encodeName(elsewhere));
    // Takes the wrong password from the step before out again; otherwise it would win over this
    // file too.
    config.password.reset();
    driver.connect(config);
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT current_user")), address->user);
    driver.disconnect();
}

void TestUserSetup::passwordCommandGivesThePassword_data()
{
    // The body is the script's text after its "#!/bin/sh" line. The arguments are appended to the
    // program's path to form the password command, just as a user would type them.
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("arguments");
    // The password is in the file @FILE@; the script checks the arguments it was given.
    QTest::newRow("PostgreSQL, a line") << DatabaseKind::postgresql << "cat \"$1\"\n"
                                        << "@FILE@";
    // $(...) drops the line break at the end of the file and printf '%s' adds none, so the output
    // ends directly after the password. In the row before, cat passes the line break on, and it
    // must not become part of the password.
    QTest::newRow("MariaDB, without a line break") << DatabaseKind::mysql << "printf '%s' \"$(cat \"$1\")\"\n"
                                                   << "@FILE@";
    // Quotes group words; nothing is expanded and nothing after a ";" is a second command.
    QTest::newRow("arguments as written, no shell")
        << DatabaseKind::postgresql
        << "[ \"$2\" = 'two words' ] && [ \"$3\" = '$HOME' ] && [ \"$4\" = ';' ] && [ $# -eq 4 ] || exit 9\n"
           "cat \"$1\"\n"
        << "@FILE@ \"two words\" '$HOME' ;";
}

void TestUserSetup::passwordCommandGivesThePassword()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, body);
    QFETCH(QString, arguments);
    // REQUIRE_SERVER can't be used here: it needs a literal, and the kind is known only when the
    // row runs.
    const std::optional<ServerAddress> address = serverAddress(kind == DatabaseKind::mysql ? "MYSQL" : "PG");
    if (!address)
        QSKIP("the server's TABULON_TEST_*_HOST is not set");
    const QString passwordFile = m_folder->filePath(QStringLiteral("password"));
    // The line break is written on purpose; the first and third scripts print it along with the
    // password.
    writeFile(passwordFile, address->password.toUtf8() + "\n");
    const QString program = script(QStringLiteral("password-command"), body.toUtf8());

    ConnectionConfig config = serverConfig(kind, *address);
    // A wrong password on purpose. Where the server checks passwords, the login works only if the
    // command's output takes the place of the saved one.
    config.password = QStringLiteral("a saved password the command replaces");
    // The command is split into words at spaces, so the folder's path must not contain any, as it
    // is inserted without quotes.
    config.passwordCommand =
        program + QLatin1Char(' ') + QString(arguments).replace(QStringLiteral("@FILE@"), passwordFile);
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::mysql)
        driver = std::make_unique<MySQLDriver>();
    else
        driver = std::make_unique<PostgreSQLDriver>();
    driver->connect(config);
    // A small query shows that the session is usable and not merely opened.
    QCOMPARE(firstValue(*driver, QStringLiteral("SELECT 40 + 2")), QStringLiteral("42"));
    driver->disconnect();
}

void TestUserSetup::passwordCommandRunsOnEveryConnect()
{
    REQUIRE_SERVER(address, "PG");
    const QString runs = m_folder->filePath(QStringLiteral("runs"));
    const QString passwordFile = m_folder->filePath(QStringLiteral("password"));
    writeFile(passwordFile, address->password.toUtf8());
    // Each run appends one line to the file in $1 and then prints the password from $2. The number
    // of lines is the number of times the command was started.
    const QString program = script(QStringLiteral("counting"), "echo run >> \"$1\"\ncat \"$2\"\n");
    ConnectionConfig config = serverConfig(DatabaseKind::postgresql, *address);
    config.password.reset();
    config.passwordCommand = QStringLiteral("%1 %2 %3").arg(program, runs, passwordFile);
    PostgreSQLDriver driver;
    for (int connect = 1; connect <= 2; ++connect) {
        driver.connect(config);
        driver.disconnect();
        QFile file(runs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // After the first connect the file holds one "run", after the second two. A driver that
        // kept the password from the first time would stay at one.
        QCOMPARE(file.readAll().count("run"), connect);
    }
    // A companion (the side connection) asks again too.
    driver.connect(config);
    // The connect just above was the third run and the companion's own connect is the fourth,
    // hence the 4 below. A companion that took over the driver's password would leave the count at
    // 3.
    const std::unique_ptr<DatabaseDriver> companion = driver.makeCompanion(config);
    companion->connect(config);
    QFile file(runs);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count("run"), 4);
}

void TestUserSetup::failingPasswordCommandsSaySo_data()
{
    QTest::addColumn<QString>("body");   // empty: no such program
    QTest::addColumn<qint64>("timeout"); // seconds
    QTest::addColumn<QString>("words");
    // The script writes a marked word to both its output and its error output, so the test can see
    // that neither gets into the message.
    QTest::newRow("fails") << "echo secret-output\necho 'secret-error' >&2\nexit 3\n"
                           << qint64(30) << "failed (exit status 3).";
    // The output is a single line break. It is not empty, but once the line break is taken off no
    // password remains.
    QTest::newRow("prints nothing") << "printf '\\n'\n" << qint64(30) << "printed no password.";
    QTest::newRow("no such program") << QString() << qint64(30) << "could not be started";
    // exec makes the sleep take over the shell's process, so the process that gets stopped is the
    // one that sleeps, and no child is left running for the rest of the 120 seconds.
    QTest::newRow("runs past its time") << "echo secret-output\nexec sleep 120\n"
                                        << qint64(2) << "did not finish within 2 seconds and was stopped.";
    // The shell kills itself with a signal and so has no exit status to report, which needs other
    // words than the row with "exit 3".
    QTest::newRow("killed") << "echo secret-output\nkill -9 $$\n"
                            << qint64(30) << "was stopped before it finished.";
}

void TestUserSetup::failingPasswordCommandsSaySo()
{
    QFETCH(QString, body);
    QFETCH(qint64, timeout);
    QFETCH(QString, words);
    // The test is for a null string, as QString() in the data makes one. That row gets a path in
    // the new folder where no file exists.
    const QString program = body.isNull() ? m_folder->filePath(QStringLiteral("no-such-program"))
                                          : script(QStringLiteral("failing"), body.toUtf8());
    // Measures the whole call. The script that sleeps for 120 seconds has a limit of 2, so staying
    // under 60 seconds shows it was cut short, with plenty of room for a slow machine.
    QElapsedTimer timer;
    timer.start();
    const DatabaseError error = errorOf([&] {
        runPasswordCommand(program + QStringLiteral(" --token hidden-argument"),
                           std::chrono::seconds(timeout), QStringLiteral("PostgreSQL connection failed: "));
    });
    QCOMPARE(error.kind(), DatabaseError::Kind::connectionFailed);
    // The message names the program by its file name alone, without the folder, and begins with
    // the prefix that the caller passed in.
    const QString expectedStart = QStringLiteral("PostgreSQL connection failed: the password command \"%1\" ")
                                      .arg(QFileInfo(program).fileName());
    QVERIFY2(error.description().startsWith(expectedStart), qPrintable(error.description()));
    // The words may end the message or stand inside it, so further detail after them is accepted.
    QVERIFY2(error.description().endsWith(words) || error.description().contains(words),
             qPrintable(error.description()));
    // Neither what it printed nor its arguments are shown.
    QVERIFY(!error.description().contains(QStringLiteral("secret")));
    QVERIFY(!error.description().contains(QStringLiteral("hidden-argument")));
    // A program past its time is stopped, not waited for.
    QVERIFY2(timer.elapsed() < 60'000, qPrintable(QString::number(timer.elapsed())));
}

void TestUserSetup::unclosedQuoteRunsNothing()
{
    const QString ran = m_folder->filePath(QStringLiteral("ran"));
    // The script leaves a file behind as its trace. It would also print a usable password, so a
    // run would not fail by itself and would be noticed only through the missing error or that
    // file.
    const QString program = script(QStringLiteral("marking"), "touch \"$1\"\necho password\n");
    const DatabaseError error = errorOf([&] {
        runPasswordCommand(QStringLiteral("%1 %2 'open").arg(program, ran), std::chrono::seconds(30),
                           QStringLiteral("MySQL connection failed: "));
    });
    QCOMPARE(error.description(),
             QStringLiteral("MySQL connection failed: the password command has a quote that is not closed."));
    QVERIFY(!QFile::exists(ran));
}

// libpq does Kerberos itself when the server asks; what Tabulon passes must reach it. No KDC runs here,
// so GSS encryption that is required can't be had, and libpq says so; not asked for, the same
// connection (with a Kerberos service name) goes through.
void TestUserSetup::kerberosParametersReachLibpq()
{
    REQUIRE_SERVER(address, "PG");
    // Points Kerberos to a ticket file that does not exist, so tickets the user may have on this
    // machine can't change the outcome.
    const EnvironmentOverride noTickets(
        "KRB5CCNAME",
        QFile::encodeName(QStringLiteral("FILE:") + m_folder->filePath(QStringLiteral("no-tickets"))));
    ConnectionConfig config = serverConfig(DatabaseKind::postgresql, *address);
    // The driver has no Kerberos code to test; the parameter shows itself by its effect. If
    // "require" got lost on the way, the connect would go through and no error would come.
    config.libpqParameters = {{QStringLiteral("gssencmode"), QStringLiteral("require")},
                              {QStringLiteral("krbsrvname"), QStringLiteral("postgres")}};
    PostgreSQLDriver driver;
    const DatabaseError refused = errorOf([&] { driver.connect(config); });
    QCOMPARE(refused.kind(), DatabaseError::Kind::connectionFailed);
    QVERIFY2(refused.description().contains(QStringLiteral("GSS")), qPrintable(refused.description()));

    config.libpqParameters = {{QStringLiteral("gssencmode"), QStringLiteral("disable")},
                              {QStringLiteral("krbsrvname"), QStringLiteral("postgres")}};
    driver.connect(config);
    // The view has a row for each backend, so the query picks its own by process id. The cast to
    // text makes the server spell the boolean out as "false", whatever the driver does with
    // booleans.
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT gss_authenticated::text FROM pg_stat_gssapi WHERE "
                                               "pid = pg_backend_pid()")),
             QStringLiteral("false"));
    driver.disconnect();
}

void TestUserSetup::optionFilesFillInWhatIsNotGiven_data()
{
    // The same file content is tried in two places: named by the connection, or found in the home
    // folder without being named.
    QTest::addColumn<bool>("inHome");
    QTest::newRow("a file of the connection's") << false;
    QTest::newRow("~/.my.cnf") << true;
}

void TestUserSetup::optionFilesFillInWhatIsNotGiven()
{
    REQUIRE_SERVER(address, "MYSQL");
    QFETCH(bool, inHome);
    const QString home = m_folder->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString file =
        inHome ? home + QStringLiteral("/.my.cnf") : m_folder->filePath(QStringLiteral("client.cnf"));
    // [client] and [mysql] are read; another program's group is not.
    writeFile(file, QStringLiteral("[client]\nhost=%1\nport=%2\nuser=%3\n[mysql]\npassword=%4\ndatabase=%5\n"
                                   "[mysqldump]\nuser=nobody\n")
                        .arg(address->host, QString::number(address->port), address->user, address->password,
                             address->database)
                        .toUtf8());
    // HOME is replaced in both rows. When the connection names its file, the new home folder is
    // empty, so an option file of the user's own can't supply values and hide a failure.
    const EnvironmentOverride homeFolder("HOME", QFile::encodeName(home));

    ConnectionConfig config = bareConfig(DatabaseKind::mysql);
    config.readOptionFiles = true;
    // In the other row nothing names the file; switching readOptionFiles on must be enough to find
    // it.
    if (!inHome)
        config.optionFile = file;
    MySQLDriver driver;
    driver.connect(config);
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT DATABASE()")), address->database);
    // CURRENT_USER() gives the account with its host part, and SUBSTRING_INDEX keeps what stands
    // before the first "@": "app@%" becomes "app".
    QCOMPARE(firstValue(driver, QStringLiteral("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)")),
             address->user);
    // The database the file chose is the one the window shows.
    QCOMPARE(driver.schemas().size(), 1);
    QCOMPARE(driver.schemas().first().name, address->database);
    driver.disconnect();

    // What the connection gives wins over the files.
    config.user = QStringLiteral("tabulon_no_such_user");
    const DatabaseError refused = errorOf([&] { driver.connect(config); });
    QCOMPARE(refused.kind(), DatabaseError::Kind::connectionFailed);
    QVERIFY2(refused.description().contains(QStringLiteral("tabulon_no_such_user")),
             qPrintable(refused.description()));

    // Not asked for, the files are not read.
    config = bareConfig(DatabaseKind::mysql);
    const DatabaseError incomplete = errorOf([&] { driver.connect(config); });
    QCOMPARE(incomplete.description(), QStringLiteral("MySQL host, database, and user are required."));
}

// The tests use no windows, so a main without a GUI application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestUserSetup)
#include "tst_usersetup.moc"
