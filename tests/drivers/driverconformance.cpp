/*
 * Runs one shared set of checks against a database driver, where hooks such as makeDriver(),
 * config(), integerType() and hasServer() supply what differs between databases. Before a test
 * row, init() resets the database and connects m_driver; the test then creates its tables through
 * fixture() and compares what comes back with fixed expectations. Checks of the driver itself go
 * through m_driver, while checks of paging, filtering and editing mostly open a second connection
 * with connectedSession(), so fixtures have to be in place first. Functions ending in _data run
 * before init() and therefore work without m_driver. Where a database has no server, hasServer()
 * skips or changes the checks that need one.
 */
#include "drivers/driverconformance.h"

#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "core/pageorder.h"
#include "core/referencechoices.h"
#include "drivers/tcpkeepalive.h"
#include "support/awaittask.h"
#include "support/socketoptions.h"
#include "workspace/appmodel.h"
#include "workspace/connectionsession.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <stdexcept>
#include <thread>

namespace Tabulon::Testing {

namespace {

// The numbers 1 to `count` (at most 100,000) as a query of column n, in every dialect (MariaDB bounds
// recursive queries, so digits are crossed instead).
QString numbersQuery(int count)
{
    // Ten rows, one for each digit. Five copies of this table crossed give 10 x 10 x 10 x 10 x 10
    // = 100,000 combinations, which is where the upper limit of count comes from.
    const QString digits = QStringLiteral("(SELECT 0 AS d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL "
                                          "SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 "
                                          "UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9)");
    // Each combination of digits is a different number from 0 to 99,999, and the WHERE clause
    // keeps those below count. For count 10 the sums 0 to 9 stay, so n runs from 1 to 10. Nothing
    // orders the rows, so a caller that needs an order adds its own. One arg() call fills all five
    // places of %1.
    return QStringLiteral("SELECT 1 + a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d AS n "
                          "FROM %1 a, %1 b, %1 c, %1 e, %1 f "
                          "WHERE a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d < %2")
        .arg(digits)
        .arg(count);
}

// The display texts of one column, row by row.
QStringList columnTexts(const ResultSet& result, const QString& name)
{
    // A column the result does not have becomes "<absent>", which keeps it apart from a NULL,
    // shown as "NULL". A misspelt column name therefore fails a comparison visibly instead of
    // looking like missing data.
    QStringList texts;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const auto value = result.row(index).value(name);
        texts << (value ? value->description() : QStringLiteral("<absent>"));
    }
    return texts;
}

// Runs the call and hands back a copy of the error it threw, or nothing when it returned normally,
// so a test can look at the error afterwards. Error has to be named by the caller, while Call is
// deduced. An exception of another type passes through and fails the test.
template <typename Error, typename Call>
std::optional<Error> failureOf(Call call)
{
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// The session takes over the driver, so a test reaches it afterwards through session->driver() or
// withDriver(). The connection is complete when this returns; a failed connect leaves as an
// exception.
std::shared_ptr<ConnectionSession> connectedSession(std::unique_ptr<DatabaseDriver> driver,
                                                    const ConnectionConfig& config)
{
    auto session = std::make_shared<ConnectionSession>(std::move(driver));
    awaitTask(session->connect(config));
    return session;
}

// Keeps the result's own column order, which the comparison of renamed columns depends on.
QStringList columnNames(const ResultSet& result)
{
    QStringList names;
    for (const ColumnInfo& column : result.columns())
        names << column.name;
    return names;
}

// A loopback port nothing listens on: the server's port is closed again as it goes.
qint64 unusedPort()
{
    // Without a port argument listen() takes one that the system picks as free. The number is read
    // before the destructor closes the server, so it is still known when it is returned.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        qFatal("no free port");
    return server.serverPort();
}

// Lets a test write a row's key or new values inline as pairs, in the form the PendingChange
// functions take.
ValueMap values(std::initializer_list<std::pair<QString, DBValue>> entries)
{
    ValueMap map;
    for (const auto& [name, value] : entries)
        map.insert(name, value);
    return map;
}

// The key column's name for most tables here. Some functions declare a local id that hides it,
// such as the loop counters in referenceChoicesFindAndPage(); after such a loop the name means
// this constant again.
const QString id = QStringLiteral("id");

} // namespace

// Gives the quoted name without a schema, so a fixture statement creates the table wherever its
// connection resolves a bare name. The tests then look for it under schema(), and the two have to
// agree.
QString DriverConformance::table(const QString& name)
{
    return quoted(name);
}

// Qt Test calls this once before the first test. A skip here skips the whole class, so a machine
// without a configured server reports skipped tests and not failures.
void DriverConformance::initTestCase()
{
    if (!prepare())
        QSKIP("the database server of this test is not configured");
}

// Runs before each row of each test. The reset comes before the connection is made, so this test's
// driver is not yet connected while the database is emptied, and tests may reuse table names such
// as "people" or "t".
void DriverConformance::init()
{
    resetDatabase();
    m_driver = makeDriver();
    m_driver->connect(config());
}

// Runs after failed tests too. The driver may be missing if init() threw early, and it may be
// disconnected already, which operationsAfterDisconnectFail() shows to be harmless.
void DriverConformance::cleanup()
{
    if (m_driver)
        m_driver->disconnect();
    m_driver.reset();
}

// The fallback for a database without a server. sessionEndedByTheServerIsALostConnection() skips
// before calling it when hasServer() is false, so a driver with a server has to bring its own
// version.
void DriverConformance::endSession(const QString& id)
{
    Q_UNUSED(id);
    throw std::logic_error("there is no server whose sessions could be ended");
}

// Lists configs that must be refused with an exact message. For a server, a field that is left out
// and a field that is set but empty are separate rows with the same expected text.
void DriverConformance::connectRefusesIncompleteConfigs_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host"); // a null text leaves the field out
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("description");
    // Asks a driver made for the moment, because m_driver does not exist yet when Qt Test collects
    // the rows.
    const DatabaseKind own = makeDriver()->kind();
    // Picks a kind the driver under test certainly is not: a MySQL driver is offered a PostgreSQL
    // config, and the other drivers are offered a MySQL one. The expected message names the kind
    // that was offered.
    const bool otherIsMySQL = own != DatabaseKind::mysql;
    QTest::newRow("another kind") << int(otherIsMySQL ? DatabaseKind::mysql : DatabaseKind::postgresql)
                                  << "127.0.0.1"
                                  << "d"
                                  << "u"
                                  << (otherIsMySQL ? "MySQL is planned for a later milestone."
                                                   : "PostgreSQL is planned for a later milestone.");
    // A file's config needs only its path; tst_sqlitedriver's connectFailures leaves it out.
    if (!hasServer())
        return;
    const QString required = driverName() + QStringLiteral(" host, database, and user are required.");
    // QString() is a null text and leaves the field unset, while "" is empty but not null and sets
    // the field to an empty text. The test tells the two apart with isNull().
    QTest::newRow("no host") << int(own) << QString() << "d"
                             << "u" << required;
    QTest::newRow("empty host") << int(own) << ""
                                << "d"
                                << "u" << required;
    QTest::newRow("no database") << int(own) << "127.0.0.1" << QString() << "u" << required;
    QTest::newRow("empty database") << int(own) << "127.0.0.1"
                                    << ""
                                    << "u" << required;
    QTest::newRow("no user") << int(own) << "127.0.0.1"
                             << "d" << QString() << required;
    QTest::newRow("empty user") << int(own) << "127.0.0.1"
                                << "d"
                                << "" << required;
}

// Connects with a deliberately unusable config and checks three things: the exact message, that
// the driver stays unconnected, and that no connection reached the local listener.
void DriverConformance::connectRefusesIncompleteConfigs()
{
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, description);
    // Where the config has a host, it names a listener that would see any attempt to connect.
    QTcpServer listener;
    // The system picks the port, which goes into the config below. Since connect() has returned by
    // the end of the test, a connection attempt would already be queued, so asking the listener
    // with a wait of 0 ms is enough.
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    ConnectionConfig config;
    config.kind = DatabaseKind(kind);
    // isNull() and not isEmpty(): an empty host has to reach the config, or the "empty host" row
    // would repeat the "no host" row.
    if (!host.isNull())
        config.host = host;
    config.port = listener.serverPort();
    if (!database.isNull())
        config.database = database;
    if (!user.isNull())
        config.user = user;
    config.password = QStringLiteral("p");
    // A new driver, because m_driver was connected by init() and could not show that a refused
    // config leaves the driver unconnected.
    const auto driver = makeDriver();
    const auto failure = failureOf<DatabaseError>([&] { driver->connect(config); });
    QVERIFY(failure);
    QCOMPARE(failure->description(), description);
    QVERIFY(!isConnected(*driver));
    // Refused before anything was contacted.
    QVERIFY(!listener.waitForNewConnection(0));
}

// The enum values travel as int and are turned back into BadConnection by the test.
void DriverConformance::connectFailuresAreQuick_data()
{
    QTest::addColumn<int>("failure");
    QTest::newRow("wrong password") << int(BadConnection::wrongPassword);
    QTest::newRow("nothing listens") << int(BadConnection::nothingListens);
    QTest::newRow("unknown host") << int(BadConnection::unknownHost);
    QTest::newRow("not a port") << int(BadConnection::notAPort);
}

// Each row breaks one thing in a config that otherwise works, so the failure can be put down to
// that one field. The error has to come quickly, name its cause, keep the password out and leave
// the driver unconnected.
void DriverConformance::connectFailuresAreQuick()
{
    if (!hasServer())
        QSKIP("SQLite opens a file; tst_sqlitedriver's connectFailures says how that fails");
    QFETCH(int, failure);
    ConnectionConfig bad = config();
    switch (BadConnection(failure)) {
    case BadConnection::wrongPassword:
        // Appending to the real password guarantees a different one. A config without a password
        // gets "-wrong".
        bad.password = bad.password.value_or(QString()) + QStringLiteral("-wrong");
        break;
    case BadConnection::nothingListens:
        bad.host = QStringLiteral("127.0.0.1");
        bad.port = unusedPort();
        break;
    case BadConnection::unknownHost:
        // Names under .invalid are reserved and never resolve, so this row does not depend on the
        // network it runs in.
        bad.host = QStringLiteral("tabulon-test-host.invalid");
        break;
    case BadConnection::notAPort:
        bad.port = -1;
        break;
    }
    // Asked after the config was changed, because the text gets the broken config and may depend
    // on the host or port set above.
    const QString expected = connectFailureText(BadConnection(failure), bad);
    // An empty text is contained in every text, so without this check the comparison below could
    // pass without saying anything.
    QVERIFY(!expected.isEmpty());
    const auto driver = makeDriver();
    QElapsedTimer clock;
    clock.start();
    const auto error = failureOf<DatabaseError>([&] { driver->connect(bad); });
    // Five seconds allow for a slow machine but not for a connect that waits out a long network
    // timeout.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(error);
    QCOMPARE(error->kind(), DatabaseError::Kind::connectionFailed);
    QVERIFY2(error->description().startsWith(driverName() + QStringLiteral(" connection failed: ")),
             qPrintable(error->description()));
    QVERIFY2(error->description().contains(expected), qPrintable(error->description()));
    // Because an empty text counts as contained, this line needs a config with a non-empty
    // password, except in the wrong password row, where the suffix makes it non-empty.
    QVERIFY2(!error->description().contains(bad.password.value_or(QString())), "the password is never shown");
    QVERIFY(!isConnected(*driver));
    // A failed connect must leave the driver as if it had never been connected: the next call
    // reports notConnected() and does not repeat the connection error.
    const auto afterwards = failureOf<DatabaseError>([&] { driver->schemas(); });
    QVERIFY(afterwards);
    QCOMPARE(*afterwards, DatabaseError::notConnected());
}

// Finds this program's connection by the server's port and compares its keep-alive options with
// the constants in detail::TcpKeepAlive, so changing those constants needs no change here.
void DriverConformance::connectionsKeepAlive()
{
    if (!hasServer())
        QSKIP("an SQLite file has no network connection to keep alive");
    // The connection init() opened is this program's only one to the server.
    const std::optional<KeepAlive> options = keepAliveOfConnectionTo(quint16(config().port.value_or(0)));
    // No value means no connection to that port was found. A config that leaves its port out looks
    // for port 0 and stops here too.
    QVERIFY(options);
    QCOMPARE(options->enabled, 1);
    QCOMPARE(options->idleSeconds, int(detail::TcpKeepAlive::idle.count()));
    QCOMPARE(options->intervalSeconds, int(detail::TcpKeepAlive::interval.count()));
    QCOMPARE(options->count, detail::TcpKeepAlive::count);
}

// The fixture creates zebra before alpha, and the view's name sorts before both, since an
// underscore comes before l. The expected list therefore passes neither in creation order nor when
// tables and views are sorted together by name.
void DriverConformance::listsTablesThenViews()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(table("zebra"), integerType()),
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(table("alpha"), integerType()),
        QStringLiteral("CREATE VIEW %1 AS SELECT id FROM %2").arg(table("a_view"), table("zebra")),
    });
    QVERIFY(!m_driver->schemas().isEmpty());
    // The schema that holds the fixtures has to come first, not merely be present.
    QCOMPARE(m_driver->schemas().first().name, schema());
    const QList<TableInfo> expected{
        {schema(), QStringLiteral("alpha"), TableInfo::Kind::table},
        {schema(), QStringLiteral("zebra"), TableInfo::Kind::table},
        {schema(), QStringLiteral("a_view"), TableInfo::Kind::view},
    };
    QCOMPARE(m_driver->tables(schema()), expected);
}

// The key is declared as (b, a), against the order of the columns. The description still has to
// list a before b and mark both as key columns. How the key itself is ordered is left to
// describesStructureAsTheCatalogSays().
void DriverConformance::describesKeysAndNullability()
{
    fixture({QStringLiteral("CREATE TABLE %1 (a %2 NOT NULL, b %3 NOT NULL, c %2, d %4 NOT NULL, "
                            "PRIMARY KEY (b, a))")
                 .arg(table("pairs"), integerType(), keyTextType(), textType())});
    const QList<ColumnInfo> columns = m_driver->columns(TableRef{schema(), QStringLiteral("pairs")});
    QStringList described;
    for (const ColumnInfo& column : columns) {
        // Type names differ between databases, so they are only required to be there; the rest is
        // compared exactly.
        QVERIFY2(!column.type.isEmpty(), qPrintable(column.name));
        described << QStringLiteral("%1 %2 %3")
                         .arg(column.name, column.isPrimaryKey ? QStringLiteral("key") : QStringLiteral("-"),
                              column.isNullable ? QStringLiteral("null") : QStringLiteral("not-null"));
    }
    QCOMPARE(described, (QStringList{"a key not-null", "b key not-null", "c - null", "d - not-null"}));
    // An unknown table gives an empty list here, whereas tableStructure() throws for one.
    QVERIFY(m_driver->columns(TableRef{schema(), QStringLiteral("missing")}).isEmpty());
}

