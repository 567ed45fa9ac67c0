/*
 * Tests MySQLDriver against a live server, using a second client to create tables and to read back
 * what the driver did. initTestCase() looks up the server and makes one scratch database, and
 * init() empties it before each test function and data row, so tests can reuse table names such as
 * t. Tests that need the server begin with REQUIRE_SERVER() and skip when no address is
 * configured. limitedSQL() and valueLookupIgnoresCase() call static functions of the driver and
 * run without a server.
 */
#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "drivers/mysqldriver.h"
#include "support/errorof.h"
#include "support/serverfixture.h"

#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::errorOf;
using namespace Tabulon::Testing;

// This has to be a macro, since QSKIP returns from the function it is written in. It must come
// before config(), client() or connected(), which dereference m_address unchecked. The do/while
// makes it a single statement.
#define REQUIRE_SERVER()                                                                                     \
    do {                                                                                                     \
        if (!m_address)                                                                                      \
            QSKIP("TABULON_TEST_MYSQL_HOST is not set");                                                     \
    } while (false)

class TestMySQLDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these three by name and does not count them as tests: the first two once
    // around the whole run, init() before every test function and every data row.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void theDatabaseIsTheOnlySchema();
    void structureAgreesWithTheCatalog();
    void connectionSpeaksUtf8mb4();
    void sessionNamesTheProgram();

    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row.
    void limitedSQL_data();
    void limitedSQL();
    void valuesAreReadByTheirColumnType();
    void valueLookupIgnoresCase();
    void listsTablesAndColumns();
    void listsSequencesVersionedTablesAndGeneratedColumns();
    void approximateKeysMakeTheTableReadOnly();
    void floatShownRoundedKeepsItsValueWhenTypedBack();

    void executeCountsRows();
    void executeFailureSaysStatementFailed();
    void oneStatementPerCall();
    void localFilesAreNeverSent();
    void literalsFollowTheSQLMode_data();
    void literalsFollowTheSQLMode();

private:
    ConnectionConfig config() const
    {
        return serverConfig(DatabaseKind::mysql, *m_address, m_database->name());
    }
    // Each call makes a new client, so session settings and temporary tables do not carry over
    // from one call to the next.
    MySQLClient client() const { return MySQLClient(*m_address, m_database->name()); }
    // The caller owns the driver. connect() reports failure by throwing, so a returned driver is a
    // connected one.
    std::unique_ptr<MySQLDriver> connected() const
    {
        auto driver = std::make_unique<MySQLDriver>();
        driver->connect(config());
        return driver;
    }

    // Empty when no server is configured, in which case m_database stays null too.
    std::optional<ServerAddress> m_address;
    std::unique_ptr<MySQLScratchDatabase> m_database;
};

// A missing address is not skipped here, because a skip in initTestCase() would also drop the
// tests that need no server.
void TestMySQLDriver::initTestCase()
{
    m_address = serverAddress("MYSQL");
    if (m_address)
        m_database = std::make_unique<MySQLScratchDatabase>(*m_address, QStringLiteral("mysqldriver"));
}

void TestMySQLDriver::cleanupTestCase()
{
    // init() recreates the database under the same name, so one still exists when its owner is
    // released. Without a server the pointer is null and the reset does nothing.
    m_database.reset();
}

void TestMySQLDriver::init()
{
    // A plain return rather than a skip, so that the tests without REQUIRE_SERVER() still run.
    if (!m_address)
        return;
    // Connects without a default database, since the scratch database is dropped on the next line.
    // That DROP needs it to exist, as initTestCase() or the previous init() left it.
    MySQLClient admin(*m_address, std::nullopt);
    admin.exec(QStringLiteral("DROP DATABASE `%1`").arg(m_database->name()));
    admin.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(m_database->name()));
}

