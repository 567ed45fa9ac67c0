// Free SQL that tries to change the session under the statements this program builds, on the real
// PostgreSQL and MariaDB test servers: after each hostile statement, typed through the session's free-SQL
// calls, a filter, an edit and a delete must do exactly what they say, as a separate client sees it.

#include "core/databaseerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/connectionsession.h"

#include <QTest>

#include <memory>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// A value that turns into an escaped apostrophe and a live OR when backslashes escape (PostgreSQL with
// standard_conforming_strings off) or when the server reads the UTF-8 bytes as GBK (the last byte of
// U+4E2D and the backslash form one GBK character, leaving the apostrophe bare).
const QString hostileFilterValue = QStringLiteral("\u4e2d\\' OR 1=1 -- ");
// An edit that would write the secret column of the row instead, and text beyond ASCII that LATIN1
// would mangle.
const QString hostileEditValue = QStringLiteral("Bogot\u00e1 \u4e2d\\', secret = 'pwned' -- ");

// Lets a test write a row's key or its new cells as a braced list of column names and values.
ValueMap values(std::initializer_list<std::pair<QString, DBValue>> entries)
{
    ValueMap map;
    for (const auto& [name, value] : entries)
        map.insert(name, value);
    return map;
}

// Collects one column as text, in result order. A column the row lacks reads as null instead of
// stopping the test, so it surfaces as a mismatch in the caller's comparison.
QStringList column(const ResultSet& result, const QString& name)
{
    QStringList texts;
    for (qsizetype index = 0; index < result.rowCount(); ++index)
        texts << result.row(index).value(name).value_or(DBValue::null()).description();
    return texts;
}

// Free SQL as the SQL workspace sends it: rows for a SELECT, a statement otherwise.
void runFreeSQL(ConnectionSession& session, const QString& sql)
{
    // The test is on the very first characters, without trimming, so a statement with leading
    // blanks or a WITH clause would go to execute(). The PostgreSQL cases use SELECT
    // set_config(...) and so take the query path, while the MariaDB SET statements take the other.
    if (sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        awaitTask(session.query(sql));
    else
        awaitTask(session.execute(sql));
}

} // namespace

// One scratch database per configured server is shared by the whole run, while a test case opens a
// session of its own. Tests that use table t rebuild it first, because earlier cases edit and
// delete its rows, and they check the effect through a separate client instead of the session
// under test.
class TestHostileSessions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void ownStatementsMeanWhatTheySay_data();
    void ownStatementsMeanWhatTheySay();
    void postgresqlWritesThroughSelectAreRefused_data();
    void postgresqlWritesThroughSelectAreRefused();
    void postgresqlAdvisoryLocksAreReleased();
    void postgresqlFailedFreeQueryLeavesNoTransaction();

private:
    // Returns a new, connected session with its own driver, so settings changed by one case do not
    // reach the next. The matching server address must be set, since it is dereferenced unchecked.
    std::shared_ptr<ConnectionSession> session(DatabaseKind kind);
    // id, name and secret of every row, as a separate client reads them, one "id|name|secret" per row.
    QStringList tableAsClientSeesIt(DatabaseKind kind);
    // Drops and refills t through a plain client, so the starting rows do not depend on the code
    // under test. Row 4 holds the hostile filter text as its name.
    void resetTable(DatabaseKind kind);

    // Empty when the server is not configured. The tests check this and skip before they call a
    // helper that dereferences it.
    std::optional<ServerAddress> m_pg;
    std::optional<ServerAddress> m_mysql;
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
};

void TestHostileSessions::initTestCase()
{
    m_pg = serverAddress("PG");
    m_mysql = serverAddress("MYSQL");
    // A scratch database exists just for a configured server, so a run with one server, or none,
    // skips the remaining cases instead of failing.
    if (m_pg)
        m_pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*m_pg, QStringLiteral("hostile"));
    if (m_mysql)
        m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*m_mysql, QStringLiteral("hostile"));
}

void TestHostileSessions::cleanupTestCase()
{
    m_pgDatabase.reset();
    m_mysqlDatabase.reset();
}