// The table has ten rows, so the row count shows which limit took effect. A statement's own LIMIT
// wins even when it asks for more than the limit passed in: LIMIT 5 with a limit of 3 gives 5
// rows.
void DriverConformance::queryAppliesTheLimit_data()
{
    QTest::addColumn<QString>("sql"); // %1 is a table of ten rows
    QTest::addColumn<std::optional<qint64>>("limit");
    QTest::addColumn<int>("rows");
    // The semicolon has to go before a limit is added, because " LIMIT 3" after it would stand
    // outside the statement.
    QTest::newRow("limit appended, semicolon dropped")
        << "SELECT * FROM %1;" << std::optional<qint64>(3) << 3;
    QTest::newRow("no limit") << "SELECT * FROM %1" << std::optional<qint64>() << 10;
    QTest::newRow("own LIMIT on the next line, below the limit")
        << "SELECT * FROM %1\nLIMIT 3" << std::optional<qint64>(5) << 3;
    // The line break matters: a search for " LIMIT " with a space on each side would miss this one
    // and add a second LIMIT. Drivers whose query() takes a WITH statement get one more row, where
    // a limit of 5 still leaves all 10 rows.
    QTest::newRow("own LIMIT on the next line, above the limit")
        << "SELECT * FROM %1\nLIMIT 5" << std::optional<qint64>(3) << 5;
    // PostgreSQL's query() takes nothing but a SELECT.
    if (makeDriver()->kind() != DatabaseKind::postgresql)
        QTest::newRow("WITH unchanged")
            << "WITH a AS (SELECT * FROM %1) SELECT * FROM a" << std::optional<qint64>(5) << 10;
}

// numbersQuery(10) fills the table with 1 to 10. The table name goes in here because the rows were
// written before any table existed.
void DriverConformance::queryAppliesTheLimit()
{
    QFETCH(QString, sql);
    QFETCH(std::optional<qint64>, limit);
    QFETCH(int, rows);
    fixture({QStringLiteral("CREATE TABLE %1 (n %2 PRIMARY KEY)").arg(table("t"), integerType()),
             QStringLiteral("INSERT INTO %1 (n) SELECT n FROM (%2) AS numbers")
                 .arg(table("t"), numbersQuery(10))});
    QCOMPARE(m_driver->query(sql.arg(table("t")), limit).rowCount(), rows);
}

// Rows are read by column name, so two columns called id would leave one of them out of reach. A
// server driver has to number the repeats, and these rows give the names and values expected in
// column order.
void DriverConformance::repeatedColumnNamesStayVisible_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("values");
    // Tables a and b hold one row (id, v) each.
    QTest::newRow("the columns of two tables")
        << QStringLiteral("SELECT * FROM %1 CROSS JOIN %2").arg(table("a"), table("b"))
        << QStringList{"id", "v", "id_2", "v_2"} << QList<int>{1, 10, 2, 20};
    // The second id cannot become id_2, because a later column already has that name, so it
    // becomes id_3. The choice therefore needs all the names of the result and not just those to
    // the left.
    QTest::newRow("a suffix that is taken already")
        << "SELECT 1 AS id, 2 AS id, 3 AS id_2" << QStringList{"id", "id_3", "id_2"} << QList<int>{1, 2, 3};
}

// After comparing the names, the test reads each value by its new name, which shows that the
// renamed column still leads to its own value.
void DriverConformance::repeatedColumnNamesStayVisible()
{
    if (!hasServer())
        QSKIP("SQLite keeps a repeated name as it is (tst_sqlitedriver's queryKeepsLaterOfDuplicateNames)");
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, values);
    // The two tables have the same column names but different values, so a value taken from the
    // wrong table shows: id_2 must give 2, from b, and not 1, from a.
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, v %2)").arg(table("a"), integerType()),
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, v %2)").arg(table("b"), integerType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 10)").arg(table("a")),
        QStringLiteral("INSERT INTO %1 VALUES (2, 20)").arg(table("b")),
    });
    const ResultSet result = m_driver->query(sql);
    QCOMPARE(columnNames(result), names);
    QCOMPARE(result.rowCount(), 1);
    const ResultRow row = result.row(0);
    for (qsizetype column = 0; column < names.size(); ++column)
        QCOMPARE(row.value(names.at(column)), DBValue::integer(values.at(column)));
}

// A statement that a driver does not have is given as an empty text, together with the reason to
// show when the row is skipped.
void DriverConformance::noRowsMeansNoColumns_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("unavailable"); // why there is no such statement, when there is none
    // The row is skipped without a server, where a result without rows still names its columns.
    QTest::newRow("no rows")
        << (hasServer() ? QStringLiteral("SELECT 1 AS a, 2 AS b FROM %1 WHERE 1 = 0").arg(table("t"))
                        : QString())
        << "SQLite names the columns of a result without rows";
    QTest::newRow("no result set at all")
        << statementWithoutResult() << "this driver's query() takes nothing but a SELECT";
}

void DriverConformance::noRowsMeansNoColumns()
{
    QFETCH(QString, sql);
    QFETCH(QString, unavailable);
    if (sql.isEmpty())
        QSKIP(qPrintable(unavailable));
    // The table holds a row, so an empty result comes from the statement itself and not from an
    // empty table.
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(table("t"), integerType()),
             QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table("t"))});
    QVERIFY(m_driver->query(sql).isEmpty());
}

// The expectations refer to 25 rows with ids 1 to 25, names item-01 to item-25, and a grp that is
// NULL for multiples of 5 and otherwise 'odd' or 'even' after the id. The count column is the
// number of rows under the filter, whatever the page.
void DriverConformance::pagesSortsAndFiltersThroughTheSession_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("filterColumn");
    QTest::addColumn<int>("filterOperator");
    QTest::addColumn<QString>("filterValue");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("count");

    // Both ends are included, and a negative step counts down: range(15, 6, -1) gives the ten ids
    // 15 to 6. The step must not be 0, since the loop would then not move on.
    const auto range = [](int from, int to, int step = 1) {
        QStringList ids;
        for (int value = from; step > 0 ? value <= to : value >= to; value += step)
            ids << QString::number(value);
        return ids;
    };
    const int equals = int(FilterOperator::equals), like = int(FilterOperator::like);
    QTest::newRow("first page") << 10 << 0 << "id" << false << "" << equals << "" << range(1, 10) << 25;
    // Page numbers start at 0, so page 2 of size 10 skips 20 rows and finds the last 5.
    QTest::newRow("last page, partly filled")
        << 10 << 2 << "id" << false << "" << equals << "" << range(21, 25) << 25;
    // Descending, page 0 holds 25 to 16, so page 1 holds 15 to 6.
    QTest::newRow("descending, second page")
        << 10 << 1 << "id" << true << "" << equals << "" << range(15, 6, -1) << 25;
    QTest::newRow("negative page is the first")
        << 10 << -3 << "id" << false << "" << equals << "" << range(1, 10) << 25;
    // The names are padded with zeros, so sorting them as text gives the order of the ids:
    // item-25, item-24, item-23.
    QTest::newRow("sort by text") << 3 << 0 << "name" << true << "" << equals << "" << range(25, 23, -1)
                                  << 25;
    QTest::newRow("equals") << 10 << 0 << "id" << false << "grp" << equals << "odd"
                            << QStringList{"1", "3", "7", "9", "11", "13", "17", "19", "21", "23"} << 10;
    // In SQL, NULL compared with 'odd' is neither true nor false, so the five NULL rows drop out
    // together with the ten odd ones: 25 - 10 - 5 = 10.
    QTest::newRow("not equals leaves NULL out")
        << 10 << 0 << "id" << false << "grp" << int(FilterOperator::notEquals) << "odd"
        << QStringList{"2", "4", "6", "8", "12", "14", "16", "18", "22", "24"} << 10;
    // The pattern fits item-10 to item-19. item-01 stays out because its digit after the dash is
    // 0.
    QTest::newRow("like with a wildcard")
        << 20 << 0 << "id" << false << "name" << like << "item-1%" << range(10, 19) << 10;
    // Without a wildcard LIKE asks for the whole text. No name is exactly item-1, so the result is
    // empty; wildcards added on the way would have found ten rows.
    QTest::newRow("like adds no wildcard")
        << 20 << 0 << "id" << false << "name" << like << "item-1" << QStringList() << 0;
    QTest::newRow("is null ignores the value")
        << 10 << 0 << "id" << false << "grp" << int(FilterOperator::isNull) << "odd" << range(5, 25, 5) << 5;
    // Twenty rows have a group. The first page takes 1, 2, 3, 4, 6, 7, 8, 9, 11 and 12, so the
    // second starts at 13.
    QTest::newRow("is not null, second page")
        << 10 << 1 << "id" << false << "grp" << int(FilterOperator::isNotNull) << ""
        << QStringList{"13", "14", "16", "17", "18", "19", "21", "22", "23", "24"} << 20;
    // An equals filter with an empty value counts as not filled in. Searching for the empty text
    // has its own operator, tested in emptyTextIsFoundApartFromNull().
    QTest::newRow("empty value filters nothing")
        << 5 << 0 << "id" << false << "grp" << equals << "" << range(1, 5) << 25;
}

// Builds the 25 rows, then reads one page and the count through a session. rowCount() gets the
// same filter as rows(), so both have to agree on which rows match.
void DriverConformance::pagesSortsAndFiltersThroughTheSession()
{
    QFETCH(int, pageSize);
    QFETCH(int, page);
    QFETCH(QString, sortColumn);
    QFETCH(bool, descending);
    QFETCH(QString, filterColumn);
    QFETCH(int, filterOperator);
    QFETCH(QString, filterValue);
    QFETCH(QStringList, ids);
    QFETCH(int, count);

    QStringList statements{QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3, grp %3)")
                               .arg(table("items"), integerType(), textType())};
    // Groups follow from the row number: 5 gives NULL, 7 'odd', 8 'even'. Testing for multiples of
    // 5 first keeps 15 and 25 out of the odd group.
    for (int row = 1; row <= 25; ++row) {
        const QString group = row % 5 == 0 ? QStringLiteral("NULL")
                                           : (row % 2 ? QStringLiteral("'odd'") : QStringLiteral("'even'"));
        statements << QStringLiteral("INSERT INTO %1 VALUES (%2, 'item-%3', %4)")
                          .arg(table("items"))
                          .arg(row)
                          .arg(row, 2, 10, QLatin1Char('0'))
                          .arg(group);
    }
    fixture(statements);

    const auto session = connectedSession(makeDriver(), config());
    const TableRef items{schema(), QStringLiteral("items")};
    // An empty column name in the data stands for no sort, and likewise below for no filter.
    const std::optional<SortState> sort =
        sortColumn.isEmpty() ? std::nullopt
                             : std::optional(SortState{sortColumn, descending ? SortDirection::descending
                                                                              : SortDirection::ascending});
    const std::optional<FilterState> filter =
        filterColumn.isEmpty()
            ? std::nullopt
            : std::optional(FilterState{filterColumn, FilterOperator(filterOperator), filterValue});
    const ResultSet rows = awaitTask(session->rows(items, pageSize, page, sort, filter));
    QCOMPARE(columnTexts(rows, id), ids);
    // The count covers all matching rows and not just this page, so the last page still reports 25
    // although it holds 5 rows.
    QCOMPARE(awaitTask(session->rowCount(items, filter)), count);
    awaitTask(session->disconnect());
}

// Uses the same 25 rows as the single filter test and combines conditions, joined by "all" or by
// "any". The expected ids are in ascending order.
void DriverConformance::severalFiltersPageAndCount_data()
{
    // Each condition "column|operator|value"; the first one is the filter bar's first row.
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<bool>("any");
    QTest::addColumn<QStringList>("ids");
    // The odd group has 1, 3, 7, 9, 11, 13, 17, 19, 21 and 23, and the pattern allows 10 to 19,
    // which leaves 11, 13, 17 and 19.
    QTest::newRow("every one") << QStringList{"grp|=|odd", "name|LIKE|item-1%"} << false
                               << QStringList{"11", "13", "17", "19"};
    // The five NULL rows, plus 1 by its id and 3 by its name.
    QTest::newRow("any one") << QStringList{"grp|IS NULL|", "id|=|1", "name|=|item-03"} << true
                             << QStringList{"1", "3", "5", "10", "15", "20", "25"};
    QTest::newRow("not equal and not null, every one")
        << QStringList{"grp|IS NOT NULL|", "grp|!=|even", "name|!=|item-01"} << false
        << QStringList{"3", "7", "9", "11", "13", "17", "19", "21", "23"};
    // Joined by "any", an unfinished condition that counted as true would let all 25 rows through.
    // Only the odd group may come back.
    QTest::newRow("an incomplete condition takes no part")
        << QStringList{"grp|=|odd", "name|=|"} << true
        << QStringList{"1", "3", "7", "9", "11", "13", "17", "19", "21", "23"};
    // The first condition sits in FilterState itself and the others in its list, so this shows
    // that an empty first one does not switch off the rest.
    QTest::newRow("the first row left empty")
        << QStringList{"|=|", "grp|IS NULL|"} << false << QStringList{"5", "10", "15", "20", "25"};
    // The first value would end its SQL text early if its quote were not escaped. The third
    // condition is the one that names an existing row, item-02.
    QTest::newRow("a quote and a backslash stay values")
        << QStringList{"name|=|it'em", "name|=|item\\-02", "name|=|item-02"} << true << QStringList{"2"};
}

