/*
 * Tests the PostgreSQL driver against a live server, and a few of its text functions without one.
 * initTestCase() makes a scratch database whose defaults go against what the driver needs, and
 * init() empties its public schema before each case and data row. Fixtures are set up and results
 * checked mostly through client(), a separate connection, so that the driver does not vouch for
 * its own writes. Cases that need the server skip themselves when no address is configured. init()
 * leaves schemas outside public alone, so a case that makes one drops it itself.
 */
#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "core/pageorder.h"
#include "core/pagequery.h"
#include "core/uncertaincommit.h"
#include "drivers/postgresqldriver.h"
#include "support/errorof.h"
#include "support/serverfixture.h"
#include "support/turncountingrelay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

#include <cmath>
#include <limits>

using namespace Tabulon;
using Tabulon::Testing::errorOf;
using namespace Tabulon::Testing;

// QSKIP returns from the function it stands in, so this has to be a macro used directly in a test
// function; a helper function would return to a case that then goes on. The do-while makes it a
// single statement that takes a semicolon.
#define REQUIRE_SERVER()                                                                                     \
    do {                                                                                                     \
        if (!m_address)                                                                                      \
            QSKIP("TABULON_TEST_PG_HOST is not set");                                                        \
    } while (false)

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once for each row, with init() before
// it.
class TestPostgreSQLDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void connectWithoutAPortUses5432();
    void connectSetsTheSessionUpWhateverTheServerDefaults();

    void isReadOnlyQuery_data();
    void isReadOnlyQuery();
    void limitedSQL_data();
    void limitedSQL();
    void quotedSemicolonsRunSecondStatementsDoNot();
    void structureAgreesWithTheCatalog();
    void uniqueColumnNames_data();
    void uniqueColumnNames();
    void decodesCells();
    void namesTypes();
    void freeSQLTakesOneRoundTrip();
    void rowsAsTextsGoThroughCopyOnlyWhenItHoldsTheStatement_data();
    void rowsAsTextsGoThroughCopyOnlyWhenItHoldsTheStatement();
    void queryErrorsAreClassified();

    void listsSchemasPublicFirst();
    void listsTablesAndColumnsOfAnySchema();
    void listsMaterializedViewsAndGeneratedColumns();
    void executeIsAlwaysRefused();
    void explainShowsAnyOneStatementAndRunsNone_data();
    void explainShowsAnyOneStatementAndRunsNone();
    void batchFailureSaysMutationBatchFailed();
    void batchChecksReturnedRows();
    void estimatesOnlyWhatTheServerCounted();
    void realsAreReadExactly();
    void commitCheckAsksTheServer();
    void virtualGeneratedColumnsAreShownAsSuch();
    void jsonAndXmlAreCutThroughTheirText();
    void aSortedPageIsCutAfterItsRowsAreChosen_data();
    void aSortedPageIsCutAfterItsRowsAreChosen();
    void xmlWithADeclarationAndCompositeValuesAreEdited();
    void sqlAsciiTextIsWrittenAsItsBytes();

private:
    ConnectionConfig config() const
    {
        // Reads both members without a check, so callers come after REQUIRE_SERVER() or test
        // m_address themselves.
        return serverConfig(DatabaseKind::postgresql, *m_address, m_database->name());
    }
    // A new connection on each call, gone at the end of the statement that uses it. A case that
    // needs one session across several statements, such as an open transaction, has to keep the
    // object.
    PostgreSQLClient client() const { return PostgreSQLClient(*m_address, m_database->name()); }
    // The same cases run on every major; a fixture holds only what that major's SQL has.
    int serverVersion() const { return PQserverVersion(client().handle()); }
    // Gives each caller a session of its own. An error in connect() leaves as an exception and
    // fails the case.
    std::unique_ptr<PostgreSQLDriver> connected() const
    {
        auto driver = std::make_unique<PostgreSQLDriver>();
        driver->connect(config());
        return driver;
    }

    std::optional<ServerAddress> m_address;
    std::unique_ptr<PostgreSQLScratchDatabase> m_database;
};

void TestPostgreSQLDriver::initTestCase()
{
    m_address = serverAddress("PG");
    if (!m_address)
        return; // the cases that need no server still run
    // Settings made with ALTER DATABASE apply to sessions that start later, so they are in place
    // before the first case connects. They are set from a connection to the configured database,
    // not the scratch one.
    m_database = std::make_unique<PostgreSQLScratchDatabase>(*m_address, QStringLiteral("pgdriver"));
    // Server defaults that would spoil texts, times and literals if the driver relied on them.
    PostgreSQLClient(*m_address, m_address->database)
        .exec(QStringLiteral("ALTER DATABASE \"%1\" SET TimeZone = 'Asia/Kolkata';"
                             "ALTER DATABASE \"%1\" SET DateStyle = 'SQL, DMY';"
                             "ALTER DATABASE \"%1\" SET standard_conforming_strings = off;"
                             "ALTER DATABASE \"%1\" SET client_encoding = 'LATIN1';"
                             "ALTER DATABASE \"%1\" SET bytea_output = 'escape';")
                  .arg(m_database->name()));
}

void TestPostgreSQLDriver::cleanupTestCase()
{
    // On a run without a server the pointer is empty and reset() does nothing.
    m_database.reset();
}

void TestPostgreSQLDriver::init()
{
    // Runs for the cases without a server too, hence the test. Since the schema is made anew,
    // cases can use the same table names, such as t, without meeting each other's rows.
    if (m_address)
        client().exec(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
}

void TestPostgreSQLDriver::connectWithoutAPortUses5432()
{
    // Without a configured server the made-up address stands in, so this case runs everywhere.
    // Host and port are replaced below in either case.
    ConnectionConfig config = serverConfig(DatabaseKind::postgresql,
                                           m_address.value_or(ServerAddress{"127.0.0.1", 0, "u", "p", "d"}));
    config.host = QStringLiteral("127.0.0.1");
    config.port = std::nullopt;
    PostgreSQLDriver driver;
    // Both outcomes pass: a server may answer on 5432, or the attempt fails and the message has to
    // name that port. A wrong default would show in the failure text.
    try {
        driver.connect(config);
        driver.disconnect(); // a server of this machine answered on 5432
    } catch (const DatabaseError& error) {
        QVERIFY2(error.description().contains(QStringLiteral("port 5432")), qPrintable(error.description()));
    }
}

void TestPostgreSQLDriver::connectSetsTheSessionUpWhateverTheServerDefaults()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    QVERIFY(driver->isConnected());
    // Each of these four settings has another value in the scratch database's defaults, such as
    // Asia/Kolkata and LATIN1, so the expected values can come only from what the driver sets for
    // its session.
    const ResultSet settings = driver->query(
        QStringLiteral("SELECT current_setting('TimeZone') AS tz, current_setting('DateStyle') AS style, "
                       "current_setting('standard_conforming_strings') AS scs, "
                       "current_setting('client_encoding') AS encoding"));
    const ResultRow row = settings.row(0);
    QCOMPARE(row.value(QStringLiteral("tz"))->description(), QStringLiteral("UTC"));
    // The server puts the order of day and month after the style, as in "ISO, DMY", so only the
    // start is compared.
    QVERIFY(row.value(QStringLiteral("style"))->description().startsWith(QStringLiteral("ISO")));
    QCOMPARE(row.value(QStringLiteral("scs"))->description(), QStringLiteral("on"));
    QCOMPARE(row.value(QStringLiteral("encoding"))->description(), QStringLiteral("UTF8"));
    // The server's own view of the session names the program.
    const ResultSet activity = driver->query(
        QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()"));
    QCOMPARE(activity.row(0).value(QStringLiteral("application_name")),
             DBValue::text(QStringLiteral("Tabulon")));
    // Text beyond Latin-1 and a backslash in a literal arrive as written.
    const ResultSet text = driver->query(QStringLiteral("SELECT 'C:\\temp \u8868 \U0001F600' AS t"));
    // Were standard_conforming_strings still off, the server would read the \t of C:\temp as a
    // tab. With LATIN1 as the client encoding neither of the two characters beyond it could come
    // back.
    QCOMPARE(text.row(0).value(QStringLiteral("t")),
             DBValue::text(QStringLiteral("C:\\temp \u8868 \U0001F600")));
}

void TestPostgreSQLDriver::isReadOnlyQuery_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("readOnly");
    // The rows fix a judgement made on the text alone, with no server. Line comments may come
    // before SELECT and one semicolon after it; a block comment in front, or another first word
    // such as WITH, SHOW or VALUES, counts as not read-only even where the statement would merely
    // read.
    QTest::newRow("select") << "SELECT 1" << true;
    QTest::newRow("lower case, spaces, one semicolon") << "  \n select 1;  " << true;
    QTest::newRow("after comment lines") << "-- first\n  -- second\nSELECT 1" << true;
    QTest::newRow("a lone comment") << "-- SELECT 1" << false;
    QTest::newRow("block comment first") << "/* c */ SELECT 1" << false;
    QTest::newRow("with") << "WITH a AS (SELECT 1) SELECT * FROM a" << false;
    QTest::newRow("explain") << "EXPLAIN SELECT 1" << false;
    QTest::newRow("show") << "SHOW TimeZone" << false;
    QTest::newRow("values") << "VALUES (1)" << false;
    QTest::newRow("delete") << "DELETE FROM t" << false;
    QTest::newRow("two statements") << "SELECT 1; DELETE FROM t" << false;
    QTest::newRow("two semicolons") << "SELECT 1;;" << false;
    QTest::newRow("statement after a string") << "SELECT 'a'; DELETE FROM t" << false;
    // After the semicolon nothing but white space passes; even a comment there makes the answer
    // false.
    QTest::newRow("comment after the semicolon") << "SELECT 1; -- done" << false;
    QTest::newRow("select into is a select") << "SELECT * INTO copy FROM t" << true;
    // From here on the rows ask where quoted text ends. A semicolon inside a string, a quoted
    // name, dollar quotes or a comment does not end the statement; one outside does.
    QTest::newRow("semicolon in a string") << "SELECT 'a;b'" << true;
    QTest::newRow("semicolon after a doubled quote") << "SELECT 'it''s; fine'" << true;
    // The SQL is E'it\'s; fine'. In an escape string \' is a quote within the text, so the
    // semicolon is still inside. Read as a plain string it would end before the s.
    QTest::newRow("semicolon in an escape string") << "SELECT E'it\\'s; fine'" << true;
    // The SQL is E'\\', a string of one backslash. The second backslash is itself escaped, so the
    // quote after it closes the string and the DELETE is a statement of its own.
    QTest::newRow("escape string ends where it ends") << "SELECT E'\\\\'; DELETE FROM t" << false;
    QTest::newRow("semicolon in an identifier") << "SELECT \"a;b\" FROM \"t;\"" << true;
    QTest::newRow("semicolon in dollar quotes") << "SELECT $$;$$, $tag$ ; $tag$" << true;
    QTest::newRow("semicolon in a line comment") << "SELECT 1 -- ;\n" << true;
    QTest::newRow("semicolon in a nested block comment") << "SELECT 1 /* a /* ; */ ; */" << true;
    QTest::newRow("statement after a block comment") << "SELECT 1 /* c */; DELETE FROM t" << false;
}