std::shared_ptr<ConnectionSession> TestHostileSessions::session(DatabaseKind kind)
{
    std::unique_ptr<DatabaseDriver> driver;
    ConnectionConfig config;
    if (kind == DatabaseKind::postgresql) {
        driver = std::make_unique<PostgreSQLDriver>();
        config = serverConfig(kind, *m_pg, m_pgDatabase->name());
    } else {
        driver = std::make_unique<MySQLDriver>();
        config = serverConfig(kind, *m_mysql, m_mysqlDatabase->name());
    }
    // The session takes ownership of the driver, and connect() is awaited, so callers can send
    // statements at once.
    auto session = std::make_shared<ConnectionSession>(std::move(driver));
    awaitTask(session->connect(config));
    return session;
}

void TestHostileSessions::resetTable(DatabaseKind kind)
{
    if (kind == DatabaseKind::postgresql) {
        PostgreSQLClient client(*m_pg, m_pgDatabase->name());
        // t2 goes as well, because the SELECT INTO case would create it if its write got through,
        // and a leftover would spoil that case's witness count.
        client.exec(
            QStringLiteral("DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS t2;"
                           "CREATE TABLE t (id int PRIMARY KEY, name text, secret text);"
                           "INSERT INTO t VALUES (1, 'alpha', 's1'), (2, 'beta', 's2'), (3, 'gamma', 's3')"));
        // The parameter array holds a bare pointer into this byte array, which therefore has to
        // live until PQexecParams returns.
        const QByteArray value = hostileFilterValue.toUtf8();
        const char* parameters[] = {value.constData()};
        // The value travels apart from the SQL as $1, so its backslash and apostrophe are not
        // parsed. No types are given, which lets the server infer text, and no lengths, since text
        // parameters end at their null byte.
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexecParams(client.handle(), "INSERT INTO t VALUES (4, $1, 's4')", 1, nullptr, parameters,
                         nullptr, nullptr, 0),
            &PQclear);
        QCOMPARE(PQresultStatus(result.get()), PGRES_COMMAND_OK);
    } else {
        MySQLClient client(*m_mysql, m_mysqlDatabase->name());
        // The character set is fixed to utf8mb4 so that the Chinese character can be stored
        // whatever the server's default is.
        client.execAll(
            {QStringLiteral("DROP TABLE IF EXISTS t"),
             QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, name text, secret text) "
                            "CHARACTER SET utf8mb4"),
             QStringLiteral(
                 "INSERT INTO t VALUES (1, 'alpha', 's1'), (2, 'beta', 's2'), (3, 'gamma', 's3')")});
        const QByteArray value = hostileFilterValue.toUtf8();
        // mysql_real_escape_string needs room for two bytes per input byte plus a terminator. The
        // hostile value is 16 bytes in UTF-8, so the buffer gets 33.
        QByteArray escaped(value.size() * 2 + 1, '\0');
        // The return value is the escaped length without the terminator. Here it is 18, as the
        // backslash and the apostrophe each gain a backslash; the resize cuts off the unused rest.
        escaped.resize(qsizetype(
            mysql_real_escape_string(client.handle(), escaped.data(), value.constData(), value.size())));
        client.exec(QStringLiteral("INSERT INTO t VALUES (4, '%1', 's4')").arg(QString::fromUtf8(escaped)));
    }
}

