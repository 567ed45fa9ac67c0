#include "persistence/apppreferences.h"
#include "persistence/sqlhistorystore.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "ui/placeholderview.h"
#include "ui/queryplansheet.h"
#include "ui/resulttablemodel.h"
#include "ui/sqleditor.h"
#include "ui/sqlhistorypanel.h"
#include "ui/sqlresultgridview.h"
#include "ui/sqlworkspaceview.h"
#include "workspace/queryexplainer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTableView>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;
using State = AppModel::QueryExecutionState;

namespace {

const char* const longQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000)"
    " SELECT count(*) FROM c";

} // namespace

class TestSQLWorkspaceView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewEffectShowsWhatWouldChange();
    void init();
    void editorAndModelShareTheText();
    void formatLaysOutTheSelectionOrTheWholeText();
    void controlsFollowTheRunState();
    void historyMenuAppearsAndOnlyFillsTheEditor();
    void historyMenuIsThisWindowsAndThePanelSearchesEveryRun();
    void autoLimitIsTheSharedPreference();
    void runShortcutOnlyRunsWhenIdle();
    void resultGridShowsRowsAndCopies();
    void explainShowsThePlanInASheet();
    void queryTabsThroughClicksAndKeys();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSQLWorkspaceView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("w.sqlite"),
                            "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
}

void TestSQLWorkspaceView::editorAndModelShareTheText()
{
    ModelFixture f;
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    QCOMPARE(view.editor()->text(), AppModel::defaultSQLiteText);
    view.editor()->clear();
    QTest::keyClicks(view.editor(), QStringLiteral("SELECT 1"));
    QCOMPARE(f->queryTabs().text(), QStringLiteral("SELECT 1"));
    f->queryTabs().setText(QStringLiteral("SELECT 2"));
    QCOMPARE(view.editor()->text(), QStringLiteral("SELECT 2"));
    QVERIFY(view.editor()->minimumHeight() == 140 && view.editor()->maximumHeight() == 220);
}