void TestPostgreSQLDriver::isReadOnlyQuery()
{
    QFETCH(QString, sql);
    QFETCH(bool, readOnly);
    QCOMPARE(PostgreSQLDriver::isReadOnlyQuery(sql), readOnly);
    if (!readOnly) {
        // Refused before anything else, connected or not.
        PostgreSQLDriver driver;
        QCOMPARE(errorOf([&] { driver.query(sql); }).description(),
                 QStringLiteral("This PostgreSQL connection is read-only. Only SELECT queries are allowed."));
    }
}

void TestPostgreSQLDriver::limitedSQL_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The first text is the input, the second what a limit of 1000 makes of it.
    QTest::newRow("appended") << "SELECT * FROM t"
                              << "SELECT * FROM t LIMIT 1000";
    QTest::newRow("trimmed, semicolon dropped") << " \n SELECT * FROM t; \n"
                                                << "SELECT * FROM t LIMIT 1000";
    // A statement with a LIMIT of its own is left as it is, whatever the word's case and whether a
    // space or a line break stands before it.
    QTest::newRow("has limit") << "SELECT * FROM t limit 5"
                               << "SELECT * FROM t limit 5";
    QTest::newRow("LIMIT on the next line") << "SELECT * FROM t\nLIMIT 5"
                                            << "SELECT * FROM t\nLIMIT 5";
    // The word at the very end counts as a limit although no number follows, so no second LIMIT is
    // put behind it.
    QTest::newRow("LIMIT at the end") << "SELECT * FROM t LIMIT"
                                      << "SELECT * FROM t LIMIT";
    // The word has to stand alone: limits is a column here, and the limit is still appended.
    QTest::newRow("a word containing limit") << "SELECT limits FROM t"
                                             << "SELECT limits FROM t LIMIT 1000";
}

void TestPostgreSQLDriver::limitedSQL()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(PostgreSQLDriver::limitedSQL(sql, 1000), expected);
    // Without a limit the text comes back untouched, with its outer spaces and its semicolon,
    // unlike the trimmed row above.
    QCOMPARE(PostgreSQLDriver::limitedSQL(sql, std::nullopt), sql);
}

void TestPostgreSQLDriver::structureAgreesWithTheCatalog()
{
    REQUIRE_SERVER();
    // Generated columns came in 12, EXECUTE FUNCTION in 11.
    const int version = serverVersion();
    // The fixture gives each part of the structure something to show: a foreign key into a schema
    // with a space and capitals in its name, a collation, a check, a partial index, a unique index
    // on an expression, comments and a trigger. On 11 and older %1 is filled with nothing, so the
    // table has four columns instead of five.
    client().exec(
        QStringLiteral(
            "DROP SCHEMA IF EXISTS \"Other Side\" CASCADE; CREATE SCHEMA \"Other Side\";"
            "CREATE TABLE \"Other Side\".region (code text PRIMARY KEY);"
            "CREATE TABLE shop (\n"
            "  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n"
            "  region text REFERENCES \"Other Side\".region ON DELETE SET NULL ON UPDATE CASCADE,\n"
            "  name text COLLATE \"C\" NOT NULL DEFAULT 'new',\n"
            "  price numeric(10,2) CHECK (price >= 0)%1);\n"
            "COMMENT ON TABLE shop IS 'Shops''s list'; COMMENT ON COLUMN shop.name IS 'Shown name';\n"
            "CREATE INDEX shop_cheap ON shop (price) WHERE price < 10;\n"
            "CREATE UNIQUE INDEX shop_lower ON shop (lower(name), region);\n"
            "CREATE FUNCTION shop_touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; "
            "END$$;\n"
            "CREATE TRIGGER shop_touch BEFORE INSERT OR UPDATE ON shop FOR EACH ROW EXECUTE %2 "
            "shop_touch();\n"
            "CREATE MATERIALIZED VIEW shop_names AS SELECT name FROM shop;")
            .arg(version >= 120000 ? QStringLiteral(",\n  taxed numeric GENERATED ALWAYS AS (price * "
                                                    "1.2) STORED")
                                   : QString(),
                 version >= 110000 ? QStringLiteral("FUNCTION") : QStringLiteral("PROCEDURE")));
    const auto driver = connected();
    const TableStructure shop =
        driver->tableStructure(TableRef{QStringLiteral("public"), QStringLiteral("shop")});
    QCOMPARE(shop.columns.size(), version >= 120000 ? 5 : 4);
    QCOMPARE(shop.columns.at(0).generated, QStringLiteral("GENERATED ALWAYS AS IDENTITY"));
    // Positions in the primary key count from 1.
    QCOMPARE(shop.columns.at(0).primaryKeyPosition, 1);
    QCOMPARE(shop.columns.at(2).collation, QStringLiteral("C"));
    // The default is the expression as the server writes it back, so 'new' has gained the cast to
    // text.
    QCOMPARE(shop.columns.at(2).defaultValue, std::optional<QString>(QStringLiteral("'new'::text")));
    QCOMPARE(shop.columns.at(2).comment, QStringLiteral("Shown name"));
    QVERIFY(!shop.columns.at(2).isNullable);
    QCOMPARE(shop.columns.at(3).type, QStringLiteral("numeric(10,2)"));
    if (version >= 120000) {
        // The server writes the expression with parentheses of its own, inside those of the
        // clause.
        QCOMPARE(shop.columns.at(4).generated, QStringLiteral("GENERATED ALWAYS AS ((price * 1.2)) STORED"));
        // PostgreSQL keeps the expression of a generated column in the same catalog as the
        // defaults. An empty default shows that the driver tells the two apart.
        QCOMPARE(shop.columns.at(4).defaultValue, std::optional<QString>());
    }

    QCOMPARE(shop.foreignKeys.size(), 1);
    const TableStructure::ForeignKey& key = shop.foreignKeys.first();
    QCOMPARE(key.referencedTable, (TableRef{QStringLiteral("Other Side"), QStringLiteral("region")}));
    QCOMPARE(key.referencedColumns, QStringList{"code"});
    QCOMPARE(key.onDelete, QStringLiteral("SET NULL"));
    QCOMPARE(key.onUpdate, QStringLiteral("CASCADE"));
    const TableStructure region =
        driver->tableStructure(TableRef{QStringLiteral("Other Side"), QStringLiteral("region")});
    // The key seen from the referenced table has to equal the one seen from the referencing table
    // in its whole value, not just its name.
    QCOMPARE(region.referencedBy, QList<TableStructure::ForeignKey>{key});

    QCOMPARE(shop.checks.size(), 1);
    QCOMPARE(shop.checks.first().expression, QStringLiteral("price >= 0::numeric"));
    QStringList indexes;
    for (const TableStructure::Index& index : shop.indexes) {
        // Packs an index into one line: name, columns, uniqueness, expressions and predicate.
        // shop_cheap becomes "shop_cheap price - - price < 10::numeric"; an index without a
        // predicate ends in a space.
        indexes << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(index.name, index.columns.join(','), index.isUnique ? "unique" : "-",
                            index.hasExpressions ? "expression" : "-", index.predicate);
        // The definition is compared with what the server itself writes, asked over another
        // connection, so the test holds on majors that word it differently.
        QCOMPARE(index.definition,
                 client().exec(QStringLiteral("SELECT pg_get_indexdef('%1'::regclass)").arg(index.name)));
    }
    // The list comes in the order of the names and includes the index behind the primary key.
    QCOMPARE(indexes,
             (QStringList{"shop_cheap price - - price < 10::numeric",
                          "shop_lower lower(name),region unique expression ", "shop_pkey id unique - "}));
    QCOMPARE(shop.triggers.size(), 1);
    QCOMPARE(shop.triggers.first().timing, QStringLiteral("BEFORE"));
    QCOMPARE(shop.triggers.first().event, QStringLiteral("INSERT OR UPDATE"));
    // The true passed to pg_get_triggerdef() asks for its pretty form, which is the one the driver
    // has to give.
    QCOMPARE(shop.triggers.first().definition,
             client().exec(QStringLiteral("SELECT pg_get_triggerdef(oid, true) FROM pg_trigger "
                                          "WHERE tgname = 'shop_touch'")));
    QVERIFY(
        shop.ddl.startsWith(QLatin1String("CREATE TABLE \"public\".\"shop\" (\n    \"id\" integer GENERATED "
                                          "ALWAYS AS IDENTITY NOT NULL,")));
    QVERIFY2(shop.ddl.contains(QLatin1String("COMMENT ON TABLE \"public\".\"shop\" IS 'Shops''s list';")),
             qPrintable(shop.ddl));
    // Collation, default and NOT NULL all have to be in the DDL, or the table made from it below
    // would differ.
    QVERIFY(shop.ddl.contains(QLatin1String("\"name\" text COLLATE \"C\" DEFAULT 'new'::text NOT NULL,")));

    // The DDL runs: made again under another name, the catalog describes the same table.
    QString again = shop.ddl;
    // Index names share the schema with the tables, so the copy cannot reuse those of shop. The
    // server's own definitions name the table without quotes, with and without the schema, hence
    // the last two replacements. The trigger is matched with the word TRIGGER before it because
    // its function has the same name and has to stay: the copy calls the function that is already
    // there.
    again.replace(QLatin1String("\"shop\""), QLatin1String("\"shop_again\""))
        .replace(QLatin1String("shop_cheap"), QLatin1String("shop_again_cheap"))
        .replace(QLatin1String("shop_lower"), QLatin1String("shop_again_lower"))
        .replace(QLatin1String("shop_pkey"), QLatin1String("shop_again_pkey"))
        .replace(QLatin1String("shop_region_fkey"), QLatin1String("shop_again_region_fkey"))
        .replace(QLatin1String("shop_price_check"), QLatin1String("shop_again_price_check"))
        .replace(QLatin1String("TRIGGER shop_touch"), QLatin1String("TRIGGER shop_again_touch"))
        .replace(QLatin1String("ON public.shop "), QLatin1String("ON public.shop_again "))
        .replace(QLatin1String("ON shop "), QLatin1String("ON shop_again "));
    client().exec(again);
    const TableStructure copy =
        driver->tableStructure(TableRef{QStringLiteral("public"), QStringLiteral("shop_again")});
    // The columns are the same in both tables and are compared whole. Checks, indexes and triggers
    // are compared by number, since their names were changed above.
    QCOMPARE(copy.columns, shop.columns);
    QCOMPARE(copy.checks.size(), 1);
    QCOMPARE(copy.indexes.size(), 3);
    QCOMPARE(copy.triggers.size(), 1);

    const TableStructure names =
        driver->tableStructure(TableRef{QStringLiteral("public"), QStringLiteral("shop_names")});
    // A materialized view is listed with the kind of a plain view; the DDL is where it shows what
    // it is.
    QCOMPARE(names.kind, TableInfo::Kind::view);
    QVERIFY2(names.ddl.startsWith(QLatin1String("CREATE MATERIALIZED VIEW \"public\".\"shop_names\" AS\n")),
             qPrintable(names.ddl));
    // init() would leave this schema in place. CASCADE also drops the foreign key by which shop
    // refers to it. After a run that stopped earlier, the DROP SCHEMA IF EXISTS of the fixture
    // clears it.
    client().exec(QStringLiteral("DROP SCHEMA \"Other Side\" CASCADE"));
}

