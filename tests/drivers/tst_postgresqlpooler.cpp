/*
 * Runs PostgreSQLDriver through a transaction-mode pooler and checks its effects from separate
 * clients, mostly ones connected directly to the server. initTestCase creates one scratch database
 * for the whole run, init empties its public schema before each test, and the tests then build the
 * tables they need. The pooler is made to switch server connections by other clients that hold
 * transactions open, so session state that the driver wrongly relies on, or leaves behind, becomes
 * visible.
 */
#include "core/databaseerror.h"
#include "drivers/postgresqldriver.h"
#include "support/errorof.h"
#include "support/serverfixture.h"

#include <QTest>

#include <vector>

using namespace Tabulon;
using namespace Tabulon::Testing;

// The driver through a connection pooler in transaction mode with its default settings (the test
// services' pgbouncer in front of their PostgreSQL server), where consecutive transactions of one client
// may run on different server connections. Fixtures and checks go to the server directly. The shared
// driver cases also run through the pooler (tst_postgresqlconformance_pgbouncer).
class TestPostgreSQLPooler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void settingsHoldOnEveryServerConnection();
    void safeModeRefusesWritesAndLeavesNothingBehind_data();
    void safeModeRefusesWritesAndLeavesNothingBehind();
    void freeSQLExplainAndEditsGoThrough();

private:
    ConnectionConfig config(const ServerAddress& address) const
    {
        return serverConfig(DatabaseKind::postgresql, address, m_database->name());
    }
    // Builds a new client on each call, and that client lives only until the end of the calling
    // statement, so session state does not carry over from one call to the next. Both m_direct and
    // m_database must have been filled by initTestCase.
    PostgreSQLClient direct() const { return PostgreSQLClient(*m_direct, m_database->name()); }

    std::optional<ServerAddress> m_direct;
    std::optional<ServerAddress> m_pooled;
    std::unique_ptr<PostgreSQLScratchDatabase> m_database;
};

// A macro and not a function, because QSKIP has to leave the test itself; inside a helper it would
// only leave the helper.
#define REQUIRE_POOLER()                                                                                     \
    do {                                                                                                     \
        if (!m_pooled)                                                                                       \
            QSKIP("TABULON_TEST_PGBOUNCER_HOST is not set");                                                 \
    } while (false)

void TestPostgreSQLPooler::initTestCase()
{
    m_direct = serverAddress("PG");
    m_pooled = serverAddress("PGBOUNCER");
    if (!m_direct || !m_pooled)
        return;
    // ALTER DATABASE ... SET reaches only sessions that start afterwards, so the defaults are put
    // in place here, before a test makes the pooler open a connection to this database.
    m_database = std::make_unique<PostgreSQLScratchDatabase>(*m_direct, QStringLiteral("pooler"));
    // Every server connection the pooler opens starts with defaults that would spoil texts and times.
    PostgreSQLClient(*m_direct, m_direct->database)
        .exec(QStringLiteral("ALTER DATABASE \"%1\" SET TimeZone = 'Asia/Kolkata';"
                             "ALTER DATABASE \"%1\" SET DateStyle = 'SQL, DMY';")
                  .arg(m_database->name()));
}