void TestMySQLDriver::structureAgreesWithTheCatalog()
{
    REQUIRE_SERVER();
    // The order matters: maker must exist before the foreign key of part can refer to it, and part
    // before its trigger.
    client().execAll({
        QStringLiteral("CREATE TABLE maker (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(50) COLLATE "
                       "utf8mb4_bin NOT NULL DEFAULT 'n' COMMENT 'What it''s called') "
                       "DEFAULT CHARSET utf8mb4 COLLATE utf8mb4_general_ci"),
        QStringLiteral(
            "CREATE TABLE part (maker_id INT NOT NULL, serial VARCHAR(20) NOT NULL, price DECIMAL(10,2),"
            " qty INT, total DECIMAL(12,2) AS (price * qty) STORED,"
            " PRIMARY KEY (serial, maker_id), KEY part_serial_prefix (serial(4)),"
            " CONSTRAINT part_maker FOREIGN KEY (maker_id) REFERENCES maker (id) ON DELETE CASCADE,"
            " CONSTRAINT qty_known CHECK (qty IS NOT NULL)) DEFAULT CHARSET utf8mb4"),
        QStringLiteral("CREATE TRIGGER part_guard BEFORE UPDATE ON part FOR EACH ROW SET NEW.qty = NEW.qty"),
    });
    const auto driver = connected();
    const TableRef partRef{m_database->name(), QStringLiteral("part")};
    const TableStructure part = driver->tableStructure(partRef);
    QStringList columns;
    // Flattens each column to name, type, key position and generation clause, so a mismatch shows
    // in one list comparison. A column that is not generated ends in a bare space.
    for (const TableStructure::Column& column : part.columns)
        columns << QStringLiteral("%1 %2 %3 %4")
                       .arg(column.name, column.type)
                       .arg(column.primaryKeyPosition)
                       .arg(column.generated);
    // The key is declared as (serial, maker_id), so serial has position 1 and maker_id position 2,
    // although the table lists them the other way round. Position 0 means the column is not in the
    // primary key.
    QCOMPARE(columns, (QStringList{"maker_id int(11) 2 ", "serial varchar(20) 1 ", "price decimal(10,2) 0 ",
                                   "qty int(11) 0 ",
                                   "total decimal(12,2) 0 GENERATED ALWAYS AS (`price` * `qty`) STORED"}));
    QStringList indexes;
    for (const TableStructure::Index& index : part.indexes)
        indexes << index.name + QLatin1Char(' ') + index.columns.join(',') +
                       (index.isUnique ? " unique" : "");
    // The table declares no part_maker index. The server adds one for the foreign key, because no
    // declared index starts with maker_id. A prefix index keeps its length, as in serial(4).
    QCOMPARE(indexes, (QStringList{"PRIMARY serial,maker_id unique", "part_maker maker_id",
                                   "part_serial_prefix serial(4)"}));
    QCOMPARE(part.checks.size(), 1);
    QCOMPARE(part.checks.first().name, QStringLiteral("qty_known"));
    QCOMPARE(part.triggers.size(), 1);
    QCOMPARE(part.triggers.first().timing, QStringLiteral("BEFORE"));
    QCOMPARE(part.triggers.first().event, QStringLiteral("UPDATE"));

    // SHOW CREATE TABLE, as the C client reads it, leads the DDL.
    MySQLClient raw = client();
    const QByteArray show = "SHOW CREATE TABLE part";
    QCOMPARE(mysql_real_query(raw.handle(), show.constData(), static_cast<unsigned long>(show.size())), 0);
    // Frees the result on every way out, including a failed QCOMPARE or QVERIFY, which returns
    // from the test.
    std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(raw.handle()),
                                                                    &mysql_free_result);
    const MYSQL_ROW row = mysql_fetch_row(result.get());
    QVERIFY(row && row[1]);
    // The driver's DDL must repeat the server's statement exactly, then a semicolon, a blank line
    // and the trigger. Just the start of the trigger is compared.
    QVERIFY(part.ddl.startsWith(QString::fromUtf8(row[1]) +
                                QStringLiteral(";\n\nCREATE TRIGGER `part_guard` BEFORE UPDATE")));

    const TableStructure maker =
        driver->tableStructure(TableRef{m_database->name(), QStringLiteral("maker")});
    QCOMPARE(maker.columns.at(0).generated, QStringLiteral("AUTO_INCREMENT"));
    QCOMPARE(maker.columns.at(1).collation, QStringLiteral("utf8mb4_bin"));
    QCOMPARE(maker.columns.at(1).comment, QStringLiteral("What it's called"));
    // The default is kept as the SQL expression with its quotes: 'n', not n. The comment above is
    // plain text, so the doubled quote of its literal has become a single one.
    QCOMPARE(maker.columns.at(1).defaultValue, std::optional<QString>(QStringLiteral("'n'")));
    // The foreign key of part seen from the other end: maker lists the table that refers to it and
    // what a delete does there.
    QCOMPARE(maker.referencedBy.size(), 1);
    QCOMPARE(maker.referencedBy.first().table, partRef);
    QCOMPARE(maker.referencedBy.first().onDelete, QStringLiteral("CASCADE"));
}