void TestPostgreSQLDriver::quotedSemicolonsRunSecondStatementsDoNot()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE \"a;b\" (v text); INSERT INTO \"a;b\" VALUES ('x;y')"));
    const auto driver = connected();
    // Semicolons stand in the alias, the table's name and the string, and a last one ends the
    // statement; none of them makes a second statement.
    QCOMPARE(driver->query(QStringLiteral("SELECT v AS \"c;d\" FROM \"a;b\" WHERE v = 'x;y';"))
                 .row(0)
                 .value(QStringLiteral("c;d")),
             DBValue::text(QStringLiteral("x;y")));
    // Quotes that end where the server ends them do not hide a second statement.
    QCOMPARE(errorOf([&] {
                 // $a$ opens a string that the next $a$ closes, so the $b$ between them is plain
                 // text and the DELETE stands outside. A scan that took that $b$ for an opening
                 // quote would hide the DELETE up to the last $b$.
                 driver->query(QStringLiteral("SELECT $a$ $b$ $a$; DELETE FROM \"a;b\"; SELECT $b$"));
             }),
             DatabaseError::readOnlyViolation());
    // The row is still there, so nothing of the refused text reached the table.
    QCOMPARE(client().exec(QStringLiteral("SELECT count(*) FROM \"a;b\"")), QStringLiteral("1"));
}

void TestPostgreSQLDriver::uniqueColumnNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("distinct") << QStringList{"a", "b"} << QStringList{"a", "b"};
    // The first of several equal names stays as it is; the later ones count from 2.
    QTest::newRow("three alike") << QStringList{"id", "id", "id"} << QStringList{"id", "id_2", "id_3"};
    // The second a cannot become a_2, because a real column further on has that name. The names
    // still to come have to be known before a suffix is chosen, and the real a_2 keeps its own.
    QTest::newRow("a suffix that exists") << QStringList{"a", "a", "a_2"} << QStringList{"a", "a_3", "a_2"};
    QTest::newRow("suffix taken earlier") << QStringList{"a_2", "a", "a"} << QStringList{"a_2", "a", "a_3"};
    // The suffixes count for each name on its own: the third x is x_3 although two y stand among
    // them.
    QTest::newRow("two bases") << QStringList{"x", "y", "x", "y", "x"}
                               << QStringList{"x", "y", "x_2", "y_2", "x_3"};
    // The two look alike, but one has é as a single code point and the other as e with a combining
    // accent. Names are compared without normalizing them, so neither gets a suffix.
    QTest::newRow("two spellings are two names")
        << QStringList{"caf\u00e9", "cafe\u0301"} << QStringList{"caf\u00e9", "cafe\u0301"};
}

void TestPostgreSQLDriver::uniqueColumnNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QCOMPARE(PostgreSQLDriver::uniqueColumnNames(names), expected);
}

