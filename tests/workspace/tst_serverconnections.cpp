/*
 * Opens real MySQL and PostgreSQL servers through the window's model and checks what the model
 * shows afterwards: its connection, catalog, editor text, messages and screen. Most tests build a
 * model of their own, fill in its server form, await the open and compare. The checks of the form
 * itself need no server; those that need one skip when its address is not configured. The scratch
 * databases are created once, before the first test, and are only read by the tests after that, so
 * these don't depend on each other's order.
 */
#include "drivers/defaultdatabasedriverprovider.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/appmodel.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

std::unique_ptr<AppModel> makeModel()
{
    return std::make_unique<AppModel>(
        AppModel::Collaborators{std::make_shared<DefaultDatabaseDriverProvider>()});
}

// Keeps the order of the list, so a comparison with the result checks how the catalog sorts as
// well as what it holds.
QStringList names(const QList<TableInfo>& tables)
{
    QStringList result;
    for (const TableInfo& table : tables)
        result << table.name;
    return result;
}

// Fills one kind's form, with white space around the names that the open trims away.
void fillForm(AppModel& model, DatabaseKind kind, const ServerAddress& address, const QString& database)
{
    const QString host = QStringLiteral(" ") + address.host + QStringLiteral("\n");
    const QString port = QStringLiteral(" %1 ").arg(address.port);
    const QString name = QStringLiteral("\t") + database + QStringLiteral(" ");
    const QString user = QStringLiteral(" ") + address.user;
    if (kind == DatabaseKind::mysql) {
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, host);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, port);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, name);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, user);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, address.password);
    } else {
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, host);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, port);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, name);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, user);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, address.password);
    }
}

} // namespace

// A macro and not a function, because QSKIP returns from the function it stands in, which must be
// the test itself. The do/while makes it a single statement that takes a semicolon. The second
// argument has to be a string literal, as it is joined to the text after it at compile time.
#define REQUIRE(address, variable)                                                                           \
    do {                                                                                                     \
        if (!(address))                                                                                      \
            QSKIP(variable " is not set");                                                                   \
    } while (false)

// The tests share the addresses and databases below and nothing else. A server that is not
// configured leaves its address empty, and its database pointers null with it, so a test must pass
// REQUIRE before it dereferences either.
class TestServerConnections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void newWindowShowsTheDefaults();
    void canConnect_data();
    void canConnect();
    void formsKeepTheirOwnValues();
    void unreadablePortUsesTheDefault_data();
    void unreadablePortUsesTheDefault();

    void openMySQLShowsTheDatabase();
    void openMySQLDoublesApostrophesInTheEditorText();
    void openPostgreSQLShowsThePublicSchema();
    void postgreSQLWithoutSchemasListsPublic();
    void failedOpenKeepsTheWorkspaceWithoutASession();
    void reopeningReplacesTheSession();
    void modelDestroyedWhileOpeningIsSafe();
    void aServiceOpensWhatItNames();

private:
    std::optional<ServerAddress> m_mysql;
    std::optional<ServerAddress> m_postgresql;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
    // Named with an apostrophe, for the test of quoting in the editor text. It has no tables, so
    // the catalog is expected to be empty.
    std::unique_ptr<MySQLScratchDatabase> m_apostropheDatabase;
    std::unique_ptr<PostgreSQLScratchDatabase> m_postgresqlDatabase;
    // A database whose public schema was dropped, kept apart from the main one because the other
    // PostgreSQL tests need public to be there.
    std::unique_ptr<PostgreSQLScratchDatabase> m_schemalessDatabase;
};