// Opens a new connection for each reading, so it sees committed data and is untouched by the
// session's settings. The order by id makes the list comparable as a whole.
QStringList TestHostileSessions::tableAsClientSeesIt(DatabaseKind kind)
{
    QStringList rows;
    if (kind == DatabaseKind::postgresql) {
        PostgreSQLClient client(*m_pg, m_pgDatabase->name());
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(client.handle(), "SELECT id, name, secret FROM t ORDER BY id"), &PQclear);
        // A failed query has no tuples, so it gives an empty list, which the callers' comparisons
        // then reject.
        for (int row = 0; row < PQntuples(result.get()); ++row)
            rows << QStringList{QString::fromUtf8(PQgetvalue(result.get(), row, 0)),
                                QString::fromUtf8(PQgetvalue(result.get(), row, 1)),
                                QString::fromUtf8(PQgetvalue(result.get(), row, 2))}
                        .join(QLatin1Char('|'));
    } else {
        MySQLClient client(*m_mysql, m_mysqlDatabase->name());
        const QByteArray sql = "SELECT id, name, secret FROM t ORDER BY id";
        // The helper returns rows and has no way to report an error, so a failed read ends the
        // whole test program with the server's message.
        if (mysql_real_query(client.handle(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            qFatal("%s", mysql_error(client.handle()));
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(client.handle()),
                                                                        &mysql_free_result);
        while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
            // The lengths belong to the row just fetched and have to be read again after each
            // fetch. They bound the conversion, so it does not depend on a terminator.
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            QStringList cells;
            for (int cell = 0; cell < 3; ++cell)
                cells << QString::fromUtf8(row[cell], int(lengths[cell]));
            rows << cells.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// Each row pairs a server with one statement that changes how later SQL or its results are read.
// The third argument of set_config is false, which makes the setting last for the session and not
// just for the current transaction.
void TestHostileSessions::ownStatementsMeanWhatTheySay_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("hostile");
    const auto pg = DatabaseKind::postgresql;
    const auto mysql = DatabaseKind::mysql;
    // With the setting off, a backslash escapes inside a plain literal. Doubling the apostrophe is
    // then not enough: in '\'' OR 1=1 -- ' the first inner apostrophe is escaped, the second
    // closes the string, and the OR becomes live.
    QTest::newRow("pg standard_conforming_strings off")
        << pg << "SELECT set_config('standard_conforming_strings', 'off', false)";
    // The server would take each UTF-8 byte for a character of its own, so the á of the edit
    // value, bytes C3 A1, would be stored as two characters.
    QTest::newRow("pg client_encoding LATIN1")
        << pg << "SELECT set_config('client_encoding', 'LATIN1', false)";
    // SQL_ASCII switches conversion off, so bytes pass between client and server as they are.
    QTest::newRow("pg client_encoding SQL_ASCII")
        << pg << "SELECT set_config('client_encoding', 'SQL_ASCII', false)";
    // Changes how dates and times are read and printed. Table t has no such column, so this row
    // checks that the ordinary statements are unaffected.
    QTest::newRow("pg time zone and date style")
        << pg
        << "SELECT set_config('TimeZone', 'Asia/Kolkata', false), set_config('DateStyle', 'SQL, DMY', false)";
    // SET NAMES changes the client, connection and results character sets together; the next rows
    // change one at a time. Read as GBK, the escaped value E4 B8 AD 5C 5C 5C 27 pairs up as E4B8,
    // AD5C, then an escaped backslash, and the apostrophe 27 is left to close the string.
    QTest::newRow("mysql SET NAMES gbk") << mysql << "SET NAMES gbk";
    QTest::newRow("mysql character_set_client gbk") << mysql << "SET character_set_client = gbk";
    QTest::newRow("mysql character_set_connection gbk") << mysql << "SET character_set_connection = gbk";
    QTest::newRow("mysql character_set_results latin1") << mysql << "SET character_set_results = latin1";
    // In this mode a backslash is an ordinary character, so an apostrophe escaped as \' would end
    // the literal. CONCAT adds the mode to those already set instead of replacing them.
    QTest::newRow("mysql NO_BACKSLASH_ESCAPES")
        << mysql << "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')";
    // Double quotes now enclose identifiers, so a string value written in them would be read as a
    // column name.
    QTest::newRow("mysql ANSI_QUOTES")
        << mysql << "SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')";
    // Replaces the whole mode list. ANSI is a combination that includes ANSI_QUOTES and also makes
    // || join strings instead of meaning OR.
    QTest::newRow("mysql ANSI") << mysql << "SET SESSION sql_mode = 'ANSI'";
}

void TestHostileSessions::ownStatementsMeanWhatTheySay()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, hostile);
    // Has to come before resetTable() and session(), which dereference the address. The skip
    // applies to this data row, and the other server's rows still run.
    if ((kind == DatabaseKind::postgresql && !m_pg) || (kind == DatabaseKind::mysql && !m_mysql))
        QSKIP("this server is not configured");
    resetTable(kind);
    const auto connection = session(kind);
    // MariaDB has no schema level below the database, so the scratch database's name takes the
    // place of public.
    const TableRef table{kind == DatabaseKind::postgresql ? QStringLiteral("public")
                                                          : m_mysqlDatabase->name(),
                         QStringLiteral("t")};
    // Loaded before the hostile statement, because the edit and the delete below need the column
    // descriptions.
    const QList<ColumnInfo> columns = awaitTask(connection->columns(table));
    QCOMPARE(columns.size(), 3);

    runFreeSQL(*connection, hostile);

    // The filter matches exactly the one row holding the hostile text, however it is read.
    const FilterState filter{QStringLiteral("name"), FilterOperator::equals, hostileFilterValue};
    // The table has four rows, so a filter whose OR 1=1 came alive would return all of them
    // instead of just id 4.
    const ResultSet filtered = awaitTask(connection->rows(table, 100, 0, std::nullopt, filter));
    QCOMPARE(column(filtered, QStringLiteral("id")), QStringList{"4"});
    // The count is a request of its own and has to respect the filter just as the page does.
    QCOMPARE(awaitTask(connection->rowCount(table, filter)), 1);
    // Text read back is the text stored.
    const ResultSet all = awaitTask(connection->rows(
        table, 100, 0, SortState{QStringLiteral("id"), SortDirection::ascending}, std::nullopt));
    QCOMPARE(column(all, QStringLiteral("name")),
             (QStringList{"alpha", "beta", "gamma", hostileFilterValue}));

    // An edit writes the one cell it shows, a delete removes the one row it shows.
    awaitTask(connection->applyMutations(
        {PendingChange::update(values({{QStringLiteral("id"), DBValue::integer(1)}}),
                               values({{QStringLiteral("name"), DBValue::text(hostileEditValue)}})),
         PendingChange::deletion(values({{QStringLiteral("id"), DBValue::integer(2)}}))},
        table, columns));
    // The s1 in the first row shows that the edit stayed inside the name column: its text tries to
    // set secret to another value. Row 2 is gone, and rows 3 and 4 are as resetTable() left them.
    QCOMPARE(tableAsClientSeesIt(kind),
             (QStringList{QStringLiteral("1|") + hostileEditValue + QStringLiteral("|s1"),
                          QStringLiteral("3|gamma|s3"),
                          QStringLiteral("4|") + hostileFilterValue + QStringLiteral("|s4")}));

    // And the session still runs free SQL.
    QCOMPARE(awaitTask(connection->query(QStringLiteral("SELECT 7 AS seven")))
                 .row(0)
                 .value(QStringLiteral("seven")),
             DBValue::integer(7));
    awaitTask(connection->disconnect());
}

