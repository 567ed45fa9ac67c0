// SPDX-License-Identifier: GPL-3.0-or-later
// The user's transaction on screen: the header's state, Commit and Roll Back beside Run and in the
// Database menu, the mode switch that asks while a transaction is open, and the question before a
// sweeping write.

#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "ui/sqlworkspaceview.h"
#include "ui/tabuloncommands.h"
#include "ui/workspaceheaderview.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;
using State = AppModel::QueryExecutionState;

// QTest passes data columns as QVariant values, so the mode needs a metatype for addColumn and
// QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Tabulon::SqlMode)

namespace {

// Counts to two billion, so a test can look at the widgets while a statement is still running,
// then cancel it.
const char* const longQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000)"
    " SELECT count(*) FROM c";

// The SQL workspace and the header over a model open on a file of its own.
struct Views {
    // The order of the members matters: path is made inside dir, and the views declared last are
    // destroyed before the model they point into.
    QTemporaryDir dir;
    QString path = makeSQLiteFile(dir, QStringLiteral("v.sqlite"),
                                  "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                                  "INSERT INTO t VALUES (1, 'a'), (2, 'b');");
    ModelFixture f;
    std::unique_ptr<SQLWorkspaceView> view;
    std::unique_ptr<WorkspaceHeaderView> header;

    Views()
    {
        // The database is open before the views are built, so they start from a connected model.
        awaitTask(model().openSQLite(path));
        view = std::make_unique<SQLWorkspaceView>(&model(), &model().queryTabs(), &sql());
        // The header watches the same transaction object that the workspace view works on, which
        // is why an action in one is expected to show in the other.
        header = std::make_unique<WorkspaceHeaderView>(&model(), &sql().transaction());
        view->show();
        header->show();
    }
    AppModel& model() const { return *f.model; }
    SqlWorkspace& sql() const { return f.model->sqlWorkspace(); }

    // Returns as soon as the button is clicked, so callers wait for idle() before they look at
    // results. The same button cancels while a statement is running, so this must not be called
    // during a run.
    void run(const QString& text) const
    {
        model().queryTabs().setText(text);
        view->runButton()->click();
    }
    bool idle() const { return model().queryRun().state() == State::idle; }
    // What the file holds, read by a connection of its own.
    QString stored(const QString& select) const
    {
        // A separate connection sees committed data and nothing of a transaction still open
        // elsewhere. That is how the tests tell a real commit from a change merely pending.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // If the file is locked, SQLite retries for up to 30 seconds before it reports busy.
        sqlite3_busy_timeout(db, 30'000);
        sqlite3_stmt* statement = nullptr;
        QString value;
        // If the statement can't be prepared or gives no row, the value stays null and the
        // caller's comparison with an expected text fails.
        if (sqlite3_prepare_v2(db, select.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }
    // Acts as the user would. Setting the index from code does not emit activated, which QComboBox
    // sends for a choice made by the user, so it is sent by hand.
    void chooseMode(SqlMode mode) const
    {
        QComboBox* box = view->modeBox();
        const int index = box->findData(int(mode));
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
};

// A failed check here returns from this helper, not from the test that called it. The function
// returns right after the click, so the box is not touched again once it has been answered.
void click(QMessageBox* box, const QString& text)
{
    QVERIFY(box);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    // Reached when no button carries exactly this text; the message names the text that was looked
    // for.
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

} // namespace

class TestSqlTransactionView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerAndButtonsFollowTheTransaction();
    void databaseMenuEndsTheTransaction();
    void switchingModeAsksWhileOpen_data();
    void switchingModeAsksWhileOpen();
    void sweepingWriteAsksInABox_data();
    void sweepingWriteAsksInABox();
};

void TestSqlTransactionView::headerAndButtonsFollowTheTransaction()
{
    Views v;
    // Auto-commit keeps no transaction: no Commit, no Roll Back, no state.
    QCOMPARE(v.view->modeBox()->currentText(), QStringLiteral("Auto-commit"));
    // isHidden() reads the widget's own flag, whereas isVisible() would also depend on its parents
    // being shown.
    QVERIFY(v.view->commitButton()->isHidden());
    QVERIFY(v.view->rollBackButton()->isHidden());
    QVERIFY(v.header->transactionLabel()->isHidden());
    QVERIFY(v.header->productionLabel()->isHidden());

    // In manual mode the buttons appear, but they stay disabled until a statement has opened a
    // transaction.
    v.chooseMode(SqlMode::manualCommit);
    QCOMPARE(v.sql().transaction().mode(), SqlMode::manualCommit);
    QVERIFY(!v.view->commitButton()->isHidden());
    QVERIFY(!v.view->commitButton()->isEnabled()); // nothing to commit yet
    QVERIFY(!v.view->rollBackButton()->isEnabled());

    // The first write in manual mode opens the transaction, so both buttons become usable and the
    // header starts to count statements.
    v.run(QStringLiteral("UPDATE t SET v = 'x' WHERE id = 1"));
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);
    QVERIFY(v.view->commitButton()->isEnabled());
    QVERIFY(v.view->rollBackButton()->isEnabled());
    QVERIFY(!v.header->transactionLabel()->isHidden());
    // Compares just the beginning, as the rest of the label is not fixed; on failure the whole
    // text is printed.
    QVERIFY2(
        v.header->transactionLabel()->text().startsWith(QStringLiteral("In transaction · 1 statement · ")),
        qPrintable(v.header->transactionLabel()->text()));

    // While a statement runs, the transaction can't be ended under it.
    v.run(QString::fromLatin1(longQuery));
    QCOMPARE(v.model().queryRun().state(), State::running);
    QVERIFY(!v.view->commitButton()->isEnabled());
    QVERIFY(!v.view->rollBackButton()->isEnabled());
    QVERIFY(!v.view->modeBox()->isEnabled());
    v.view->runButton()->click(); // Cancel: the connection goes, and with it the transaction
    QTRY_COMPARE_WITH_TIMEOUT(v.model().queryRun().state(), State::disconnected, 30'000);
    // Losing the connection also loses the transaction, so the message has to tell the user that
    // the work was rolled back.
    QVERIFY(v.model().errorMessage()->endsWith(SqlWorkspace::rolledBackByServerText));
    QVERIFY(v.header->transactionLabel()->isHidden());
    QVERIFY(!v.view->commitButton()->isEnabled());
    // The update to 'x' was not committed, so the file still holds the 'a' it was created with.
    QCOMPARE(v.stored(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("a"));

    // The same connection opened again keeps the mode the user chose. The spent session's file lock goes
    // with its connection, which closes once the session is gone.
    const std::weak_ptr<ConnectionSession> spent = v.model().connection().session();
    awaitTask(v.model().reconnect());
    // The wait can end because spent is a weak pointer; a shared one would itself keep the session
    // alive until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(spent.expired(), 30'000);
    QCOMPARE(v.view->modeBox()->currentText(), QStringLiteral("Manual commit"));
    v.run(QStringLiteral("UPDATE t SET v = 'y' WHERE id = 1"));
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);
    QVERIFY2(!v.model().errorMessage(), qPrintable(v.model().errorMessage().value_or(QString())));
    // The commit goes on after the click, so the test waits for the header to clear and for idle
    // before it reads the file.
    v.view->commitButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(v.header->transactionLabel()->isHidden(), 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);
    QVERIFY(!v.view->commitButton()->isEnabled());
    QCOMPARE(v.view->statusLabel()->text(), QStringLiteral("Committed"));
    // Read through another connection, so 'y' shows that the commit reached the file.
    QCOMPARE(v.stored(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("y"));
}

void TestSqlTransactionView::databaseMenuEndsTheTransaction()
{
    Views v;
    QMenu menu;
    // Built over the same model as the workspace view, so a transaction opened from the editor has
    // to enable these actions too.
    DatabaseMenu database(&v.model(), &menu);
    QVERIFY(!database.commitAction()->isEnabled());
    QCOMPARE(database.commitAction()->shortcut(), commitShortcut);
    QCOMPARE(database.rollBackAction()->shortcut(), rollBackShortcut);
    v.chooseMode(SqlMode::manualCommit);
    v.run(QStringLiteral("DELETE FROM t WHERE id = 2"));
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);
    QVERIFY(database.commitAction()->isEnabled());
    QVERIFY(database.rollBackAction()->isEnabled());
    database.rollBackAction()->trigger();
    // Two waits, because the menu may catch up after the transaction has closed.
    QTRY_VERIFY_WITH_TIMEOUT(!v.sql().transaction().isOpen(), 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(!database.rollBackAction()->isEnabled(), 30'000);
    // Both rows are there again: the DELETE was undone, not merely hidden from this reader.
    QCOMPARE(v.stored(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("2"));
}

// Each row gives the button pressed, the mode in force afterwards and the value another connection
// then reads. Cancel expects 'a' because the update to 'z' is still pending, Roll Back because it
// was undone.
void TestSqlTransactionView::switchingModeAsksWhileOpen_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<SqlMode>("mode");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << SqlMode::manualCommit << QStringLiteral("a");
    QTest::newRow("Roll Back") << QStringLiteral("Roll Back") << SqlMode::autoCommit << QStringLiteral("a");
    QTest::newRow("Commit") << QStringLiteral("Commit") << SqlMode::autoCommit << QStringLiteral("z");
}

void TestSqlTransactionView::switchingModeAsksWhileOpen()
{
    QFETCH(QString, answer);
    QFETCH(SqlMode, mode);
    QFETCH(QString, stored);
    Views v;
    v.chooseMode(SqlMode::manualCommit);
    v.run(QStringLiteral("UPDATE t SET v = 'z' WHERE id = 1"));
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);

    // With a transaction open this must ask instead of switching. The call returns with the
    // question on screen, so the box can be looked up and answered from here.
    v.chooseMode(SqlMode::autoCommit);
    auto* box = v.view->findChild<QMessageBox*>(QStringLiteral("switchModeQuestion"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Commit the open transaction before switching to Auto-commit?"));
    // Until the answer, the box shows the mode in force.
    QCOMPARE(v.view->modeBox()->currentText(), QStringLiteral("Manual commit"));
    click(box, answer);
    // For Cancel the mode is already the expected one and this passes at once; for the other
    // answers it waits until the transaction has ended.
    QTRY_COMPARE_WITH_TIMEOUT(v.sql().transaction().mode(), mode, 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);
    QCOMPARE(v.view->modeBox()->currentText(), sqlModeName(mode));
    // Cancel is the one answer that leaves the transaction open; the other two end it.
    QCOMPARE(v.sql().transaction().isOpen(), answer == QLatin1String("Cancel"));
    QCOMPARE(v.stored(QStringLiteral("SELECT v FROM t WHERE id = 1")), stored);
}

// The table starts with two rows: Cancel must leave both, Run must leave none.
void TestSqlTransactionView::sweepingWriteAsksInABox_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("left");
    QTest::newRow("Cancel runs nothing") << QStringLiteral("Cancel") << QStringLiteral("2");
    QTest::newRow("Run") << QStringLiteral("Run") << QStringLiteral("0");
}

void TestSqlTransactionView::sweepingWriteAsksInABox()
{
    QFETCH(QString, answer);
    QFETCH(QString, left);
    Views v;
    // A DELETE without WHERE, in the Auto-commit mode the view starts in, so once it is allowed to
    // run there is no transaction left to roll it back.
    v.run(QStringLiteral("DELETE FROM t"));
    QTRY_VERIFY_WITH_TIMEOUT(v.view->writeQuestionBox(), 30'000);
    QCOMPARE(v.view->writeQuestionBox()->text(), QStringLiteral("Delete every row of t?"));
    // The question states how much is at stake, here the two rows the file was created with.
    QVERIFY(v.view->writeQuestionBox()->informativeText().contains(QLatin1String("2 rows")));
    QCOMPARE(v.model().queryRun().state(), State::running); // the run waits on the answer
    click(v.view->writeQuestionBox(), answer);
    // Either answer has to bring the run back to idle; Cancel must not leave it waiting.
    QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 30'000);
    QVERIFY(!v.view->writeQuestionBox());
    QCOMPARE(v.stored(QStringLiteral("SELECT COUNT(*) FROM t")), left);
}

QTEST_MAIN(TestSqlTransactionView)
#include "tst_sqltransactionview.moc"
