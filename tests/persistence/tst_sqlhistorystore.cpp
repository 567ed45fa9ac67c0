/*
 * Checks a history of SQL runs kept in a database file: what is recorded comes back complete,
 * newest first, and can be narrowed by words and by connection. Tests build entries with run(),
 * record them in a known order and compare the texts or whole entries that come back. Recent texts
 * are a stricter view that drops repeats and failed runs. With a file that is not a database,
 * recording returns 0 and the queries return empty lists.
 */
#include "persistence/sqlhistorystore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

namespace {

// Builds an entry with the id left at 0, since the store assigns the real one. The time is fixed
// so that entries can be compared for equality; as it is the same for all, "newest first" in these
// tests has to follow the order of recording.
SqlHistoryEntry run(const QString& sql, const QString& connection, std::optional<qint64> rows = 1,
                    const QString& error = {})
{
    return SqlHistoryEntry{0,  sql,  connection, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC),
                           12, rows, error};
}

QStringList texts(const QList<SqlHistoryEntry>& entries)
{
    QStringList result;
    for (const SqlHistoryEntry& entry : entries)
        result << entry.sql;
    return result;
}

} // namespace

class TestSqlHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsEveryRunAcrossRestarts();
    void search_data();
    void search();
    void recentTextsAreDistinctAndSucceeded();
    void unusableFileKeepsNothing();
};

void TestSqlHistoryStore::keepsEveryRunAcrossRestarts()
{
    QTemporaryDir dir;
    // The Tabulon folder does not exist yet, so the store must create it before it can open the
    // file.
    const QString path = dir.filePath(QStringLiteral("Tabulon/history.sqlite"));
    {
        SqlHistoryStore store(path);
        QVERIFY(store.isOpen());
        QVERIFY(store.record(run(QStringLiteral("SELECT 1"), QStringLiteral("sqlite:/a.db"))) > 0);
        // A failed run has no row count, only an error text. The missing count must come back as
        // missing and not as 0.
        QVERIFY(store.record(run(QStringLiteral("DELETE FROM t"), QStringLiteral("postgresql://h/db"),
                                 std::nullopt, QStringLiteral("read-only"))) > 0);
    }
    SqlHistoryStore reopened(path);
    const QList<SqlHistoryEntry> entries = reopened.search(QString());
    QCOMPARE(entries.size(), 2);
    SqlHistoryEntry expected = run(QStringLiteral("DELETE FROM t"), QStringLiteral("postgresql://h/db"),
                                   std::nullopt, QStringLiteral("read-only"));
    // The id is the one field the caller cannot predict; copying it lets the next line compare
    // everything else at once.
    expected.id = entries.first().id;
    QCOMPARE(entries.first(), expected); // newest first, every field back as stored
    QCOMPARE(entries.at(1).rows, std::optional<qint64>(1));
    QCOMPARE(reopened.connections(), (QStringList{"postgresql://h/db", "sqlite:/a.db"}));
}

void TestSqlHistoryStore::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all, newest first")
        << ""
        << ""
        << QStringList{"SELECT name FROM customers", "select \"Total\" from orders o",
                       "SELECT * FROM orders"};
    QTest::newRow("a word, any case")
        << "ORDERS"
        << "" << QStringList{"select \"Total\" from orders o", "SELECT * FROM orders"};
    // Each word must begin some word of the text, in any order of rows. "sel" fits all three
    // texts, but "cust" fits only the one with customers.
    QTest::newRow("word prefixes, all must occur") << "sel cust"
                                                   << "" << QStringList{"SELECT name FROM customers"};
    // In full-text query syntax a lone quote opens a phrase that never closes. Here it must
    // neither raise an error nor prevent the match with "Total".
    QTest::newRow("quotes are plain text") << "\"total"
                                           << "" << QStringList{"select \"Total\" from orders o"};
    // Read as an operator, OR would match all three texts. Read as words, orders and customers
    // must both occur, and no text has both.
    QTest::newRow("query syntax is plain text") << "orders OR customers"
                                                << "" << QStringList{};
    QTest::newRow("one connection") << ""
                                    << "b" << QStringList{"select \"Total\" from orders o"};
    QTest::newRow("no match") << "nothing"
                              << "" << QStringList{};
}

void TestSqlHistoryStore::search()
{
    QFETCH(QString, text);
    QFETCH(QString, connection);
    QFETCH(QStringList, expected);
    // Each row gets its own database with the same three runs, two on connection "a" and one on
    // "b". Expected lists are therefore in reverse order of the calls below.
    QTemporaryDir dir;
    SqlHistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
    store.record(run(QStringLiteral("SELECT * FROM orders"), QStringLiteral("a")));
    store.record(run(QStringLiteral("select \"Total\" from orders o"), QStringLiteral("b")));
    store.record(run(QStringLiteral("SELECT name FROM customers"), QStringLiteral("a")));
    QCOMPARE(texts(store.search(text, connection)), expected);
}

void TestSqlHistoryStore::recentTextsAreDistinctAndSucceeded()
{
    QTemporaryDir dir;
    SqlHistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
    // i % 4 records SELECT 0 to SELECT 3 three times over, so the last four runs are 0, 1, 2, 3 in
    // that order.
    for (int i = 0; i < 12; ++i)
        store.record(run(QStringLiteral("SELECT %1").arg(i % 4), QStringLiteral("a")));
    store.record(
        run(QStringLiteral("SELEC 9"), QStringLiteral("a"), std::nullopt, QStringLiteral("syntax error")));
    // The failed run is the newest but is left out, so the list starts at SELECT 3. Repeats must
    // be removed before the limit is applied; the larger limit below then finds only the 4
    // distinct texts among 13 runs.
    QCOMPARE(store.recentTexts(3), (QStringList{"SELECT 3", "SELECT 2", "SELECT 1"}));
    QCOMPARE(store.recentTexts(10).size(), 4);
}

void TestSqlHistoryStore::unusableFileKeepsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not-a-database"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // SQLite expects a fixed header at the start of a file, and these bytes do not have it.
    // Opening alone does not read the header, so isOpen has to reflect an actual use of the file.
    file.write(QByteArray(4096, 'x'));
    file.close();
    SqlHistoryStore store(path);
    QVERIFY(!store.isOpen());
    QCOMPARE(store.record(run(QStringLiteral("SELECT 1"), QStringLiteral("a"))), 0);
    QVERIFY(store.search(QString()).isEmpty());
    QVERIFY(store.recentTexts(10).isEmpty());
}

// This main creates no application object, so the store has to work without one.
QTEST_APPLESS_MAIN(TestSqlHistoryStore)
#include "tst_sqlhistorystore.moc"