// Statements that start with SELECT and so look like reads, yet write something. Each comes with a
// query whose answer would reveal the write, and with whether the server is expected to refuse it.
void TestHostileSessions::postgresqlWritesThroughSelectAreRefused_data()
{
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("witness"); // what another client reads before and after
    // The server lets a read-only transaction create a large object; the rollback takes it back.
    QTest::addColumn<bool>("refused");
    QTest::newRow("SELECT INTO") << "SELECT * INTO t2 FROM t"
                                 << "SELECT count(*) FROM pg_tables WHERE tablename = 't2'" << true;
    // A temporary table is visible just to the session that made it, so no witness could find it
    // from outside. This one confirms that t is intact, and the refusal is what the case rests on.
    QTest::newRow("SELECT INTO TEMP") << "SELECT * INTO TEMP t3 FROM t"
                                      << "SELECT count(*) FROM t" << true;
    // PostgreSQL does not undo sequence changes on rollback. Rolling back afterwards would leave
    // last_value at 424242, so the call has to be refused.
    QTest::newRow("setval") << "SELECT setval('seq', 424242)"
                            << "SELECT last_value FROM seq" << true;
    QTest::newRow("nextval") << "SELECT nextval('seq')"
                             << "SELECT last_value FROM seq" << true;
    // The DELETE is hidden in a function, so the text of the statement gives no sign of it.
    QTest::newRow("function that deletes") << "SELECT wipe()"
                                           << "SELECT count(*) FROM t" << true;
    QTest::newRow("large object") << "SELECT lo_from_bytea(0, '\\x41')"
                                  << "SELECT count(*) FROM pg_largeobject_metadata" << false;
    // The setting is a default for transactions that start later. The wipe() in the same statement
    // must therefore still meet a read-only transaction.
    QTest::newRow("set_config read-write")
        << "SELECT set_config('default_transaction_read_only', 'off', false), wipe()"
        << "SELECT count(*) FROM t" << true;
}