void TestPostgreSQLDriver::decodesCells()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    // One row with many types. Integers, floats and bytea come back as values of their own kind;
    // the rest comes as text, which keeps digits, zones and ranges that a native value could not
    // hold.
    const ResultSet result = driver->query(QStringLiteral(
        "SELECT 7::int2 AS small, -8::int4 AS mid, '-9223372036854775808'::int8 AS big, NULL::int4 AS "
        "nothing,"
        " 1.5::float4 AS f4, 0.1::float8 AS f8, 'NaN'::float8 AS nan, '-Infinity'::float8 AS minus_inf,"
        " 123.4500::numeric AS num, 1e30::numeric AS huge, -0.000001::numeric AS tiny, 'NaN'::numeric AS "
        "num_nan,"
        " '\\x00ff27'::bytea AS bytes, ''::bytea AS no_bytes, true AS yes, false AS no,"
        " 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid AS id,"
        " '2024-02-29'::date AS day, '2024-05-06 07:08:09.987'::timestamp AS stamp,"
        " '2024-05-06 07:08:09.5+05:30'::timestamptz AS zoned, '1999-12-31 23:59:59-01'::timestamptz AS "
        "rollover,"
        " 'infinity'::timestamp AS forever, '0044-03-15 BC'::date AS ides, '12000-01-01'::date AS far,"
        " 'h\u00e9llo'::text AS word, '{\"a\": [1, 2]}'::jsonb AS doc, ARRAY[1, 2] AS list,"
        " '1 day 02:00'::interval AS span, '10:11:12'::time AS clock"));
    QCOMPARE(result.rowCount(), 1);
    const ResultRow row = result.row(0);
    // value() on the optional throws when the result has no column of that name, so a misspelt
    // name fails the case.
    const auto cell = [&](const char* name) { return row.value(QString::fromLatin1(name)).value(); };
    QCOMPARE(cell("small"), DBValue::integer(7));
    QCOMPARE(cell("mid"), DBValue::integer(-8));
    // The lowest int8 shows that the sign is taken along with the digits: its absolute value does
    // not fit a qint64.
    QCOMPARE(cell("big"), DBValue::integer(std::numeric_limits<qint64>::min()));
    QCOMPARE(cell("nothing"), DBValue::null());
    QCOMPARE(cell("f4"), DBValue::real(1.5));
    QCOMPARE(cell("f8"), DBValue::real(0.1));
    // NaN does not equal itself, so a comparison of values could not succeed here.
    QVERIFY(cell("nan").kind() == DBValue::Kind::Double && std::isnan(cell("nan").doubleValue()));
    QCOMPARE(cell("minus_inf"), DBValue::real(-std::numeric_limits<double>::infinity()));
    // As text the numeric keeps its trailing zeros, which a double would drop, and 1e30 below
    // keeps all of its digits.
    QCOMPARE(cell("num"), DBValue::text(QStringLiteral("123.4500")));
    QCOMPARE(cell("huge"), DBValue::text(QStringLiteral("1000000000000000000000000000000")));
    QCOMPARE(cell("tiny"), DBValue::text(QStringLiteral("-0.000001")));
    QCOMPARE(cell("num_nan"), DBValue::text(QStringLiteral("NaN")));
    // The length is given because the first byte is zero and would otherwise end the C string at
    // once.
    QCOMPARE(cell("bytes"), DBValue::blob(QByteArray("\x00\xff\x27", 3)));
    // An empty bytea is an empty blob, not a null.
    QCOMPARE(cell("no_bytes"), DBValue::blob(QByteArray()));
    // The server's text for a boolean is t or f; the driver gives the whole words.
    QCOMPARE(cell("yes"), DBValue::text(QStringLiteral("true")));
    QCOMPARE(cell("no"), DBValue::text(QStringLiteral("false")));
    // The server writes a uuid in lower case, although the query had it in capitals.
    QCOMPARE(cell("id"), DBValue::text(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")));
    // Dates and times as the server writes them (in the session's UTC): fraction and zone kept, and
    // values past any decodable range as their exact text, never a placeholder.
    QCOMPARE(cell("day"), DBValue::text(QStringLiteral("2024-02-29")));
    QCOMPARE(cell("stamp"), DBValue::text(QStringLiteral("2024-05-06 07:08:09.987")));
    // 07:08:09.5 at +05:30 is 01:38:09.5 in UTC, the session's time zone. The database default,
    // Asia/Kolkata, would have left the hour as it was.
    QCOMPARE(cell("zoned"), DBValue::text(QStringLiteral("2024-05-06 01:38:09.5+00")));
    // One second before midnight at -01 is 00:59:59 UTC on the next day, so the day, month and
    // year all change.
    QCOMPARE(cell("rollover"), DBValue::text(QStringLiteral("2000-01-01 00:59:59+00")));
    QCOMPARE(cell("forever"), DBValue::text(QStringLiteral("infinity")));
    QCOMPARE(cell("ides"), DBValue::text(QStringLiteral("0044-03-15 BC")));
    QCOMPARE(cell("far"), DBValue::text(QStringLiteral("12000-01-01")));
    QCOMPARE(cell("word"), DBValue::text(QStringLiteral("h\u00e9llo")));
    QCOMPARE(cell("doc"), DBValue::text(QStringLiteral("{\"a\": [1, 2]}")));
    QCOMPARE(cell("list"), DBValue::text(QStringLiteral("{1,2}")));
    QCOMPARE(cell("span"), DBValue::text(QStringLiteral("1 day 02:00:00")));
    QCOMPARE(cell("clock"), DBValue::text(QStringLiteral("10:11:12")));
}

void TestPostgreSQLDriver::namesTypes()
{
    REQUIRE_SERVER();
    // The enum gets its type number from this server when it is created, so the driver cannot know
    // its name beforehand and has to ask for it.
    client().exec(QStringLiteral("CREATE TYPE mood AS ENUM ('sad', 'happy')"));
    const QString sql = QStringLiteral(
        "SELECT 1::int2 AS a, 1::int4 AS b, 1::int8 AS c, 1::float4 AS d, 1::float8 AS e,"
        " 1::numeric AS f, ''::bytea AS g, true AS h, gen_random_uuid() AS i, now()::date AS j,"
        " now()::timestamp AS k, now() AS l, 'x'::text AS m, 'x'::varchar AS n, '{}'::jsonb AS o,"
        " ARRAY[1] AS p, 'happy'::mood AS q");
    // The program's own reads and free SQL (which looks the names up once its pipeline is done), each on
    // a connection that has not met the enum yet.
    for (const bool free : {false, true}) {
        const auto driver = connected();
        const ResultSet result = free ? driver->freeQuery(sql) : driver->query(sql);
        QStringList types;
        for (const ColumnInfo& column : result.columns()) {
            // The columns of a query's result carry no key and count as nullable, whatever table
            // they come from.
            QVERIFY(!column.isPrimaryKey && column.isNullable);
            types << column.type;
        }
        // These are the names of the type catalog: int4, where a table's columns are described as
        // integer, and _int4 for an array of int4.
        QCOMPARE(types, (QStringList{"int2", "int4", "int8", "float4", "float8", "numeric", "bytea", "bool",
                                     "uuid", "date", "timestamp", "timestamptz", "text", "varchar", "jsonb",
                                     "_int4", "mood"}));
        QCOMPARE(result.row(0).value(QStringLiteral("q")), DBValue::text(QStringLiteral("happy")));
    }
}

void TestPostgreSQLDriver::freeSQLTakesOneRoundTrip()
{
    REQUIRE_SERVER();
    // The relay stands between driver and server and counts the turns of the conversation. It is
    // declared before the driver, so it outlives the driver's connection.
    TurnCountingRelay relay(m_address->host, quint16(m_address->port));
    ConnectionConfig relayed = config();
    relayed.port = relay.port();
    PostgreSQLDriver driver;
    driver.connect(relayed);

    // Taken after connect(), so that signing in and setting up the session do not count.
    int before = relay.turns();
    const ResultSet rows = driver.freeQuery(QStringLiteral("SELECT g AS n FROM generate_series(1, 3) g"));
    QCOMPARE(rows.rowCount(), 3);
    QCOMPARE(rows.row(2).value(QStringLiteral("n")), DBValue::integer(3));
    // The statement runs in a read-only transaction, as the checks below show. One turn means that
    // the start and end of that transaction travel together with the statement instead of each
    // waiting for an answer.
    QCOMPARE(relay.turns() - before, 1);

    // A statement that fails after some of its rows were sent: its failure, and a session that is ready
    // for the next statement.
    const DatabaseError failure = errorOf(
        [&] { driver.freeQuery(QStringLiteral("SELECT 1 / (g - 2) AS q FROM generate_series(1, 3) g")); });
    // For g = 1 the quotient is -1 and for g = 2 the divisor is zero, so the failure comes after a
    // good row. 22012 is the standard code for a division by zero.
    QCOMPARE(failure.kind(), DatabaseError::Kind::queryFailed);
    QCOMPARE(failure.sqlState(), QStringLiteral("22012"));
    QVERIFY(driver.isConnected());
    // Succeeds only if the failed transaction was ended; in an aborted one the server refuses
    // further statements. The answer also shows that free SQL runs read-only.
    QCOMPARE(driver.freeQuery(QStringLiteral("SELECT current_setting('transaction_read_only') AS ro"))
                 .row(0)
                 .value(QStringLiteral("ro")),
             DBValue::text(QStringLiteral("on")));
    // Outside free SQL the read-only transaction is gone: the rollback ran after the failure.
    QCOMPARE(driver.query(QStringLiteral("SELECT current_setting('transaction_read_only') AS ro"))
                 .row(0)
                 .value(QStringLiteral("ro")),
             DBValue::text(QStringLiteral("off")));
}

void TestPostgreSQLDriver::rowsAsTextsGoThroughCopyOnlyWhenItHoldsTheStatement_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("copied");
    // To be read through COPY, a statement goes between brackets, as in COPY (...) TO STDOUT.
    // Brackets inside strings and quoted names must not count, and these first three rows fit once
    // their text is understood.
    QTest::newRow("brackets in strings and names") << "SELECT ')' AS \")\", (1) AS y" << true;
    // COPY takes no semicolon inside its brackets, so this one has to go before the statement is
    // put there.
    QTest::newRow("a trailing semicolon") << "SELECT 1 AS y;" << true;
    QTest::newRow("a leading comment") << "-- the rows\nSELECT 1 AS y" << true;
    // The bracket would end COPY's own, and the -- would turn the rest into a comment, so COPY
    // would run something other than what was given.
    QTest::newRow("a bracket closed early") << "SELECT 1 AS y) TO STDOUT --" << false;
    // The open bracket would take the one meant to close COPY's.
    QTest::newRow("a bracket left open") << "SELECT (1 AS y" << false;
    // The comment would swallow the closing bracket and what follows it; the open string in the
    // next row does the same.
    QTest::newRow("a comment left open") << "SELECT 1 AS y /* (" << false;
    QTest::newRow("a string left open") << "SELECT 1 AS y, ')" << false;
}

void TestPostgreSQLDriver::rowsAsTextsGoThroughCopyOnlyWhenItHoldsTheStatement()
{
    QFETCH(QString, sql);
    QFETCH(bool, copied);
    REQUIRE_SERVER();
    const auto driver = connected();
    QList<ColumnInfo> described;
    qsizetype rows = 0;
    // queryTexts() reports the columns through the first callback and the rows in batches through
    // the second. Its result says whether the statement was read this way; false is an answer for
    // the caller, not an error.
    const bool read = driver->queryTexts(
        sql, 1024, [&](const QList<ColumnInfo>& columns) { described = columns; },
        [&](const TextRows& batch) {
            rows += batch.rowCount();
            return true;
        });
    QCOMPARE(read, copied);
    // What COPY could not hold is not run at all: the caller reads it as values.
    QCOMPARE(rows, copied ? 1 : 0);
    // The expected number of columns is the number of " AS " in the statement: two in the first
    // row, one in the others that are copied. A new row has to name each of its columns that way.
    QCOMPARE(described.size(), copied ? qsizetype(QString(sql).count(QStringLiteral(" AS "))) : 0);
    QVERIFY(driver->isConnected());
}