// Reads the same filtered rows in several ways: two counts, pages by offset, and pages by key. All
// of them have to agree with the expected ids.
void DriverConformance::severalFiltersPageAndCount()
{
    QFETCH(QStringList, conditions);
    QFETCH(bool, any);
    QFETCH(QStringList, ids);

    QStringList statements{QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3, grp %3)")
                               .arg(table("items"), integerType(), textType())};
    for (int row = 1; row <= 25; ++row) {
        const QString group = row % 5 == 0 ? QStringLiteral("NULL")
                                           : (row % 2 ? QStringLiteral("'odd'") : QStringLiteral("'even'"));
        statements << QStringLiteral("INSERT INTO %1 VALUES (%2, 'item-%3', %4)")
                          .arg(table("items"))
                          .arg(row)
                          .arg(row, 2, 10, QLatin1Char('0'))
                          .arg(group);
    }
    fixture(statements);

    // Finds the operator by its SQL spelling. A spelling that no operator has ends up as equals,
    // so the texts in the data have to match sqlOperator() exactly.
    const auto operatorNamed = [](const QString& text) {
        for (FilterOperator op : allFilterOperators()) {
            if (sqlOperator(op) == text)
                return op;
        }
        return FilterOperator::equals;
    };
    FilterState filter;
    for (qsizetype index = 0; index < conditions.size(); ++index) {
        // split() keeps empty parts, so "grp|IS NULL|" still gives three parts, the last one
        // empty. A value cannot contain the separator itself.
        const QStringList parts = conditions.at(index).split(QLatin1Char('|'));
        // The first condition fills the filter's own fields, and later ones are appended to more.
        // Assigning the filter at a later index would throw away what was collected so far.
        if (index == 0)
            filter = FilterState{parts.at(0), operatorNamed(parts.at(1)), parts.at(2)};
        else
            filter.more << FilterCondition{parts.at(0), operatorNamed(parts.at(1)), parts.at(2),
                                           std::nullopt};
    }
    filter.join = any ? FilterJoin::any : FilterJoin::all;

    const auto session = connectedSession(makeDriver(), config());
    const TableRef items{schema(), QStringLiteral("items")};
    const SortState byId{id, SortDirection::ascending};
    // The count, the count on the counting connection's path, and the rows by page.
    QCOMPARE(awaitTask(session->rowCount(items, filter)), qint64(ids.size()));
    QCOMPARE(awaitTask(session->countRows(items, filter, 0)), qint64(ids.size()));
    QStringList paged;
    // Goes one page past the end, so rows handed out too late would show. With 4 ids the pages 0,
    // 1 and 2 are read, and the last one must add nothing.
    for (int page = 0; page * 2 < ids.size() + 2; ++page)
        paged << columnTexts(awaitTask(session->rows(items, 2, page, byId, filter)), id);
    QCOMPARE(paged, ids);

    // By key: the pass over the keys finds each page's end under the filter, and a page read after an
    // end holds the same rows as by offset.
    const QList<ColumnInfo> columns = awaitTask(session->columns(items));
    const PageOrder order = PageOrder::forTable(session->driver(), columns, false, byId);
    const ResultSet ends = awaitTask(session->pageEnds(items, filter, order, 2, 0));
    // Only full pages have an end, so the division rounds down: 5 ids in pages of 2 give 2 ends,
    // and a single id gives none.
    QCOMPARE(ends.rowCount(), qsizetype(ids.size() / 2));
    // The first page has no end before it and is read without a key. The loop then reads one page
    // after each end.
    QStringList byKey = columnTexts(
        awaitTask(session->page(PageRequest{items, filter, order, 2, 0, false, std::nullopt, ValueCut()})),
        id);
    for (qsizetype page = 0; page < ends.rowCount(); ++page) {
        // The key needs one value for each term of the order. Sorting by id, which is also the
        // primary key, leaves a single term, so one value is enough. With 4 ids the last end is
        // the last row, and the page after it is empty.
        const QList<DBValue> end{*ends.value(page, 0)};
        byKey << columnTexts(
            awaitTask(session->page(PageRequest{items, filter, order, 2, 0, false, end, ValueCut()})), id);
    }
    QCOMPARE(byKey, ids);
    awaitTask(session->disconnect());
}

// The 120 rows are named "Name 001" and so on, apart from 7, 8 and 9, which are "50% off",
// "under_score" and "MiXeD". A search has to treat the LIKE wildcards as ordinary characters and
// ignore letter case.
void DriverConformance::referenceChoicesFindAndPage_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("ids");
    QStringList all;
    for (int id = 1; id <= 120; ++id)
        all << QString::number(id);
    QTest::newRow("every row, page by page") << "" << all;
    // Matches "Name 010" to "Name 019". "Name 001" stays out because its second digit is 0.
    QTest::newRow("found anywhere, letter case aside")
        << "name 01" << QStringList{"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
    // If the sign worked as a wildcard, it would find all 120 rows instead of the one name that
    // contains it.
    QTest::newRow("a percent sign is itself") << "%" << QStringList{"7"};
    QTest::newRow("an underscore is itself") << "_" << QStringList{"8"};
    QTest::newRow("mixed case") << "mixed" << QStringList{"9"};
    // Row 42 matches twice, by its key and by "Name 042", but must be listed once.
    QTest::newRow("a number finds its key and the names holding it") << "42" << QStringList{"42"};
    QTest::newRow("nothing") << "no such" << QStringList{};
}

// Pages through the choices the way a list that loads more does: a batch of 50, then the next
// batch after the last key seen, until a batch comes back short.
void DriverConformance::referenceChoicesFindAndPage()
{
    QFETCH(QString, search);
    QFETCH(QStringList, ids);
    QStringList statements{QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3)")
                               .arg(table("customer"), integerType(), textType())};
    for (int id = 1; id <= 120; ++id) {
        const QString name = id == 7   ? QStringLiteral("50% off")
                             : id == 8 ? QStringLiteral("under_score")
                             : id == 9 ? QStringLiteral("MiXeD")
                                       : QStringLiteral("Name %1").arg(id, 3, 10, QLatin1Char('0'));
        statements
            << QStringLiteral("INSERT INTO %1 VALUES (%2, '%3')").arg(table("customer")).arg(id).arg(name);
    }
    fixture(statements);
    const auto session = connectedSession(makeDriver(), config());
    const TableRef customer{schema(), QStringLiteral("customer")};
    const QList<ColumnInfo> columns = awaitTask(session->columns(customer));
    ReferenceChoices choices;
    choices.table = customer;
    choices.key = columns.first();
    // The label is chosen from the columns with the key's name passed along. The check below needs
    // one to be found; in this table the name column is the only one besides the key.
    choices.label = ReferenceChoices::labelColumn(columns, choices.key.name);
    QVERIFY(choices.label);
    choices.search = search;
    choices.limit = 50;
    QStringList found;
    // The limit of ten rounds ends the test when the cursor does not move on. The longest search
    // needs three: 1 to 50, 51 to 100, and 101 to 120.
    for (int pages = 0; pages < 10; ++pages) {
        const ResultSet page = awaitTask(session->withDriver(
            [choices](DatabaseDriver& driver) { return driver.query(choices.sql(driver)); }));
        found << columnTexts(page, id);
        // Fewer rows than the limit means the list is finished. A full batch does not tell, so one
        // more query is made, which may come back empty.
        if (page.rowCount() < choices.limit)
            break;
        // The key is the first column of the query, and the last row's key is where the next batch
        // starts. A full batch has at least one row, so the index is valid.
        choices.after = *page.value(page.rowCount() - 1, 0);
    }
    QCOMPARE(found, ids);
    awaitTask(session->disconnect());
}

// Makes one source for each way of paging: a table with a single key, one with a composite key,
// one without a key, and a view. Ties and NULLs in the sort columns make a page order that is not
// unique show up as repeated or lost rows.
void DriverConformance::pagingFixture()
{
    QStringList statements{
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, grp %2, label %3, note %3)")
            .arg(table("single"), integerType(), keyTextType()),
        QStringLiteral("CREATE TABLE %1 (a %2 NOT NULL, b %3 NOT NULL, grp %2, PRIMARY KEY (a, b))")
            .arg(table("pair"), integerType(), keyTextType()),
        QStringLiteral("CREATE TABLE %1 (id %2, grp %2)").arg(table("bare"), integerType()),
    };
    // 53 is not a multiple of any page size used on the unfiltered sources (4 to 7), so the last
    // page there is partly filled: pages of 5 leave 3 rows, pages of 7 leave 4.
    for (int row = 1; row <= 53; ++row) {
        // Four groups of about thirteen rows each; labels that tie in threes; a note that is mostly NULL.
        const QString note = row % 5 == 0 ? QStringLiteral("NULL") : QStringLiteral("'n%1'").arg(row % 2);
        // The label is NULL in the seven rows from 7 to 49 that are multiples of 7; otherwise it
        // is L0, L1 or L2, so a sort by it has long ties as well as NULLs.
        const QString label = row % 7 == 0 ? QStringLiteral("NULL") : QStringLiteral("'L%1'").arg(row % 3);
        statements << QStringLiteral("INSERT INTO %1 VALUES (%2, %3, %4, %5)")
                          .arg(table("single"))
                          .arg(row)
                          .arg(row % 4)
                          .arg(label, note);
        // The first key column repeats, with values 0 to 4, while the second is different in each
        // row. Only both together name a row, so a page order that stopped at the first one would
        // still have ties.
        statements << QStringLiteral("INSERT INTO %1 VALUES (%2, 'k%3', %4)")
                          .arg(table("pair"))
                          .arg(row % 5)
                          .arg(row, 2, 10, QLatin1Char('0'))
                          .arg(row % 3);
        // The ids are distinct here too, but the table declares no primary key, so the driver has
        // nothing that promises a unique order.
        statements
            << QStringLiteral("INSERT INTO %1 VALUES (%2, %3)").arg(table("bare")).arg(row).arg(row % 2);
    }
    statements << QStringLiteral("CREATE VIEW %1 AS SELECT id, grp, label FROM %2")
                      .arg(table("single_view"), table("single"));
    fixture(statements);
}

// The last column says whether pages can be read by key. It is true for the tables with a primary
// key, also when the sort column is nullable, and false for the table without one and for the
// view.
void DriverConformance::pagingVisitsEveryRowOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isView");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("filterColumn");
    QTest::addColumn<int>("filterOperator");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("seeks"); // whether pages can be read by key

    const int equals = int(FilterOperator::equals), notEquals = int(FilterOperator::notEquals);
    QTest::newRow("no sort") << "single" << false << "" << false << "" << equals << 5 << true;
    QTest::newRow("integer ties") << "single" << false << "grp" << false << "" << equals << 5 << true;
    QTest::newRow("integer ties, descending")
        << "single" << false << "grp" << true << "" << equals << 4 << true;
    QTest::newRow("text ties with NULLs")
        << "single" << false << "label" << false << "" << equals << 6 << true;
    QTest::newRow("nullable, descending") << "single" << false << "note" << true << "" << equals << 5 << true;
    // Rows with label L1 and rows with a NULL label both drop out of "not equals L1". That leaves
    // 31 of 53 rows, so pages of 3 make 11 pages, the last with one row.
    QTest::newRow("ties under a filter")
        << "single" << false << "grp" << false << "label" << notEquals << 3 << true;
    QTest::newRow("composite key, no sort") << "pair" << false << "" << false << "" << equals << 5 << true;
    QTest::newRow("composite key, sort ties")
        << "pair" << false << "grp" << true << "" << equals << 7 << true;
    QTest::newRow("composite key, sort by its first column")
        << "pair" << false << "a" << false << "" << equals << 4 << true;
    QTest::newRow("no key, no sort") << "bare" << false << "" << false << "" << equals << 5 << false;
    QTest::newRow("no key, sort ties") << "bare" << false << "grp" << false << "" << equals << 6 << false;
    QTest::newRow("view, sort ties") << "single_view" << true << "grp" << true << "" << equals << 5 << false;
}

// Reads all pages by offset first and uses them as the reference. The other ways of reaching a
// page, from the end, after a key, before a key, and after a key plus an offset, must then return
// the same rows in the same order.
void DriverConformance::pagingVisitsEveryRowOnce()
{
    QFETCH(QString, name);
    QFETCH(bool, isView);
    QFETCH(QString, sortColumn);
    QFETCH(bool, descending);
    QFETCH(QString, filterColumn);
    QFETCH(int, filterOperator);
    QFETCH(int, pageSize);
    QFETCH(bool, seeks);
    pagingFixture();

    const auto session = connectedSession(makeDriver(), config());
    const TableRef ref{schema(), name};
    const QList<ColumnInfo> columns = awaitTask(session->columns(ref));
    const std::optional<SortState> sort =
        sortColumn.isEmpty() ? std::nullopt
                             : std::optional(SortState{sortColumn, descending ? SortDirection::descending
                                                                              : SortDirection::ascending});
    // The data names only a column and an operator; the value is always L1, so a filtered row has
    // to use the label column.
    const std::optional<FilterState> filter =
        filterColumn.isEmpty()
            ? std::nullopt
            : std::optional(FilterState{filterColumn, FilterOperator(filterOperator), QStringLiteral("L1")});
    const PageOrder order = PageOrder::forTable(session->driver(), columns, isView, sort);
    QCOMPARE(order.canSeek(), seeks);
    const qint64 total = awaitTask(session->countRows(ref, filter, 0));
    // More than two full pages means at least three pages, so the branch for page >= 2 at the end
    // is reached.
    QVERIFY(total > 2 * pageSize);

    // Names a row by its id, or in the composite table by both key parts, such as "1/k01". Rows
    // are compared by these names, so they have to be unique within a source.
    const auto identity = [&](const ResultRow& row) {
        const auto id = row.value(QStringLiteral("id"));
        if (id)
            return id->description();
        return row.value(QStringLiteral("a"))->description() + QLatin1Char('/') +
               row.value(QStringLiteral("b"))->description();
    };
    const auto identities = [&](const ResultSet& rows) {
        QStringList ids;
        for (qsizetype index = 0; index < rows.rowCount(); ++index)
            ids << identity(rows.row(index));
        return ids;
    };
    // The default ValueCut leaves the values uncut. With reversed set, limit and offset count from
    // the end or back from the key, but the rows still come back in forward order, as the
    // comparisons below expect.
    const auto read = [&](qint64 limit, qint64 offset, bool reversed, std::optional<QList<DBValue>> key) {
        return awaitTask(session->page(
            PageRequest{ref, filter, order, limit, offset, reversed, std::move(key), ValueCut()}));
    };

    // By OFFSET from the start: every row once, in the chosen sort.
    const qint64 pages = (total + pageSize - 1) / pageSize;
    // The number of pages is rounded up: 53 rows in pages of 5 give (53 + 4) / 5 = 11, the last
    // one with 3 rows. These pages are kept as the reference for the rest of the test.
    QList<ResultSet> byOffset;
    QStringList seen;
    for (qint64 page = 0; page < pages; ++page) {
        byOffset << read(pageSize, page * pageSize, false, std::nullopt);
        seen << identities(byOffset.last());
    }
    QCOMPARE(seen.size(), total);
    // The two checks work together. The right number of rows could still hide one row read twice
    // and another left out; the set shows that the names are all different.
    QCOMPARE(QSet<QString>(seen.cbegin(), seen.cend()).size(), total);
    if (sort) {
        // The sort the user chose still holds: equal values form one run each.
        QStringList runs;
        // Notes a value only when it differs from the one before, also across page borders. The
        // order 0, 0, 1, 1 gives two runs, while 0, 1, 0 gives three runs for two values and fails
        // the comparison below.
        for (const ResultSet& page : byOffset) {
            for (qsizetype index = 0; index < page.rowCount(); ++index) {
                const auto value = page.row(index).value(sortColumn);
                const QString text = value ? value->description() : QStringLiteral("<absent>");
                if (runs.isEmpty() || runs.last() != text)
                    runs << text;
            }
        }
        QCOMPARE(QSet<QString>(runs.cbegin(), runs.cend()).size(), runs.size());
    }

    // One pass over the keys finds where each full page ends: the keys of the pages' last rows.
    const ResultSet ends = awaitTask(session->pageEnds(ref, filter, order, pageSize, 0));
    if (seeks) {
        // A last page that is only partly filled has no end: 53 rows in pages of 5 give 10 ends
        // for 11 pages.
        QCOMPARE(ends.rowCount(), total / pageSize);
        // One column for each term of the order, in the same sequence, because the loop below
        // builds a key straight from them.
        QCOMPARE(ends.columns().size(), order.terms().size());
        for (qsizetype page = 0; page < ends.rowCount(); ++page) {
            QList<DBValue> end;
            for (qsizetype term = 0; term < ends.columns().size(); ++term)
                end.append(*ends.value(page, term));
            const ResultSet& rows = byOffset.at(page);
            // The end of a page must be the key that the order takes from that page's last row.
            // Otherwise jumping to a page would start at a different row than going there step by
            // step.
            QCOMPARE(std::optional(end), order.keyOf(rows.row(rows.rowCount() - 1)));
        }
    } else {
        // Without a unique order there is no key to start from, and the pass answers with no rows
        // instead of an error.
        QCOMPARE(ends.rowCount(), 0);
    }

    // From the end, by key forwards and by key backwards: the same rows on every page.
    for (qint64 page = 0; page < pages; ++page) {
        const QStringList expected = identities(byOffset.at(page));
        // Where this page stops, counted from the start. For the last of 11 pages that is min(55,
        // 53) = 53, so 3 rows are read at offset 0 from the end; for the first page it is 5 rows
        // at offset 48.
        const qint64 end = std::min((page + 1) * pageSize, total);
        QCOMPARE(identities(read(end - page * pageSize, total - end, true, std::nullopt)), expected);
        // The reads below start from a key, which this source cannot give.
        if (!seeks)
            continue;
        // Going forward, the key is the last row of the previous page, and that row itself must
        // not come back.
        if (page > 0) {
            const ResultSet& before = byOffset.at(page - 1);
            const auto key = order.keyOf(before.row(before.rowCount() - 1));
            QVERIFY(key);
            QCOMPARE(identities(read(pageSize, 0, false, key)), expected);
        }
        // Going backward, the key is the first row of the next page. There is a next page, so this
        // one is full and pageSize is the right number of rows to ask for.
        if (page + 1 < pages) {
            const auto key = order.keyOf(byOffset.at(page + 1).row(0));
            QVERIFY(key);
            QCOMPARE(identities(read(pageSize, 0, true, key)), expected);
        }
        if (page >= 2) {
            // Two pages on from the page on screen: the key plus one page's OFFSET.
            const ResultSet& shown = byOffset.at(page - 2);
            QCOMPARE(
                identities(read(pageSize, pageSize, false, order.keyOf(shown.row(shown.rowCount() - 1)))),
                expected);
        }
    }
    awaitTask(session->disconnect());
}