void TestSQLWorkspaceView::formatLaysOutTheSelectionOrTheWholeText()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    f->queryTabs().setText(QStringLiteral("select a, b from t where a = 1;\nselect 'keep  this' from t"));
    view.editor()->setSelection(0, 0, 0, 30); // the first statement, without its ";"
    view.formatAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(f->queryTabs().text(),
                              QStringLiteral("SELECT\n    a,\n    b\nFROM t\nWHERE a = 1;\n"
                                             "select 'keep  this' from t"),
                              30'000);
    view.editor()->undo(); // one step of the editor's undo
    QTRY_COMPARE_WITH_TIMEOUT(f->queryTabs().text(),
                              QStringLiteral("select a, b from t where a = 1;\nselect 'keep  this' from t"),
                              30'000);
    // Without a selection the whole text, in the case chosen in the menu.
    for (QAction* choice : view.formatButton()->menu()->actions()) {
        if (choice->text() == QLatin1String("Keywords in Lower Case"))
            choice->trigger();
    }
    view.editor()->setCursorPosition(0, 0);
    view.formatAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(f->queryTabs().text(),
                              QStringLiteral("select\n    a,\n    b\nfrom t\nwhere a = 1;\n\n"
                                             "select 'keep  this'\nfrom t"),
                              30'000);
}

void TestSQLWorkspaceView::controlsFollowTheRunState()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    view.show();
    QCOMPARE(view.runButton()->text(), QStringLiteral("Run"));
    QVERIFY(view.runButton()->isEnabled());
    QVERIFY(!view.reconnectButton()->isVisible());
    QVERIFY(!view.runningLabel()->isVisible());

    f->queryTabs().setText(QString::fromUtf8(longQuery));
    view.runButton()->click();
    QCOMPARE(f->queryRun().state(), State::running);
    QCOMPARE(view.runButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(view.runningLabel()->isVisible());
    QCOMPARE(view.runningLabel()->text(), QStringLiteral("Running (30 s timeout)"));

    view.runButton()->click(); // cancels
    QCOMPARE(f->queryRun().state(), State::disconnected);
    QCOMPARE(view.runButton()->text(), QStringLiteral("Run"));
    QVERIFY(!view.runButton()->isEnabled());
    QVERIFY(view.reconnectButton()->isVisible());
    QVERIFY(!view.runningLabel()->isVisible());

    const auto spent = f->connection().session();
    view.reconnectButton()->click();
    QTRY_COMPARE(f->queryRun().state(), State::idle);
    QVERIFY(!view.reconnectButton()->isVisible());
    // The reopen is done once the new session is in and nothing loads.
    QTRY_VERIFY(f->connection().session() && f->connection().session() != spent && !f->busy().isBusy());
    f->queryTabs().setText(QStringLiteral("UPDATE t SET x = x WHERE x > 0"));
    view.runButton()->click();
    QTRY_COMPARE(view.statusLabel()->text(), QStringLiteral("2 rows affected"));
}

void TestSQLWorkspaceView::historyMenuAppearsAndOnlyFillsTheEditor()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    view.show();
    QVERIFY(!view.historyButton()->isVisible());
    f->queryTabs().setText(QStringLiteral("SELECT 'a & b'"));
    f->sqlWorkspace().runSQL();
    QTRY_COMPARE(f->queryRun().state(), State::idle);
    QVERIFY(view.historyButton()->isVisible());
    QCOMPARE(view.historyButton()->menu()->actions().size(), 1);
    QCOMPARE(view.historyButton()->menu()->actions().first()->text(), QStringLiteral("SELECT 'a && b'"));

    f->queryTabs().setText(QString::fromUtf8(longQuery));
    f->sqlWorkspace().runSQL();
    view.historyButton()->menu()->actions().first()->trigger();
    QCOMPARE(view.editor()->text(), QStringLiteral("SELECT 'a & b'"));
    QCOMPARE(f->queryRun().state(), State::running); // nothing else happened
    f->sqlWorkspace().cancelQuery();
    QTRY_VERIFY(f->queryRun().teardownTask()->isFinished());
}

void TestSQLWorkspaceView::historyMenuIsThisWindowsAndThePanelSearchesEveryRun()
{
    const auto store = std::make_shared<SqlHistoryStore>(m_dir->filePath(QStringLiteral("history.sqlite")));
    const auto run = [](AppModel& model, const QString& sql) {
        model.queryTabs().setText(sql);
        model.sqlWorkspace().runStatementAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30000);
    };
    {
        const auto earlier = ModelFixture::withStores(store, nullptr, QStringLiteral("WINDOW-2"));
        awaitTask(earlier->model->openSQLite(m_path));
        run(*earlier->model, QStringLiteral("SELECT 'earlier'"));
    }
    const auto f = ModelFixture::withStores(store, nullptr);
    awaitTask(f->model->openSQLite(m_path));
    SQLWorkspaceView view(f->model.get(), &f->model->queryTabs(), &f->model->sqlWorkspace());
    view.show();
    // Nothing ran in this window yet: no menu, but the panel over every run is at hand.
    QVERIFY(!view.historyButton()->isVisible());
    QVERIFY(view.searchHistoryButton()->isVisible());
    run(*f->model, QStringLiteral("SELECT 'here'"));
    QTRY_VERIFY(view.historyButton()->isVisible());
    QStringList items;
    for (QAction* action : view.historyButton()->menu()->actions())
        items << action->text();
    QCOMPARE(items, QStringList{QStringLiteral("SELECT 'here'")});

    QTest::mouseClick(view.searchHistoryButton(), Qt::LeftButton);
    QTRY_VERIFY(view.historyPanel() && view.historyPanel()->isVisible());
    auto* search = view.historyPanel()->findChild<QLineEdit*>();
    auto* list = view.historyPanel()->findChild<QListWidget*>();
    QVERIFY(search && list);
    QCOMPARE(search->accessibleName(), QStringLiteral("Search History"));
    QCOMPARE(list->accessibleName(), QStringLiteral("History Entries"));
    auto* connection = view.historyPanel()->findChild<QComboBox*>();
    connection->setCurrentIndex(0); // all connections
    QTRY_COMPARE(list->count(), 2);
    view.historyPanel()->close();
}

void TestSQLWorkspaceView::autoLimitIsTheSharedPreference()
{
    ModelFixture f;
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    QVERIFY(view.autoLimitBox()->isChecked());
    view.autoLimitBox()->click();
    QVERIFY(!f.preferences->autoLimitSelects());
    f.preferences->setAutoLimitSelects(true); // e.g. from the Settings window
    QVERIFY(view.autoLimitBox()->isChecked());
}