void TestPostgreSQLDriver::queryErrorsAreClassified()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    // The whole description is compared, so it has to end with the server's main message, without
    // the lines that point at the place in the statement.
    QCOMPARE(errorOf([&] { driver->query(QStringLiteral("SELECT * FROM missing")); }),
             DatabaseError::queryFailed(
                 QStringLiteral("PostgreSQL query failed: ERROR: relation \"missing\" does not exist")));
    QCOMPARE(errorOf([&] { driver->query(QStringLiteral("SELECT 1 / 0")); }),
             DatabaseError::queryFailed(QStringLiteral("PostgreSQL query failed: ERROR: division by zero")));
    // The connection stays usable.
    QCOMPARE(driver->query(QStringLiteral("SELECT 2 AS two")).row(0).value(QStringLiteral("two")),
             DBValue::integer(2));
}

void TestPostgreSQLDriver::listsSchemasPublicFirst()
{
    REQUIRE_SERVER();
    // The temporary table makes the server create a schema for temporary objects, which must not
    // be listed. The name with a semicolon and quotes tests that names come through unharmed, and
    // the DROPs at the start clear what a stopped run left.
    client().exec(
        QStringLiteral("DROP SCHEMA IF EXISTS zeta CASCADE; DROP SCHEMA IF EXISTS \"Alpha; 'x'\" CASCADE;"
                       "CREATE SCHEMA zeta; CREATE SCHEMA \"Alpha; 'x'\";"
                       "CREATE TEMP TABLE scratch (x int);"));
    const auto driver = connected();
    QStringList names;
    for (const SchemaInfo& schema : driver->schemas())
        names << schema.name;
    // public comes first although Alpha sorts before it; the others follow by name, and the
    // server's own schemas are missing.
    QCOMPARE(names, (QStringList{"public", "Alpha; 'x'", "zeta"}));
    client().exec(QStringLiteral("DROP SCHEMA zeta CASCADE; DROP SCHEMA \"Alpha; 'x'\" CASCADE;"));
}

void TestPostgreSQLDriver::listsTablesAndColumnsOfAnySchema()
{
    REQUIRE_SERVER();
    // The apostrophe would end a string literal if the driver put the schema's name into one
    // unescaped. The second table called orders, in public, shows whether tables of the same name
    // are kept apart by schema.
    client().exec(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"it's\" CASCADE; CREATE SCHEMA \"it's\";"
        "CREATE TABLE \"it's\".orders (id integer, line integer, note varchar(20) NOT NULL, data bytea,"
        " PRIMARY KEY (id, line));"
        "CREATE VIEW \"it's\".recent AS SELECT id FROM \"it's\".orders;"
        "CREATE TABLE public.orders (other text);"));
    const auto driver = connected();
    const QString schema = QStringLiteral("it's");
    QCOMPARE(driver->tables(schema),
             (QList<TableInfo>{{schema, QStringLiteral("orders"), TableInfo::Kind::table},
                               {schema, QStringLiteral("recent"), TableInfo::Kind::view}}));
    // The two flags are primary key and nullable. Both columns of the composite key are marked,
    // and being in the key makes them NOT NULL without saying so. The type has no length:
    // varchar(20) is character varying.
    const QList<ColumnInfo> expected{
        {QStringLiteral("id"), QStringLiteral("integer"), true, false},
        {QStringLiteral("line"), QStringLiteral("integer"), true, false},
        {QStringLiteral("note"), QStringLiteral("character varying"), false, false},
        {QStringLiteral("data"), QStringLiteral("bytea"), false, true},
    };
    QCOMPARE(driver->columns(TableRef{schema, QStringLiteral("orders")}), expected);
    client().exec(QStringLiteral("DROP SCHEMA \"it's\" CASCADE"));
}

void TestPostgreSQLDriver::listsMaterializedViewsAndGeneratedColumns()
{
    REQUIRE_SERVER();
    // Before 12 only identities are generated.
    const bool computed = serverVersion() >= 120000;
    // On 11 and older %1 is empty and the table has no computed column, but the identity is there
    // on every major tested.
    client().exec(
        QStringLiteral(
            "CREATE TABLE parts (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, price numeric,%1 note "
            "text);"
            "INSERT INTO parts (price, note) VALUES (10, 'a');"
            "CREATE MATERIALIZED VIEW part_totals AS SELECT count(*) AS n, sum(price) AS total FROM parts;")
            .arg(computed ? QStringLiteral(" taxed numeric GENERATED ALWAYS AS (price * 1.2) STORED,")
                          : QString()));
    const auto driver = connected();
    const QString schema = QStringLiteral("public");
    // The standard's information_schema leaves materialized views out, so a listing or a
    // description of columns taken from it alone would miss this one.
    QVERIFY(driver->tables(schema).contains(
        TableInfo{schema, QStringLiteral("part_totals"), TableInfo::Kind::view}));
    QStringList described;
    for (const ColumnInfo& column : driver->columns(TableRef{schema, QStringLiteral("part_totals")}))
        described << column.name + QLatin1Char(' ') + column.type;
    QCOMPARE(described, (QStringList{"n bigint", "total numeric"}));

    // The server assigns identities and computes generated columns: an insert leaves both out.
    const QList<ColumnInfo> columns = driver->columns(TableRef{schema, QStringLiteral("parts")});
    QStringList generated;
    for (const ColumnInfo& column : columns)
        generated << column.name + (column.isGenerated ? QStringLiteral(" generated") : QString());
    const QStringList expected = computed ? QStringList{"id generated", "price", "taxed generated", "note"}
                                          : QStringList{"id generated", "price", "note"};
    QCOMPARE(generated, expected);
    // The insert names id and, where it exists, taxed on purpose. The server refuses a given value
    // for either, so the batch succeeds only if mutationStatements() leaves them out by the
    // isGenerated flag of the columns it is handed.
    ValueMap inserted{{QStringLiteral("id"), DBValue::integer(99)},
                      {QStringLiteral("price"), DBValue::text(QStringLiteral("5"))}};
    if (computed)
        inserted.insert(QStringLiteral("taxed"), DBValue::integer(0));
    driver->applyMutations(driver->mutationStatements({PendingChange::insert(inserted)},
                                                      TableRef{schema, QStringLiteral("parts")}, columns));
    // 5 * 1.2 is 6.0, which shows that the server computed the column and the 0 was not written.
    // Before 12 the identity is checked instead: an id other than 99 gives "t".
    QCOMPARE(client().exec(QStringLiteral("SELECT %1 FROM parts WHERE price = 5")
                               .arg(computed ? QStringLiteral("taxed") : QStringLiteral("id <> 99"))),
             computed ? QStringLiteral("6.0") : QStringLiteral("t"));
    client().exec(QStringLiteral("DROP MATERIALIZED VIEW part_totals; DROP TABLE parts"));
}

void TestPostgreSQLDriver::executeIsAlwaysRefused()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE t (x int)"));
    const auto driver = connected();
    // The statement is valid and the table exists, so the refusal comes from the driver and not
    // from an error of the server.
    QCOMPARE(errorOf([&] { driver->execute(QStringLiteral("INSERT INTO t VALUES (1)")); }),
             DatabaseError::readOnlyViolation());
    QCOMPARE(errorOf([&] { driver->query(QStringLiteral("INSERT INTO t VALUES (2)")); }),
             DatabaseError::readOnlyViolation());
    // Asked over another connection: neither of the two inserts left a row.
    QCOMPARE(client().exec(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
    QVERIFY(driver->isConnected());
}

void TestPostgreSQLDriver::explainShowsAnyOneStatementAndRunsNone_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("explained");
    // Plans can be shown for writing statements too, because a plain EXPLAIN does not run what it
    // explains; EXPLAIN ANALYZE does.
    QTest::newRow("a delete") << "DELETE FROM t" << true;
    QTest::newRow("an insert") << "INSERT INTO t VALUES (9)" << true;
    QTest::newRow("a writing CTE") << "WITH d AS (DELETE FROM t RETURNING x) SELECT * FROM d" << true;
    // Whatever would make the explain run the statement, or run a second one, is refused.
    QTest::newRow("its own EXPLAIN ANALYZE") << "EXPLAIN ANALYZE DELETE FROM t" << false;
    QTest::newRow("ANALYZE") << "ANALYZE t" << false;
    // Put behind an open list of EXPLAIN options, this text would add ANALYZE and close the list,
    // and the DELETE would run.
    QTest::newRow("options of its own") << ", ANALYZE) DELETE FROM t" << false;
    QTest::newRow("two statements") << "SELECT 1; DELETE FROM t" << false;
}