// Uses names with double quotes, single quotes, a semicolon and letters outside ASCII for the
// table, its key and its text column. They have to survive listing, describing, filtering, sorting
// and editing, since each of these puts names into SQL separately.
void DriverConformance::hostileNamesWorkEverywhere()
{
    const QString name = QStringLiteral("we\"ird 'tab'; \u00f1 \u8868");
    const QString key = QStringLiteral("i\"d;");
    const QString text = QStringLiteral("it's \u00e7a \u540d");
    // All five parts go in with one arg() call, so the text of one name is never searched for the
    // places of the others.
    fixture({
        QStringLiteral("CREATE TABLE %1 (%2 %3 PRIMARY KEY, %4 %5)")
            .arg(quoted(name), quoted(key), integerType(), quoted(text), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 'one')").arg(quoted(name)),
        QStringLiteral("INSERT INTO %1 VALUES (2, 'two')").arg(quoted(name)),
    });
    QVERIFY(m_driver->tables(schema()).contains(TableInfo{schema(), name, TableInfo::Kind::table}));
    const TableRef ref{schema(), name};
    const QList<ColumnInfo> columns = m_driver->columns(ref);
    QCOMPARE(columns.size(), 2);
    QCOMPARE(columns.at(0).name, key);
    QVERIFY(columns.at(0).isPrimaryKey);
    QCOMPARE(columns.at(1).name, text);

    const auto session = connectedSession(makeDriver(), config());
    // The hostile column name is used in the filter and, just below, in the sort, so it passes
    // through WHERE and ORDER BY in one statement.
    const FilterState two{text, FilterOperator::equals, QStringLiteral("two")};
    const ResultSet filtered =
        awaitTask(session->rows(ref, 10, 0, SortState{text, SortDirection::descending}, two));
    QCOMPARE(columnTexts(filtered, key), QStringList{"2"});
    QCOMPARE(awaitTask(session->rowCount(ref, two)), 1);

    // One change of each kind, so the names appear in INSERT, UPDATE and DELETE. Row 3 arrives,
    // row 1 gets a new text and row 2 goes.
    const QList<PendingChange> changes{
        PendingChange::insert(
            values({{key, DBValue::integer(3)}, {text, DBValue::text(QStringLiteral("three"))}})),
        PendingChange::update(values({{key, DBValue::integer(1)}}), values({{text, DBValue::text("uno")}})),
        PendingChange::deletion(values({{key, DBValue::integer(2)}})),
    };
    awaitTask(session->applyMutations(changes, ref, columns));
    const ResultSet after =
        awaitTask(session->rows(ref, 10, 0, SortState{key, SortDirection::ascending}, {}));
    QCOMPARE(columnTexts(after, key), (QStringList{"1", "3"}));
    QCOMPARE(columnTexts(after, text), (QStringList{"uno", "three"}));
    awaitTask(session->disconnect());
}

// Texts that are likely to change on the way into SQL and back: characters with a meaning in
// literals or patterns, text outside ASCII, and text that looks like a number.
void DriverConformance::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
    QTest::newRow("injection attempt") << QStringLiteral("x' OR '1'='1");
    QTest::newRow("backslash") << QStringLiteral("C:\\temp");
    // Where a backslash escapes, doubling just the apostrophe is not enough: in it\''s the
    // backslash uses up the first apostrophe and the second one ends the text.
    QTest::newRow("backslash before apostrophe") << QStringLiteral("it\\'s");
    // Where a backslash escapes, this one would take the closing quote with it unless it is
    // escaped too.
    QTest::newRow("trailing backslash") << QStringLiteral("tail\\");
    QTest::newRow("like wildcards") << QStringLiteral("%_");
    QTest::newRow("statement separators") << QStringLiteral("a; DROP TABLE vals; --");
    QTest::newRow("dollar quotes") << QStringLiteral("$$ $tag$ $1");
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\n\tthree");
    // The emoji take four bytes each in UTF-8, and the family is three of them held together by
    // joiners, so a connection or column limited to three bytes per character would lose them.
    QTest::newRow("emoji") << QStringLiteral(
        "smile \U0001F600 family \U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The last e is followed by a separate accent. It must not be merged into a single character,
    // which the exact comparison would notice.
    QTest::newRow("accents") << QStringLiteral("\u00c5ngstr\u00f6m caf\u00e9 na\u00efve, decomposed e\u0301");
    QTest::newRow("CJK") << QStringLiteral("\u6f22\u5b57 \u304b\u306a \u30ab\u30ca \ud55c\uad6d\uc5b4");
    QTest::newRow("leading zeros stay text") << QStringLiteral("007");
    // The piece is 13 characters long, so 1,000 copies give 13,000, cut to 10,000. Its special
    // characters appear all along the text and not just near the start.
    QTest::newRow("10,000 characters")
        << QStringLiteral("ab'\\c\"d;e%_\u00e9\u8868").repeated(1000).left(10000);
}

// Sends the value through each place where it becomes part of a statement: an insert, a filter, an
// update and a filter on the updated text. The row is then deleted by its key.
void DriverConformance::valuesRoundTrip()
{
    QFETCH(QString, value);
    // The second row is the control. A value that broke out of its literal and widened a filter or
    // an edit would find or change it, and the checks expect it neither in the results nor altered
    // at the end.
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, v %3)")
            .arg(table("vals"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (2, 'decoy')").arg(table("vals")),
    });
    const TableRef vals{schema(), QStringLiteral("vals")};
    const QList<ColumnInfo> columns = m_driver->columns(vals);
    const auto session = connectedSession(makeDriver(), config());

    awaitTask(session->applyMutations(
        {PendingChange::insert(
            values({{id, DBValue::integer(1)}, {QStringLiteral("v"), DBValue::text(value)}}))},
        vals, columns));
    const FilterState same{QStringLiteral("v"), FilterOperator::equals, value};
    const ResultSet found = awaitTask(session->rows(vals, 10, 0, std::nullopt, same));
    QCOMPARE(columnTexts(found, id), QStringList{"1"});
    const auto stored = found.row(0).value(QStringLiteral("v"));
    QVERIFY(stored);
    // The value has to come back as text. "007" read as a number would lose its zeros.
    QCOMPARE(stored->kind(), DBValue::Kind::Text);
    QCOMPARE(stored->textValue(), value); // exactly, not merely canonically equal
    QCOMPARE(awaitTask(session->rowCount(vals, same)), 1);

    // Adds an apostrophe and a backslash to every value, so even the plain ones need escaping in
    // the update.
    const QString edited = value + QStringLiteral("'\\");
    awaitTask(session->applyMutations(
        {PendingChange::update(values({{id, DBValue::integer(1)}}),
                               values({{QStringLiteral("v"), DBValue::text(edited)}}))},
        vals, columns));
    const ResultSet after = awaitTask(session->rows(
        vals, 10, 0, std::nullopt, FilterState{QStringLiteral("v"), FilterOperator::equals, edited}));
    QCOMPARE(columnTexts(after, id), QStringList{"1"});
    QCOMPARE(after.row(0).value(QStringLiteral("v"))->textValue(), edited);

    awaitTask(session->applyMutations({PendingChange::deletion(values({{id, DBValue::integer(1)}}))}, vals,
                                      columns));
    const ResultSet left = awaitTask(session->rows(vals, 10, 0, std::nullopt, std::nullopt));
    // The deletion took its own row and left the control row with its text.
    QCOMPARE(columnTexts(left, QStringLiteral("v")), QStringList{"decoy"});
    awaitTask(session->disconnect());
}

// Writes four kinds of binary value and reads them back: bytes that need escaping, an empty value,
// NULL, and 100,000 bytes of mixed content.
void DriverConformance::blobsRoundTrip()
{
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, data %3)")
                 .arg(table("bin"), integerType(), blobType())});
    const TableRef bin{schema(), QStringLiteral("bin")};
    const QList<ColumnInfo> columns = m_driver->columns(bin);
    // The length is given because the text contains zero bytes, at which a length found by
    // searching would stop. The ten bytes include both quotes, a backslash and a line break.
    const QByteArray awkward("\x00\xff'\\\"\x00\nabc", 10);
    QByteArray large(100'000, Qt::Uninitialized);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char& byte : large)
        byte = char(generator.bounded(256));
    const auto insert = [&](qint64 row, const DBValue& data) {
        return PendingChange::insert(values({{id, DBValue::integer(row)}, {QStringLiteral("data"), data}}));
    };
    const auto session = connectedSession(makeDriver(), config());
    // An empty value and NULL are separate rows, because a driver that writes one as the other
    // would lose the difference.
    awaitTask(
        session->applyMutations({insert(1, DBValue::blob(awkward)), insert(2, DBValue::blob(QByteArray())),
                                 insert(3, DBValue::null()), insert(4, DBValue::blob(large))},
                                bin, columns));
    const ResultSet rows = awaitTask(session->rows(bin, 10, 0, SortState{id, SortDirection::ascending}, {}));
    QCOMPARE(rows.rowCount(), 4);
    QCOMPARE(rows.row(0).value(QStringLiteral("data")), DBValue::blob(awkward));
    QCOMPARE(rows.row(1).value(QStringLiteral("data")), DBValue::blob(QByteArray()));
    QCOMPARE(rows.row(2).value(QStringLiteral("data")), DBValue::null());
    QCOMPARE(rows.row(3).value(QStringLiteral("data")), DBValue::blob(large));
    awaitTask(session->disconnect());
}

// Edits one row and deletes another by a binary key, next to keys chosen so that a wrongly written
// literal would name a different row.
void DriverConformance::blobKeyEditsExactlyItsRow()
{
    // The second key is the bytes of the text \x00ff: a literal that names the wrong bytes hits that row.
    const QByteArray first("\x00\xff", 2);
    // Six ordinary characters, a backslash, x, 0, 0, f and f. The third key in the fixture is a
    // single zero byte, which is how the first key also begins.
    const QByteArray lookalike("\\x00ff");
    fixture({
        QStringLiteral("CREATE TABLE %1 (k %2 PRIMARY KEY, v %3)")
            .arg(table("keyed"), blobKeyType(), integerType()),
        QStringLiteral("INSERT INTO %1 VALUES (%2, 1)").arg(table("keyed"), blobLiteral(first)),
        QStringLiteral("INSERT INTO %1 VALUES (%2, 2)").arg(table("keyed"), blobLiteral(lookalike)),
        QStringLiteral("INSERT INTO %1 VALUES (%2, 3)").arg(table("keyed"), blobLiteral(QByteArray(1, '\0'))),
    });
    const TableRef keyed{schema(), QStringLiteral("keyed")};
    const QList<ColumnInfo> columns = m_driver->columns(keyed);
    const QString v = QStringLiteral("v");
    const auto session = connectedSession(makeDriver(), config());
    awaitTask(session->applyMutations(
        {PendingChange::update(values({{QStringLiteral("k"), DBValue::blob(first)}}),
                               values({{v, DBValue::integer(10)}})),
         PendingChange::deletion(values({{QStringLiteral("k"), DBValue::blob(lookalike)}}))},
        keyed, columns));
    const ResultSet rows = awaitTask(session->rows(keyed, 10, 0, SortState{v, SortDirection::ascending}, {}));
    // Sorted by v, the untouched row with 3 comes first and the edited one with 10 second. The
    // deleted row had 2.
    QCOMPARE(columnTexts(rows, v), (QStringList{"3", "10"}));
    QCOMPARE(rows.row(1).value(QStringLiteral("k")), DBValue::blob(first));
    awaitTask(session->disconnect());
}

// Applies an insert, two updates and a deletion in one batch and checks that all of them took
// effect, including an update of a row that the same batch inserted.
void DriverConformance::applyCommitsTheBatch()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3)")
            .arg(table("people"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 'a')").arg(table("people")),
        QStringLiteral("INSERT INTO %1 VALUES (2, 'b')").arg(table("people")),
    });
    const TableRef people{schema(), QStringLiteral("people")};
    const QList<ColumnInfo> columns = m_driver->columns(people);
    const QString name = QStringLiteral("name");
    const auto session = connectedSession(makeDriver(), config());
    // An update that touches no row makes a batch fail, and MySQL by default counts only rows
    // whose values really change. The second update writes the value that is already there, so it
    // passes only where matched rows are counted.
    awaitTask(session->applyMutations(
        {PendingChange::insert(values({{id, DBValue::integer(3)}, {name, DBValue::text("c")}})),
         PendingChange::update(values({{id, DBValue::integer(1)}}), values({{name, DBValue::text("A")}})),
         // Writing a row's current value still touches that one row.
         PendingChange::update(values({{id, DBValue::integer(3)}}), values({{name, DBValue::text("c")}})),
         PendingChange::deletion(values({{id, DBValue::integer(2)}}))},
        people, columns));
    const ResultSet rows =
        awaitTask(session->rows(people, 10, 0, SortState{id, SortDirection::ascending}, {}));
    QCOMPARE(columnTexts(rows, id), (QStringList{"1", "3"}));
    QCOMPARE(columnTexts(rows, name), (QStringList{"A", "c"}));
    awaitTask(session->disconnect());
}