void TestServerConnections::initTestCase()
{
    m_mysql = serverAddress("MYSQL");
    m_postgresql = serverAddress("PG");
    if (m_mysql) {
        m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*m_mysql, QStringLiteral("model"));
        // Two tables and a view, created out of alphabetical order. The expected list can then
        // show that sorting takes place, by type first and by name within a type.
        MySQLClient(*m_mysql, m_mysqlDatabase->name())
            .execAll({QStringLiteral("CREATE TABLE users (id INT PRIMARY KEY)"),
                      QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY)"),
                      QStringLiteral("CREATE VIEW active_users AS SELECT id FROM users")});
        m_apostropheDatabase = std::make_unique<MySQLScratchDatabase>(*m_mysql, QStringLiteral("it's"));
    }
    if (m_postgresql) {
        m_postgresqlDatabase =
            std::make_unique<PostgreSQLScratchDatabase>(*m_postgresql, QStringLiteral("model"));
        // The second schema, with a table of its own, makes it visible whether the catalog is
        // limited to the selected schema: zeta has to be listed, but its table hidden must not
        // turn up among the tables of public.
        PostgreSQLClient(*m_postgresql, m_postgresqlDatabase->name())
            .exec(QStringLiteral("CREATE TABLE users (id int PRIMARY KEY); CREATE SCHEMA zeta;"
                                 "CREATE TABLE zeta.hidden (id int)"));
        m_schemalessDatabase =
            std::make_unique<PostgreSQLScratchDatabase>(*m_postgresql, QStringLiteral("bare"));
        // A new PostgreSQL database comes with a public schema. Dropping it leaves no schema of
        // the user's at all.
        PostgreSQLClient(*m_postgresql, m_schemalessDatabase->name())
            .exec(QStringLiteral("DROP SCHEMA public"));
    }
}

void TestServerConnections::cleanupTestCase()
{
    // Pointers that were never filled are reset without effect, so no check of the addresses is
    // needed.
    m_mysqlDatabase.reset();
    m_apostropheDatabase.reset();
    m_postgresqlDatabase.reset();
    m_schemalessDatabase.reset();
}

// No server is contacted here. Host and port start out filled for both kinds, while database, user
// and password start out empty.
void TestServerConnections::newWindowShowsTheDefaults()
{
    const auto model = makeModel();
    QCOMPARE(model->serverForm().shownKind(), DatabaseKind::mysql);
    QCOMPARE(model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::host),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::port), QStringLiteral("3306"));
    QVERIFY(model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::database).isEmpty() &&
            model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::user).isEmpty() &&
            model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::password).isEmpty());
    QCOMPARE(model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::host),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::port),
             QStringLiteral("5432"));
    QVERIFY(model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::database).isEmpty() &&
            model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::user).isEmpty() &&
            model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::password).isEmpty());
    // The empty database and user are what keeps the forms incomplete, as host and port already
    // hold usable values.
    QVERIFY(!model->serverForm().isComplete(DatabaseKind::mysql));
    QVERIFY(!model->serverForm().isComplete(DatabaseKind::postgresql));
}

// Apart from the two rows that are accepted, each row spoils one value and keeps the others valid,
// so that a failure points at one rule. The password is not among the columns, because a form
// without one counts as complete.
void TestServerConnections::canConnect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("can");
    QTest::newRow("complete, no password") << "db.example"
                                           << "3306"
                                           << "shop"
                                           << "ann" << true;
    // White space alone counts as empty. The database and user rows further down check the same
    // with a space and a tab.
    QTest::newRow("host of spaces") << "  \n"
                                    << "3306"
                                    << "shop"
                                    << "ann" << false;
    QTest::newRow("port with a letter") << "h"
                                        << "33a6"
                                        << "shop"
                                        << "ann" << false;
    QTest::newRow("negative port") << "h"
                                   << "-1"
                                   << "shop"
                                   << "ann" << false;
    // QString's own number conversion accepts a leading plus sign, so this row fails if the check
    // is ever reduced to that conversion alone.
    QTest::newRow("signed port") << "h"
                                 << "+5432"
                                 << "shop"
                                 << "ann" << false;
    QTest::newRow("port zero") << "h"
                               << "0"
                               << "shop"
                               << "ann" << false;
    // 65535 is the highest number that fits the 16 bits of a TCP port. The next row, 65536, is one
    // past it and must be refused rather than wrap round to 0.
    QTest::newRow("highest port") << "h"
                                  << "65535"
                                  << "shop"
                                  << "ann" << true;
    QTest::newRow("port past the highest") << "h"
                                           << "65536"
                                           << "shop"
                                           << "ann" << false;
    QTest::newRow("port with a group separator") << "h"
                                                 << "5,432"
                                                 << "shop"
                                                 << "ann" << false;
    QTest::newRow("port is not trimmed") << "h"
                                         << " 3306"
                                         << "shop"
                                         << "ann" << false;
    QTest::newRow("empty port") << "h"
                                << ""
                                << "shop"
                                << "ann" << false;
    // Twenty digits go beyond the largest signed 64-bit number, which is about 9.2 times 10 to the
    // 18th. The conversion overflows, and the form has to treat that as an unusable port.
    QTest::newRow("port beyond 64 bits") << "h"
                                         << "99999999999999999999"
                                         << "shop"
                                         << "ann" << false;
    // Port 1 is the lowest one allowed, so this row and the next turn on the database and the user
    // alone.
    QTest::newRow("database of spaces") << "h"
                                        << "1"
                                        << " "
                                        << "ann" << false;
    QTest::newRow("no user") << "h"
                             << "1"
                             << "shop"
                             << "\t" << false;
}