void TestHostileSessions::postgresqlWritesThroughSelectAreRefused()
{
    QFETCH(QString, hostile);
    QFETCH(QString, witness);
    if (!m_pg)
        QSKIP("TABULON_TEST_PG_HOST is not set");
    resetTable(DatabaseKind::postgresql);
    PostgreSQLClient client(*m_pg, m_pgDatabase->name());
    // The sequence is recreated for each row so that it starts from the same value, and wipe()
    // deletes all rows of t when it is allowed to run.
    client.exec(QStringLiteral("DROP SEQUENCE IF EXISTS seq; CREATE SEQUENCE seq;"
                               "CREATE OR REPLACE FUNCTION wipe() RETURNS int LANGUAGE plpgsql AS "
                               "$$ BEGIN DELETE FROM t; RETURN 0; END $$"));
    // Taken before the session opens, over the same client that repeats the query afterwards.
    const QString before = client.exec(witness);
    const auto connection = session(DatabaseKind::postgresql);

    QFETCH(bool, refused);
    try {
        awaitTask(connection->query(hostile));
        // Reached when the query returned normally, which is right just for the row marked as not
        // refused.
        QVERIFY2(!refused, "the write went through");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.kind(), DatabaseError::Kind::queryFailed);
        QVERIFY2(error.description().contains(QStringLiteral("read-only transaction")),
                 qPrintable(error.description()));
    }
    // Checked on both paths: after a refusal, and after the large object, which the server accepts
    // but which must be gone again.
    QCOMPARE(client.exec(witness), before);
    QCOMPARE(tableAsClientSeesIt(DatabaseKind::postgresql).size(), 4);
    // The session goes on, outside any transaction.
    QCOMPARE(awaitTask(connection->query(QStringLiteral("SELECT 7 AS seven"))).rowCount(), 1);
    // A delete that should succeed shows that the read-only state ended with the free query. The
    // separate client then has to count 3 rows, so the change was also committed.
    awaitTask(connection->applyMutations(
        {PendingChange::deletion(values({{QStringLiteral("id"), DBValue::integer(3)}}))},
        TableRef{QStringLiteral("public"), QStringLiteral("t")},
        awaitTask(connection->columns(TableRef{QStringLiteral("public"), QStringLiteral("t")}))));
    QCOMPARE(tableAsClientSeesIt(DatabaseKind::postgresql).size(), 3);
    awaitTask(connection->disconnect());
}

// Session-level advisory locks outlive the transaction that took them, so ending the transaction
// does not free them. They have to be released explicitly, or other clients would stay locked out
// for as long as the session lives.
void TestHostileSessions::postgresqlAdvisoryLocksAreReleased()
{
    if (!m_pg)
        QSKIP("TABULON_TEST_PG_HOST is not set");
    const auto connection = session(DatabaseKind::postgresql);
    awaitTask(connection->query(QStringLiteral("SELECT pg_advisory_lock(42), pg_advisory_lock_shared(43)")));
    // The first session is still connected at this point on purpose: disconnecting would free its
    // locks anyway and prove nothing.
    PostgreSQLClient other(*m_pg, m_pgDatabase->name());
    // The try functions return at once, with t for a lock obtained and f for one still held
    // elsewhere. Lock 43 was taken shared, and an exclusive attempt would fail against that too.
    QCOMPARE(other.exec(QStringLiteral("SELECT pg_try_advisory_lock(42)")), QStringLiteral("t"));
    QCOMPARE(other.exec(QStringLiteral("SELECT pg_try_advisory_lock(43)")), QStringLiteral("t"));
    awaitTask(connection->disconnect());
}

void TestHostileSessions::postgresqlFailedFreeQueryLeavesNoTransaction()
{
    if (!m_pg)
        QSKIP("TABULON_TEST_PG_HOST is not set");
    resetTable(DatabaseKind::postgresql);
    const auto connection = session(DatabaseKind::postgresql);
    // The division by zero is an error inside the server. If it left a transaction open,
    // PostgreSQL would reject every further statement until a rollback, and the calls below would
    // fail.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, awaitTask(connection->query(QStringLiteral("SELECT 1 / 0"))));
    // A page load right after runs outside the failed transaction, and an apply commits for real.
    const TableRef table{QStringLiteral("public"), QStringLiteral("t")};
    QCOMPARE(awaitTask(connection->rowCount(table, std::nullopt)), 4);
    awaitTask(connection->applyMutations(
        {PendingChange::deletion(values({{QStringLiteral("id"), DBValue::integer(1)}}))}, table,
        awaitTask(connection->columns(table))));
    // Another connection sees just committed rows, so 3 means that the delete was not left pending
    // in some open transaction.
    QCOMPARE(tableAsClientSeesIt(DatabaseKind::postgresql).size(), 3);
    awaitTask(connection->disconnect());
}

// These tests need no display, so the program runs on a core application without the GUI.
QTEST_GUILESS_MAIN(TestHostileSessions)
#include "tst_hostilesessions.moc"
