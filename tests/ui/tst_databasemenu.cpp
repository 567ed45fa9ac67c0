/*
 * Checks that the Database menu follows the state of the model it was built on, and that an update
 * check reports the right outcome for each kind of feed. The menu tests open a small SQLite file
 * in a ModelFixture, build a DatabaseMenu on that model, trigger its actions and read the effect
 * back from the model. Work is awaited as a task where the call returns one, and polled with the
 * QTRY macros where an action's trigger gives nothing to wait for. Each test makes its own
 * temporary folder and objects, so none depends on another.
 */
#include "persistence/inmemoryuserdefaults.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "ui/tabuloncommands.h"
#include "ui/updatercontroller.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

class TestDatabaseMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsFollowTheWindowState();
    void openSQLEditorEmptiesTheResult();
    void focusFilterCountsOnlyWhenAllowed();
    void twoWindowsEachActOnTheirOwn();
    // Qt Test pairs this slot with updateCheck by the _data suffix: it fills the table first, then
    // updateCheck runs once for each row of it.
    void updateCheck_data();
    void updateCheck();
};

void TestDatabaseMenu::itemsFollowTheWindowState()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("m.sqlite"),
                                        "CREATE TABLE t (id INTEGER PRIMARY KEY);"
                                        "INSERT INTO t VALUES (1);");
    ModelFixture f;
    QMenu menu;
    DatabaseMenu database(f.model.get(), &menu);
    QStringList texts;
    // Separators are written as "-" so that one comparison covers the order of the items and their
    // grouping.
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(texts, (QStringList{"Open SQL Editor", "Refresh", "-", "Apply Pending Changes",
                                 "Focus Table Filter", "-", "Commit", "Roll Back"}));
    QCOMPARE(database.openSQLAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    QCOMPARE(database.applyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    // The start screen: nothing to do.
    for (QAction* action : {database.openSQLAction(), database.refreshAction(), database.applyAction(),
                            database.focusFilterAction()})
        QVERIFY(!action->isEnabled());

    awaitTask(f->openSQLite(path));
    QVERIFY(database.openSQLAction()->isEnabled());
    QVERIFY(database.refreshAction()->isEnabled());
    QVERIFY(!database.focusFilterAction()->isEnabled());
    awaitTask(f->select(TableInfo{QStringLiteral("main"), QStringLiteral("t"), TableInfo::Kind::table}));
    QVERIFY(database.focusFilterAction()->isEnabled());
    // The table's single row is staged for deletion, which is what turns Apply on and Refresh off
    // below.
    f->stageDelete(f->shownResult().rows().row(0));
    QVERIFY(database.applyAction()->isEnabled());
    QVERIFY(!database.refreshAction()->isEnabled()); // pending changes hold the refresh back
    database.applyAction()->trigger();
    // The trigger returns no task, so the end of the apply is polled. The one row is then gone,
    // which makes the total 0.
    QTRY_VERIFY(!f->stagedChanges().isApplying());
    QCOMPARE(f->browsedTable().totalRows(), 0);
    QVERIFY(!database.applyAction()->isEnabled());
}

void TestDatabaseMenu::openSQLEditorEmptiesTheResult()
{
    QTemporaryDir dir;
    const QString path =
        makeSQLiteFile(dir, QStringLiteral("o.sqlite"), "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    ModelFixture f;
    awaitTask(f->openSQLite(path));
    awaitTask(f->select(TableInfo{QStringLiteral("main"), QStringLiteral("t"), TableInfo::Kind::table}));
    // A cell is selected before the menu acts, so that the checks for an empty selection and an
    // empty result have something to clear.
    f->selectCell(f->shownResult().rows().row(0), f->browsedTable().columns().first());
    QMenu menu;
    DatabaseMenu database(f.model.get(), &menu);
    database.openSQLAction()->trigger();
    QCOMPARE(f->workspaceMode(), WorkspaceMode::sql);
    QVERIFY(!f->cellSelection().selectedCell());
    QVERIFY(f->sqlStatusMessage().isEmpty());
    QVERIFY(f->shownResult().rows().isEmpty());
}

void TestDatabaseMenu::focusFilterCountsOnlyWhenAllowed()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("f.sqlite"), "CREATE TABLE t (x);");
    ModelFixture f;
    awaitTask(f->openSQLite(path));
    QMenu menu;
    DatabaseMenu database(f.model.get(), &menu);
    database.focusFilterAction()->trigger(); // no table: nothing
    // The counter staying at 0 shows that the disabled action did nothing. Later it rises by one
    // for each trigger, so two triggers give 2.
    QCOMPARE(f->browsedTable().filterFocusRequest(), 0);
    awaitTask(f->select(TableInfo{QStringLiteral("main"), QStringLiteral("t"), TableInfo::Kind::table}));
    database.focusFilterAction()->trigger();
    database.focusFilterAction()->trigger();
    QCOMPARE(f->browsedTable().filterFocusRequest(), 2);
}

