/*
 * Checks that the list of query tabs saved for a window and a connection comes back unchanged,
 * from the same store and from a new one on the same file. Most of the tests follow one path: save
 * a StoredQueryTabs under the two keys, then load it and compare the whole value, the tabs and the
 * current index together. The last test also drives the delayed writing: save() takes the tabs,
 * flush() waits for them to reach the file, and a second SQLite connection holds the lock in
 * between. Each test works in its own temporary folder, so they share no state.
 */
#include "persistence/querytabstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

class TestQueryTabStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTabsAcrossRestarts_data();
    void keepsTabsAcrossRestarts();
    void windowsAndConnectionsKeepTheirOwn();
    void unusableFileKeepsNothing();
    void savesWaitForALockedFileWithoutHoldingTheCaller();
};

void TestQueryTabStore::keepsTabsAcrossRestarts_data()
{
    QTest::addColumn<StoredQueryTabs>("tabs");
    QTest::newRow("one empty tab") << StoredQueryTabs{{{QStringLiteral("Query 1"), QString()}}, 0};
    // The current tab is a zero-based index, so 2 means the third of these three tabs. The texts
    // hold line breaks, a character outside the 16-bit range (two units in a QString) and a NUL.
    // QStringLiteral takes its length from the literal, so the text after the NUL is part of what
    // must come back.
    QTest::newRow("several, the last current") << StoredQueryTabs{
        {{QStringLiteral("Query 1"), QStringLiteral("SELECT 1")},
         {QStringLiteral("orders by day"), QStringLiteral("SELECT *\nFROM orders;\n\n-- é ✓ 𝄞")},
         {QStringLiteral("Query 3"), QStringLiteral("SELECT '\0 and '' quotes'")}},
        2};
    QString big;
    big.reserve(1 << 20);
    // The loop stops after the first line that reaches 1,048,576 UTF-16 units, so the text ends up
    // slightly above that. Each line carries its own offset, which makes a lost or swapped piece
    // show up in the comparison.
    while (big.size() < (1 << 20))
        big += QStringLiteral("SELECT id, name FROM customers WHERE note = 'line %1';\n").arg(big.size());
    QTest::newRow("a 1 MB script") << StoredQueryTabs{{{QStringLiteral("big"), big}}, 0};
}

void TestQueryTabStore::keepsTabsAcrossRestarts()
{
    QFETCH(StoredQueryTabs, tabs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("query-tabs.sqlite"));
    {
        // The inner block destroys this store before the next one opens the file, so the final
        // comparison can't be answered from the first store's memory.
        QueryTabStore store(path);
        QVERIFY(store.isOpen());
        // A window and connection never saved give a default StoredQueryTabs, not an error.
        QCOMPARE(store.load(QStringLiteral("W"), QStringLiteral("sqlite:/a.db")), StoredQueryTabs());
        QVERIFY(store.save(QStringLiteral("W"), QStringLiteral("sqlite:/a.db"), tabs));
    }
    QueryTabStore reopened(path);
    QCOMPARE(reopened.load(QStringLiteral("W"), QStringLiteral("sqlite:/a.db")), tabs);
}

void TestQueryTabStore::windowsAndConnectionsKeepTheirOwn()
{
    QTemporaryDir dir;
    QueryTabStore store(dir.filePath(QStringLiteral("query-tabs.sqlite")));
    const StoredQueryTabs first{{{QStringLiteral("Query 1"), QStringLiteral("SELECT 1")},
                                 {QStringLiteral("Query 2"), QStringLiteral("SELECT 2")}},
                                1};
    const StoredQueryTabs second{{{QStringLiteral("Query 1"), QStringLiteral("SELECT 'other window'")}}, 0};
    const StoredQueryTabs third{{{QStringLiteral("Query 1"), QStringLiteral("SELECT 'other connection'")}},
                                0};
    // The second and third saves each differ from the first in just one key, the window or the
    // connection. If either key were ignored, one of the loads below would return another list.
    QVERIFY(store.save(QStringLiteral("W1"), QStringLiteral("sqlite:/a.db"), first));
    QVERIFY(store.save(QStringLiteral("W2"), QStringLiteral("sqlite:/a.db"), second));
    QVERIFY(store.save(QStringLiteral("W1"), QStringLiteral("postgresql:h:5432:db"), third));
    QCOMPARE(store.load(QStringLiteral("W1"), QStringLiteral("sqlite:/a.db")), first);
    QCOMPARE(store.load(QStringLiteral("W2"), QStringLiteral("sqlite:/a.db")), second);
    QCOMPARE(store.load(QStringLiteral("W1"), QStringLiteral("postgresql:h:5432:db")), third);

    // A save replaces the whole list: a closed tab does not come back.
    const StoredQueryTabs fewer{{{QStringLiteral("Query 2"), QStringLiteral("SELECT 2")}}, 0};
    QVERIFY(store.save(QStringLiteral("W1"), QStringLiteral("sqlite:/a.db"), fewer));
    QCOMPARE(store.load(QStringLiteral("W1"), QStringLiteral("sqlite:/a.db")), fewer);
    QCOMPARE(store.load(QStringLiteral("W2"), QStringLiteral("sqlite:/a.db")), second);
}

