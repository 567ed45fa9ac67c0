// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ownedthreads.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/datacompare.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using namespace Tabulon::Testing;

// Compares tables held in two databases, row by row along their key, and makes one match the
// other. Each test fills a source and a target with known differences, hands DataCompare a driver,
// a configuration and a table for each side, then calls prepare() and run() in that order and
// checks the counts and the list of differences. The sync tests pass those differences on to
// applySync() and look at the target again. The source is a SQLite file throughout; server targets
// are added when a test server is configured.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// Runs one or more statements on a connection of its own and closes it again, so no lock or open
// transaction is left when a comparison opens the same file.
void sqliteExec(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The message is copied before SQLite's buffer is freed, and the connection is closed before
    // the check, because a failing QVERIFY2 returns on the spot. Freeing a null error is a
    // harmless no-op.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(result == SQLITE_OK, qPrintable(message));
}

// Used for both sides of a comparison; the path alone decides which file is opened, since the
// display name is the same for each.
ConnectionConfig sqliteConfig(const QString& path)
{
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;
    config.name = QStringLiteral("file");
    return config;
}

// 5,000 rows keyed 1…5000 (past two pages), the value a function of the key.
const char* const sqliteRows =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
    "INSERT INTO t SELECT i, 'row ' || i, i * 2 FROM n;";

} // namespace

// The tests share no databases: each creates its files in a temporary folder and its server tables
// in a scratch database, so they can run singly or in any order.
class TestDataCompare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void sameValue_data();
    void sameValue();
    void sqliteTablesByKeyAcrossPages();
    void textKeysFollowTheirBytes_data();
    void textKeysFollowTheirBytes();
    void refusesKeysItCantMatch();
    void syncMakesTheTargetMatch_data();
    void syncMakesTheTargetMatch();
    void syncRefusesARowChangedSinceTheCompare();
};

// The rules for calling two values equal when they come from different databases. Numbers count by
// value and not by spelling or type, text counts by its code points, and NULL equals nothing but
// NULL.
void TestDataCompare::sameValue_data()
{
    QTest::addColumn<DBValue>("a");
    QTest::addColumn<DBValue>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("integers") << DBValue::integer(5) << DBValue::integer(5) << true;
    // Trailing zeros carry no weight, so a numeric column that prints 1.000 matches the integer 1.
    QTest::newRow("integer and decimal text") << DBValue::integer(1) << DBValue::unknown("1.000") << true;
    QTest::newRow("decimals") << DBValue::unknown("12.50") << DBValue::text("012.5") << true;
    QTest::newRow("different decimals") << DBValue::unknown("12.51") << DBValue::text("12.5") << false;
    QTest::newRow("integer and whole double") << DBValue::integer(3) << DBValue::real(3.0) << true;
    QTest::newRow("integer and fractional double") << DBValue::integer(3) << DBValue::real(3.5) << false;
    // The double nearest to 0.1 isn't exactly 0.1, yet it must match the decimal 0.1, while a
    // decimal that differs in the eighth place, as in the next row, must not.
    QTest::newRow("double and its decimal") << DBValue::real(0.1) << DBValue::unknown("0.1") << true;
    QTest::newRow("double and another decimal")
        << DBValue::real(0.1) << DBValue::unknown("0.10000001") << false;
    // PostgreSQL writes booleans as t and f where other databases store 1 and 0. The match covers
    // just those two numbers: "t" is not equal to 2, although 2 counts as true in many languages.
    QTest::newRow("boolean text and integer") << DBValue::text("t") << DBValue::integer(1) << true;
    QTest::newRow("boolean false") << DBValue::unknown("false") << DBValue::integer(0) << true;
    QTest::newRow("boolean against 2") << DBValue::text("t") << DBValue::integer(2) << false;
    // One side is a single code point, the other a plain e followed by a combining accent. They
    // look alike but are stored differently, so without normalization they are a difference.
    QTest::newRow("text by code points") << DBValue::text("é") << DBValue::text("e\u0301") << false;
    QTest::newRow("text and its bytes") << DBValue::text("ab") << DBValue::blob("ab") << true;
    QTest::newRow("null and null") << DBValue::null() << DBValue::null() << true;
    QTest::newRow("null and empty") << DBValue::null() << DBValue::text("") << false;
    // Text that can't be read as a number must not fall back to 0, or "abc" would match a zero.
    QTest::newRow("text that is no number") << DBValue::text("abc") << DBValue::integer(0) << false;
    QTest::newRow("negative zero") << DBValue::unknown("-0.0") << DBValue::integer(0) << true;
}