void TestDatabaseMenu::twoWindowsEachActOnTheirOwn()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("two.sqlite"), "CREATE TABLE t (x);");
    ModelFixture first;
    ModelFixture second;
    awaitTask(first->openSQLite(path));
    awaitTask(second->openSQLite(path));
    QMenu firstMenu;
    QMenu secondMenu;
    DatabaseMenu a(first.model.get(), &firstMenu);
    DatabaseMenu b(second.model.get(), &secondMenu);
    // The table is created through the session, past the catalog, so the first catalog still lists
    // one table until it is refreshed.
    awaitTask(first->connection().session()->execute(QStringLiteral("CREATE TABLE added (y)")));
    // The spies are made after both files are open, so the signals of opening are not counted and
    // the one refresh gives exactly 1.
    QSignalSpy firstTables(&first->catalog(), &Catalog::tablesChanged);
    QSignalSpy secondTables(&second->catalog(), &Catalog::tablesChanged);
    a.refreshAction()->trigger();
    QTRY_COMPARE(firstTables.size(), 1);
    QCOMPARE(secondTables.size(), 0);
    // Both windows have the same file open, which now holds two tables. The second catalog still
    // lists one because nothing refreshed it.
    QCOMPARE(first->catalog().tables().size(), 2);
    QCOMPARE(second->catalog().tables().size(), 1);
}

void TestDatabaseMenu::updateCheck_data()
{
    QTest::addColumn<QString>("feed"); // empty: no feed configured
    QTest::addColumn<bool>("canCheck");
    QTest::addColumn<QString>("message");
    QTest::newRow("no feed") << QString() << false << QString();
    QTest::newRow("newer") << R"({"version": "9.0.0", "url": "https://example.invalid/tabulon"})" << true
                           << "Tabulon 9.0.0 is available (you have 1.2.0). Download it from "
                              "https://example.invalid/tabulon";
    QTest::newRow("same") << R"({"version": "1.2.0"})" << true << "Tabulon 1.2.0 is up to date.";
    QTest::newRow("no version") << R"({"name": "x"})" << true
                                << "The update check failed: the update feed names no version.";
}

void TestDatabaseMenu::updateCheck()
{
    QFETCH(QString, feed);
    QFETCH(bool, canCheck);
    QFETCH(QString, message);
    QTemporaryDir dir;
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // With an empty feed the key stays unset in the defaults, which is the case where no check can
    // be made.
    if (!feed.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("feed.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(feed.toUtf8());
        file.close();
        // The feed is a local file given as a URL, so the check runs without a network.
        defaults->setString(FeedUpdaterController::feedURLKey,
                            QUrl::fromLocalFile(file.fileName()).toString());
    }
    FeedUpdaterController updater(defaults, QStringLiteral("1.2.0"));
    QCOMPARE(updater.canCheckForUpdates(), canCheck);
    if (!canCheck)
        return;
    // The spy must exist before the check starts, or the finishing signal could be missed.
    QSignalSpy finished(&updater, &UpdaterController::checkFinished);
    updater.checkForUpdates();
    QVERIFY(!updater.canCheckForUpdates()); // one check at a time, and the window never waits for it
    QTRY_COMPARE(finished.size(), 1);
    // The message is the first argument of the one signal received. It compares the feed's version
    // with the 1.2.0 given to the controller above.
    QCOMPARE(finished.first().first().toString(), message);
    QVERIFY(updater.canCheckForUpdates());
}

// QTEST_MAIN supplies main and runs the private slots. The .moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDatabaseMenu)
#include "tst_databasemenu.moc"