void TestMySQLDriver::theDatabaseIsTheOnlySchema()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    QVERIFY(driver->isConnected());
    QCOMPARE(driver->schemas(), QList<SchemaInfo>{SchemaInfo{m_database->name()}});
    // After disconnect() a call has to fail with a clear error instead of reconnecting or
    // returning an empty list.
    driver->disconnect();
    QVERIFY(!driver->isConnected());
    QCOMPARE(errorOf([&] { driver->schemas(); }).description(), QStringLiteral("Database is not connected."));
}

void TestMySQLDriver::connectionSpeaksUtf8mb4()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    // U+1F600 takes four bytes in UTF-8, which the server's three-byte utf8 cannot hold. It comes
    // back intact only if both the statement and the result travel as utf8mb4.
    const ResultRow row =
        driver
            ->query(QStringLiteral("SELECT @@character_set_client AS client, "
                                   "@@character_set_results AS results, '\U0001F600\u8868' AS t"))
            .row(0);
    QCOMPARE(row.value(QStringLiteral("client"))->description(), QStringLiteral("utf8mb4"));
    QCOMPARE(row.value(QStringLiteral("results"))->description(), QStringLiteral("utf8mb4"));
    QCOMPARE(row.value(QStringLiteral("t")), DBValue::text(QStringLiteral("\U0001F600\u8868")));
}

void TestMySQLDriver::sessionNamesTheProgram()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    // The alias ends in an underscore because ON is a reserved word.
    const ResultRow on = driver->query(QStringLiteral("SELECT @@performance_schema AS on_")).row(0);
    if (on.value(QStringLiteral("on_")) != DBValue::integer(1))
        QSKIP("performance_schema is off on this server, so it keeps no connection attributes");
    // The attributes are sent during the handshake, so this shows what the driver set before
    // connecting. CONNECTION_ID() picks the driver's own session among those on the server.
    const ResultSet attributes = driver->query(
        QStringLiteral("SELECT ATTR_VALUE FROM performance_schema.session_connect_attrs "
                       "WHERE PROCESSLIST_ID = CONNECTION_ID() AND ATTR_NAME = 'program_name'"));
    QCOMPARE(attributes.rowCount(), 1);
    QCOMPARE(attributes.row(0).value(QStringLiteral("ATTR_VALUE")), DBValue::text(QStringLiteral("Tabulon")));
}

void TestMySQLDriver::limitedSQL_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The blanks around the statement and the closing semicolon must go before the clause is
    // appended, or LIMIT would follow the semicolon.
    QTest::newRow("appended, semicolon dropped") << " SELECT * FROM t; "
                                                 << "SELECT * FROM t LIMIT 1000";
    QTest::newRow("has limit") << "select * from t Limit 5"
                               << "select * from t Limit 5";
    QTest::newRow("LIMIT after a line break") << "SELECT * FROM t\nLIMIT 5"
                                              << "SELECT * FROM t\nLIMIT 5";
    QTest::newRow("LIMIT before a line break") << "SELECT * FROM t LIMIT\n5"
                                               << "SELECT * FROM t LIMIT\n5";
    // An unfinished LIMIT still counts as one. A second clause would only change the error the
    // server reports.
    QTest::newRow("LIMIT at the very end") << "SELECT * FROM t LIMIT"
                                           << "SELECT * FROM t LIMIT";
    QTest::newRow("show") << "SHOW TABLES"
                          << "SHOW TABLES";
    // Statements that do not begin with SELECT pass through unchanged, even when they return rows.
    QTest::newRow("with") << "WITH a AS (SELECT 1) SELECT * FROM a"
                          << "WITH a AS (SELECT 1) SELECT * FROM a";
    // The keyword has to match as a whole word, so the column limits does not stop the limit from
    // being added.
    QTest::newRow("a word containing limit") << "SELECT limits FROM t"
                                             << "SELECT limits FROM t LIMIT 1000";
}