// Each pair is tried both ways round, because either side of a comparison may hold either type.
void TestDataCompare::sameValue()
{
    QFETCH(DBValue, a);
    QFETCH(DBValue, b);
    QFETCH(bool, same);
    QCOMPARE(DataCompare::sameValue(a, b), same);
    QCOMPARE(DataCompare::sameValue(b, a), same);
}

// Compares two SQLite tables that are too long for one page. The changed keys are spread from the
// first row to the last page, so a row skipped or read twice at a page border would upset the
// counts.
void TestDataCompare::sqliteTablesByKeyAcrossPages()
{
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.db"));
    const QString two = dir.filePath(QStringLiteral("two.db"));
    for (const QString& path : {one, two})
        sqliteExec(path,
                   QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER); ") +
                       QLatin1String(sqliteRows));
    // Two rows gone from the target, one added, three changed (one of them in the last page).
    sqliteExec(
        two, QStringLiteral("DELETE FROM t WHERE id IN (7, 2500); INSERT INTO t VALUES (6000, 'new', 0);"
                            "UPDATE t SET name = 'changed' WHERE id IN (1, 2001); UPDATE t SET amount = NULL "
                            "WHERE id = 4999; ALTER TABLE t ADD COLUMN extra TEXT;"));
    // The drivers are handed over as unique pointers, so each side gets one of its own, even
    // though both are SQLite.
    DataCompare compare({std::make_unique<SQLiteDriver>(), sqliteConfig(one), TableRef{"main", "t"}},
                        {std::make_unique<SQLiteDriver>(), sqliteConfig(two), TableRef{"main", "t"}});
    const Outcome prepared = awaitTask(compare.prepare());
    QVERIFY2(!prepared.failed(), qPrintable(prepared.message));
    QCOMPARE(compare.keyColumns(), QStringList{QStringLiteral("id")});
    // A column that exists on one side only is reported with the name of that side and left out of
    // the comparison. If it were compared, the 4,995 equal rows would count as changed.
    QCOMPARE(compare.unmatchedColumns(), QStringList{QStringLiteral("target: extra")});
    const Outcome ran = awaitTask(compare.run(), 120'000);
    QVERIFY2(!ran.failed(), qPrintable(ran.message));
    // The order is only in source, only in target, changed, same. Keys 7 and 2500 are missing from
    // the target, 6000 is new there, and 1, 2001 and 4999 were changed, which leaves 5000 - 2 - 3
    // = 4995 equal rows.
    QCOMPARE(compare.counts(), (DataCompare::Counts{2, 1, 3, 4995}));
    // 2 + 1 + 3 differences; equal rows are counted but not listed.
    QCOMPARE(compare.differences().size(), 6);
    // The list follows the key: row 1, whose name was changed, comes first, and the added row 6000
    // comes last, although it is of another kind.
    const RowDifference& first = compare.differences().first();
    QCOMPARE(first.kind, RowDifference::Kind::changed);
    QCOMPARE(first.source.value(QStringLiteral("id"))->integerValue(), 1);
    QCOMPARE(first.changedColumns, QStringList{QStringLiteral("name")});
    QCOMPARE(compare.differences().last().kind, RowDifference::Kind::onlyTarget);
    QCOMPARE(compare.sourceRowsRead(), 5000);
    // 5000 rows less the two deleted plus the one added.
    QCOMPARE(compare.targetRowsRead(), 4999);
}

// Rows for servers are added only if one is configured, so the test shrinks to SQLite on a machine
// without them and needs no skip.
void TestDataCompare::textKeysFollowTheirBytes_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("sqlite") << DatabaseKind::sqlite;
    if (serverAddress("PG"))
        QTest::newRow("postgresql") << DatabaseKind::postgresql;
    if (serverAddress("MYSQL"))
        QTest::newRow("mysql") << DatabaseKind::mysql;
}