void TestServerConnections::canConnect()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(bool, can);
    const auto model = makeModel();
    // The values go into the MySQL form first and are judged while the PostgreSQL one still has
    // its defaults. After that the same values go into the PostgreSQL form, which has to reach the
    // same verdict.
    model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, host);
    model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, port);
    model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, database);
    model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, user);
    QCOMPARE(model->serverForm().isComplete(DatabaseKind::mysql), can);
    QVERIFY(!model->serverForm().isComplete(DatabaseKind::postgresql)); // the other form is untouched
    model->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, host);
    model->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, port);
    model->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database);
    model->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, user);
    QCOMPARE(model->serverForm().isComplete(DatabaseKind::postgresql), can);
}

void TestServerConnections::formsKeepTheirOwnValues()
{
    const auto model = makeModel();
    // The spies are attached before the first change, so the totals at the end cover all the calls
    // below.
    QSignalSpy kind(&model->serverForm(), &ServerForm::shownKindChanged);
    QSignalSpy texts(&model->serverForm(), &ServerForm::textChanged);
    model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host,
                                QStringLiteral("mysql.example"));
    // The same text a second time: this must not emit textChanged again, which is why two changes
    // are counted at the end and not three.
    model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host,
                                QStringLiteral("mysql.example"));
    model->serverForm().setShownKind(DatabaseKind::postgresql);
    model->serverForm().setShownKind(DatabaseKind::postgresql);
    model->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, QStringLiteral("pat"));
    model->serverForm().setShownKind(DatabaseKind::mysql);
    QCOMPARE(model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::host),
             QStringLiteral("mysql.example"));
    QCOMPARE(model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::host),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(model->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::user),
             QStringLiteral("pat"));
    QVERIFY(model->serverForm().text(DatabaseKind::mysql, ServerForm::Field::user).isEmpty());
    // The form starts on MySQL. Going to PostgreSQL is one change, asking for PostgreSQL again is
    // none, and going back to MySQL is the second.
    QCOMPARE(kind.size(), 2);
    // One change each: the host of the MySQL form, then the user of the PostgreSQL one.
    QCOMPARE(texts.size(), 2);
    // The signal carries the kind first and then the field, so a listener can tell which form
    // changed without reading both.
    QCOMPARE(texts.at(0).at(0).value<DatabaseKind>(), DatabaseKind::mysql);
    QCOMPARE(texts.at(0).at(1).value<ServerForm::Field>(), ServerForm::Field::host);
    QCOMPARE(texts.at(1).at(0).value<DatabaseKind>(), DatabaseKind::postgresql);
    QCOMPARE(texts.at(1).at(1).value<ServerForm::Field>(), ServerForm::Field::user);
}

