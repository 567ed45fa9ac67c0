// The SQL workspace's tabs: each keeps its own text and results, a run holds them in place, and the texts
// come back for the same window and connection after the window (or Tabulon) is gone.

#include "persistence/querytabstore.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

QStringList titles(const AppModel& model)
{
    QStringList result;
    for (const QueryTab& tab : model.queryTabs().tabs())
        result << tab.title;
    return result;
}

QStringList texts(const AppModel& model)
{
    QStringList result;
    for (const QueryTab& tab : model.queryTabs().tabs())
        result << tab.text.toString();
    return result;
}

} // namespace

class TestQueryTabs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tabsKeepTheirOwnTextAndResults();
    void closingAndRenaming();
    void tabsStayPutWhileAStatementRuns();
    void textsComeBackForTheSameWindowAndConnection();
    void typingWhileAnotherProcessLocksTheStore();
    void editsReachTheStoreExactly();

private:
    std::unique_ptr<ModelFixture> window(const QString& windowID = QStringLiteral("WINDOW-1"));

    QTemporaryDir m_dir;
    QString m_path;
    QString m_otherPath;
    std::shared_ptr<QueryTabStore> m_store;
};

void TestQueryTabs::initTestCase()
{
    m_path = makeSQLiteFile(m_dir, QStringLiteral("tabs.sqlite"),
                            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');");
    m_otherPath = makeSQLiteFile(m_dir, QStringLiteral("other.sqlite"), "CREATE TABLE u (id INTEGER);");
    m_store = std::make_shared<QueryTabStore>(m_dir.filePath(QStringLiteral("query-tabs.sqlite")));
    QVERIFY(m_store->isOpen());
}

// Another process holding the tab store locked once froze the window for the store's wait at every save,
// and the save then failed: the text typed meanwhile was not kept.
void TestQueryTabs::typingWhileAnotherProcessLocksTheStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("query-tabs.sqlite"));
    auto store = std::make_shared<QueryTabStore>(path);
    QVERIFY(store->isOpen());
    QString connection;
    const QString typed = QStringLiteral("SELECT v FROM t -- typed while the file was locked");
    {
        const auto f = ModelFixture::withStores(nullptr, store, QStringLiteral("LOCKED"));
        AppModel& model = *f->model;
        awaitTask(model.openSQLite(m_path));
        connection = model.currentConnectionKey().value();
        QVERIFY(store->flush(std::chrono::seconds(30)));

        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const detail::LocalDatabase other(raw);
        QCOMPARE(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        model.queryTabs().setText(QStringLiteral("SELECT"));
        model.queryTabs().setText(typed);
        // The save a moment after the typing is handed over while the lock holds.
        QTRY_COMPARE_WITH_TIMEOUT(
            store->load(QStringLiteral("LOCKED"), connection).tabs.value(0).text.toString(), typed, 30'000);
        QCOMPARE(sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    QVERIFY(store->flush(std::chrono::seconds(30)));
    store.reset();
    QCOMPARE(QueryTabStore(path).load(QStringLiteral("LOCKED"), connection).tabs.value(0).text.toString(),
             typed);
}

std::unique_ptr<ModelFixture> TestQueryTabs::window(const QString& windowID)
{
    return ModelFixture::withStores(nullptr, m_store, windowID);
}

void TestQueryTabs::tabsKeepTheirOwnTextAndResults()
{
    const auto f = window(QStringLiteral("RESULTS"));
    AppModel& model = *f->model;
    awaitTask(model.openSQLite(m_path));
    QCOMPARE(titles(model), QStringList{"Query 1"});
    QCOMPARE(model.queryTabs().text(), AppModel::defaultSQLiteText);

    model.showSQLWorkspace();
    model.queryTabs().setText(QStringLiteral("SELECT id FROM t; SELECT v FROM t WHERE id = 2"));
    model.sqlWorkspace().runAllStatements();
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30'000);
    QCOMPARE(model.queryRun().results().size(), 2);
    QCOMPARE(model.shownResult().rows().rowCount(), 1);

    // A new tab starts empty, with no results of its own.
    QSignalSpy textChanged(&model.queryTabs(), &QueryTabs::textChanged);
    model.addQueryTab();
    QCOMPARE(titles(model), (QStringList{"Query 1", "Query 2"}));
    QCOMPARE(model.queryTabs().current(), 1);
    QCOMPARE(model.queryTabs().text(), QString());
    QVERIFY(!textChanged.isEmpty());
    QVERIFY(model.queryRun().results().isEmpty());
    QCOMPARE(model.shownResult().rows().rowCount(), 0);
    QVERIFY(model.sqlStatusMessage().isEmpty());

    model.queryTabs().setText(QStringLiteral("SELECT * FROM t"));
    model.sqlWorkspace().runAllStatements();
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30'000);
    QCOMPARE(model.shownResult().rows().rowCount(), 3);

    // Each tab shows its own again.
    model.selectQueryTab(0);
    QCOMPARE(model.queryTabs().text(), QStringLiteral("SELECT id FROM t; SELECT v FROM t WHERE id = 2"));
    QCOMPARE(model.queryRun().results().size(), 2);
    QCOMPARE(model.shownResult().rows().rowCount(), 1);
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row"));
    model.selectQueryTab(1);
    QCOMPARE(model.queryTabs().text(), QStringLiteral("SELECT * FROM t"));
    QCOMPARE(model.shownResult().rows().rowCount(), 3);
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("3 rows"));
    // Runs and the statement under the caret read the shown tab's text.
    model.sqlWorkspace().runStatementAt(0);
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30'000);
    QCOMPARE(model.queryRun().results().constFirst().sql, QStringLiteral("SELECT * FROM t"));
}

void TestQueryTabs::closingAndRenaming()
{
    const auto f = window(QStringLiteral("CLOSING"));
    AppModel& model = *f->model;
    awaitTask(model.openSQLite(m_path));
    model.queryTabs().setText(QStringLiteral("one"));
    model.addQueryTab(QString(), QStringLiteral("two"));
    model.addQueryTab(QStringLiteral("  mine  "), QStringLiteral("three"));
    QCOMPARE(titles(model), (QStringList{"Query 1", "Query 2", "mine"}));

    model.queryTabs().rename(0, QStringLiteral("first"));
    model.queryTabs().rename(1, QStringLiteral("   ")); // a blank name is refused
    QCOMPARE(titles(model), (QStringList{"first", "Query 2", "mine"}));

    // Closing the shown tab shows its neighbour; closing another keeps the shown one.
    model.selectQueryTab(1);
    model.closeQueryTab(1);
    QCOMPARE(texts(model), (QStringList{"one", "three"}));
    QCOMPARE(model.queryTabs().text(), QStringLiteral("three"));
    model.closeQueryTab(0);
    QCOMPARE(texts(model), QStringList{"three"});
    QCOMPARE(model.queryTabs().text(), QStringLiteral("three"));
    // The last tab stays, and new names count on from the highest.
    model.closeQueryTab(0);
    QCOMPARE(texts(model), QStringList{"three"});
    model.queryTabs().rename(0, QStringLiteral("Query 7"));
    model.addQueryTab();
    QCOMPARE(titles(model), (QStringList{"Query 7", "Query 8"}));
}

void TestQueryTabs::tabsStayPutWhileAStatementRuns()
{
    const auto f = window(QStringLiteral("RUNNING"));
    AppModel& model = *f->model;
    awaitTask(model.openSQLite(m_path));
    model.addQueryTab(QString(), QStringLiteral("SELECT 2"));
    model.selectQueryTab(0);
    model.queryTabs().setText(
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                       "2000000000) SELECT count(*) AS n FROM c"));
    model.sqlWorkspace().runStatementAt(0);
    QCOMPARE(model.queryRun().state(), State::running);
    QVERIFY(!model.canChangeQueryTabs());
    model.selectQueryTab(1);
    model.addQueryTab();
    model.closeQueryTab(0);
    QCOMPARE(model.queryTabs().count(), 2);
    QCOMPARE(model.queryTabs().current(), 0);
    model.sqlWorkspace().cancelQuery();
    QVERIFY(model.canChangeQueryTabs());
    model.selectQueryTab(1);
    QCOMPARE(model.queryTabs().text(), QStringLiteral("SELECT 2"));
}

void TestQueryTabs::textsComeBackForTheSameWindowAndConnection()
{
    const QString script = QStringLiteral("SELECT v\nFROM t -- é ✓\nWHERE id > 1;");
    {
        const auto f = window(QStringLiteral("KEPT"));
        AppModel& model = *f->model;
        awaitTask(model.openSQLite(m_path));
        model.queryTabs().setText(QStringLiteral("SELECT 1"));
        model.addQueryTab(QStringLiteral("report"), script);
        model.addQueryTab();
        model.selectQueryTab(1);
        // Written a moment after the typing stops, without waiting for the window to close.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_store->load(QStringLiteral("KEPT"), model.currentConnectionKey().value()).tabs.size(), 3,
            30'000);
        model.queryTabs().setText(script + QStringLiteral(" -- typed just before closing"));
    }
    {
        // The same window on the same file: every tab, the shown one, and the last keystrokes.
        const auto f = window(QStringLiteral("KEPT"));
        AppModel& model = *f->model;
        awaitTask(model.openSQLite(m_path));
        QCOMPARE(titles(model), (QStringList{"Query 1", "report", "Query 2"}));
        QCOMPARE(model.queryTabs().current(), 1);
        QCOMPARE(model.queryTabs().text(), script + QStringLiteral(" -- typed just before closing"));
        QCOMPARE(model.queryTabs().tabs().at(0).text.toString(), QStringLiteral("SELECT 1"));

        // Another file in the same window has tabs of its own; coming back brings these again.
        awaitTask(model.openSQLite(m_otherPath));
        QCOMPARE(titles(model), QStringList{"Query 1"});
        QCOMPARE(model.queryTabs().text(), AppModel::defaultSQLiteText);
        model.queryTabs().setText(QStringLiteral("SELECT * FROM u"));
        awaitTask(model.openSQLite(m_path));
        QCOMPARE(titles(model), (QStringList{"Query 1", "report", "Query 2"}));
        awaitTask(model.openSQLite(m_otherPath));
        QCOMPARE(model.queryTabs().text(), QStringLiteral("SELECT * FROM u"));
    }
    // Another window starts from the default text and does not take this window's tabs.
    const auto other = window(QStringLiteral("ANOTHER"));
    awaitTask(other->model->openSQLite(m_path));
    QCOMPARE(texts(*other->model), QStringList{AppModel::defaultSQLiteText});
}

void TestQueryTabs::editsReachTheStoreExactly()
{
    // Edits applied in pieces, some after a save has shared the text with the writing thread, come
    // back whole and exact from the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edits.sqlite"));
    auto store = std::make_shared<QueryTabStore>(path);
    QString expected;
    while (expected.size() < 300'000)
        expected += QStringLiteral("SELECT 'caf\u00e9 \U0001F600' AS a FROM t;\n");
    {
        QueryTabs tabs(QString(), store);
        tabs.load(QStringLiteral("W"), QStringLiteral("sqlite:/e.db"), QString());
        tabs.setText(expected);
        QSignalSpy edited(&tabs, &QueryTabs::textEdited);
        QSignalSpy replaced(&tabs, &QueryTabs::textChanged);
        const auto edit = [&](qsizetype start, qsizetype removed, const QString& inserted) {
            tabs.edit(start, removed, inserted);
            expected.replace(start, removed, inserted);
        };
        edit(expected.size(), 0, QStringLiteral("-- typed at the end"));
        tabs.save();
        edit(10, 0, QStringLiteral("x"));
        edit(150'000, 40'000, QStringLiteral("\U0001F600"));
        tabs.save();
        edit(0, 6, QStringLiteral("select"));
        QCOMPARE(tabs.text(), expected);
        QCOMPARE(edited.count(), 4);
        QCOMPARE(replaced.count(), 0); // an edit is not a replacement: the editor keeps its caret
    }                                  // saved as the tabs go
    QVERIFY(store->flush(std::chrono::seconds(30)));
    store.reset();
    QCOMPARE(QueryTabStore(path)
                 .load(QStringLiteral("W"), QStringLiteral("sqlite:/e.db"))
                 .tabs.value(0)
                 .text.toString(),
             expected);
}

QTEST_MAIN(TestQueryTabs)
#include "tst_querytabs.moc"