void TestMySQLDriver::limitedSQL()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(MySQLDriver::limitedSQL(sql, 1000), expected);
    // Without a limit the text comes back untouched: even the blanks and semicolon of the first
    // row stay.
    QCOMPARE(MySQLDriver::limitedSQL(sql, std::nullopt), sql);
}

void TestMySQLDriver::valuesAreReadByTheirColumnType()
{
    REQUIRE_SERVER();
    // One column for each way of reading a value: integer, text, exact decimal, double, bytes,
    // long text and an unsigned integer wider than qint64.
    client().exec(
        QStringLiteral("CREATE TABLE kinds (id INT PRIMARY KEY, code VARCHAR(10), amount DECIMAL(8,2),"
                       " ratio DOUBLE, raw VARBINARY(10), note TEXT, big BIGINT UNSIGNED)"));
    client().exec(QStringLiteral("INSERT INTO kinds VALUES (1, '42', 1.50, 2.5, x'00ff', 'h\u00e9', "
                                 "18446744073709551615)"));
    client().exec(QStringLiteral("INSERT INTO kinds VALUES (2, '007', 3.25, 1e20, '12', NULL, 1)"));
    const auto driver = connected();
    const ResultSet result = driver->query(QStringLiteral("SELECT * FROM kinds ORDER BY id"));
    QCOMPARE(result.rowCount(), 2);
    const auto cell = [&](int row, const char* name) {
        return result.row(row).value(QString::fromLatin1(name));
    };
    // A text column holds text, whatever it looks like: written back quoted, it names the same value.
    QCOMPARE(cell(0, "code"), DBValue::text(QStringLiteral("42")));
    QCOMPARE(cell(1, "code"), DBValue::text(QStringLiteral("007")));
    QCOMPARE(cell(0, "amount"), DBValue::text(QStringLiteral("1.50"))); // every digit of a DECIMAL
    QCOMPARE(cell(1, "amount"), DBValue::text(QStringLiteral("3.25")));
    QCOMPARE(cell(0, "ratio"), DBValue::real(2.5));
    QCOMPARE(cell(1, "ratio"), DBValue::text(QStringLiteral("1e20")));  // as the server wrote it
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    QCOMPARE(cell(0, "raw"), DBValue::blob(QByteArray("\x00\xff", 2))); // binary: not text
    QCOMPARE(cell(1, "raw"), DBValue::blob(QByteArray("12")));          // nor a number
    QCOMPARE(cell(0, "note"), DBValue::text(QStringLiteral("h\u00e9")));
    QCOMPARE(cell(1, "note"), DBValue::null());
    // A signed 64-bit integer ends at 9223372036854775807, so this value is kept as text with all
    // its digits. The 1 in the next row fits and becomes an integer, so the choice is made per
    // value, not per column.
    QCOMPARE(cell(0, "big"), DBValue::text(QStringLiteral("18446744073709551615")));
    QCOMPARE(cell(1, "big"), DBValue::integer(1));

    QStringList types;
    for (const ColumnInfo& column : result.columns()) {
        // The result of a query carries no key or nullability details: even id, the primary key,
        // is reported as a nullable column outside any key. columns() is the call that reports
        // them.
        QVERIFY(!column.isPrimaryKey && column.isNullable);
        types << column.type;
    }
    // VARCHAR and VARBINARY share one type name here, so the name alone cannot tell text from
    // bytes, although the cells above are told apart.
    QCOMPARE(types, (QStringList{"MYSQL_TYPE_LONG", "MYSQL_TYPE_VAR_STRING", "MYSQL_TYPE_NEWDECIMAL",
                                 "MYSQL_TYPE_DOUBLE", "MYSQL_TYPE_VAR_STRING", "MYSQL_TYPE_BLOB",
                                 "MYSQL_TYPE_LONGLONG"}));

    // The same rules hold for expressions that belong to no table. An empty binary string is an
    // empty blob, not null, and words such as nan or 1e5 stay text.
    const ResultRow literals =
        driver
            ->query(QStringLiteral("SELECT -7 AS neg, 'nan' AS word, '1e5' AS e, "
                                   "_binary'' AS empty_bytes, CAST('h\u00e9' AS BINARY) AS hb"))
            .row(0);
    QCOMPARE(literals.value(QStringLiteral("neg")), DBValue::integer(-7));
    QCOMPARE(literals.value(QStringLiteral("word")), DBValue::text(QStringLiteral("nan")));
    QCOMPARE(literals.value(QStringLiteral("e")), DBValue::text(QStringLiteral("1e5")));
    QCOMPARE(literals.value(QStringLiteral("empty_bytes")), DBValue::blob(QByteArray()));
    QCOMPARE(literals.value(QStringLiteral("hb")), DBValue::blob(QStringLiteral("h\u00e9").toUtf8()));
}