// The first insert is valid and the second repeats key 1. After the error the first must be gone
// as well, so a batch takes effect as a whole or not at all.
void DriverConformance::failingStatementRollsTheBatchBack()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3)")
            .arg(table("people"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 'a')").arg(table("people")),
    });
    const TableRef people{schema(), QStringLiteral("people")};
    const QList<ColumnInfo> columns = m_driver->columns(people);
    const QString name = QStringLiteral("name");
    const auto session = connectedSession(makeDriver(), config());
    const auto failure = failureOf<DatabaseError>([&] {
        awaitTask(session->applyMutations(
            {PendingChange::insert(values({{id, DBValue::integer(4)}, {name, DBValue::text("d")}})),
             PendingChange::insert(values({{id, DBValue::integer(1)}, {name, DBValue::text("duplicate")}}))},
            people, columns));
    });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), DatabaseError::Kind::queryFailed);
    // Read through the same session, which shows that the failed batch left the connection usable
    // and did not leave its transaction open.
    const ResultSet rows =
        awaitTask(session->rows(people, 10, 0, SortState{id, SortDirection::ascending}, {}));
    QCOMPARE(columnTexts(rows, id), QStringList{"1"});
    QCOMPARE(columnTexts(rows, name), QStringList{"a"});
    awaitTask(session->disconnect());
}

// Two faults that a database reports differently: an unknown column has a place in the statement,
// while a duplicate key has none, given here as an empty text.
void DriverConformance::applyErrorsKeepTheirCodeAndPosition_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fault"); // where the database places the fault, if anywhere
    QTest::newRow("unknown column") << "UPDATE %1 SET name = nope WHERE id = 1"
                                    << int(MutationStatement::Kind::update) << "nope";
    QTest::newRow("duplicate key") << "INSERT INTO %1 (id, name) VALUES (1, 'again')"
                                   << int(MutationStatement::Kind::insert) << "";
}

// Runs the faulty statement once alone and once as part of a batch, and requires the same SQL
// state, error number and position from both. The batch's rollback must not replace the details of
// the original error.
void DriverConformance::applyErrorsKeepTheirCodeAndPosition()
{
    QFETCH(QString, sql);
    QFETCH(int, kind);
    QFETCH(QString, fault);
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3)")
            .arg(table("people"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 'a')").arg(table("people")),
    });
    const QString statement = sql.arg(table("people"));
    // The same statement run alone says what the library reported.
    const auto direct = failureOf<DatabaseError>([&] { m_driver->executeOwnStatement(statement); });
    QVERIFY(direct);
    // Makes sure there is something to compare; two errors without a code would agree without
    // proving anything.
    QVERIFY(direct->hasCode());
    const auto applied = failureOf<DatabaseError>([&] {
        m_driver->applyMutations({MutationStatement{statement, MutationStatement::Kind(kind)}});
    });
    QVERIFY(applied);
    QCOMPARE(applied->kind(), DatabaseError::Kind::queryFailed);
    QCOMPARE(applied->sqlState(), direct->sqlState());
    QCOMPARE(applied->errorNumber(), direct->errorNumber());
    // The position is an offset into the statement that starts at 0, as indexOf() counts. With a
    // table name that has one quotation mark on each side, nope stands at 27 in the update.
    QCOMPARE(applied->position(), direct->position());
    // MySQL names no position of its own.
    if (!fault.isEmpty() && driverName() != QLatin1String("MySQL"))
        QCOMPARE(applied->position(), std::optional<qsizetype>(statement.indexOf(fault)));
    // The row from the fixture is still the only one, and the connection answers after two failed
    // statements.
    QCOMPARE(m_driver->query(QStringLiteral("SELECT name FROM %1").arg(table("people"))).rowCount(), 1);
}

// A statement that runs without an error but matches no row is a failure too. It comes as a
// DataEditingError, because the database itself reported no fault.
void DriverConformance::updateOfNoRowRollsTheBatchBack()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3)")
            .arg(table("people"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 'a')").arg(table("people")),
    });
    const TableRef people{schema(), QStringLiteral("people")};
    const QList<ColumnInfo> columns = m_driver->columns(people);
    const QString name = QStringLiteral("name");
    const auto session = connectedSession(makeDriver(), config());
    const auto failure = failureOf<DataEditingError>([&] {
        // The insert of 5 and the update of 1 both succeed before the update of 99 finds nothing,
        // so the rollback has real work to undo.
        awaitTask(session->applyMutations(
            {PendingChange::insert(values({{id, DBValue::integer(5)}, {name, DBValue::text("e")}})),
             PendingChange::update(values({{id, DBValue::integer(1)}}), values({{name, DBValue::text("A")}})),
             PendingChange::update(values({{id, DBValue::integer(99)}}),
                                   values({{name, DBValue::text("x")}}))},
            people, columns));
    });
    QVERIFY(failure);
    QCOMPARE(
        failure->description(),
        QStringLiteral("Expected 1 affected row, but the database reported 0. The batch was rolled back."));
    const ResultSet rows =
        awaitTask(session->rows(people, 10, 0, SortState{id, SortDirection::ascending}, {}));
    // Neither the new row nor the changed name is left.
    QCOMPARE(columnTexts(rows, id), QStringList{"1"});
    QCOMPARE(columnTexts(rows, name), QStringList{"a"});
    awaitTask(session->disconnect());
}

// The cases come from exactKeyCases(), where each one is a column type with two key literals, one
// for the row to edit and one for its neighbour.
void DriverConformance::exactKeysEditAndDeleteOnlyTheChosenRow_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("twin");
    for (const KeyCase& key : exactKeyCases())
        QTest::newRow(key.name) << key.type << key.chosen << key.twin;
}

// Checks that a key as the driver read it leads back to that row and not to its twin. The key goes
// from the database into a DBValue and back into the WHERE clause of an update and a deletion, so
// a loss of precision on the way would hit the wrong row or none.
void DriverConformance::exactKeysEditAndDeleteOnlyTheChosenRow()
{
    QFETCH(QString, type);
    QFETCH(QString, chosen);
    QFETCH(QString, twin);
    fixture({
        QStringLiteral("CREATE TABLE %1 (k %2 PRIMARY KEY, tag %3 NOT NULL)")
            .arg(table("keyed"), type, keyTextType()),
        QStringLiteral("INSERT INTO %1 VALUES (%2, 'chosen')").arg(table("keyed"), chosen),
        QStringLiteral("INSERT INTO %1 VALUES (%2, 'twin')").arg(table("keyed"), twin),
    });
    const TableRef keyed{schema(), QStringLiteral("keyed")};
    const QList<ColumnInfo> columns = m_driver->columns(keyed);
    const QString tag = QStringLiteral("tag");
    const auto session = connectedSession(makeDriver(), config());
    const ResultSet rows = awaitTask(session->rows(keyed, 10, 0, std::nullopt, std::nullopt));
    QCOMPARE(rows.rowCount(), 2);
    // No order is asked for, so the chosen row may come first or second. The tag tells which it
    // is.
    const qsizetype index = rows.row(0).value(tag) == DBValue::text(QStringLiteral("chosen")) ? 0 : 1;
    const ResultRow row = rows.row(index);
    QCOMPARE(row.value(tag), DBValue::text(QStringLiteral("chosen")));
    // The key is taken from the result and not from the literal in the data, since the way back
    // from a read value is what is tested.
    const ValueMap key = values({{QStringLiteral("k"), *row.value(QStringLiteral("k"))}});

    // The stored bytes are compared directly, so a key that changed slightly would show even if
    // both versions were displayed alike.
    const QList<QList<QByteArray>> before = rawRows(QStringLiteral("keyed"));
    const ValueMap edited = values({{tag, DBValue::text(QStringLiteral("edited"))}});
    awaitTask(session->applyMutations(
        {PendingChange::update(key, edited).withReadValues(values({{tag, *row.value(tag)}}))}, keyed,
        columns));
    const QList<QList<QByteArray>> after = rawRows(QStringLiteral("keyed"));
    QCOMPARE(after.size(), 2);
    QList<QByteArray> chosenBefore, chosenAfter;
    // A row that is no longer there in the same form is the one that changed. The second loop
    // finds its new form in the same way, by what was not there before.
    for (const auto& raw : before) {
        if (!after.contains(raw))
            chosenBefore = raw;
    }
    for (const auto& raw : after) {
        if (!before.contains(raw))
            chosenAfter = raw;
    }
    // Exactly one row changed, only in its tag, and it is the chosen one.
    QVERIFY(!chosenBefore.isEmpty() && !chosenAfter.isEmpty());
    // The key's bytes are the same as before; only the tag may differ.
    QCOMPARE(chosenAfter.at(0), chosenBefore.at(0));
    QVERIFY2(chosenBefore.at(1).endsWith("chosen"), chosenBefore.at(1).constData());
    QVERIFY2(chosenAfter.at(1).endsWith("edited"), chosenAfter.at(1).constData());

    awaitTask(session->applyMutations({PendingChange::deletion(key)}, keyed, columns));
    // The expected remainder is the list read before the deletion without the edited row, so the
    // twin has to be left exactly as it was.
    QList<QList<QByteArray>> left = after;
    left.removeOne(chosenAfter);
    QCOMPARE(rawRows(QStringLiteral("keyed")), left);
    awaitTask(session->disconnect());
}

// The cases come from shownValueCases(), each a column type and a literal to store.
void DriverConformance::shownValuesTypedBackLeaveTheTableIdentical_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    for (const ValueCase& value : shownValueCases())
        QTest::newRow(value.name) << value.type << value.literal;
}

// Takes a value as the user sees it, filters by that text, and then saves the same text as an
// edit. The filter has to find the row, and the edit must leave the stored bytes unchanged.
void DriverConformance::shownValuesTypedBackLeaveTheTableIdentical()
{
    QFETCH(QString, type);
    QFETCH(QString, literal);
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, v %3)").arg(table("shown"), integerType(), type),
        QStringLiteral("INSERT INTO %1 VALUES (1, %2)").arg(table("shown"), literal),
        QStringLiteral("INSERT INTO %1 VALUES (2, NULL)").arg(table("shown")),
    });
    const TableRef shownTable{schema(), QStringLiteral("shown")};
    const QList<ColumnInfo> columns = m_driver->columns(shownTable);
    const ColumnInfo column = columns.at(1);
    const auto session = connectedSession(makeDriver(), config());
    const ResultSet rows =
        awaitTask(session->rows(shownTable, 10, 0, SortState{id, SortDirection::ascending}, {}));
    // Row 1 comes first because of the sort by id. The value is kept beside its text, since both
    // the parser and the check for changes need the value that was read.
    const DBValue shown = *rows.row(0).value(QStringLiteral("v"));
    const QString text = shown.description();

    // Found by the text it is shown as.
    FilterState byShown{QStringLiteral("v"), FilterOperator::equals, text};
    byShown.described = column; // as the window filters
    const ResultSet found = awaitTask(session->rows(shownTable, 10, 0, std::nullopt, byShown));
    // Only asks that row 1 is among the results; finding more rows is not a failure.
    QVERIFY2(columnTexts(found, id).contains(QStringLiteral("1")), qPrintable(text));

    // Typed back, it writes what the table holds.
    const DBValue typed = AppModel::parsedValue(text, column, shown);
    const QList<QList<QByteArray>> before = rawRows(QStringLiteral("shown"));
    // withReadValues() makes the update depend on the row still holding what was shown, so this
    // also checks that a value of this type can be compared with itself in SQL.
    awaitTask(session->applyMutations(
        {PendingChange::update(values({{id, DBValue::integer(1)}}), values({{QStringLiteral("v"), typed}}))
             .withReadValues(values({{QStringLiteral("v"), shown}}))},
        shownTable, columns));
    // The row with NULL is part of the comparison, so an edit that reached it would show.
    QCOMPARE(rawRows(QStringLiteral("shown")), before);
    awaitTask(session->disconnect());
}

// Three neighbours that are easily confused: the empty text, NULL, and a single space. The isEmpty
// operator may find only the first. Its filter value is left empty, and yet the filter counts,
// unlike an equals filter with an empty value.
void DriverConformance::emptyTextIsFoundApartFromNull()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, v %3, n %2)")
            .arg(table("empties"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, '', 0)").arg(table("empties")),
        QStringLiteral("INSERT INTO %1 VALUES (2, NULL, NULL)").arg(table("empties")),
        QStringLiteral("INSERT INTO %1 VALUES (3, ' ', 1)").arg(table("empties")),
    });
    const TableRef empties{schema(), QStringLiteral("empties")};
    const auto session = connectedSession(makeDriver(), config());
    const FilterState empty{QStringLiteral("v"), FilterOperator::isEmpty, QString()};
    QCOMPARE(columnTexts(awaitTask(session->rows(empties, 10, 0, std::nullopt, empty)), id),
             QStringList{"1"});
    QCOMPARE(awaitTask(session->rowCount(empties, empty)), 1);
    // A number is never the empty text, not even zero.
    const FilterState emptyNumber{QStringLiteral("n"), FilterOperator::isEmpty, QString()};
    // Some databases turn '' into 0 when they compare it with a number, as MySQL does, and would
    // then find row 1 here.
    QCOMPARE(awaitTask(session->rowCount(empties, emptyNumber)), 0);
    awaitTask(session->disconnect());
}