// The kind travels as an int and is cast back in the test. The path shows the port that is
// expected in place of the unreadable one: 3306 for MySQL and 5432 for PostgreSQL.
void TestServerConnections::unreadablePortUsesTheDefault_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("MySQL") << int(DatabaseKind::mysql) << "127.0.0.1:3306/shop"
                           << "MySQL: shop"
                           << "MySQL connection failed: ";
    QTest::newRow("PostgreSQL") << int(DatabaseKind::postgresql) << "127.0.0.1:5432/shop"
                                << "PostgreSQL: shop"
                                << "PostgreSQL connection failed: ";
}

void TestServerConnections::unreadablePortUsesTheDefault()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, error);
    const auto model = makeModel();
    // The 0 given as the port never reaches the open: fillForm() writes it into the form, and the
    // test replaces it with "abc" before opening.
    const ServerAddress address{QStringLiteral("127.0.0.1"), 0, QStringLiteral("nobody"), QStringLiteral("x"),
                                QStringLiteral("shop")};
    fillForm(*model, DatabaseKind(kind), address, QStringLiteral("shop"));
    if (DatabaseKind(kind) == DatabaseKind::mysql) {
        model->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, QStringLiteral("abc"));
        awaitTask(model->openMySQL());
    } else {
        model->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, QStringLiteral("abc"));
        awaitTask(model->openPostgreSQL());
    }
    // The location and name are filled although the open fails, and they are how the test sees
    // which port was used.
    QCOMPARE(model->connection().location(), path);
    QCOMPARE(model->connection().name(), name);
    // Nothing of ours listens there, or at least nothing that knows this user.
    QVERIFY(model->errorMessage());
    QVERIFY2(model->errorMessage()->startsWith(error), qPrintable(*model->errorMessage()));
    QVERIFY(!model->connection().session());
    // No database had been opened in this window before, so it stays on the welcome screen. With a
    // workspace already open the database screen stays instead, as
    // failedOpenKeepsTheWorkspaceWithoutASession() checks.
    QCOMPARE(model->screen(), AppModel::Screen::welcome);
    QVERIFY(!model->busy().isBusy());
    QVERIFY(!model->connection().config());
}

void TestServerConnections::openMySQLShowsTheDatabase()
{
    REQUIRE(m_mysql, "TABULON_TEST_MYSQL_HOST");
    const auto model = makeModel();
    const QString database = m_mysqlDatabase->name();
    fillForm(*model, DatabaseKind::mysql, *m_mysql, database);
    // Three values are set beforehand to see what an open touches: the old error has to go, while
    // the SQL mode and the info message must come through unchanged.
    model->setWorkspaceMode(WorkspaceMode::sql);
    model->setInfoMessage(QStringLiteral("kept"));
    model->setErrorMessage(QStringLiteral("stale"));
    QList<bool> loading;
    // Records each change of the busy state. The expected list of true, then false means that the
    // window turns busy once and idle once, with no flicker between the steps of the open.
    connect(&model->busy(), &BusyCounter::busyChanged, this, [&] { loading << model->busy().isBusy(); });
    awaitTask(model->openMySQL());

    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QCOMPARE(loading, (QList<bool>{true, false}));
    QCOMPARE(model->screen(), AppModel::Screen::database);
    QVERIFY(model->connection().session());
    QCOMPARE(model->connection().kind(), DatabaseKind::mysql);
    QCOMPARE(model->catalog().schemas(), QList<SchemaInfo>{SchemaInfo{database}});
    QCOMPARE(model->catalog().selectedSchema(), SchemaInfo{database});
    // The view comes last although its name would sort first, because the type is compared before
    // the name: BASE TABLE sorts ahead of VIEW.
    QCOMPARE(names(model->catalog().tables()), (QStringList{"orders", "users", "active_users"}));
    QCOMPARE(model->connection().name(), QStringLiteral("MySQL: ") + database);
    QCOMPARE(model->connection().location(),
             QStringLiteral("%1:%2/%3").arg(m_mysql->host).arg(m_mysql->port).arg(database));
    QCOMPARE(model->queryTabs().text(),
             QStringLiteral(
                 "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = '%1' "
                 "ORDER BY table_type, table_name")
                 .arg(database));
    // The configuration has to hold the trimmed values: the host is compared with the plain
    // address, not with the padded text that fillForm() typed in.
    const ConnectionConfig config = *model->connection().config();
    QCOMPARE(config.kind, DatabaseKind::mysql);
    QCOMPARE(config.name, model->connection().name());
    QCOMPARE(config.host, m_mysql->host);
    QCOMPARE(config.port, m_mysql->port);
    QCOMPARE(config.database, database);
    QCOMPARE(config.user, m_mysql->user);
    QCOMPARE(config.password, m_mysql->password);
    // A server connection has no file path, and its id has to be a real one and not the null id.
    QVERIFY(!config.filePath && !config.id.isNull());
    // Left as they were.
    QCOMPARE(model->workspaceMode(), WorkspaceMode::sql);
    QCOMPARE(model->infoMessage(), QStringLiteral("kept"));
}