void TestSQLWorkspaceView::runShortcutOnlyRunsWhenIdle()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    f->queryTabs().setText(QStringLiteral("SELECT 5"));
    view.editor()->setFocus();
    QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(view.statusLabel()->text(), QStringLiteral("1 row"));

    f->queryTabs().setText(QString::fromUtf8(longQuery));
    f->sqlWorkspace().runSQL();
    // While it runs, the shortcut neither cancels (the button is Cancel now) nor runs again.
    const qint64 running = f->queryRun().generation();
    QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(f->queryRun().state(), State::running);
    QCOMPARE(f->queryRun().generation(), running);
    f->sqlWorkspace().cancelQuery();
    const qint64 generation = f->queryRun().generation();
    QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(f->queryRun().generation(), generation);
    QCOMPARE(f->queryRun().state(), State::disconnected);
    QTRY_VERIFY(f->queryRun().teardownTask()->isFinished());
}

void TestSQLWorkspaceView::resultGridShowsRowsAndCopies()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLResultGridView grid(f.model.get());
    QVERIFY(qobject_cast<PlaceholderView*>(grid.currentFace()));
    f->queryTabs().setText(
        QStringLiteral("SELECT x, 'a' || char(9) || 'b' AS t, NULL AS n FROM t ORDER BY x"));
    f->sqlWorkspace().runSQL();
    QTRY_COMPARE(grid.gridModel()->rowCount(), 2);
    QCOMPARE(grid.currentFace()->objectName().isEmpty() ||
                 !qobject_cast<PlaceholderView*>(grid.currentFace()),
             true);
    // Fitted to the title and the values, within the fitted range.
    QVERIFY(grid.table()->columnWidth(0) >= 60 && grid.table()->columnWidth(0) <= 400);
    const QModelIndex second = grid.gridModel()->index(1, 2);
    Q_EMIT grid.table()->clicked(second);
    QCOMPARE(f->cellSelection().selectedCell(), (CellSelection{QStringLiteral("n"), DBValue::null()}));
    QMenu* menu = grid.contextMenuFor(second);
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    QCOMPARE(items, (QStringList{"Copy Cell", "Copy Row", "Copy As", "Copy Column Name"}));
    menu->actions().at(1)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2\ta\tb\tNULL"));
    menu->actions().at(0)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("NULL"));
    // A statement without rows brings the placeholder back.
    f->queryTabs().setText(QStringLiteral("DELETE FROM t WHERE x = 9"));
    f->sqlWorkspace().runSQL();
    QTRY_VERIFY(qobject_cast<PlaceholderView*>(grid.currentFace()));
}

void TestSQLWorkspaceView::explainShowsThePlanInASheet()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.explainButton()->isEnabled());
    f->queryTabs().setText(QStringLiteral("SELECT 1;\nSELECT x FROM t ORDER BY x"));
    view.editor()->setFocus();
    view.editor()->setCursorPosition(1, 3);
    QTest::keyClick(view.editor(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(view.planSheet());
    QueryPlanSheet* sheet = view.planSheet();
    QCOMPARE(sheet->windowTitle(), QStringLiteral("Query Plan"));
    QCOMPARE(sheet->statementLabel()->text(), QStringLiteral("SELECT x FROM t ORDER BY x"));
    // SQLite scans the table and sorts for the ORDER BY: two steps.
    QTreeWidget* tree = sheet->tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY2(tree->topLevelItem(0)->text(0).startsWith(QStringLiteral("SCAN t")),
             qPrintable(tree->topLevelItem(0)->text(0)));
    sheet->copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), view.explainer()->plan()->text());
    // Nothing ran: the result grid and the history are untouched.
    QVERIFY(f->queryRun().results().isEmpty());
    QVERIFY(f->queryRun().history().isEmpty());

    // A newer plan replaces the one in the open sheet.
    view.editor()->setCursorPosition(0, 2);
    view.explainButton()->click();
    QTRY_COMPARE(sheet->statementLabel()->text(), QStringLiteral("SELECT 1"));
    sheet->reject();
    QTRY_VERIFY(!view.planSheet());
}