void TestPostgreSQLDriver::explainShowsAnyOneStatementAndRunsNone()
{
    QFETCH(QString, statement);
    QFETCH(bool, explained);
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE t (x int)"));
    // Two rows to start with: an INSERT that ran would leave three and a DELETE none, so the count
    // of 2 below rules out both.
    client().exec(QStringLiteral("INSERT INTO t VALUES (1), (2)"));
    const auto driver = connected();
    if (explained) {
        const ResultSet plan = driver->explain(statement);
        QCOMPARE(plan.rowCount(), 1);
        // The plan comes as JSON in a single cell, recognised here by its "Plan" key.
        QVERIFY(
            plan.value(0, 0).value_or(DBValue::null()).description().contains(QStringLiteral("\"Plan\"")));
    } else {
        QCOMPARE(errorOf([&] { driver->explain(statement); }), DatabaseError::readOnlyViolation());
    }
    QCOMPARE(client().exec(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
    QVERIFY(driver->isConnected());
}

void TestPostgreSQLDriver::sqlAsciiTextIsWrittenAsItsBytes()
{
    REQUIRE_SERVER();
    // A SQL_ASCII database keeps whatever bytes it is given, and hands them back unconverted.
    PostgreSQLScratchDatabase ascii(
        *m_address, QStringLiteral("sqlascii"),
        QStringLiteral("ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"));
    PostgreSQLClient fixture(*m_address, ascii.name());
    // Keys that differ only past ASCII: the bytes ff and fe, and what a decoded form would write instead
    // (U+FFFD's UTF-8, a question mark); one more with a backslash and a quote beside a raw byte.
    fixture.exec(QStringLiteral(R"(CREATE TABLE t (k text PRIMARY KEY, v integer);
        INSERT INTO t VALUES (E'a\xff', 1), (E'a\xfe', 2), (E'a\xef\xbf\xbd', 3), ('a?', 4),
                             (E'b\\\xff''q', 5))"));
    auto driver = std::make_unique<PostgreSQLDriver>();
    driver->connect(serverConfig(DatabaseKind::postgresql, *m_address, ascii.name()));
    const TableRef table{QStringLiteral("public"), QStringLiteral("t")};
    const QList<ColumnInfo> columns = driver->columns(table);
    // Ordered by v, so row n holds the key that was inserted with v = n + 1.
    const ResultSet rows = driver->query(QStringLiteral("SELECT k, v FROM t ORDER BY v"));
    QCOMPARE(rows.rowCount(), 5);
    // The rows were read once, before the changes, so the lambda goes on giving the keys as they
    // were then.
    const auto key = [&](qsizetype row) { return *rows.row(row).value(QStringLiteral("k")); };
    // textBytes() gives back the bytes behind a text. The byte ff is not valid UTF-8, so an
    // ordinary decoding would have lost it.
    QCOMPARE(textBytes(key(0).textValue()), QByteArray("a\xff"));
    QCOMPARE(textBytes(key(4).textValue()), QByteArray("b\\\xff'q"));

    // The shown form of such a key (its bytes as escapes) finds its row, and only it.
    for (const FilterOperator op : {FilterOperator::equals, FilterOperator::notEquals}) {
        const ResultSet found =
            driver->query(tableSQL(*driver, table, std::nullopt,
                                   FilterState{QStringLiteral("k"), op, escapedText(key(0).textValue())}));
        // One row has the key and the other four do not. If ff had turned into a replacement
        // character, the key would match the wrong row or none.
        QCOMPARE(found.rowCount(), op == FilterOperator::equals ? 1 : 4);
        if (op == FilterOperator::equals)
            QCOMPARE(found.row(0).value(QStringLiteral("v")), DBValue::integer(1));
    }

    const auto keyOf = [&](qsizetype row) { return ValueMap{{QStringLiteral("k"), key(row)}}; };
    // The row with v = 1 goes to 10, the one with 5 to 50, and the one with 2 is deleted. Were the
    // keys not written as their exact bytes, a\xff and a\xfe could not be told apart.
    driver->applyMutations(driver->mutationStatements(
        {PendingChange::update(keyOf(0), ValueMap{{QStringLiteral("v"), DBValue::integer(10)}}),
         PendingChange::update(keyOf(4), ValueMap{{QStringLiteral("v"), DBValue::integer(50)}}),
         PendingChange::deletion(keyOf(1))},
        table, columns));
    // A text written back is its own bytes too.
    driver->applyMutations(driver->mutationStatements(
        {PendingChange::update(keyOf(2),
                               ValueMap{{QStringLiteral("k"), DBValue::text(textFromBytes("c\xfe", 2))},
                                        {QStringLiteral("v"), DBValue::integer(30)}})},
        table, columns));
    // The keys come back as hex, so the check does not rely on decoding them. 4 is the untouched
    // "a?" (61 3f), 10 is a with ff, 30 the rewritten c with fe, and 50 is b, backslash, ff,
    // quote, q.
    QCOMPARE(fixture.exec(QStringLiteral(
                 "SELECT string_agg(v || ':' || encode(convert_to(k, 'SQL_ASCII'), 'hex'), ',' ORDER BY v) "
                 "FROM t")),
             QStringLiteral("4:613f,10:61ff,30:63fe,50:625cff2771"));
}

void TestPostgreSQLDriver::batchFailureSaysMutationBatchFailed()
{
    REQUIRE_SERVER();
    client().exec(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY); INSERT INTO t VALUES (1)"));
    const auto driver = connected();
    const DatabaseError error = errorOf([&] {
        // The first insert succeeds and the second repeats the key 1. The batch is one
        // transaction, so the row 2 has to go as well.
        driver->applyMutations(
            {{QStringLiteral("INSERT INTO t VALUES (2)"), MutationStatement::Kind::insert},
             {QStringLiteral("INSERT INTO t VALUES (1)"), MutationStatement::Kind::insert}});
    });
    QCOMPARE(error.kind(), DatabaseError::Kind::queryFailed);
    // The start differs from the "PostgreSQL query failed" of a read, so the user can tell that it
    // was a change that failed.
    QVERIFY2(error.description().startsWith(QStringLiteral(
                 "PostgreSQL mutation batch failed: ERROR: duplicate key value violates unique constraint")),
             qPrintable(error.description()));
    QCOMPARE(client().exec(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM t")),
             QStringLiteral("1"));
    // The connection is usable after the rollback.
    driver->applyMutations({{QStringLiteral("INSERT INTO t VALUES (3)"), MutationStatement::Kind::insert}});
    // 3 was stored and 2 is still missing, so the failed batch was really rolled back and not
    // merely left open.
    QCOMPARE(client().exec(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM t")),
             QStringLiteral("1,3"));
}

void TestPostgreSQLDriver::batchChecksReturnedRows()
{
    REQUIRE_SERVER();
    client().exec(
        QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 0), (2, 0)"));
    const auto driver = connected();
    // Without a WHERE the update hits both rows where one is expected; the error carries the
    // expected number first, then the actual one.
    const DataEditingError error = errorOf<DataEditingError>([&] {
        driver->applyMutations({{QStringLiteral("UPDATE t SET v = 5"), MutationStatement::Kind::update}});
    });
    QCOMPARE(error, DataEditingError::affectedRows(1, 2));
    // Had the update been kept, the sum would be 10. The count is therefore checked before the
    // commit, while it can still be undone.
    QCOMPARE(client().exec(QStringLiteral("SELECT sum(v) FROM t")), QStringLiteral("0"));
    // A deletion that hits exactly one row passes the same check.
    driver->applyMutations(
        {{QStringLiteral("DELETE FROM t WHERE id = 2"), MutationStatement::Kind::deletion}});
    QCOMPARE(client().exec(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
}

void TestPostgreSQLDriver::aSortedPageIsCutAfterItsRowsAreChosen_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("forward") << false;
    QTest::newRow("reversed") << true;
}

// The sizes and starts of the cut are worked out for the page's rows only, not for every row the server
// sorts; a value just over the bound is still cut and one at it is whole, in the page's order.
void TestPostgreSQLDriver::aSortedPageIsCutAfterItsRowsAreChosen()
{
    QFETCH(bool, reversed);
    REQUIRE_SERVER();
    // The names run from n10001 to n11000, all with five digits, so their order as text is that of
    // the ids. Ids 1 and 1000 get values of 65537 bytes, one over the bound, and 2 and 999 texts
    // of exactly 65536, so both ends of the table have one of each.
    client().exec(QStringLiteral(
        "DROP TABLE IF EXISTS sorted_cut;"
        "CREATE TABLE sorted_cut (id int PRIMARY KEY, name text, body text, data bytea);"
        "INSERT INTO sorted_cut SELECT g, 'n' || (10000 + g), 'b' || g, '\\x00'::bytea "
        "FROM generate_series(1, 1000) g;"
        "UPDATE sorted_cut SET body = repeat('x', 65537), data = decode(repeat('ab', 65537), 'hex') "
        "WHERE id IN (1, 1000);"
        "UPDATE sorted_cut SET body = repeat('y', 65536) WHERE id IN (2, 999);"));
    const auto driver = connected();
    const TableRef table{QStringLiteral("public"), QStringLiteral("sorted_cut")};
    const QList<ColumnInfo> columns = driver->columns(table);
    const SortState sort{QStringLiteral("name"), SortDirection::ascending};
    const ValueCut cut = ValueCut::forTable(*driver, columns, sort);
    // name is a text column as well, but the page is sorted by it and it is not cut; id is an
    // integer.
    QCOMPARE(cut.cutColumns(), (QStringList{"body", "data"}));
    // Three rows from the start of the order. With reversed set, the same request asks for the
    // three at the other end.
    const std::optional<QString> sql =
        pageSQL(*driver, PageRequest{table, std::nullopt, PageOrder::forTable(*driver, columns, false, sort),
                                     3, 0, reversed, std::nullopt, cut});
    QVERIFY(sql);

    // The sort's rows carry the table's values alone; the sizes are asked above it.
    const QJsonDocument plan = QJsonDocument::fromJson(
        client().exec(QStringLiteral("EXPLAIN (VERBOSE, FORMAT JSON) ") + *sql).toUtf8());
    QStringList sortOutputs;
    QStringList allOutputs;
    // The plan is a tree, and a lambda can call itself only through a name with a declared type,
    // hence std::function. It gathers the output columns of all nodes and, apart from them, those
    // of the Sort nodes.
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        for (const QJsonValue& output : node.value(QStringLiteral("Output")).toArray()) {
            allOutputs << output.toString();
            if (node.value(QStringLiteral("Node Type")).toString() == QLatin1String("Sort"))
                sortOutputs << output.toString();
        }
        for (const QJsonValue& child : node.value(QStringLiteral("Plans")).toArray())
            walk(child.toObject());
    };
    // EXPLAIN in JSON gives an array with one object, whose "Plan" is the root node. VERBOSE is
    // what makes the nodes list their output.
    walk(plan.array().first().toObject().value(QStringLiteral("Plan")).toObject());
    // Without a Sort node the next check would pass with nothing to look at, for instance if the
    // planner read an index instead.
    QVERIFY2(!sortOutputs.isEmpty(), qPrintable(plan.toJson()));
    QVERIFY2(!sortOutputs.join(' ').contains(QLatin1String("octet_length")), qPrintable(plan.toJson()));
    // The counterpart: the sizes do have to be asked somewhere in the plan, or the check on the
    // Sort would prove nothing.
    QVERIFY2(allOutputs.join(' ').contains(QLatin1String("octet_length")), qPrintable(plan.toJson()));

    // applied() joins the sizes to the values they belong to, which cutSize() then gives. The
    // reversed page arrives from the server in descending order and is turned round here to read
    // like the table.
    ResultSet rows = cut.applied(driver->query(*sql));
    if (reversed)
        rows = rows.reversed();
    QCOMPARE(rows.rowCount(), 3);
    // Forward the first three names (ids 1, 2, 3); reversed the last three (ids 998, 999, 1000).
    const QList<qint64> ids = reversed ? QList<qint64>{998, 999, 1000} : QList<qint64>{1, 2, 3};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(rows.row(row).value(QStringLiteral("id")), DBValue::integer(ids[row]));
        const bool over = ids[row] == 1 || ids[row] == 1000;
        const bool atTheBound = ids[row] == 2 || ids[row] == 999;
        // The size is that of the whole value, not of what was sent. A value that was not cut has
        // no size, and that is how the two are told apart.
        QCOMPARE(rows.row(row).cutSize(QStringLiteral("body")),
                 over ? std::optional<qint64>(65537) : std::nullopt);
        // The same for bytea, where the size counts bytes: 65537 pairs of hex digits.
        QCOMPARE(rows.row(row).cutSize(QStringLiteral("data")),
                 over ? std::optional<qint64>(65537) : std::nullopt);
        if (over)
            QCOMPARE(rows.row(row).value(QStringLiteral("body")),
                     DBValue::text(QString(ValueCut::prefixLength, QLatin1Char('x'))));
        else if (atTheBound)
            QCOMPARE(rows.row(row).value(QStringLiteral("body")),
                     DBValue::text(QString(65536, QLatin1Char('y'))));
    }
}

void TestPostgreSQLDriver::jsonAndXmlAreCutThroughTheirText()
{
    REQUIRE_SERVER();
    // All three values of the first row pass 65536 bytes: the json text, for one, has 1 + 40000 *
    // 3 + 2 = 120003. The second row is short in every column.
    client().exec(QStringLiteral(
        "CREATE TABLE j (id int PRIMARY KEY, doc jsonb, plain json, x xml);"
        "INSERT INTO j VALUES (1, jsonb_build_object('items', (SELECT jsonb_agg(g) FROM generate_series(1, "
        "30000) g)),"
        " ('[' || repeat('1, ', 40000) || '1]')::json, xmlelement(name big, repeat('x', 100000)));"
        "INSERT INTO j VALUES (2, '{\"a\": 1}', '[]', '<a/>')"));
    const auto driver = connected();
    const TableRef j{QStringLiteral("public"), QStringLiteral("j")};
    const QList<ColumnInfo> columns = driver->columns(j);
    const ValueCut cut = ValueCut::forTable(*driver, columns, std::nullopt);
    // The server has no octet_length() or left() for json, jsonb or xml, so these columns can be
    // cut only through a cast to text.
    QCOMPARE(cut.cutColumns(), (QStringList{"doc", "plain", "x"}));
    const std::optional<QString> sql = pageSQL(
        *driver, PageRequest{j, std::nullopt, PageOrder::forTable(*driver, columns, false, std::nullopt), 10,
                             0, false, std::nullopt, cut});
    QVERIFY(sql);
    const ResultSet rows = cut.applied(driver->query(*sql));
    QCOMPARE(rows.rowCount(), 2);
    for (const QString& column : {QStringLiteral("doc"), QStringLiteral("plain"), QStringLiteral("x")}) {
        const QString expression = QStringLiteral("CAST(%1 AS text)").arg(column);
        // The size has to be that of the value's text, measured here by the server itself. How
        // jsonb is stored has no bearing on it.
        QCOMPARE(rows.row(0).cutSize(column),
                 std::optional<qint64>(
                     client()
                         .exec(QStringLiteral("SELECT octet_length(%1) FROM j WHERE id = 1").arg(expression))
                         .toLongLong()));
        // The start is compared with left() on the same text, so the cut falls where the server
        // would make it.
        QCOMPARE(rows.row(0).value(column),
                 DBValue::text(client().exec(QStringLiteral("SELECT left(%1, %2) FROM j WHERE id = 1")
                                                 .arg(expression)
                                                 .arg(ValueCut::prefixLength))));
        // The short values of the second row come whole and carry no size.
        QVERIFY(!rows.row(1).cutSize(column));
    }
    QCOMPARE(rows.row(1).value(QStringLiteral("doc")), DBValue::text(QStringLiteral("{\"a\": 1}")));

    // The whole value, read as a page would read it again, starts as the page's start did; an edit made
    // against that start holds.
    const ResultSet whole = driver->query(QStringLiteral("SELECT doc FROM public.j WHERE id = 1"));
    QVERIFY(whole.value(0, 0)->textValue().startsWith(rows.row(0).value(QStringLiteral("doc"))->textValue()));
    // The edit carries the start that was read and, in the second map, the size of the whole
    // value. Taken for the complete document, the start would not match what is stored, and the
    // edit would look like a conflict.
    const PendingChange edit =
        PendingChange::update({{QStringLiteral("id"), DBValue::integer(1)}},
                              {{QStringLiteral("doc"), DBValue::text(QStringLiteral("{\"b\": 2}"))}})
            .withReadValues({{QStringLiteral("doc"), *rows.row(0).value(QStringLiteral("doc"))}},
                            {{QStringLiteral("doc"), *rows.row(0).cutSize(QStringLiteral("doc"))}});
    driver->applyMutations(driver->mutationStatements({edit}, j, columns));
    QCOMPARE(client().exec(QStringLiteral("SELECT doc FROM j WHERE id = 1")), QStringLiteral("{\"b\": 2}"));
}

void TestPostgreSQLDriver::estimatesOnlyWhatTheServerCounted()
{
    REQUIRE_SERVER();
    // Too few rows for the autovacuum to analyse any of them on its own.
    client().exec(QStringLiteral(
        "CREATE TABLE counted (id int); INSERT INTO counted SELECT generate_series(1, 40); ANALYZE counted;"
        "CREATE TABLE uncounted (id int); INSERT INTO uncounted SELECT generate_series(1, 40);"
        "CREATE TABLE whole (id int) PARTITION BY RANGE (id);"
        "CREATE TABLE whole_low PARTITION OF whole FOR VALUES FROM (0) TO (1000);"
        "INSERT INTO whole SELECT generate_series(1, 40); ANALYZE whole_low;"
        "CREATE VIEW shown AS SELECT 1 AS x;"));
    const auto driver = connected();
    // Gives the estimate for a relation in public; an empty optional stands for no estimate.
    const auto estimate = [&](const char* name) {
        return driver->estimatedRowCount(TableRef{QStringLiteral("public"), QString::fromLatin1(name)});
    };
    // ANALYZE reads a table this small completely, so the estimate is exact.
    QCOMPARE(estimate("counted"), std::optional<qint64>(40));
    QCOMPARE(estimate("whole_low"), std::optional<qint64>(40));
    // Never counted: no estimate, not an estimate of none.
    QCOMPARE(estimate("uncounted"), std::nullopt);
    // Only the partition was analysed, and that counts nothing for its parent. The server marks a
    // relation that was never counted with 0 rows before 14 and with -1 from then on; neither may
    // be shown as a number. The view below has no rows of its own to count.
    QCOMPARE(estimate("whole"), std::nullopt);
    QCOMPARE(estimate("shown"), std::nullopt);
}

void TestPostgreSQLDriver::realsAreReadExactly()
{
    REQUIRE_SERVER();
    const auto driver = connected();
    // Each as the server computes it, and its text read back as the same number: before 12 the server
    // writes fewer digits unless asked for more.
    const ResultSet values = driver->query(QStringLiteral(
        "SELECT 0.1::float8 + 0.2::float8 AS sum, 1::float8 / 3 AS third, 1e-300::float8 AS tiny"));
    const ResultRow row = values.row(0);
    // In doubles this is 0.30000000000000004. Written with 15 digits it would be 0.3, which reads
    // back as another number.
    const double sum = 0.1 + 0.2;
    QCOMPARE(row.value(QStringLiteral("sum")), DBValue::real(sum));
    QCOMPARE(row.value(QStringLiteral("third")), DBValue::real(1.0 / 3));
    QCOMPARE(row.value(QStringLiteral("tiny")), DBValue::real(1e-300));
}

void TestPostgreSQLDriver::commitCheckAsksTheServer()
{
    REQUIRE_SERVER();
    // Kept for the whole case, because BEGIN, the question for the id and the end have to happen
    // in one session; client() would open a new one for each.
    PostgreSQLClient other = client();
    const auto transaction = [&](const char* end) {
        other.exec(QStringLiteral("BEGIN"));
        // Asking for the id makes the server assign one, even though the transaction writes
        // nothing.
        const QString id = other.exec(QStringLiteral("SELECT txid_current()::text"));
        other.exec(QString::fromLatin1(end));
        UncertainCommit commit;
        // Only the transaction's id is set, so wasCommitted() has to answer from that.
        commit.transactionID = id;
        return commit;
    };
    const UncertainCommit committed = transaction("COMMIT");
    const UncertainCommit rolledBack = transaction("ROLLBACK");
    const auto driver = connected();
    // The driver connected after both transactions had ended and took no part in them, as after a
    // lost connection. The optional has to hold a definite answer in both cases.
    QCOMPARE(driver->wasCommitted(committed), std::optional<bool>(true));
    QCOMPARE(driver->wasCommitted(rolledBack), std::optional<bool>(false));
}

void TestPostgreSQLDriver::virtualGeneratedColumnsAreShownAsSuch()
{
    REQUIRE_SERVER();
    // Older servers do not know the word VIRTUAL here, so the fixture itself would fail.
    if (serverVersion() < 180000)
        QSKIP("virtual generated columns came in PostgreSQL 18");
    client().exec(QStringLiteral(
        "CREATE TABLE priced (id int PRIMARY KEY, price numeric,"
        " taxed numeric GENERATED ALWAYS AS (price * 1.2) VIRTUAL, kept numeric GENERATED ALWAYS AS (price) "
        "STORED, note text DEFAULT 'n')"));
    const auto driver = connected();
    const TableRef priced{QStringLiteral("public"), QStringLiteral("priced")};
    const TableStructure structure = driver->tableStructure(priced);
    QCOMPARE(structure.columns.size(), 5);
    // The word at the end has to tell the two kinds apart: taxed is VIRTUAL, while kept, two lines
    // on, is STORED.
    QCOMPARE(structure.columns.at(2).generated,
             QStringLiteral("GENERATED ALWAYS AS ((price * 1.2)) VIRTUAL"));
    QCOMPARE(structure.columns.at(2).defaultValue, std::optional<QString>());
    // A bare column has no parentheses of its own, so there is one pair here and two around the
    // product above.
    QCOMPARE(structure.columns.at(3).generated, QStringLiteral("GENERATED ALWAYS AS (price) STORED"));
    QCOMPARE(structure.columns.at(4).defaultValue, std::optional<QString>(QStringLiteral("'n'::text")));
    QVERIFY2(structure.ddl.contains(
                 QLatin1String("\"taxed\" numeric GENERATED ALWAYS AS ((price * 1.2)) VIRTUAL,")),
             qPrintable(structure.ddl));

    // The DDL makes the same table again, and the server computes the column: an insert leaves it out.
    QString again = structure.ddl;
    // The index of the primary key is renamed with the table, since index names have to be unique
    // within the schema.
    again.replace(QLatin1String("\"priced\""), QLatin1String("\"priced_again\""))
        .replace(QLatin1String("priced_pkey"), QLatin1String("priced_again_pkey"));
    client().exec(again);
    // The columns are compared whole, so a column that came back as STORED, or with a plain
    // default, would show.
    QCOMPARE(
        driver->tableStructure(TableRef{QStringLiteral("public"), QStringLiteral("priced_again")}).columns,
        structure.columns);
    const QList<ColumnInfo> columns = driver->columns(priced);
    QVERIFY(columns.at(2).isGenerated);
    // taxed is given on purpose. The server refuses a value for a generated column, so the insert
    // works only because the statement leaves it out.
    driver->applyMutations(driver->mutationStatements(
        {PendingChange::insert(ValueMap{{QStringLiteral("id"), DBValue::integer(1)},
                                        {QStringLiteral("price"), DBValue::text(QStringLiteral("5"))},
                                        {QStringLiteral("taxed"), DBValue::integer(0)}})},
        priced, columns));
    // 5 * 1.2, worked out by the server; the 0 that was given went nowhere.
    QCOMPARE(client().exec(QStringLiteral("SELECT taxed FROM priced WHERE id = 1")), QStringLiteral("6.0"));
}

void TestPostgreSQLDriver::xmlWithADeclarationAndCompositeValuesAreEdited()
{
    REQUIRE_SERVER();
    // The server shows an xml value without the declaration its text keeps; a composite literal beside
    // "=" would be an anonymous record.
    client().exec(
        QStringLiteral("CREATE TYPE pair AS (a int, b text);"
                       "CREATE TABLE docs (k pair PRIMARY KEY, x xml, v pair, note text);"
                       "INSERT INTO docs VALUES ('(1,one)', '<?xml version=\"1.0\"?><r/>', '(2,two)', 'n'),"
                       " ('(3,three)', '<s/>', NULL, 'm')"));
    const auto driver = connected();
    const TableRef docs{QStringLiteral("public"), QStringLiteral("docs")};
    const QList<ColumnInfo> columns = driver->columns(docs);
    QCOMPARE(columns.at(0).type, QStringLiteral("pair"));
    // Descending by note, so row 0 is the one with n and the key (1,one), and row 1 the one with m
    // and the key (3,three).
    const ResultSet rows = driver->query(QStringLiteral("SELECT * FROM public.docs ORDER BY note DESC"));
    const ResultRow first = rows.row(0);
    QCOMPARE(first.value(QStringLiteral("x")), DBValue::text(QStringLiteral("<r/>")));
    // The key of the composite type is used as it was read, the text (1,one), and has to find its
    // row again in the statements below.
    const ValueMap key{{QStringLiteral("k"), *first.value(QStringLiteral("k"))}};
    // These are the shown forms. For x that is <r/> without the declaration, so a comparison with
    // the stored text would find a change where there was none.
    const ValueMap read{{QStringLiteral("x"), *first.value(QStringLiteral("x"))},
                        {QStringLiteral("v"), *first.value(QStringLiteral("v"))}};
    driver->applyMutations(driver->mutationStatements(
        {PendingChange::update(key, {{QStringLiteral("x"), DBValue::text(QStringLiteral("<r>edited</r>"))},
                                     {QStringLiteral("v"), DBValue::text(QStringLiteral("(4,four)"))}})
             .withReadValues(read)},
        docs, columns));
    // concat() takes the values through their output text, which gives both edited values in one
    // query.
    QCOMPARE(client().exec(QStringLiteral("SELECT concat(x, ' ', v) FROM docs WHERE note = 'n'")),
             QStringLiteral("<r>edited</r> (4,four)"));

    // Filters compare these types through the text the grid shows.
    const auto counted = [&](const QString& column, FilterOperator op, const QString& value) {
        // The filter carries the description of its column, type included, because these types
        // cannot simply be compared with a text.
        FilterState filter{column, op, value};
        for (const ColumnInfo& described : columns) {
            if (described.name == column)
                filter.described = described;
        }
        return readRowCount(driver->query(rowCountSQL(*driver, docs, filter)));
    };
    // One row was just edited to this value; the other has a null there, which equals nothing.
    QCOMPARE(counted(QStringLiteral("v"), FilterOperator::equals, QStringLiteral("(4,four)")), 1);
    // Of the two keys this leaves (3,three).
    QCOMPARE(counted(QStringLiteral("k"), FilterOperator::notEquals, QStringLiteral("(1,one)")), 1);
    QCOMPARE(counted(QStringLiteral("x"), FilterOperator::equals, QStringLiteral("<s/>")), 1);
    // Matches <r>edited</r>, as the pattern asks only for the start.
    QCOMPARE(counted(QStringLiteral("x"), FilterOperator::like, QStringLiteral("<r>%")), 1);
    QCOMPARE(counted(QStringLiteral("v"), FilterOperator::like, QStringLiteral("(4,%")), 1);

    // A row changed since it was read is still told apart.
    const DataEditingError changed = errorOf<DataEditingError>([&] {
        // The values read before the first edit are used again. By now the row holds <r>edited</r>
        // and (4,four), so they no longer match and the update must not overwrite the row.
        driver->applyMutations(driver->mutationStatements(
            {PendingChange::update(key, {{QStringLiteral("x"), DBValue::text(QStringLiteral("<t/>"))}})
                 .withReadValues(read)},
            docs, columns));
    });
    QCOMPARE(changed.kind(), DataEditingError::Kind::rowChanged);

    // An insert and a deletion in one batch, both with composite keys: the first from a text as a
    // user would type it, the second as it was read.
    driver->applyMutations(driver->mutationStatements(
        {PendingChange::insert({{QStringLiteral("k"), DBValue::text(QStringLiteral("(5,five)"))},
                                {QStringLiteral("note"), DBValue::text(QStringLiteral("o"))}}),
         PendingChange::deletion({{QStringLiteral("k"), *rows.row(1).value(QStringLiteral("k"))}})},
        docs, columns));
    // (3,three) is gone and (5,five) has come. By note the order is n, then o.
    QCOMPARE(client().exec(QStringLiteral("SELECT string_agg(k::text, ' ' ORDER BY note) FROM docs")),
             QStringLiteral("(1,one) (5,five)"));
}

// Starts the cases without a GUI; they need an event loop but no display. As the class is declared
// in this source file, its .moc file has to be included below.
QTEST_GUILESS_MAIN(TestPostgreSQLDriver)
#include "tst_postgresqldriver.moc"