void TestDataCompare::textKeysFollowTheirBytes()
{
    // The source is a SQLite file; the target the same rows on the server, where the collation would order
    // "B" before "a" or fold "é" with "e": the comparison must still pair every row.
    QFETCH(DatabaseKind, kind);
    // In UTF-8 byte order these sort as "A b", B, Z, a, b, e, zz, ä, é, ✓. Both sides must deliver
    // that same order, or the merge would report a key as missing on one side and extra on the
    // other. The words are pasted into SQL and split at semicolons below, so they must hold
    // neither a single quote nor a semicolon.
    const QStringList keys{"a", "B", "b", "é", "e", "Z", "zz", "ä", "A b", "✓"};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("source.db"));
    QString inserts;
    for (qsizetype i = 0; i < keys.size(); ++i)
        inserts += QStringLiteral("INSERT INTO words VALUES ('%1', %2);").arg(keys[i]).arg(i);
    sqliteExec(file, QStringLiteral("CREATE TABLE words (word TEXT PRIMARY KEY, n INTEGER);") + inserts);

    std::unique_ptr<DatabaseDriver> targetDriver;
    ConnectionConfig targetConfig;
    TableRef targetTable{"main", "words"};
    // The scratch databases are held at function level, not inside the branches, so the one in use
    // outlives its branch and, being declared earlier, also the comparison that connects to it.
    std::unique_ptr<PostgreSQLScratchDatabase> pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> myDatabase;
    QString changedInserts;
    // The same rows as in the source except for "é", which has number 3 there and gets 99 here.
    // That one change shows that values are compared as well as keys.
    for (qsizetype i = 0; i < keys.size(); ++i)
        changedInserts +=
            QStringLiteral("INSERT INTO words VALUES ('%1', %2);").arg(keys[i]).arg(keys[i] == "é" ? 99 : i);
    if (kind == DatabaseKind::sqlite) {
        const QString target = dir.filePath(QStringLiteral("target.db"));
        sqliteExec(target,
                   QStringLiteral("CREATE TABLE words (word TEXT PRIMARY KEY, n INTEGER);") + changedInserts);
        targetDriver = std::make_unique<SQLiteDriver>();
        targetConfig = sqliteConfig(target);
    } else if (kind == DatabaseKind::postgresql) {
        const ServerAddress pg = *serverAddress("PG");
        pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(pg, QStringLiteral("compare"));
        // The client is a temporary, so its connection ends with this statement, before the
        // comparison opens its own. The column n is numeric(10,2) here, so a 4 from the source
        // meets 4.00 and has to be matched by value.
        PostgreSQLClient(pg, pgDatabase->name())
            .exec(QStringLiteral("CREATE TABLE words (word text PRIMARY KEY, n numeric(10,2));") +
                  changedInserts);
        targetDriver = std::make_unique<PostgreSQLDriver>();
        targetConfig = serverConfig(kind, pg, pgDatabase->name());
        targetTable = {"public", "words"};
    } else {
        const ServerAddress my = *serverAddress("MYSQL");
        myDatabase = std::make_unique<MySQLScratchDatabase>(my, QStringLiteral("compare"));
        MySQLClient client(my, myDatabase->name());
        // A case- and accent-insensitive collation would take "B" and "b" for one key: the table keeps them
        // apart with a binary one, and the comparison orders by bytes whatever the collation.
        client.exec(
            QStringLiteral("CREATE TABLE words (word varchar(20) COLLATE utf8mb4_bin PRIMARY KEY, n int)"));
        // The inserts are sent one at a time. SkipEmptyParts drops the empty piece after the last
        // semicolon, which would otherwise be run as an empty statement.
        for (const QString& statement : changedInserts.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            client.exec(statement);
        targetDriver = std::make_unique<MySQLDriver>();
        targetConfig = serverConfig(kind, my, myDatabase->name());
        // MySQL has no schema level below the database, so the database name takes the place that
        // "main" and "public" have for the others.
        targetTable = {myDatabase->name(), "words"};
    }
    DataCompare compare({std::make_unique<SQLiteDriver>(), sqliteConfig(file), TableRef{"main", "words"}},
                        {std::move(targetDriver), targetConfig, targetTable});
    const Outcome prepared = awaitTask(compare.prepare());
    QVERIFY2(!prepared.failed(), qPrintable(prepared.message));
    const Outcome ran = awaitTask(compare.run(), 120'000);
    QVERIFY2(!ran.failed(), qPrintable(ran.message));
    // All ten keys are paired: nothing is on one side only, "é" is changed, and the other nine are
    // the same.
    QCOMPARE(compare.counts(), (DataCompare::Counts{0, 0, 1, qint64(keys.size() - 1)}));
    QCOMPARE(compare.differences().first().source.value(QStringLiteral("word"))->description(),
             QStringLiteral("é"));
}

// Each table pair has a key that can't be used, and prepare() must say why before any rows are
// compared: a floating-point key, no key at all, and a key whose type differs between the two
// sides.
void TestDataCompare::refusesKeysItCantMatch()
{
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.db"));
    const QString two = dir.filePath(QStringLiteral("two.db"));
    sqliteExec(one, QStringLiteral("CREATE TABLE t (k REAL PRIMARY KEY, v); CREATE TABLE plain (v);"
                                   "CREATE TABLE typed (k INTEGER PRIMARY KEY);"));
    sqliteExec(
        two, QStringLiteral("CREATE TABLE t (k REAL PRIMARY KEY, v); CREATE TABLE typed (k TEXT PRIMARY KEY);"
                            "CREATE TABLE plain (v);"));
    // Makes a new comparison for the table of this name in both files and returns the refusal. An
    // unexpected success gives an empty string, which fails each of the checks below.
    const auto reason = [&](const QString& table) {
        DataCompare compare({std::make_unique<SQLiteDriver>(), sqliteConfig(one), TableRef{"main", table}},
                            {std::make_unique<SQLiteDriver>(), sqliteConfig(two), TableRef{"main", table}});
        const Outcome prepared = awaitTask(compare.prepare());
        return prepared.failed() ? prepared.message : QString();
    };
    QVERIFY(
        reason(QStringLiteral("t")).contains(QStringLiteral("can't be matched exactly across databases")));
    QCOMPARE(reason(QStringLiteral("plain")),
             QStringLiteral("“plain” has no primary key: choose a unique key to compare by."));
    QVERIFY(reason(QStringLiteral("typed"))
                .contains(QStringLiteral("is INTEGER in the source but TEXT in the target")));
}

// The PostgreSQL row is there only with a configured server; it proves the same sync across two
// kinds of database.
void TestDataCompare::syncMakesTheTargetMatch_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("sqlite") << DatabaseKind::sqlite;
    if (serverAddress("PG"))
        QTest::newRow("postgresql") << DatabaseKind::postgresql;
}