void TestSQLWorkspaceView::queryTabsThroughClicksAndKeys()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTabBar* tabs = view.queryTabBar();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Query 1"));
    // The only tab can't be closed.
    QVERIFY(!tabs->tabButton(0, QTabBar::RightSide) || !tabs->tabButton(0, QTabBar::RightSide)->isVisible());

    QTest::mouseClick(view.newQueryTabButton(), Qt::LeftButton);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(view.editor()->text(), QString());
    view.editor()->setFocus();
    QTest::keyClicks(view.editor(), QStringLiteral("SELECT 2"));
    QCOMPARE(f->queryTabs().text(), QStringLiteral("SELECT 2"));

    // Ctrl+Page Up and Down move between the tabs, from the editor too.
    QTest::keyClick(view.editor(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(view.editor()->text(), AppModel::defaultSQLiteText);
    QTest::keyClick(view.editor(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(view.editor()->text(), QStringLiteral("SELECT 2"));
    // A click on a tab shows it.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(f->queryTabs().current(), 0);
    QCOMPARE(view.editor()->text(), AppModel::defaultSQLiteText);

    // Ctrl+Shift+N opens a tab; a double click names it, Escape leaves the name as it was.
    QTest::keyClick(view.editor(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("Query 3"));
    QTest::mouseDClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QVERIFY(view.tabTitleEditor());
    QTest::keyClicks(view.tabTitleEditor(), QStringLiteral("by day"));
    QTest::keyClick(view.tabTitleEditor(), Qt::Key_Return);
    QVERIFY(!view.tabTitleEditor());
    QCOMPARE(tabs->tabText(2), QStringLiteral("by day"));
    view.startRenamingQueryTab(2);
    QTest::keyClicks(view.tabTitleEditor(), QStringLiteral("other"));
    QTest::keyClick(view.tabTitleEditor(), Qt::Key_Escape);
    QCOMPARE(tabs->tabText(2), QStringLiteral("by day"));

    // Ctrl+F4 closes the shown tab; its close button closes another.
    view.editor()->setFocus();
    QTest::keyClick(view.editor(), Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(view.editor()->text(), QStringLiteral("SELECT 2"));
    QWidget* closeFirst = tabs->tabButton(0, QTabBar::RightSide);
    QVERIFY(closeFirst && closeFirst->isVisible());
    QTest::mouseClick(closeFirst, Qt::LeftButton);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Query 2"));

    // While a statement runs the tabs stay as they are.
    f->queryTabs().setText(QString::fromUtf8(longQuery));
    f->sqlWorkspace().runSQL();
    QVERIFY(!tabs->isEnabled());
    QVERIFY(!view.newQueryTabButton()->isEnabled());
    QTest::keyClick(view.editor(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->count(), 1);
    f->sqlWorkspace().cancelQuery();
    QVERIFY(tabs->isEnabled());
    QTRY_VERIFY(f->queryRun().teardownTask()->isFinished());
}

void TestSQLWorkspaceView::previewEffectShowsWhatWouldChange()
{
    ModelFixture f;
    SQLWorkspaceView view(f.model.get(), &f.model->queryTabs(), &f.model->sqlWorkspace());
    view.show();
    QVERIFY(!view.previewEffectButton()->isEnabled()); // no connection
    awaitTask(f->openSQLite(m_path));
    QVERIFY(view.previewEffectButton()->isEnabled());
    f->queryTabs().setText(QStringLiteral("SELECT 1;\nUPDATE t SET x = x + 10;"));
    // The statement at the caret, as Explain takes it.
    view.editor()->setFocus();
    view.editor()->setCaretOffset(f->queryTabs().text().size());
    view.previewEffectButton()->click();
    QTRY_COMPARE(view.statusLabel()->text(),
                 QStringLiteral("Would change 2 rows. Rolled back: nothing was changed."));
    QCOMPARE(f->shownResult().rows().rowCount(), 2);
    QCOMPARE(f->shownResult().rows().value(0, 0), DBValue::integer(11));
    QVERIFY(view.previewEffectButton()->isEnabled());
    // The file holds what it did.
    f->queryTabs().setText(QStringLiteral("SELECT group_concat(x) FROM t"));
    view.runButton()->click();
    QTRY_COMPARE(view.statusLabel()->text(), QStringLiteral("1 row"));
    QCOMPARE(f->shownResult().rows().value(0, 0), DBValue::text(QStringLiteral("1,2")));

    // While one runs the button stops it, as Cancel stops a run.
    f->queryTabs().setText(QStringLiteral("UPDATE t SET x = (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                                          "SELECT n + 1 FROM c) SELECT max(n) FROM c)"));
    view.previewEffectButton()->click();
    QCOMPARE(view.previewEffectButton()->text(), QStringLiteral("Stop Preview"));
    QVERIFY(view.previewEffectButton()->isEnabled());
    view.previewEffectButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.previewEffectButton()->text(), QStringLiteral("Preview Effect"), 30000);
    QCOMPARE(f->queryRun().state(), State::disconnected);
    QVERIFY(!view.previewEffectButton()->isEnabled());
    QVERIFY(view.reconnectButton()->isVisible());
}

QTEST_MAIN(TestSQLWorkspaceView)
#include "tst_sqlworkspaceview.moc"