void TestQueryTabStore::unusableFileKeepsNothing()
{
    QTemporaryDir dir;
    // A folder where the file belongs: nothing can be opened there.
    const QString path = dir.filePath(QStringLiteral("query-tabs.sqlite"));
    QVERIFY(QDir().mkpath(path));
    QueryTabStore store(path);
    QVERIFY(!store.isOpen());
    QVERIFY(!store.save(QStringLiteral("W"), QStringLiteral("k"),
                        StoredQueryTabs{{{QStringLiteral("a"), {}}}, 0}));
    // The refused save must leave nothing behind in memory either: load() gives the default value,
    // not the tab "a".
    QCOMPARE(store.load(QStringLiteral("W"), QStringLiteral("k")), StoredQueryTabs());
}

// Another process holds the file locked for writing: a save neither waits for it nor is lost; the saves
// made meanwhile are gathered, the latest winning, and written once the lock goes.
void TestQueryTabStore::savesWaitForALockedFileWithoutHoldingTheCaller()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("query-tabs.sqlite"));
    QueryTabStore store(path);
    QVERIFY(store.isOpen());
    const QString window = QStringLiteral("W");
    const QString connection = QStringLiteral("sqlite:/a.db");
    const StoredQueryTabs before{{{QStringLiteral("Query 1"), QStringLiteral("SELECT 'before'")}}, 0};
    QVERIFY(store.save(window, connection, before));
    // The first save has to be in the file before the lock is taken. The other connection sets no
    // busy timeout, so its BEGIN would fail at once if the store were still writing.
    QVERIFY(store.flush(std::chrono::seconds(30)));

    sqlite3* raw = nullptr;
    // SQLite takes the path as UTF-8. Without the create flag this open fails if the store has not
    // made the file, so it can't pass on a new, empty database.
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const detail::LocalDatabase other(raw);
    // EXCLUSIVE takes the lock right here; a plain BEGIN would wait for the first statement that
    // needs it.
    QCOMPARE(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    StoredQueryTabs typed{{{QStringLiteral("Query 1"), QString()}}, 0};
    for (const QString& text :
         {QStringLiteral("SELECT"), QStringLiteral("SELECT 'a"), QStringLiteral("SELECT 'after'")}) {
        typed.tabs[0].text = text;
        // Taken, not refused: before, the caller waited out the lock and was told the save failed.
        QVERIFY(store.save(window, connection, typed));
    }
    // Nothing is written while the lock holds, and what waits is what the window gets back.
    QVERIFY(!store.flush(std::chrono::milliseconds(0)));
    // The file still holds 'before' at this point. The load must answer with the last of the three
    // waiting texts, 'after', or a window reopened during the lock would get old tabs.
    QCOMPARE(store.load(window, connection), typed);

    // The transaction changed nothing, so the commit serves to release the lock.
    QCOMPARE(sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Thirty seconds is the upper limit for a slow machine, not a fixed wait.
    QVERIFY(store.flush(std::chrono::seconds(30)));
    // A second store on the same path, opened while the first is still alive, shows that the text
    // is in the file and not just waiting in the first store.
    QueryTabStore reopened(path);
    QCOMPARE(reopened.load(window, connection), typed);
}

QTEST_GUILESS_MAIN(TestQueryTabStore)
#include "tst_querytabstore.moc"