// Compares, applies the differences to the target, and compares again from scratch. The second
// comparison is the real proof, as it reads both tables anew and must find all 5,000 rows equal.
void TestDataCompare::syncMakesTheTargetMatch()
{
    QFETCH(DatabaseKind, kind);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.db"));
    // Row 3 of the source gets a single quote, a double quote and a non-ASCII sign, while the
    // target has NULL there. The sync therefore has to carry that text over intact, or the second
    // comparison would still see a difference.
    sqliteExec(source,
               QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER); ") +
                   QLatin1String(sqliteRows) +
                   QStringLiteral("UPDATE t SET name = 'it''s \"q\" ✓' WHERE id = 3;"));
    std::unique_ptr<PostgreSQLScratchDatabase> pgDatabase;
    ConnectionConfig targetConfig;
    TableRef targetTable{"main", "t"};
    // A DataCompare takes ownership of its driver, and two comparisons are made, so a new driver
    // is built for each.
    const auto targetDriver = [&]() -> std::unique_ptr<DatabaseDriver> {
        if (kind == DatabaseKind::postgresql)
            return std::make_unique<PostgreSQLDriver>();
        return std::make_unique<SQLiteDriver>();
    };
    // Plain enough SQL to run unchanged on SQLite and PostgreSQL, so both targets start with the
    // same five differences.
    const QString changes =
        QStringLiteral("DELETE FROM t WHERE id IN (10, 4000); INSERT INTO t VALUES (7000, 'extra', 1);"
                       "UPDATE t SET name = NULL WHERE id = 3; UPDATE t SET amount = -1 WHERE id = 2500;");
    if (kind == DatabaseKind::sqlite) {
        const QString target = dir.filePath(QStringLiteral("target.db"));
        sqliteExec(target,
                   QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER); ") +
                       QLatin1String(sqliteRows) + changes);
        targetConfig = sqliteConfig(target);
    } else {
        const ServerAddress pg = *serverAddress("PG");
        pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(pg, QStringLiteral("sync"));
        PostgreSQLClient(pg, pgDatabase->name())
            .exec(QStringLiteral(
                      "CREATE TABLE t (id bigint PRIMARY KEY, name text, amount bigint);"
                      "INSERT INTO t SELECT i, 'row ' || i, i * 2 FROM generate_series(1, 5000) i;") +
                  changes);
        targetConfig = serverConfig(kind, pg, pgDatabase->name());
        targetTable = {"public", "t"};
    }
    // Runs prepare() and run() on a new object. A failure is only logged here, because the lambda
    // has to return the object; the check on the counts then fails, with the reason above it in
    // the output.
    const auto compareOnce = [&]() {
        auto compare = std::make_unique<DataCompare>(
            DataCompare::Side{std::make_unique<SQLiteDriver>(), sqliteConfig(source), TableRef{"main", "t"}},
            DataCompare::Side{targetDriver(), targetConfig, targetTable});
        const Outcome prepared = awaitTask(compare->prepare());
        if (prepared.failed())
            qWarning() << prepared.message;
        const Outcome ran = awaitTask(compare->run(), 120'000);
        if (ran.failed())
            qWarning() << ran.message;
        return compare;
    };
    std::unique_ptr<DataCompare> first = compareOnce();
    // Keys 10 and 4000 are only in the source, 7000 is only in the target, and 3 and 2500 are
    // changed, which leaves 5000 - 2 - 2 = 4996 equal rows.
    QCOMPARE(first->counts(), (DataCompare::Counts{2, 1, 2, 4996}));
    const QStringList script = awaitTask(first->syncScript(first->differences()));
    // One entry for each difference. As the target is made to match the source, that means adding
    // 10 and 4000, removing 7000 and updating 3 and 2500.
    QCOMPARE(script.size(), 5);
    const Outcome synced = awaitTask(first->applySync(first->differences()), 120'000);
    QVERIFY2(!synced.failed(), qPrintable(synced.message));
    QCOMPARE(synced.message, QStringLiteral("Applied 5 changes to the target in one checked transaction."));
    std::unique_ptr<DataCompare> second = compareOnce();
    QCOMPARE(second->counts(), (DataCompare::Counts{0, 0, 0, 5000}));
}

// The differences describe the target as it was when compared. If a row has changed since, the
// sync must fail as a whole instead of overwriting someone's newer value.
void TestDataCompare::syncRefusesARowChangedSinceTheCompare()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.db"));
    const QString target = dir.filePath(QStringLiteral("target.db"));
    sqliteExec(
        source,
        QStringLiteral(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b');"));
    sqliteExec(
        target,
        QStringLiteral(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');"));
    DataCompare compare({std::make_unique<SQLiteDriver>(), sqliteConfig(source), TableRef{"main", "t"}},
                        {std::make_unique<SQLiteDriver>(), sqliteConfig(target), TableRef{"main", "t"}});
    QVERIFY(!awaitTask(compare.prepare()).failed());
    QVERIFY(!awaitTask(compare.run()).failed());
    // Both rows differ, so the batch holds one change that could be applied and one that will no
    // longer fit.
    QCOMPARE(compare.counts().changed, 2);
    // Someone else changes the second row before the sync.
    sqliteExec(target, QStringLiteral("UPDATE t SET name = 'theirs' WHERE id = 2;"));
    // Row 2 was "y" when compared and is "theirs" now, so its change is refused.
    const Outcome synced = awaitTask(compare.applySync(compare.differences()));
    QVERIFY(synced.failed());
    QVERIFY2(synced.message.startsWith(QStringLiteral("Nothing was changed on the target")),
             qPrintable(synced.message));
    // The batch was one transaction: the first row is untouched too.
    sqlite3* db = nullptr;
    // A new connection reads what is really stored in the file, independent of anything the
    // comparison still holds in memory.
    sqlite3_open(QFile::encodeName(target).constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM t ORDER BY id)", -1,
                       &statement, nullptr);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    // "x" is the target's own first value; an "a" here would mean that the change to row 1 had
    // been kept although the one to row 2 failed. The text is read before the statement is
    // finalized, as SQLite frees it then.
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
             QStringLiteral("x,theirs"));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// A QCoreApplication without a display is enough here. The moc output follows because the test
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestDataCompare)
#include "tst_datacompare.moc"