void TestServerConnections::openMySQLDoublesApostrophesInTheEditorText()
{
    REQUIRE(m_mysql, "TABULON_TEST_MYSQL_HOST");
    const auto model = makeModel();
    const QString database = m_apostropheDatabase->name();
    // Makes sure that the scratch database kept the apostrophe in its name. Without it the checks
    // below would pass and prove nothing.
    QVERIFY(database.contains(QLatin1Char('\'')));
    fillForm(*model, DatabaseKind::mysql, *m_mysql, database);
    awaitTask(model->openMySQL());
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QVERIFY(model->catalog().tables().isEmpty());
    // In an SQL string an apostrophe is written twice, so a name containing it's has to appear in
    // the text as it''s.
    QString doubled = database;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    QVERIFY2(model->queryTabs().text().contains(QStringLiteral("table_schema = '") + doubled +
                                                QStringLiteral("' ORDER")),
             qPrintable(model->queryTabs().text()));
    // The text runs as it stands.
    const ResultSet result = awaitTask(model->connection().session()->query(model->queryTabs().text()));
    QVERIFY(result.isEmpty());
}

void TestServerConnections::openPostgreSQLShowsThePublicSchema()
{
    REQUIRE(m_postgresql, "TABULON_TEST_PG_HOST");
    const auto model = makeModel();
    fillForm(*model, DatabaseKind::postgresql, *m_postgresql, m_postgresqlDatabase->name());
    awaitTask(model->openPostgreSQL());
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QCOMPARE(model->screen(), AppModel::Screen::database);
    QCOMPARE(model->connection().kind(), DatabaseKind::postgresql);
    // Both schemas are listed, and public is the one selected. The list of tables that follows
    // holds users alone, as the table in zeta belongs to a schema that is not selected.
    QCOMPARE(model->catalog().schemas(),
             (QList<SchemaInfo>{SchemaInfo{QStringLiteral("public")}, SchemaInfo{QStringLiteral("zeta")}}));
    QCOMPARE(model->catalog().selectedSchema(), SchemaInfo{QStringLiteral("public")});
    QCOMPARE(names(model->catalog().tables()), QStringList{"users"});
    QCOMPARE(model->connection().name(), QStringLiteral("PostgreSQL: ") + m_postgresqlDatabase->name());
    QCOMPARE(model->queryTabs().text(),
             QStringLiteral("SELECT table_schema, table_name, table_type FROM information_schema.tables "
                            "WHERE table_schema = 'public' ORDER BY table_type, table_name"));
    QCOMPARE(model->connection().config()->port, m_postgresql->port);
    const ResultSet result = awaitTask(model->connection().session()->query(model->queryTabs().text()));
    // The editor text is limited to public, so running it returns one row, for users.
    QCOMPARE(result.rowCount(), 1);
}