// An edit remembers the value it was based on. If that value is different when the batch is
// applied, the whole batch is undone, including edits of rows that nobody else touched.
void DriverConformance::updateOfARowChangedMeanwhileRollsBack()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3, note %3)")
            .arg(table("people"), integerType(), textType()),
        QStringLiteral("INSERT INTO %1 VALUES (1, 'a', NULL)").arg(table("people")),
        QStringLiteral("INSERT INTO %1 VALUES (2, 'b', NULL)").arg(table("people")),
    });
    const TableRef people{schema(), QStringLiteral("people")};
    const QList<ColumnInfo> columns = m_driver->columns(people);
    const auto session = connectedSession(makeDriver(), config());
    const QString name = QStringLiteral("name"), note = QStringLiteral("note");
    // Read: both rows as they are now.
    const ResultSet read =
        awaitTask(session->rows(people, 10, 0, SortState{id, SortDirection::ascending}, {}));
    // Rows are numbered from 1 and were read sorted by id, so row 1 is at index 0. Only the edited
    // column's old value goes into the check.
    const auto edit = [&](qint64 row, const QString& column, const QString& text) {
        const ResultRow seen = read.row(row - 1);
        return PendingChange::update(values({{id, DBValue::integer(row)}}),
                                     values({{column, DBValue::text(text)}}))
            .withReadValues(values({{column, *seen.value(column)}}));
    };
    // Someone else changes row 2's name between the read and the apply.
    fixture({QStringLiteral("UPDATE %1 SET name = 'theirs' WHERE id = 2").arg(table("people"))});
    // Taken after the other client's change, so the comparison below shows both that their value
    // survived and that the edit of row 1 was undone.
    const QList<QList<QByteArray>> before = rawRows(QStringLiteral("people"));
    // The edit of row 1 would succeed alone. It is put first so that the rollback has something to
    // take back.
    const auto failure = failureOf<DataEditingError>([&] {
        awaitTask(session->applyMutations(
            {edit(1, name, QStringLiteral("mine")), edit(2, name, QStringLiteral("mine"))}, people, columns));
    });
    QVERIFY(failure);
    QCOMPARE(failure->description(),
             QStringLiteral("An edited row changed since it was read; refresh and try "
                            "again. The batch was rolled back."));
    QCOMPARE(rawRows(QStringLiteral("people")), before);

    // A NULL seen is still NULL: the NULL-safe check lets the edit through.
    awaitTask(session->applyMutations({edit(1, note, QStringLiteral("noted"))}, people, columns));
    const ResultSet after =
        awaitTask(session->rows(people, 10, 0, SortState{id, SortDirection::ascending}, {}));
    // Row 1 had NULL in its note. A check written as note = NULL would never be true, so this edit
    // would have been refused.
    QCOMPARE(columnTexts(after, note), (QStringList{"noted", "NULL"}));
    QCOMPARE(columnTexts(after, name), (QStringList{"a", "theirs"}));
    awaitTask(session->disconnect());
}

namespace {

// A text of `characters` characters, some of them more than one byte in UTF-8, so a start counted in
// characters and a size counted in bytes differ.
QString hugeText(qsizetype characters)
{
    // One piece has 16 characters and 20 bytes in UTF-8, so 300,000 characters are 375,000 bytes.
    // None of its characters takes two UTF-16 units, so cutting the text at any place leaves whole
    // characters.
    const QString piece = QStringLiteral("Bogot\u00E1 \u2713 stra\u00DFe ");
    QString text;
    text.reserve(characters + piece.size());
    while (text.size() < characters)
        text += piece;
    return text.left(characters);
}

// The same seed gives the same bytes each time, and bytes of all values occur, including zero.
QByteArray hugeBlob(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

// A page carries just the start of a huge value together with its full size, and the whole value
// is fetched by key when it is needed. The test writes one row with huge values and one with small
// ones, and checks the page, the preview, the whole values, and a page sorted by the huge column.
void DriverConformance::hugeValuesArePagedAsTheirStartAndReadWholeByKey()
{
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, body %3, data %4, note %3)")
                 .arg(table("docs"), integerType(), largeTextType(), blobType())});
    const TableRef docs{schema(), QStringLiteral("docs")};
    const QList<ColumnInfo> columns = m_driver->columns(docs);
    const QString body = QStringLiteral("body"), data = QStringLiteral("data"), note = QStringLiteral("note");
    const QString text = hugeText(300'000);
    const QByteArray bytes = hugeBlob(400'000, 11);
    const auto session = connectedSession(makeDriver(), config());
    // Row 2 has the same columns with small values and a NULL, which shows that a value is marked
    // as cut because of its size and not because of its column.
    awaitTask(session->applyMutations(
        {PendingChange::insert(values({{id, DBValue::integer(1)},
                                       {body, DBValue::text(text)},
                                       {data, DBValue::blob(bytes)},
                                       {note, DBValue::text(QStringLiteral("small"))}})),
         PendingChange::insert(values({{id, DBValue::integer(2)},
                                       {body, DBValue::text(QStringLiteral("short"))},
                                       {data, DBValue::blob(QByteArray("\x00\x01", 2))},
                                       {note, DBValue::null()}}))},
        docs, columns));

    // The order and the cut are worked out with m_driver but used on the session's connection.
    // That works because both drivers come from makeDriver() and speak the same SQL.
    const PageOrder order = PageOrder::forTable(*m_driver, columns, false, std::nullopt);
    const ValueCut cut = ValueCut::forTable(*m_driver, columns, std::nullopt);
    // The columns are chosen from their description and not from their contents, so note is in the
    // list although its values here are short. The integer key is not.
    QCOMPARE(cut.cutColumns(), (QStringList{body, data, note}));
    const ResultSet rows =
        awaitTask(session->page(PageRequest{docs, std::nullopt, order, 10, 0, false, std::nullopt, cut}));
    QCOMPARE(rows.rowCount(), 2);
    QStringList names;
    for (const ColumnInfo& column : rows.columns())
        names << column.name;
    // The sizes come along with the page but must not show up as additional columns.
    QCOMPARE(names, (QStringList{id, body, data, note}));

    // The huge values are their start, with their whole size; everything else is whole.
    const ResultRow first = rows.row(0);
    QCOMPARE(first.value(body), DBValue::text(text.left(ValueCut::prefixLength)));
    // The start is measured in characters and the size in bytes: 300,000 characters of this text
    // are 375,000 bytes.
    QCOMPARE(first.cutSize(body), std::optional<qint64>(textBytes(text).size()));
    QCOMPARE(first.value(data), DBValue::blob(bytes.left(ValueCut::prefixLength)));
    QCOMPARE(first.cutSize(data), std::optional<qint64>(bytes.size()));
    QCOMPARE(first.value(note), DBValue::text(QStringLiteral("small")));
    // No size means that the value is complete. This has to hold for a short value in a column
    // that can be cut as well as for the key.
    QVERIFY(!first.cutSize(note));
    QVERIFY(!first.cutSize(id));
    const ResultRow second = rows.row(1);
    QCOMPARE(second.value(body), DBValue::text(QStringLiteral("short")));
    QCOMPARE(second.value(data), DBValue::blob(QByteArray("\x00\x01", 2)));
    QCOMPARE(second.value(note), DBValue::null());
    QVERIFY(!second.cutSize(body) && !second.cutSize(data));
    const std::optional<CellPreview> preview = rows.preview(0, 1, 100);
    QVERIFY(preview && !preview->complete);
    // The preview reports the size of the whole value, although the row holds only its beginning.
    QCOMPARE(preview->byteSize, textBytes(text).size());
    // The rows hold the starts, not the 700 KB of whole values.
    QVERIFY2(rows.rowStorageBytes() < 200'000, QByteArray::number(qulonglong(rows.rowStorageBytes())));

    // Read whole by the row's key, exactly.
    const ResultSet whole =
        awaitTask(session->wholeValues(docs, KeyMatch{{id}, {DBValue::integer(1)}}, {body, data}));
    QCOMPARE(whole.rowCount(), 1);
    QCOMPARE(whole.value(0, 0), std::optional(DBValue::text(text)));
    QCOMPARE(whole.value(0, 1), std::optional(DBValue::blob(bytes)));
    // A key that no row has gives an empty result and not an error, so a row deleted in the
    // meantime can be told from a failure.
    QCOMPARE(awaitTask(session->wholeValues(docs, KeyMatch{{id}, {DBValue::integer(3)}}, {body})).rowCount(),
             0);

    // The sorted column is read whole: pages are sought by its values.
    const SortState byBody{body, SortDirection::ascending};
    const ValueCut sorted = ValueCut::forTable(*m_driver, columns, byBody);
    // The body is gone from the list because of the sort. A key made from a shortened value would
    // not say where the next page starts.
    QCOMPARE(sorted.cutColumns(), (QStringList{data, note}));
    const ResultSet sortedRows = awaitTask(
        session->page(PageRequest{docs, std::nullopt, PageOrder::forTable(*m_driver, columns, false, byBody),
                                  10, 0, false, std::nullopt, sorted}));
    // Looks the row up by its id, so the test does not depend on how the database orders the two
    // texts.
    const qsizetype big = sortedRows.row(0).value(id) == DBValue::integer(1) ? 0 : 1;
    QCOMPARE(sortedRows.row(big).value(body), DBValue::text(text));
    QVERIFY(sortedRows.row(big).cutSize(data));
    awaitTask(session->disconnect());
}

// For a value that was read only in part, the check before an edit compares its size and its
// start. The test has one row where just the size changes, one where just the start changes, and
// one that stays as it was.
void DriverConformance::anEditOfACutValueHoldsOnlyWhileItsSizeAndStartDo()
{
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, body %3, data %4)")
                 .arg(table("docs"), integerType(), largeTextType(), blobType())});
    const TableRef docs{schema(), QStringLiteral("docs")};
    const QList<ColumnInfo> columns = m_driver->columns(docs);
    const QString body = QStringLiteral("body"), data = QStringLiteral("data");
    const QString text = hugeText(200'000);
    const QByteArray bytes = hugeBlob(200'000, 5);
    const auto session = connectedSession(makeDriver(), config());
    QList<PendingChange> inserts;
    for (qint64 row = 1; row <= 3; ++row)
        inserts << PendingChange::insert(
            values({{id, DBValue::integer(row)}, {body, DBValue::text(text)}, {data, DBValue::blob(bytes)}}));
    awaitTask(session->applyMutations(inserts, docs, columns));
    const ResultSet read = awaitTask(session->page(
        PageRequest{docs, std::nullopt, PageOrder::forTable(*m_driver, columns, false, std::nullopt), 10, 0,
                    false, std::nullopt, ValueCut::forTable(*m_driver, columns, std::nullopt)}));
    QCOMPARE(read.rowCount(), 3);
    // Passes on the start that was read and, beside it, the full size. Both are taken without
    // asking whether they exist, so this may be used only for values that were cut.
    const auto edit = [&](qint64 row, const QString& column, const DBValue& value) {
        const ResultRow seen = read.row(row - 1);
        return PendingChange::update(values({{id, DBValue::integer(row)}}), values({{column, value}}))
            .withReadValues(values({{column, *seen.value(column)}}), {{column, *seen.cutSize(column)}});
    };
    const QList<MutationStatement> statements =
        m_driver->mutationStatements({edit(1, body, DBValue::text(QStringLiteral("mine")))}, docs, columns);
    // Looks at the statement before it runs, to be sure that the check is part of it; otherwise
    // the successful edit of row 1 below would prove little.
    QVERIFY(statements.first().checksReadValues);

    // Someone else makes row 2's text longer and changes row 3's first byte, keeping its size.
    QByteArray changedTail = bytes;
    // A byte combined with 0x55 by exclusive or always becomes a different one. This copy has the
    // old size and the old start, and it is what row 1 gets later, so its last byte shows that the
    // whole value was written.
    changedTail[changedTail.size() - 1] = char(changedTail.back() ^ 0x55);
    QByteArray changedStart = bytes;
    changedStart[0] = char(changedStart.front() ^ 0x55);
    // These changes carry no read values and so go through without a check. Row 2 keeps its start
    // and grows from 250,000 to 250,001 bytes; row 3 keeps its 200,000 bytes and changes its
    // start. Each therefore tests one half of the comparison.
    awaitTask(session->applyMutations({PendingChange::update(values({{id, DBValue::integer(2)}}),
                                                             values({{body, DBValue::text(text + "!")}})),
                                       PendingChange::update(values({{id, DBValue::integer(3)}}),
                                                             values({{data, DBValue::blob(changedStart)}}))},
                                      docs, columns));
    const QList<QList<QByteArray>> before = rawRows(QStringLiteral("docs"));
    // Each outdated edit goes in a batch of its own, so both have to be refused for themselves and
    // leave the table as it was.
    for (const PendingChange& stale : {edit(2, body, DBValue::text(QStringLiteral("mine"))),
                                       edit(3, data, DBValue::blob(QByteArray("mine")))}) {
        const auto failure =
            failureOf<DataEditingError>([&] { awaitTask(session->applyMutations({stale}, docs, columns)); });
        QVERIFY(failure);
        QCOMPARE(failure->description(),
                 QStringLiteral("An edited row changed since it was read; refresh and try "
                                "again. The batch was rolled back."));
        QCOMPARE(rawRows(QStringLiteral("docs")), before);
    }

    // Unchanged since the read: both edits of row 1 hold and write exactly their values.
    awaitTask(session->applyMutations(
        {edit(1, body, DBValue::text(QStringLiteral("mine"))), edit(1, data, DBValue::blob(changedTail))},
        docs, columns));
    const ResultSet whole =
        awaitTask(session->wholeValues(docs, KeyMatch{{id}, {DBValue::integer(1)}}, {body, data}));
    // Both edits concern the same row. The second one still holds after the first because each
    // checks only the column it changes.
    QCOMPARE(whole.value(0, 0), std::optional(DBValue::text(QStringLiteral("mine"))));
    QCOMPARE(whole.value(0, 1), std::optional(DBValue::blob(changedTail)));
    awaitTask(session->disconnect());
}

// Pages a table with as many large text columns as mostLargeTextColumns() allows, with a huge
// value in the very last one.
void DriverConformance::aWideTableIsPagedWithItsCut()
{
    // Hundreds of columns that may hold huge values: the list of sizes is built in halves, never as a chain
    // deeper than a dialect parses, and stays within a result's most columns.
    const int width = mostLargeTextColumns();
    // The key comes first, followed by c0 up to the column numbered width - 1, so the table has
    // width + 1 columns.
    QStringList definitions{QStringLiteral("id %1 PRIMARY KEY").arg(integerType())};
    for (int column = 0; column < width; ++column)
        definitions << QStringLiteral("c%1 %2").arg(column).arg(largeTextType());
    fixture(
        {QStringLiteral("CREATE TABLE %1 (%2)").arg(table("wide"), definitions.join(QStringLiteral(", ")))});
    const TableRef wide{schema(), QStringLiteral("wide")};
    const QList<ColumnInfo> columns = m_driver->columns(wide);
    QCOMPARE(columns.size(), width + 1);
    const QString last = QStringLiteral("c%1").arg(width - 1);
    const QString text = hugeText(100'000);
    const auto session = connectedSession(makeDriver(), config());
    // Only the first and the last text column get a value. The others stay NULL, which makes a
    // size assigned to the wrong column visible.
    awaitTask(
        session->applyMutations({PendingChange::insert(values({{id, DBValue::integer(1)},
                                                               {QStringLiteral("c0"), DBValue::text("a")},
                                                               {last, DBValue::text(text)}}))},
                                wide, columns));
    const ValueCut cut = ValueCut::forTable(*m_driver, columns, std::nullopt);
    QCOMPARE(cut.cutColumns().size(), width);
    const ResultSet rows = awaitTask(session->page(
        PageRequest{wide, std::nullopt, PageOrder::forTable(*m_driver, columns, false, std::nullopt), 10, 0,
                    false, std::nullopt, cut}));
    QCOMPARE(rows.rowCount(), 1);
    // The sizes are fetched for all the text columns, yet the result shows just the table's own.
    QCOMPARE(rows.columns().size(), width + 1);
    QCOMPARE(rows.row(0).value(QStringLiteral("c0")), DBValue::text(QStringLiteral("a")));
    QCOMPARE(rows.row(0).value(QStringLiteral("c1")), DBValue::null());
    // The last column has to get its own size, 125,000 bytes for 100,000 characters, even though
    // the sizes were assembled from many parts.
    QCOMPARE(rows.row(0).cutSize(last), std::optional<qint64>(textBytes(text).size()));
    QCOMPARE(rows.row(0).value(last), DBValue::text(text.left(ValueCut::prefixLength)));
    awaitTask(session->disconnect());
}

// Runs a long query on another thread, cancels it from this one, and checks both sides: the caller
// gets queryCancelled() within a second, and the server stops working on the statement.
void DriverConformance::cancelStopsTheStatementOnTheServer()
{
    if (!hasServer())
        QSKIP("SQLite runs the statement in this process: there is no server that could go on with it");
    // Twelve random characters make the marker unique, so runningStatements() does not count a
    // statement from another run on the same server.
    const QString marker =
        QStringLiteral("tabulon_busy_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    std::optional<DatabaseError> failure;
    // The worker catches the database's error and leaves it in failure. The test reads it only
    // after join(), so the two threads do not use it at the same time.
    std::thread worker([&] {
        try {
            m_driver->query(longServerQuery(marker));
        } catch (const DatabaseError& error) {
            failure = error;
        }
    });
    // A failed check below must not leave the thread running.
    const auto joinWorker = qScopeGuard([&] {
        // A std::thread that is destroyed while joinable ends the program. When a check fails
        // early, this cancels the query first, since join() would otherwise wait until the query
        // ends by itself. After the normal join() nothing is left to do.
        if (worker.joinable()) {
            m_driver->cancelCurrentQuery();
            worker.join();
        }
    });
    // Waits until the server really shows the statement. Cancelling earlier could hit a moment
    // when nothing runs, which is a different case, tested in
    // cancelWhileIdleSpendsTheConnectionOrIsForgotten().
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(marker), 1, 30'000);
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    m_driver->cancelCurrentQuery();
    worker.join();
    const qint64 stopMs = sinceCancel.elapsed();
    QVERIFY(failure);
    QCOMPARE(*failure, DatabaseError::queryCancelled());
    QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
    // This cancel gives the connection up as well, so later calls report notConnected().
    // stopStatement(), tested in stopKeepsTheSession(), stops a statement without that cost.
    QVERIFY(!isConnected(*m_driver));
    const auto afterwards = failureOf<DatabaseError>([&] { m_driver->schemas(); });
    QVERIFY(afterwards);
    QCOMPARE(*afterwards, DatabaseError::notConnected());
    // The server stops the statement too, at once, rather than running it to its end.
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(marker), 0, 10'000);
}

// schemasAndFirstTables() answers two questions in one call, and its result has to equal what
// schemas() and tables() say separately.
void DriverConformance::openListsTheSchemasAndTheFirstOnesTables()
{
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)")
                 .arg(table(QStringLiteral("listed")), integerType())});
    const QList<SchemaInfo> schemas = m_driver->schemas();
    QVERIFY(!schemas.isEmpty());
    const QList<TableInfo> tables = m_driver->tables(schemas.first().name);
    // However it asks, the same lists as asking one after the other.
    const DatabaseDriver::Listing listing = m_driver->schemasAndFirstTables(QStringLiteral("no_such_schema"));
    // The name passed in does not exist, so the tables have to be those of the first schema.
    QCOMPARE(listing.schemas, schemas);
    QCOMPARE(listing.tables, tables);
    const bool listsTheFixture =
        std::any_of(listing.tables.cbegin(), listing.tables.cend(),
                    [&](const TableInfo& t) { return t.name == QLatin1String("listed"); });
    // The new table must be listed exactly when the first schema is the one the fixtures use. Both
    // lists could otherwise agree on the wrong schema.
    QCOMPARE(listsTheFixture, schemas.first().name == schema());
}