void TestPostgreSQLPooler::init()
{
    // CASCADE takes the tables and functions of the previous test along, so each test can create
    // its own under the same names. The defaults set on the database itself survive this.
    if (m_pooled)
        direct().exec(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
}

void TestPostgreSQLPooler::settingsHoldOnEveryServerConnection()
{
    REQUIRE_POOLER();
    PostgreSQLDriver driver;
    driver.connect(config(*m_pooled));
    // Each call is a statement of its own, for which the pooler may pick another server
    // connection; the pid tells which one served it.
    const auto backend = [&] {
        return driver.query(QStringLiteral("SELECT pg_backend_pid()::text AS pid"))
            .row(0)
            .value(QStringLiteral("pid"))
            ->description();
    };
    const QString first = backend();

    // Other clients of the pooler take server connections into transactions they keep open, the one the
    // driver used among them; the driver's next statements then run on another one.
    std::vector<std::unique_ptr<PostgreSQLClient>> holders;
    bool held = false;
    // Every holder keeps its transaction open and so pins one server connection, which forces the
    // next holder onto another. If the driver ran on pid 100 and the pooler hands out 101 and then
    // 100, the second pass sets held and the loop ends.
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        holders.push_back(std::make_unique<PostgreSQLClient>(*m_pooled, m_database->name()));
        holders.back()->exec(QStringLiteral("BEGIN"));
        held = holders.back()->exec(QStringLiteral("SELECT pg_backend_pid()::text")) == first;
    }
    QVERIFY2(held, "no other client got the driver's server connection");

    // One statement reads everything, so the pid and the settings are sure to describe the same
    // server connection. Under the database's defaults the time would come out in Indian time,
    // 17:30 instead of 12:00, and in the SQL date style. In SQL the last literal is a\b, with a
    // single backslash that must arrive unchanged.
    const ResultRow row =
        driver
            .query(QStringLiteral("SELECT pg_backend_pid()::text AS pid, current_setting('TimeZone') AS tz, "
                                  "current_setting('DateStyle') AS style, "
                                  "'2024-01-01 12:00:00.5+00'::timestamptz AS at, 'a\\b' AS text"))
            .row(0);
    QVERIFY(row.value(QStringLiteral("pid"))->description() != first);
    QCOMPARE(row.value(QStringLiteral("tz"))->description(), QStringLiteral("UTC"));
    QVERIFY(row.value(QStringLiteral("style"))->description().startsWith(QStringLiteral("ISO")));
    QCOMPARE(row.value(QStringLiteral("at")), DBValue::text(QStringLiteral("2024-01-01 12:00:00.5+00")));
    QCOMPARE(row.value(QStringLiteral("text")), DBValue::text(QStringLiteral("a\\b")));
    // Ending the transactions unpins the server connections, which the pooler can then hand out
    // again.
    for (const auto& holder : holders)
        holder->exec(QStringLiteral("ROLLBACK"));
    driver.disconnect();
}

// The same checks run with and without the pooler, so a failure in one row alone tells whether
// pooling is involved.
void TestPostgreSQLPooler::safeModeRefusesWritesAndLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("pooled");
    QTest::newRow("direct") << false;
    QTest::newRow("through the pooler") << true;
}