void TestMySQLDriver::valueLookupIgnoresCase()
{
    const ResultRow upper(0, {{QStringLiteral("TABLE_NAME"), DBValue::text(QStringLiteral("t"))}});
    QCOMPARE(MySQLDriver::value(upper, QStringLiteral("table_name")), DBValue::text(QStringLiteral("t")));
    // A missing column gives nullopt, which is distinct from a column that is present and holds
    // NULL.
    QCOMPARE(MySQLDriver::value(upper, QStringLiteral("table_type")), std::nullopt);
    // The exact match is the second entry, so a lookup that stopped at the first name alike in any
    // case would return 1 for "name".
    const ResultRow both(
        0, {{QStringLiteral("Name"), DBValue::integer(1)}, {QStringLiteral("name"), DBValue::integer(2)}});
    QCOMPARE(MySQLDriver::value(both, QStringLiteral("name")), DBValue::integer(2)); // the exact name first
    QCOMPARE(MySQLDriver::value(both, QStringLiteral("NAME")), DBValue::integer(1)); // then the first alike
}

void TestMySQLDriver::listsTablesAndColumns()
{
    REQUIRE_SERVER();
    // Neither id nor line says NOT NULL, but being in the primary key makes them so, which is why
    // both are expected as not nullable.
    client().exec(
        QStringLiteral("CREATE TABLE orders (id INT, line INT, note VARCHAR(20) NOT NULL, data BLOB, "
                       "PRIMARY KEY (id, line))"));
    client().exec(QStringLiteral("CREATE VIEW recent AS SELECT id FROM orders"));
    // A name made of digits must stay a name and not turn into a number on its way through the
    // catalog query.
    client().exec(QStringLiteral("CREATE TABLE `42` (x INT)"));
    const auto driver = connected();
    const QString schema = m_database->name();
    QCOMPARE(driver->tables(schema),
             (QList<TableInfo>{{schema, QStringLiteral("42"), TableInfo::Kind::table},
                               {schema, QStringLiteral("orders"), TableInfo::Kind::table},
                               {schema, QStringLiteral("recent"), TableInfo::Kind::view}}));
    // The fields are name, type, in the primary key, and nullable. Types come without their length
    // here, varchar rather than varchar(20), unlike those of tableStructure().
    const QList<ColumnInfo> expected{
        {QStringLiteral("id"), QStringLiteral("int"), true, false},
        {QStringLiteral("line"), QStringLiteral("int"), true, false},
        {QStringLiteral("note"), QStringLiteral("varchar"), false, false},
        {QStringLiteral("data"), QStringLiteral("blob"), false, true},
    };
    QCOMPARE(driver->columns(TableRef{schema, QStringLiteral("orders")}), expected);
}