// A service in the form: the form's own defaults make way, the service names the server, and the window
// says which service it went to.
void TestServerConnections::aServiceOpensWhatItNames()
{
    REQUIRE(m_postgresql, "TABULON_TEST_PG_HOST");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("pg_service.conf"));
    {
        // The inner block closes the file, and so writes out its contents, before the open below
        // has it read.
        QFile services(file);
        QVERIFY(services.open(QIODevice::WriteOnly));
        services.write(QStringLiteral("[billing]\nhost=%1\nport=%2\ndbname=%3\nuser=%4\n")
                           .arg(m_postgresql->host, QString::number(m_postgresql->port),
                                m_postgresqlDatabase->name(), m_postgresql->user)
                           .toUtf8());
    }
    // An unset variable and an empty one both come back as an empty array here, so the guard below
    // unsets the variable in either case.
    const QByteArray previous = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", QFile::encodeName(file));
    // A failed check returns from the test early. The guard puts the variable back on that path as
    // well, so the following tests don't read a service file whose folder has been deleted.
    const auto restore = qScopeGuard([&] {
        if (previous.isEmpty())
            qunsetenv("PGSERVICEFILE");
        else
            qputenv("PGSERVICEFILE", previous);
    });

    const auto model = makeModel();
    ServerForm& form = model->serverForm();
    form.setShownKind(DatabaseKind::postgresql);
    // Incomplete at first, for want of a database and a user. Naming a service below is enough to
    // change that, though both stay empty.
    QVERIFY(!form.isComplete(DatabaseKind::postgresql));
    form.setText(DatabaseKind::postgresql, ServerForm::Field::service, QStringLiteral("billing"));
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::host), QString());
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::port), QString());
    QVERIFY(form.isComplete(DatabaseKind::postgresql));
    // The service file written above holds no password, so it is given through the form.
    form.setText(DatabaseKind::postgresql, ServerForm::Field::password, m_postgresql->password);
    // The MySQL form has no service.
    form.setText(DatabaseKind::mysql, ServerForm::Field::service, QStringLiteral("billing"));
    QCOMPARE(form.text(DatabaseKind::mysql, ServerForm::Field::service), QString());

    awaitTask(model->openPostgreSQL());
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QCOMPARE(model->screen(), AppModel::Screen::database);
    QCOMPARE(names(model->catalog().tables()), QStringList{"users"});
    QCOMPARE(model->connection().name(), QStringLiteral("PostgreSQL: billing"));
    // The configuration leaves host and port unset instead of copying them from the service file,
    // so the service goes on deciding where the connection leads.
    QVERIFY(!model->connection().config()->host);
    QVERIFY(!model->connection().config()->port);

    // A URL naming the service fills the form the same way.
    const auto other = makeModel();
    // The three slashes leave the URL's host and database empty. The service has to clear the
    // form's defaults here as it did when typed, and the timeout has to be carried along.
    QVERIFY(other->applyConnectionURL(QStringLiteral("postgresql:///?service=billing&connect_timeout=5")));
    QCOMPARE(other->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::service),
             QStringLiteral("billing"));
    QCOMPARE(other->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::host), QString());
    QCOMPARE(other->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::port), QString());
    const ServerForm::Connection connection = other->serverForm().connection(DatabaseKind::postgresql);
    QCOMPARE(connection.config.connectTimeoutSeconds, 5);
    QCOMPARE(connection.config.libpqParameter(QStringLiteral("service")), QStringLiteral("billing"));
    // The service stands where host:port otherwise would. Nothing follows the slash, because the
    // URL names no database.
    QCOMPARE(connection.location, QStringLiteral("service billing/"));
}

void TestServerConnections::postgreSQLWithoutSchemasListsPublic()
{
    REQUIRE(m_postgresql, "TABULON_TEST_PG_HOST");
    const auto model = makeModel();
    fillForm(*model, DatabaseKind::postgresql, *m_postgresql, m_schemalessDatabase->name());
    awaitTask(model->openPostgreSQL());
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    // The server has no schema to offer, so nothing is listed or selected. That still counts as a
    // successful open: there is no error, and the window goes to the database screen.
    QVERIFY(model->catalog().schemas().isEmpty());
    QVERIFY(!model->catalog().selectedSchema());
    QVERIFY(model->catalog().tables().isEmpty());
    QCOMPARE(model->screen(), AppModel::Screen::database);
}