// Stops a long query and checks that the connection survives with the same session on the server.
// A driver that quietly connected again would get a different session id.
void DriverConformance::stopKeepsTheSession()
{
    if (!hasServer())
        QSKIP("SQLite's cancel keeps its file open already");
    QVERIFY(m_driver->stopKeepsConnection());
    const auto sessionID = [&] {
        return m_driver->query(sessionIdQuery()).row(0).value(QStringLiteral("id"));
    };
    // Remembered before anything is stopped, as the value to compare with at the end.
    const std::optional<DBValue> before = sessionID();
    QVERIFY(before);
    // A stop while nothing runs asks nothing of the server and leaves the next statement alone.
    m_driver->stopStatement();
    QCOMPARE(m_driver->query(QStringLiteral("SELECT 1 AS one")).row(0).value(QStringLiteral("one")),
             DBValue::integer(1));

    const QString marker =
        QStringLiteral("tabulon_stop_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    std::optional<DatabaseError> failure;
    std::thread worker([&] {
        try {
            m_driver->query(longServerQuery(marker));
        } catch (const DatabaseError& error) {
            failure = error;
        }
    });
    // If a check fails, the stronger cancelCurrentQuery() is used, because losing the connection
    // no longer matters then and the thread has to end.
    const auto joinWorker = qScopeGuard([&] {
        if (worker.joinable()) {
            m_driver->cancelCurrentQuery();
            worker.join();
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(marker), 1, 30'000);
    // Called while the other thread is inside query() on the same driver, so this function has to
    // work beside a running statement.
    m_driver->stopStatement();
    worker.join();
    QVERIFY(failure);
    QCOMPARE(*failure, DatabaseError::queryCancelled());
    // Seen from a second client, the statement stopped; the session is the same one, ready at once.
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(marker), 0, 10'000);
    QVERIFY(isConnected(*m_driver));
    // Asking for the id is also the first statement after the stop, so it shows that the
    // connection answers at once.
    QCOMPARE(sessionID(), before);
    // Long enough that a stop still pending would cut it short.
    const ResultSet result = m_driver->query(
        QStringLiteral("SELECT COUNT(*) AS n FROM (%1) AS numbers").arg(numbersQuery(100'000)));
    QCOMPARE(result.row(0).value(QStringLiteral("n")), DBValue::integer(100'000));
}

// The structure of a table must be available while the session is busy with a long statement. The
// test starts such a statement, reads the structure, and checks that the statement is still
// running afterwards.
void DriverConformance::structureIsReadBesideTheSessionsStatement()
{
    if (!hasServer())
        QSKIP("an SQLite file's structure is read on the session's own worker");
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name %3)")
                 .arg(table(QStringLiteral("side_structure")), integerType(), textType())});
    const auto session = connectedSession(makeDriver(), config());
    const QString marker =
        QStringLiteral("tabulon_side_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    bool ended = false;
    std::optional<DatabaseError> failure;
    // A QCoro task starts as soon as it is called, so the query is on its way when this statement
    // ends. The error is stored instead of thrown, and ended tells the test when the task has
    // finished.
    auto running = [&]() -> QCoro::Task<> {
        try {
            co_await session->query(longServerQuery(marker));
        } catch (const DatabaseError& error) {
            failure = error;
        }
        ended = true;
    }();
    // The waiting macro keeps the event loop going, which the task needs in order to move on.
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(marker), 1, 30'000);
    // The session's own connection is busy with the statement: the structure comes from another one.
    const TableStructure structure =
        awaitTask(session->tableStructure(TableRef{schema(), QStringLiteral("side_structure")}));
    QCOMPARE(structure.columns.size(), 2);
    QCOMPARE(structure.columns.first().name, QStringLiteral("id"));
    // Positions in the key count from 1; a column outside the key has 0.
    QCOMPARE(structure.columns.first().primaryKeyPosition, 1);
    // Still running, in the program and on the server. If the structure had waited for the
    // statement, one of these two checks would fail.
    QVERIFY(!ended);
    QCOMPARE(runningStatements(marker), 1);
    // The result says that there was a statement to stop. The task then ends with
    // queryCancelled().
    QVERIFY(session->stopStatement());
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30'000);
    QVERIFY(failure);
    QCOMPARE(*failure, DatabaseError::queryCancelled());
    awaitTask(session->disconnect());
}

// Cancels when nothing is running. A server's driver gives up its connection all the same, while
// an SQLite file stays open and must not carry the cancel over to the next statement.
void DriverConformance::cancelWhileIdleSpendsTheConnectionOrIsForgotten()
{
    // A server's connection is spent by any cancel; an SQLite file stays open and forgets it.
    QCOMPARE(m_driver->cancellationClosesConnection(), hasServer());
    m_driver->cancelCurrentQuery();
    if (hasServer()) {
        QVERIFY(!isConnected(*m_driver));
        const auto failure = failureOf<DatabaseError>([&] { m_driver->query(QStringLiteral("SELECT 1")); });
        QVERIFY(failure);
        QCOMPARE(*failure, DatabaseError::notConnected());
        m_driver->disconnect(); // a spent connection still closes quietly
        return;
    }
    // Long enough that a cancel still pending would stop it.
    QVERIFY(isConnected(*m_driver));
    // Counts 100,000 rows made by crossing digits, which keeps the statement busy for a while. The
    // full count shows that it ran to its end.
    const ResultSet result = m_driver->query(
        QStringLiteral("SELECT COUNT(*) AS n FROM (%1) AS numbers").arg(numbersQuery(100'000)));
    QCOMPARE(result.row(0).value(QStringLiteral("n")), DBValue::integer(100'000));
}

// Another client ends this connection's session on the server. The next statement has to report a
// lost connection, which is a different kind of error from a failed query.
void DriverConformance::sessionEndedByTheServerIsALostConnection()
{
    if (!hasServer())
        QSKIP("no other client can end this program's use of an SQLite file");
    // The id has to be read while the session is alive, and it is what endSession() uses to find
    // it.
    const auto id = m_driver->query(sessionIdQuery()).row(0).value(QStringLiteral("id"));
    QVERIFY(id);
    endSession(id->description());
    const QString lost =
        QStringLiteral("Database connection was lost. ") + driverName() + QStringLiteral(" query failed: ");
    // The driver cannot know yet that the session is gone; it finds out by sending this statement.
    const auto error = failureOf<DatabaseError>([&] { m_driver->query(QStringLiteral("SELECT 1")); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DatabaseError::Kind::connectionLost);
    QVERIFY2(error->description().startsWith(lost), qPrintable(error->description()));
    // Decided by the library's code, which the error keeps; libpq may have lost the connection before the
    // server's last words reached it, and then its own state tells.
    QVERIFY2(error->hasCode() || driverName() == QLatin1String("PostgreSQL"),
             qPrintable(error->description()));
    if (error->hasCode())
        QVERIFY2(isConnectionLossCode(config().kind, error->sqlState(), error->errorNumber()),
                 qPrintable(QStringLiteral("%1 %2").arg(error->sqlState()).arg(error->errorNumber())));
    // Statements say the same, unreworded (where execute() takes one: PostgreSQL's refuses every one
    // before it reaches the server).
    if (const QString statement = statementWithoutResult(); !statement.isEmpty()) {
        // The second attempt reports a lost connection again and does not change to
        // notConnected(), although the loss is known by now.
        const auto again = failureOf<DatabaseError>([&] { m_driver->execute(statement); });
        QVERIFY(again);
        QCOMPARE(again->kind(), DatabaseError::Kind::connectionLost);
        QVERIFY2(again->description().startsWith(lost), qPrintable(again->description()));
    }
}

// Phrases that sound like a lost connection. They are used as column names below, so the database
// repeats them in an ordinary error message.
void DriverConformance::errorsNamingALostConnectionAreOrdinary_data()
{
    QTest::addColumn<QString>("phrase");
    for (const char* phrase :
         {"connection reset", "broken pipe", "connection closed", "unexpected eof", "not connected",
          "connection refused", "server closed", "channel inactive", "io on closed channel",
          "ioonclosedchannel", "eof while reading", "poolshutdown", "pool shutdown"})
        QTest::newRow(phrase) << QString::fromLatin1(phrase);
}

// A lost connection has to be recognised by the error's code and not by the words of its message.
// Otherwise a query with an unlucky name would make a working session look dead.
void DriverConformance::errorsNamingALostConnectionAreOrdinary()
{
    QFETCH(QString, phrase);
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(table("t"), integerType())});
    // The table has no column of this name, so the statement fails, and the message quotes the
    // name.
    const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(quotedColumn(phrase), table("t"));
    const auto error = failureOf<DatabaseError>([&] { m_driver->freeQuery(sql); });
    QVERIFY(error);
    // Makes sure that the phrase really is in the message. Without it the checks below would not
    // test anything.
    QVERIFY2(error->description().contains(phrase), qPrintable(error->description()));
    QCOMPARE(error->kind(), DatabaseError::Kind::queryFailed);
    QVERIFY(error->hasCode());
    QVERIFY(!isConnectionLossCode(config().kind, error->sqlState(), error->errorNumber()));
    // The session goes on.
    QVERIFY(isConnected(*m_driver));
    QCOMPARE(m_driver->query(QStringLiteral("SELECT 1 AS one")).row(0).value(QStringLiteral("one")),
             DBValue::integer(1));
}

// The same cancel one level higher, through ConnectionSession and on one thread: a timer starts it
// while the test waits for the query.
void DriverConformance::cancelThroughTheSessionStopsALongQuery()
{
    const auto session = connectedSession(makeDriver(), config());
    // The task can be created only when the timer fires, but it has to live on after the timer's
    // function returns, so it is kept out here.
    std::optional<QCoro::Task<>> cancelling;
    QElapsedTimer sinceCancel;
    // The query is started by the line below, and the timer fires while that line waits. 300 ms
    // give the statement time to get going; the clock starts at the cancel, so this delay is not
    // part of the measured time.
    QTimer::singleShot(300, [&] {
        sinceCancel.start();
        cancelling.emplace(session->cancelCurrentQuery());
    });
    const auto failure = failureOf<DatabaseError>([&] { awaitTask(session->query(longQuery())); });
    const qint64 stopMs = sinceCancel.elapsed();
    QVERIFY(failure);
    QCOMPARE(failure->description(),
             QStringLiteral("Query cancelled. Reconnect before running another query."));
    QVERIFY2(stopMs < 1000, qPrintable(QStringLiteral("stopped %1 ms after the cancel").arg(stopMs)));
    QVERIFY(cancelling);
    // Waits for the cancel itself to finish, so closing the connection is complete before the
    // session is checked.
    awaitTask(std::move(*cancelling));
    // The session is spent and its connection closed.
    QVERIFY(session->isInvalidated());
    // The table does not exist, but that must not matter: the spent session refuses before the
    // database is asked.
    const auto afterwards = failureOf<DatabaseError>([&] {
        awaitTask(session->rowCount(TableRef{schema(), QStringLiteral("anything")}, std::nullopt));
    });
    QVERIFY(afterwards);
    QCOMPARE(*afterwards, DatabaseError::notConnected());
}

// A count of a slow view runs on a connection of its own, so pages of another table are read
// meanwhile. Then the count is cancelled by its ticket, has to stop on the server too, and later
// counts have to work again.
void DriverConformance::countsNeverHoldUpPagesAndStopOnTheServer()
{
    fixture({
        QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(table("items"), integerType()),
        QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table("items")),
        QStringLiteral("INSERT INTO %1 VALUES (2)").arg(table("items")),
        QStringLiteral("CREATE VIEW %1 AS %2").arg(table("slow_count"), longViewQuery()),
    });
    const auto session = connectedSession(makeDriver(), config());
    QVERIFY(session->hasCountConnection());
    const TableRef items{schema(), QStringLiteral("items")};
    const TableRef slow{schema(), QStringLiteral("slow_count")};

    std::optional<DatabaseError> countFailure;
    bool countEnded = false;
    // The function is kept in a variable of its own, because the coroutine reaches its captured
    // references through it and needs it until the count has ended.
    auto count = [&]() -> QCoro::Task<> {
        try {
            // 7 is this count's ticket, the number that cancelCount() gets below.
            co_await session->countRows(slow, std::nullopt, 7);
        } catch (const DatabaseError& error) {
            countFailure = error;
        }
        countEnded = true;
    };
    // The task starts here and runs until its first wait, so the count is under way when the next
    // line asks for the columns.
    auto counting = count();

    // Pages are answered while the count runs.
    const QList<ColumnInfo> columns = awaitTask(session->columns(items));
    const PageOrder order = PageOrder::forTable(session->driver(), columns, false, std::nullopt);
    for (int page = 0; page < 3; ++page) {
        const ResultSet rows = awaitTask(
            session->page(PageRequest{items, std::nullopt, order, 1, page, false, std::nullopt, ValueCut()}));
        // With a page size of 1 the loop number is also the offset. The table has two rows, so the
        // offsets 0 and 1 give one row each and offset 2 gives none.
        QCOMPARE(rows.rowCount(), page < 2 ? 1 : 0);
    }
    // If the count were already over, the pages above would not show that they can be read beside
    // it.
    QVERIFY(!countEnded);

    // As the driver names the view in the count's statement.
    const QString fragment = quoted(schema()) + QLatin1Char('.') + quoted(QStringLiteral("slow_count"));
    // A negative number means that running statements cannot be looked up for this database, so
    // the check is left out. Otherwise the test waits until the server shows the count, so that
    // the cancel meets it at work.
    if (runningStatements(fragment) >= 0)
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(fragment), 1, 30'000);
    // Cancels ticket 7 and the ones before it: the count with ticket 6 below is refused, the one
    // with 8 runs, and one with ticket 0 runs as well.
    session->cancelCount(7);
    QTRY_VERIFY_WITH_TIMEOUT(countEnded, 30'000);
    QVERIFY(countFailure);
    QCOMPARE(countFailure->kind(), DatabaseError::Kind::queryCancelled);
    // Stopped on the server, not only given up on.
    if (runningStatements(fragment) >= 0)
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(fragment), 0, 30'000);

    // A cancelled ticket stays cancelled; the next count opens the connection again where it was closed.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, awaitTask(session->countRows(items, std::nullopt, 6)));
    QCOMPARE(awaitTask(session->countRows(items, std::nullopt, 8)), 2);
    QCOMPARE(awaitTask(session->countRows(items, std::nullopt, 0)), 2);
    awaitTask(session->disconnect());
}

// Reads a large result in pieces and checks the sizes and order of the pieces, stopping early, and
// a result without rows.
void DriverConformance::batchesHandOverEveryRowInOrderAndStopWhenAsked()
{
    // Enough rows that a server sends them in many packets, so a stop comes while rows are still coming.
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, label %3)")
                 .arg(table("many"), integerType(), textType()),
             QStringLiteral("INSERT INTO %1 (id, label) SELECT n, 'row' FROM (%2) AS numbers")
                 .arg(table("many"), numbersQuery(20'000))});
    const QString sql = QStringLiteral("SELECT id, label FROM %1 ORDER BY id").arg(table("many"));
    QList<qsizetype> sizes;
    qint64 expected = 1;
    bool inOrder = true;
    // The function gets one batch at a time, and its return value says whether to go on. The last
    // batch holds the rest: 20,000 rows make six batches of 3,000 and one of 2,000.
    m_driver->queryInBatches(sql, 3000, [&](const ResultSet& batch) {
        sizes.append(batch.rowCount());
        // The expected id goes on counting across the batches, so a row lost or repeated at a
        // border shows. After the first mismatch inOrder stays false and the comparison is not
        // made again.
        for (qsizetype row = 0; row < batch.rowCount(); ++row)
            inOrder = inOrder && batch.row(row).value(QStringLiteral("id"))->description() ==
                                     QString::number(expected++);
        return true;
    });
    QCOMPARE(sizes, (QList<qsizetype>{3000, 3000, 3000, 3000, 3000, 3000, 2000}));
    QVERIFY(inOrder);

    // Stopped after the first batch: nothing more is handed over, and the connection goes on working.
    int calls = 0;
    // Returning false after the first batch leaves 17,000 rows unread. The next statement on this
    // connection works only if the driver has dealt with them.
    m_driver->queryInBatches(sql, 3000, [&](const ResultSet&) {
        ++calls;
        return false;
    });
    QCOMPARE(calls, 1);
    const ResultSet after =
        m_driver->query(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(table("many")));
    QCOMPARE(after.row(0).value(QStringLiteral("n"))->description(), QStringLiteral("20000"));

    // No rows: one empty batch that still names the columns, so a file can carry its header.
    QList<ResultSet> batches;
    m_driver->queryInBatches(sql + QStringLiteral(" LIMIT 0"), 3000, [&](const ResultSet& batch) {
        batches.append(batch);
        return true;
    });
    QCOMPARE(batches.size(), 1);
    // The batch is handed over although it is empty, because it is the only place where the column
    // names can come from.
    QCOMPARE(batches.first().rowCount(), 0);
    QStringList names;
    for (const ColumnInfo& column : batches.first().columns())
        names << column.name;
    QCOMPARE(names, (QStringList{"id", "label"}));
}

// After disconnect() each operation has to report that the database is not connected. The calls
// are kept in a list, so one loop checks them all.
void DriverConformance::operationsAfterDisconnectFail()
{
    fixture({QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY)").arg(table("t"), integerType())});
    m_driver->disconnect();
    const QList<std::function<void()>> calls{
        [&] { m_driver->schemas(); },
        [&] { m_driver->tables(schema()); },
        [&] {
            m_driver->columns(TableRef{schema(), QStringLiteral("t")});
        },
        [&] { m_driver->query(QStringLiteral("SELECT 1")); },
        [&] {
            // What the statement says does not matter here, since it must be refused before it is
            // sent.
            m_driver->applyMutations(
                {MutationStatement{QStringLiteral("SELECT 1"), MutationStatement::Kind::insert}});
        },
    };
    for (const auto& call : calls) {
        const auto failure = failureOf<DatabaseError>(call);
        QVERIFY(failure);
        QCOMPARE(failure->description(), QStringLiteral("Database is not connected."));
    }
    // PostgreSQL's execute() refuses a statement as a breach of read-only use before it looks at
    // the connection, so its error is a different one. The other drivers report the missing
    // connection.
    const auto execute =
        failureOf<DatabaseError>([&] { m_driver->execute(QStringLiteral("DELETE FROM t")); });
    QVERIFY(execute);
    QCOMPARE(*execute, m_driver->kind() == DatabaseKind::postgresql ? DatabaseError::readOnlyViolation()
                                                                    : DatabaseError::notConnected());
    m_driver->disconnect();         // nothing open: nothing happens
    m_driver->cancelCurrentQuery(); // nor here
}

// Creates a small schema with each feature that a structure can describe and compares the parent
// table, the child table and the view with it. Keys are turned into lines of text, so a failure
// shows the whole difference at once.
void DriverConformance::describesStructureAsTheCatalogSays()
{
    // A composite key under an odd name, a table that refers to it and to itself, a check, an index of
    // its own, and a view over it.
    const QString parentName = QStringLiteral("odd \"parent\" `name`");
    fixture({
        QStringLiteral("CREATE TABLE %1 (a %2 NOT NULL, b %3 NOT NULL, note %4, PRIMARY KEY (a, b))")
            .arg(table(parentName), integerType(), keyTextType(), textType()),
        QStringLiteral("CREATE TABLE child (id %1 NOT NULL PRIMARY KEY, pa %1, pb %2, up %1, qty %1, "
                       "CONSTRAINT child_parent FOREIGN KEY (pa, pb) REFERENCES %3 (a, b) ON DELETE CASCADE, "
                       "CONSTRAINT child_up FOREIGN KEY (up) REFERENCES child (id), "
                       "CONSTRAINT qty_positive CHECK (qty > 0))")
            .arg(integerType(), keyTextType(), table(parentName)),
        QStringLiteral("CREATE UNIQUE INDEX child_qty ON child (qty)"),
        QStringLiteral("CREATE VIEW child_view AS SELECT id, qty FROM child"),
    });
    const bool namesKeys = m_driver->kind() != DatabaseKind::sqlite; // SQLite keeps no key names
    // Writes a key as one line, for example "child_parent child(pa,pb) -> parent(a,b) CASCADE".
    // The name in front is left out where the database does not keep it.
    const auto keyText = [&](const TableStructure::ForeignKey& key) {
        return QStringLiteral("%1%2(%3) -> %4(%5) %6")
            .arg(namesKeys ? key.name + QLatin1Char(' ') : QString(), key.table.name, key.columns.join(','),
                 key.referencedTable.name, key.referencedColumns.join(','), key.onDelete);
    };
    const auto keyTexts = [&](const QList<TableStructure::ForeignKey>& keys) {
        QStringList texts;
        for (const TableStructure::ForeignKey& key : keys)
            texts << keyText(key);
        // The order in which a database lists its foreign keys is not fixed, so both sides are
        // compared sorted. That is why the expected lists below have the key to the parent first.
        texts.sort();
        return texts;
    };
    const QString named = namesKeys ? QStringLiteral("child_parent ") : QString();
    const QString selfNamed = namesKeys ? QStringLiteral("child_up ") : QString();
    const QString toParent =
        named + QStringLiteral("child(pa,pb) -> ") + parentName + QStringLiteral("(a,b) CASCADE");

    const TableStructure parent = m_driver->tableStructure(TableRef{schema(), parentName});
    QCOMPARE(parent.kind, TableInfo::Kind::table);
    QStringList columns;
    for (const TableStructure::Column& column : parent.columns) {
        QVERIFY2(!column.type.isEmpty(), qPrintable(column.name));
        columns << QStringLiteral("%1 %2 %3")
                       .arg(column.name)
                       .arg(column.primaryKeyPosition)
                       .arg(column.isNullable ? QStringLiteral("null") : QStringLiteral("not-null"));
    }
    // The number is the column's place in the primary key, counted from 1, with 0 for a column
    // outside it.
    QCOMPARE(columns, (QStringList{"a 1 not-null", "b 2 not-null", "note 0 null"}));
    QVERIFY(parent.foreignKeys.isEmpty());
    // The parent has no foreign keys itself, but it must know the key that points to it, described
    // exactly as from the child's side.
    QCOMPARE(keyTexts(parent.referencedBy), QStringList{toParent});
    QVERIFY(
        std::any_of(parent.indexes.cbegin(), parent.indexes.cend(), [](const TableStructure::Index& index) {
            return index.isPrimary && index.isUnique && index.columns == QStringList{"a", "b"};
        }));

    const TableStructure child = m_driver->tableStructure(TableRef{schema(), QStringLiteral("child")});
    // This key was declared without ON DELETE, and the name of the default action is left to the
    // database. The test therefore takes the text the driver reported and checks the rest of the
    // line. value(0) gives an empty key if none was found, which then fails the comparison.
    const QString selfKey = selfNamed + QStringLiteral("child(up) -> child(id) ") +
                            child.foreignKeysWith(QStringLiteral("up")).value(0).onDelete;
    QCOMPARE(keyTexts(child.foreignKeys), (QStringList{toParent, selfKey}));
    // The table refers to itself, so the same key appears among its own keys and among those that
    // point to it.
    QCOMPARE(keyTexts(child.referencedBy), QStringList{selfKey});
    QCOMPARE(
        child.foreignKeyFrom(QStringLiteral("pa")).value_or(TableStructure::ForeignKey{}).referencedColumns,
        (QStringList{"a", "b"}));
    QVERIFY(!child.foreignKeyFrom(QStringLiteral("pb"))); // the second column of a key starts none
    QCOMPARE(child.checks.size(), 1);
    QCOMPARE(child.checks.first().name, QStringLiteral("qty_positive"));
    // The condition may come back with quotation marks or brackets added. Backticks are removed
    // first, and then the condition only has to be contained.
    QVERIFY2(
        QString(child.checks.first().expression).remove(QLatin1Char('`')).contains(QLatin1String("qty > 0")),
        qPrintable(child.checks.first().expression));
    const auto qtyIndex =
        std::find_if(child.indexes.cbegin(), child.indexes.cend(),
                     [](const TableStructure::Index& index) { return index.name == "child_qty"; });
    QVERIFY(qtyIndex != child.indexes.cend());
    // An empty predicate means that the index covers all rows. It is unique without being the
    // primary key, so the two flags have to be read separately.
    QVERIFY(qtyIndex->isUnique && !qtyIndex->isPrimary && qtyIndex->predicate.isEmpty());
    QCOMPARE(qtyIndex->columns, QStringList{"qty"});
    // Each database words its own DDL, so catalogDDLParts() gives the pieces that have to appear
    // in it instead of one complete text.
    for (const QString& part : catalogDDLParts(QStringLiteral("child")))
        QVERIFY2(child.ddl.contains(part),
                 qPrintable(part + QStringLiteral("\n--- not in ---\n") + child.ddl));

    const TableStructure view = m_driver->tableStructure(TableRef{schema(), QStringLiteral("child_view")});
    QCOMPARE(view.kind, TableInfo::Kind::view);
    QCOMPARE(view.columns.size(), 2);
    QCOMPARE(view.columns.at(0).name, QStringLiteral("id"));
    QCOMPARE(view.columns.at(1).name, QStringLiteral("qty"));
    QVERIFY2(view.ddl.contains(QLatin1String("child")), qPrintable(view.ddl));
    // A view has columns and a definition of its own, but keys and indexes belong to the table
    // below it and must not be listed here.
    QVERIFY(view.foreignKeys.isEmpty() && view.indexes.isEmpty());

    // An unknown table is an error here, while columns() answers with an empty list, so callers
    // have to treat the two differently.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             m_driver->tableStructure(TableRef{schema(), QStringLiteral("missing")}));
}

} // namespace Tabulon::Testing