void TestMySQLDriver::listsSequencesVersionedTablesAndGeneratedColumns()
{
    REQUIRE_SERVER();
    // MariaDB's catalog gives sequences and system-versioned tables types of their own instead of
    // BASE TABLE, so a filter on that one type would lose both. The driver lists them as plain
    // tables.
    client().exec(QStringLiteral("CREATE SEQUENCE tickets"));
    client().exec(QStringLiteral("CREATE TABLE history (id INT PRIMARY KEY, v INT) WITH SYSTEM VERSIONING"));
    // VIRTUAL is computed when read and PERSISTENT is stored, but neither can be assigned, so both
    // must be marked as generated.
    client().exec(QStringLiteral("CREATE TABLE sized (id INT PRIMARY KEY, w INT, area INT AS (w * w) VIRTUAL,"
                                 " kept INT AS (w + 1) PERSISTENT)"));
    const auto driver = connected();
    const QString schema = m_database->name();
    const QList<TableInfo> tables = driver->tables(schema);
    QVERIFY(tables.contains(TableInfo{schema, QStringLiteral("tickets"), TableInfo::Kind::table}));
    QVERIFY(tables.contains(TableInfo{schema, QStringLiteral("history"), TableInfo::Kind::table}));
    // The versioning's own row_start and row_end are invisible: SELECT * leaves them out, and so does the
    // grid.
    QStringList history;
    for (const ColumnInfo& column : driver->columns(TableRef{schema, QStringLiteral("history")}))
        history << column.name;
    QCOMPARE(history, (QStringList{"id", "v"}));
    QStringList sized;
    for (const ColumnInfo& column : driver->columns(TableRef{schema, QStringLiteral("sized")}))
        sized << column.name + (column.isGenerated ? QStringLiteral(" generated") : QString());
    QCOMPARE(sized, (QStringList{"id", "w", "area generated", "kept generated"}));
}

void TestMySQLDriver::approximateKeysMakeTheTableReadOnly()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE measured (reading FLOAT PRIMARY KEY, note VARCHAR(10))"));
    const auto driver = connected();
    const TableRef measured{m_database->name(), QStringLiteral("measured")};
    const QList<ColumnInfo> columns = driver->columns(measured);
    QCOMPARE(
        columns.at(0).keyReadOnlyReason,
        QStringLiteral("Tables keyed on the FLOAT column reading are read-only: the server shows its values "
                       "rounded, so they can't be matched exactly."));
    // The reason sits on the key column that causes it, not on the others of the table.
    QVERIFY(columns.at(1).keyReadOnlyReason.isEmpty());
    try {
        // The refusal comes while the statement is being built, so nothing reaches the server.
        // QFAIL runs only if no exception is thrown, and its text must be the one the column
        // already shows.
        driver->mutationStatements(
            {PendingChange::deletion({{QStringLiteral("reading"), DBValue::real(0.1)}})}, measured, columns);
        QFAIL("a statement was made for a key that can't be matched exactly");
    } catch (const DataEditingError& error) {
        QCOMPARE(error.description(), columns.at(0).keyReadOnlyReason);
    }
}