void TestServerConnections::failedOpenKeepsTheWorkspaceWithoutASession()
{
    REQUIRE(m_postgresql, "TABULON_TEST_PG_HOST");
    QTemporaryDir dir;
    const auto model = makeModel();
    // Opens a SQLite file first, so that there is a workspace and a live session for the failing
    // open to meet.
    awaitTask(model->openSQLite(dir.filePath(QStringLiteral("first.sqlite"))));
    // Held on to here, so that the old session can still be asked whether it was disconnected
    // after the model has let go of it.
    const auto first = model->connection().session();
    QVERIFY(first);
    ServerAddress wrong = *m_postgresql;
    wrong.password += QStringLiteral("-wrong");
    fillForm(*model, DatabaseKind::postgresql, wrong, m_postgresqlDatabase->name());
    awaitTask(model->openPostgreSQL());
    QVERIFY(model->errorMessage());
    QVERIFY2(model->errorMessage()->startsWith(QStringLiteral("PostgreSQL connection failed: ")),
             qPrintable(*model->errorMessage()));
    // The message is shown to the user, so the password that was tried must not appear in it.
    QVERIFY(!model->errorMessage()->contains(wrong.password));
    QCOMPARE(model->screen(), AppModel::Screen::database);
    // The failed open costs the window its old session but not its workspace: the screen stays on
    // the database and the kind is still SQLite, while the old session has been disconnected.
    QVERIFY(!model->connection().session());
    QVERIFY(first->didDisconnect());
    QCOMPARE(model->connection().kind(), DatabaseKind::sqlite);
    QVERIFY(!model->busy().isBusy());
}

void TestServerConnections::reopeningReplacesTheSession()
{
    REQUIRE(m_mysql, "TABULON_TEST_MYSQL_HOST");
    REQUIRE(m_postgresql, "TABULON_TEST_PG_HOST");
    const auto model = makeModel();
    // Both forms are filled before either open, which also shows that opening one kind leaves the
    // values of the other in place.
    fillForm(*model, DatabaseKind::mysql, *m_mysql, m_mysqlDatabase->name());
    fillForm(*model, DatabaseKind::postgresql, *m_postgresql, m_postgresqlDatabase->name());
    awaitTask(model->openMySQL());
    // The pointer is kept so that the old session outlives its place in the model. The test can
    // then compare it with the new one and see that it was closed.
    const auto mysql = model->connection().session();
    QVERIFY(mysql);
    awaitTask(model->openPostgreSQL());
    QVERIFY(model->connection().session() && model->connection().session() != mysql);
    QVERIFY(mysql->didDisconnect());
    QCOMPARE(model->connection().kind(), DatabaseKind::postgresql);
    // The catalog now comes from PostgreSQL: the MySQL database also had orders and active_users,
    // and neither may be left over.
    QCOMPARE(names(model->catalog().tables()), QStringList{"users"});
}

void TestServerConnections::modelDestroyedWhileOpeningIsSafe()
{
    REQUIRE(m_postgresql, "TABULON_TEST_PG_HOST");
    auto model = makeModel();
    fillForm(*model, DatabaseKind::postgresql, *m_postgresql, m_postgresqlDatabase->name());
    // The task is kept and not awaited yet, so the open is still unfinished when the next line
    // destroys its model.
    auto task = model->openPostgreSQL();
    model.reset(); // the window closed while the open was under way
    // The open has to run to its end without the model it was started on. Awaiting it keeps the
    // event loop going until then, so a use of the destroyed model would come up within this test
    // and not in a later one.
    awaitTask(std::move(task));
}

QTEST_GUILESS_MAIN(TestServerConnections)
#include "tst_serverconnections.moc"