void TestPostgreSQLPooler::safeModeRefusesWritesAndLeavesNothingBehind()
{
    REQUIRE_POOLER();
    QFETCH(bool, pooled);
    const ServerAddress& address = pooled ? *m_pooled : *m_direct;
    // The fixture goes in over the direct connection because the driver under test is read-only.
    // wipe() hides a DELETE behind a SELECT, so nothing in the text of the calling statement shows
    // that it writes.
    direct().exec(QStringLiteral(
        "CREATE TABLE t (id int PRIMARY KEY, name text); INSERT INTO t VALUES (1, 'a'), (2, 'b');"
        "CREATE FUNCTION wipe() RETURNS int LANGUAGE plpgsql AS $$ BEGIN DELETE FROM t; RETURN 0; END $$"));
    ConnectionConfig safe = config(address);
    safe.readOnly = true;
    PostgreSQLDriver driver;
    driver.connect(safe);
    QCOMPARE(driver.query(QStringLiteral("SELECT * FROM t ORDER BY id")).rowCount(), 2);
    std::vector<QString> batches;
    // A batch size of 1 over two rows must call back twice, which is why row(0) is the whole batch
    // and the names collect as a, b. Returning true asks for the next batch.
    driver.queryInBatches(QStringLiteral("SELECT name FROM t ORDER BY id"), 1, [&](const ResultSet& rows) {
        batches.push_back(rows.row(0).value(QStringLiteral("name"))->description());
        return true;
    });
    QCOMPARE(batches, (std::vector<QString>{"a", "b"}));

    // A write made by a function the SELECT calls is refused by the server, in every read.
    for (int read = 0; read < 3; ++read) {
        const DatabaseError refused = errorOf([&] { driver.query(QStringLiteral("SELECT wipe()")); });
        // PostgreSQL words this as "cannot execute DELETE in a read-only transaction". Matching
        // part of it shows that the transaction mode caused the failure and not, for example, a
        // missing function.
        QVERIFY2(refused.description().contains(QStringLiteral("read-only transaction")),
                 qPrintable(refused.description()));
    }
    QCOMPARE(direct().exec(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
    // A refused statement aborts its transaction, not the session, so the driver must still count
    // as connected.
    QVERIFY(driver.isConnected());

    // Nothing of safe mode stays behind on a server connection the pooler hands to its other clients.
    std::vector<std::unique_ptr<PostgreSQLClient>> others;
    // Each client stays inside its transaction while the next one connects. The three therefore
    // occupy three different server connections, where clients that came and went could be given
    // the same one each time.
    for (int client = 0; client < 3; ++client) {
        others.push_back(std::make_unique<PostgreSQLClient>(address, m_database->name()));
        others.back()->exec(QStringLiteral("BEGIN"));
        QCOMPARE(others.back()->exec(QStringLiteral("SHOW transaction_read_only")), QStringLiteral("off"));
    }
    for (const auto& other : others)
        other->exec(QStringLiteral("ROLLBACK"));
    driver.disconnect();
}

void TestPostgreSQLPooler::freeSQLExplainAndEditsGoThrough()
{
    REQUIRE_POOLER();
    // ANALYZE gives the server its row statistics, which a freshly filled table does not have yet;
    // the estimate checked below has to be exactly 3.
    direct().exec(
        QStringLiteral("CREATE TABLE items (id int PRIMARY KEY, name text, price float8);"
                       "INSERT INTO items VALUES (1, 'one', 0.1), (2, 'two', 0.2), (3, 'three', 0.3);"
                       "ANALYZE items;"));
    PostgreSQLDriver driver;
    driver.connect(config(*m_pooled));
    const TableRef items{QStringLiteral("public"), QStringLiteral("items")};
    QCOMPARE(driver.estimatedRowCount(items), std::optional<qint64>(3));

    const ResultSet names = driver.freeQuery(QStringLiteral("SELECT name FROM items ORDER BY id"));
    QCOMPARE(names.rowCount(), 3);
    QCOMPARE(names.row(2).value(QStringLiteral("name")), DBValue::text(QStringLiteral("three")));
    // Session locks taken by free SQL are not left on the pooler's server connection.
    driver.freeQuery(QStringLiteral("SELECT pg_advisory_lock(42)"));
    // An advisory lock belongs to the session that took it. Another session gets "t" for key 42
    // only when nobody holds it; a lock left on a pooled connection would give "f".
    QCOMPARE(direct().exec(QStringLiteral("SELECT pg_try_advisory_lock(42)")), QStringLiteral("t"));

    // Another session still counts three rows afterwards, so explaining a DELETE must not leave
    // its effect in the table.
    const ResultSet plan = driver.explain(QStringLiteral("DELETE FROM items WHERE id = 1"));
    QVERIFY(plan.rowCount() > 0);
    QCOMPARE(direct().exec(QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("3"));

    const QList<ColumnInfo> columns = driver.columns(items);
    // An update takes the key values first and the new values second; a deletion takes the key
    // alone. From rows 1, 2 and 3, the update renames 1 to uno, the deletion removes 2, row 3
    // stays as it was and the insert adds 4, which gives the string compared below.
    driver.applyMutations(driver.mutationStatements(
        {PendingChange::update(ValueMap{{QStringLiteral("id"), DBValue::integer(1)}},
                               ValueMap{{QStringLiteral("name"), DBValue::text(QStringLiteral("uno"))}}),
         PendingChange::deletion(ValueMap{{QStringLiteral("id"), DBValue::integer(2)}}),
         PendingChange::insert(ValueMap{{QStringLiteral("id"), DBValue::integer(4)},
                                        {QStringLiteral("name"), DBValue::text(QStringLiteral("four"))},
                                        {QStringLiteral("price"), DBValue::real(0.4)}})},
        items, columns));
    QCOMPARE(
        direct().exec(QStringLiteral("SELECT string_agg(id || ':' || name, ',' ORDER BY id) FROM items")),
        QStringLiteral("1:uno,3:three,4:four"));
    driver.disconnect();
}

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// here, after the class.
QTEST_GUILESS_MAIN(TestPostgreSQLPooler)
#include "tst_postgresqlpooler.moc"