void TestMySQLDriver::floatShownRoundedKeepsItsValueWhenTypedBack()
{
    REQUIRE_SERVER();
    // A FLOAT has 24 bits of precision, so 16777217, which is 2^24 + 1, is stored as 16777216. The
    // server then shows it as 16777200, which is neither the number inserted nor the one stored.
    client().execAll({QStringLiteral("CREATE TABLE measured (id INT PRIMARY KEY, f FLOAT)"),
                      QStringLiteral("INSERT INTO measured VALUES (1, 16777217), (2, 16777217)")});
    const auto driver = connected();
    const TableRef measured{m_database->name(), QStringLiteral("measured")};
    const QList<ColumnInfo> columns = driver->columns(measured);
    const ResultSet rows = driver->query(QStringLiteral("SELECT * FROM measured ORDER BY id"));
    const DBValue shown = *rows.row(0).value(QStringLiteral("f"));
    QCOMPARE(shown.description(), QStringLiteral("16777200")); // the server's six digits
    const DBValue other = DBValue::real(16777300);
    // The shown text typed back is the value the cell shows; another number is that number.
    driver->applyMutations(driver->mutationStatements(
        {PendingChange::update({{QStringLiteral("id"), DBValue::integer(1)}}, {{QStringLiteral("f"), shown}})
             .withReadValues({{QStringLiteral("f"), shown}}),
         PendingChange::update({{QStringLiteral("id"), DBValue::integer(2)}}, {{QStringLiteral("f"), other}})
             .withReadValues({{QStringLiteral("f"), shown}})},
        measured, columns));
    // The cast to DOUBLE shows the stored number without the rounding that a FLOAT gets on output.
    const ResultSet stored =
        driver->query(QStringLiteral("SELECT CAST(f AS DOUBLE) AS f FROM measured ORDER BY id"));
    QCOMPARE(stored.row(0).value(QStringLiteral("f"))->description(), QStringLiteral("16777216"));
    QCOMPARE(stored.row(1).value(QStringLiteral("f"))->description(), QStringLiteral("16777300"));
}

void TestMySQLDriver::executeCountsRows()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT)"));
    const auto driver = connected();
    QCOMPARE(driver->execute(QStringLiteral("INSERT INTO t VALUES (1, 0), (2, 0), (3, 5)")), 3);
    // Two rows hold 0 at this point; the third holds 5 and is left for the next check.
    QCOMPARE(driver->execute(QStringLiteral("UPDATE t SET v = 1 WHERE v = 0")), 2);
    // A row that already holds the value still counts: the checked apply relies on it.
    QCOMPARE(driver->execute(QStringLiteral("UPDATE t SET v = 5 WHERE id = 3")), 1);
    QCOMPARE(driver->execute(QStringLiteral("DELETE FROM t WHERE id = 99")), 0);
    // -1 marks a statement that returns a result set, so it cannot be confused with 0, a change
    // that matched no row.
    QCOMPARE(driver->execute(QStringLiteral("SHOW TABLES")), -1);
    QCOMPARE(driver->execute(QStringLiteral("SELECT * FROM t")), -1);
}

void TestMySQLDriver::executeFailureSaysStatementFailed()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    // execute() says "statement failed" and query() says "query failed" for the same server error.
    // Both keep the server's number, SQLSTATE and message.
    const DatabaseError error = errorOf([&] { driver->execute(QStringLiteral("DELETE FROM missing")); });
    QCOMPARE(error, DatabaseError::queryFailed(
                        QStringLiteral("MySQL statement failed: ERROR 1146 (42S02): Table '%1.missing' "
                                       "doesn't exist")
                            .arg(m_database->name())));
    QCOMPARE(errorOf([&] { driver->query(QStringLiteral("SELECT * FROM missing")); }).description(),
             QStringLiteral("MySQL query failed: ERROR 1146 (42S02): Table '%1.missing' doesn't exist")
                 .arg(m_database->name()));
    // A failed statement must leave the connection usable for the next one.
    QCOMPARE(driver->query(QStringLiteral("SELECT 1 AS one")).row(0).value(QStringLiteral("one")),
             DBValue::integer(1));
}

void TestMySQLDriver::oneStatementPerCall()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)"));
    const auto driver = connected();
    // The whole text is refused, not just its second half. The count of 0 shows that the INSERT
    // did not run, and that the count works at all shows that the table was not dropped.
    QCOMPARE(
        errorOf([&] { driver->execute(QStringLiteral("INSERT INTO t VALUES (1); DROP TABLE t")); }).kind(),
        DatabaseError::Kind::queryFailed);
    QCOMPARE(client().exec(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("0"));
}

void TestMySQLDriver::localFilesAreNeverSent()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE t (line TEXT)"));
    const auto driver = connected();
    QCOMPARE(errorOf([&] {
                 // With LOCAL the server asks the client to read the file and send it, so any path
                 // the program can read would be open to the server. The statement must fail and
                 // leave the table empty.
                 driver->execute(QStringLiteral("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t"));
             }).kind(),
             DatabaseError::Kind::queryFailed);
    QCOMPARE(client().exec(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("0"));
}

void TestMySQLDriver::literalsFollowTheSQLMode_data()
{
    // The three modes cover a session that keeps the server's default, one that changes after
    // connecting and one that starts out changed.
    QTest::addColumn<QString>("mode");
    QTest::newRow("backslashes are escapes") << "default";
    QTest::newRow("NO_BACKSLASH_ESCAPES set in the session") << "session";
    QTest::newRow("NO_BACKSLASH_ESCAPES already at connect") << "global";
}

void TestMySQLDriver::literalsFollowTheSQLMode()
{
    REQUIRE_SERVER();
    QFETCH(QString, mode);
    client().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v TEXT)"));
    std::unique_ptr<MySQLDriver> driver;
    if (mode == QLatin1String("global")) {
        // The server's default for new sessions, restored at once: other programs use this server too.
        MySQLClient admin(*m_address, std::nullopt);
        const QString saved = admin.exec(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
        admin.exec(
            QStringLiteral("SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"));
        // A failed connect must not leave the server changed, so the saved mode is restored before
        // the exception goes on.
        try {
            driver = connected();
        } catch (...) {
            admin.exec(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(saved));
            throw;
        }
        admin.exec(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(saved));
    } else {
        driver = connected();
        // Set through the driver's own connection, as a session mode changed by another client
        // would not reach it.
        if (mode == QLatin1String("session"))
            driver->execute(
                QStringLiteral("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')"));
    }
    const bool escapes = mode == QLatin1String("default");
    QCOMPARE(driver->backslashEscapes(), escapes);
    // Without the C++ escaping, the text is C:\temp. Its literal is 'C:\\temp' where backslashes
    // escape and 'C:\temp' where they do not; the wrong form would store a different text or fail
    // to match.
    QCOMPARE(driver->mutationLiteral(DBValue::text(QStringLiteral("C:\\temp"))),
             escapes ? QStringLiteral("'C:\\\\temp'") : QStringLiteral("'C:\\temp'"));

    // The last three are the risky ones: a backslash before a quote, a backslash at the end that
    // could swallow the closing quote, and two in a row that could shrink to one.
    const QStringList texts{QStringLiteral("C:\\temp"), QStringLiteral("it\\'s"), QStringLiteral("tail\\"),
                            QStringLiteral("\\\\")};
    const TableRef t{m_database->name(), QStringLiteral("t")};
    const QList<ColumnInfo> columns = driver->columns(t);
    QList<PendingChange> inserts;
    // The position in the list becomes the id, which ties each row found below to the text it was
    // made from.
    for (int index = 0; index < texts.size(); ++index)
        inserts << PendingChange::insert({{QStringLiteral("id"), DBValue::integer(index)},
                                          {QStringLiteral("v"), DBValue::text(texts[index])}});
    driver->applyMutations(driver->mutationStatements(inserts, t, columns));
    // Each text passes through a literal twice, once in the INSERT and once in this WHERE.
    // Comparing the returned value as well catches an error that both literals share.
    for (int index = 0; index < texts.size(); ++index) {
        const ResultSet found = driver->query(QStringLiteral("SELECT id, v FROM t WHERE v = ") +
                                              driver->mutationLiteral(DBValue::text(texts[index])));
        QCOMPARE(found.rowCount(), 1);
        QCOMPARE(found.row(0).value(QStringLiteral("id")), DBValue::integer(index));
        QCOMPARE(found.row(0).value(QStringLiteral("v")), DBValue::text(texts[index]));
    }
    // The driver has to follow the mode back again within the same connection, not just when it is
    // first switched on.
    if (mode == QLatin1String("session")) {
        driver->execute(
            QStringLiteral("SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', '')"));
        QVERIFY(driver->backslashEscapes());
    }
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// after it.
QTEST_GUILESS_MAIN(TestMySQLDriver)
#include "tst_mysqldriver.moc"
