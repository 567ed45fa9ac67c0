/*
 * Drives an AppModel against real SQLite files and checks how a run of SQL starts, ends and is
 * reported. The usual path sets the tab text, calls runSQL, lets the event loop turn until the run
 * state leaves running, then reads the shown result, status line, error and history from the same
 * model. Runs that are cancelled or time out end in the disconnected state instead, where
 * reconnect has to come before another statement. init writes a new file before every test
 * function, so changes made by one test do not reach the next.
 */
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "workspace/queryerror.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;
using State = AppModel::QueryExecutionState;

namespace {

// The recursion counts to two billion, so the statement outlasts any wait in these tests. It
// yields its single row only at the end, and a test that starts it has to stop it or let it time
// out.
const char* const longQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000)"
    " SELECT count(*) AS n FROM c";

// A model over its own file, with a short time-out so time-outs can be tested.
struct SQLFixture : ModelFixture {
    SQLFixture()
        : ModelFixture()
    {}
};

// Without a time-out the fixture's own model is used. With one, a second model replaces it but is
// given the same preferences and window state objects, so checks through the fixture still see
// what the model uses. The value is in seconds: 1 gives the message "timed out after 1 seconds".
std::unique_ptr<ModelFixture> openModel(const QString& path, std::optional<qint64> timeout = std::nullopt)
{
    auto fixture = std::make_unique<ModelFixture>();
    if (timeout) {
        fixture->model = std::make_unique<AppModel>(AppModel::Collaborators{
            std::make_shared<DefaultDatabaseDriverProvider>(), fixture->preferences, fixture->windowState,
            std::make_shared<InMemoryConnectionProfileStore>(), std::make_shared<InMemoryPasswordStore>(),
            std::make_shared<SQLiteFileToken>(), nullptr, timeout});
    }
    // The open runs as a task. Waiting here means the callers get a model whose session and table
    // list can be used at once.
    awaitTask(fixture->model->openSQLite(path));
    return fixture;
}

// Runs the text and waits until the run has ended one way or another.
void runAndWait(AppModel& model, const QString& sql)
{
    // runSQL takes its statement from the query tab, so the text has to be set first.
    model.queryTabs().setText(sql);
    model.sqlWorkspace().runSQL();
    // The wait turns the event loop, which the run needs to deliver its result. Idle and
    // disconnected both count as ended, so callers check which one it was. A wait that runs out
    // returns from this helper only; the caller then goes on to its own checks.
    QTRY_VERIFY_WITH_TIMEOUT(model.queryRun().state() != State::running, 30'000);
}

} // namespace

// Qt Test calls the private slots as tests. It runs init before each of them, and again for each
// data row, while a slot ending in _data only fills the table for the test of the same name.
class TestSQLExecution : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void statementKinds_data();
    void statementKinds();
    void errorClassification_data();
    void errorClassification();
    void rowProducingRun();
    void statementRunRefreshesTables();
    void autoLimitOnlyWhenAskedFor();
    void ordinaryErrorReturnsToIdle();
    void errorNamingALostConnectionKeepsTheSession_data();
    void errorNamingALostConnectionKeepsTheSession();
    void blankTextDoesNothing();
    void refusedWhileRunning();
    void history();
    void aLongReadTellsHowFarItHasCome();
    void timeOutDisconnectsAndDropsTheLateResult();
    void cancelDisconnectsAndReconnectWorks();
    void runOnTheSpentSessionIsRefused();
    void openingAnotherFileDropsTheRunningQuery();
    void reconnectOnlyWhenDisconnected();

private:
    // Owns the directory that holds the file at m_path. Replacing it in init removes the previous
    // directory, by which time the previous test's local model is already gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSQLExecution::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The recursion starts at 1 and adds rows while x is below 1500, so t holds ids 1 to 1500 and
    // id 7 has the text v7. The size matters: it has to exceed the automatic limit of 1000 for
    // that limit to show.
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("sql.sqlite"),
                            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1500)"
                            " INSERT INTO t SELECT x, 'v' || x FROM c;");
}

void TestSQLExecution::statementKinds_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("rows");
    QTest::newRow("select") << "select 1" << true;
    QTest::newRow("padded") << " \n\tSELECT 1\n" << true;
    // What the statement does, read from its tokens: a leading comment or a parenthesis changes nothing, a
    // WITH that ends in a DELETE changes rows, and a word that only starts like SELECT is no read.
    QTest::newRow("with ending in delete") << "WITH x AS (SELECT 1) DELETE FROM t" << false;
    // The question is whether a result set comes back, not whether data changes: this statement
    // deletes and still counts as producing rows.
    QTest::newRow("delete returning") << "DELETE FROM t WHERE id = 1 RETURNING id" << true;
    QTest::newRow("pragma") << "pragma table_info(t)" << true;
    QTest::newRow("setting pragma") << "PRAGMA user_version = 3" << false;
    QTest::newRow("explain") << "EXPLAIN SELECT 1" << true;
    QTest::newRow("values") << "VALUES (1), (2)" << true;
    QTest::newRow("word starting with select") << "SELECTED" << false;
    QTest::newRow("leading comment") << "-- hi\nSELECT 1" << true;
    QTest::newRow("parenthesis") << "(SELECT 1)" << true;
    QTest::newRow("update") << "UPDATE t SET v = 1" << false;
    // The word SELECT sits inside a string literal here, so a plain search of the text would give
    // the wrong answer.
    QTest::newRow("select in a string") << "INSERT INTO t (v) VALUES ('SELECT')" << false;
}

void TestSQLExecution::statementKinds()
{
    QFETCH(QString, sql);
    QFETCH(bool, rows);
    ModelFixture fixture;
    // No file is opened for this fixture. The answer comes from the text alone, so it does not
    // matter whether t exists.
    QCOMPARE(fixture.model->sqlWorkspace().producesRows(sql), rows);
}

void TestSQLExecution::errorClassification_data()
{
    QTest::addColumn<DatabaseError>("error");
    QTest::addColumn<DatabaseError>("classified");
    // A driver's error was decided from the library's code; its words may quote the user's statement.
    QTest::newRow("statement error naming a broken pipe")
        << DatabaseError::queryFailed(QStringLiteral("no such column: BroKen PIPE")).withCode({}, 1)
        << DatabaseError::queryFailed(QStringLiteral("no such column: BroKen PIPE"));
    // A connect that failed stays a failed connect even though its text names a reset, because no
    // session existed that could have been lost.
    QTest::newRow("failed connect that names a reset")
        << DatabaseError::connectionFailed(QStringLiteral("Connection reset by peer"))
        << DatabaseError::connectionFailed(QStringLiteral("Connection reset by peer"));
    QTest::newRow("syntax error") << DatabaseError::queryFailed(QStringLiteral("near \"x\": syntax error"))
                                  << DatabaseError::queryFailed(QStringLiteral("near \"x\": syntax error"));
    // The code marks this failure as a lost connection. The message passes through unchanged; only
    // the kind of error differs.
    QTest::newRow("lost by its code")
        << libraryFailure(DatabaseKind::mysql, QStringLiteral("MySQL query failed: gone"),
                          QStringLiteral("HY000"), 2006)
        << DatabaseError::connectionLost(QStringLiteral("MySQL query failed: gone"));
    QTest::newRow("not connected stays") << DatabaseError::notConnected() << DatabaseError::notConnected();
    QTest::newRow("cancelled stays") << DatabaseError::queryCancelled() << DatabaseError::queryCancelled();
}

void TestSQLExecution::errorClassification()
{
    QFETCH(DatabaseError, error);
    QFETCH(DatabaseError, classified);
    // The classifier takes an exception_ptr, so the test can hand it any exception type without
    // throwing. The three checks after this one do not depend on the row and simply repeat for
    // each.
    QCOMPARE(classifyQueryError(std::make_exception_ptr(error)), classified);
    // Only an error that is no library's, so carries no code, is judged by its words.
    QCOMPARE(classifyQueryError(std::make_exception_ptr(std::runtime_error("EOF while reading"))),
             DatabaseError::connectionLost(QStringLiteral("EOF while reading")));
    QCOMPARE(classifyQueryError(std::make_exception_ptr(std::runtime_error("pool shutdown"))),
             DatabaseError::connectionLost(QStringLiteral("pool shutdown")));
    // Words that name no connection trouble fall back to a failed query, which leaves the session
    // in use.
    QCOMPARE(classifyQueryError(std::make_exception_ptr(std::runtime_error("out of memory"))),
             DatabaseError::queryFailed(QStringLiteral("out of memory")));
}

void TestSQLExecution::rowProducingRun()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    // A selection is planted first, so that finding none after the run proves the run cleared it.
    model.cellSelection().setSelectedCell(CellSelection{QStringLiteral("x"), DBValue::integer(1)});
    const qint64 generation = model.queryRun().generation();
    runAndWait(model, QStringLiteral("  \n SELECT v FROM t WHERE id = 7 \n"));
    QCOMPARE(model.queryRun().state(), State::idle);
    // Each started run raises the generation by exactly one. Other tests rely on this to tell a
    // refused run from a started one.
    QCOMPARE(model.queryRun().generation(), generation + 1);
    QCOMPARE(model.workspaceMode(), WorkspaceMode::sql);
    QVERIFY(!model.cellSelection().selectedCell());
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row"));
    QCOMPARE(model.shownResult().rows().value(0, 0), DBValue::text(QStringLiteral("v7")));
    // The text was run with blanks and line breaks around it, and history keeps it trimmed.
    QCOMPARE(model.queryRun().history(), QStringList{QStringLiteral("SELECT v FROM t WHERE id = 7")});
    QVERIFY(!model.busy().isBusy());
    // A run that ends normally lets go of its task. After a time-out or a cancel the task stays
    // until reconnect.
    QVERIFY(!model.queryRun().task());
    runAndWait(model, QStringLiteral("SELECT * FROM t WHERE 0"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("0 rows"));
}

void TestSQLExecution::statementRunRefreshesTables()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    // Ids 1, 2 and 3 match, which gives the 3 in the status line. A statement without a result set
    // also empties the grid.
    runAndWait(model, QStringLiteral("UPDATE t SET v = 'x' WHERE id <= 3"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("3 rows affected"));
    QVERIFY(model.shownResult().rows().isEmpty());
    runAndWait(model, QStringLiteral("CREATE TABLE added (x)"));
    // The two tables are t and the new one. The size is compared without waiting, so the list has
    // to be read again before the run leaves the running state.
    QCOMPARE(model.catalog().tables().size(), 2);
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("0 rows affected"));
}

void TestSQLExecution::autoLimitOnlyWhenAskedFor()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    QVERIFY(model.sqlWorkspace().autoLimitSelects());
    runAndWait(model, QStringLiteral("SELECT * FROM t"));
    // The file holds 1500 rows, so 1000 can only come from the automatic limit.
    QCOMPARE(model.shownResult().rows().rowCount(), 1000);
    // The spy has to exist before the setting changes, or the signal would be missed.
    QSignalSpy changed(model.preferences().get(), &AppPreferences::autoLimitSelectsChanged);
    model.sqlWorkspace().setAutoLimitSelects(false);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!f->preferences->autoLimitSelects()); // the shared preference itself
    runAndWait(model, QStringLiteral("SELECT * FROM t"));
    QCOMPARE(model.shownResult().rows().rowCount(), 1500);
    // A statement that is not a SELECT gets no limit, even with the preference on.
    model.sqlWorkspace().setAutoLimitSelects(true);
    // Ids 1201 to 1500 match, hence 300 rows.
    runAndWait(model, QStringLiteral("DELETE FROM t WHERE id > 1200"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("300 rows affected"));
}

void TestSQLExecution::ordinaryErrorReturnsToIdle()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    // A success comes first so that there is an old status line to replace and a history entry
    // that the failure must leave alone.
    runAndWait(model, QStringLiteral("SELECT 1"));
    runAndWait(model, QStringLiteral("SELEC 1"));
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(model.errorMessage(), QStringLiteral("near \"SELEC\": syntax error"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("Statement failed")); // not the last success
    QCOMPARE(model.queryRun().history(), QStringList{QStringLiteral("SELECT 1")});
    QVERIFY(model.connection().session());
}

void TestSQLExecution::errorNamingALostConnectionKeepsTheSession_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("error");
    // SQLite accepts square brackets around a name, so its own error text ends up quoting words
    // that sound like a lost connection.
    QTest::newRow("column") << "SELECT [connection reset] FROM t"
                            << "no such column: connection reset";
    QTest::newRow("table") << "SELECT * FROM [Broken Pipe]"
                           << "no such table: Broken Pipe";
}

void TestSQLExecution::errorNamingALostConnectionKeepsTheSession()
{
    QFETCH(QString, sql);
    QFETCH(QString, error);
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    // Kept to compare identity afterwards: the same pointer means the session was neither closed
    // nor replaced.
    const std::shared_ptr<ConnectionSession> session = model.connection().session();
    runAndWait(model, sql);
    QCOMPARE(model.errorMessage(), error);
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(model.connection().session(), session);
    // The next good run also has to clear the old error message.
    runAndWait(model, QStringLiteral("SELECT v FROM t WHERE id = 3"));
    QCOMPARE(model.errorMessage(), std::nullopt);
    QCOMPARE(model.shownResult().rows().value(0, 0), DBValue::text(QStringLiteral("v3")));
}

void TestSQLExecution::blankTextDoesNothing()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    const qint64 generation = model.queryRun().generation();
    // The text is not empty, only blank. The run is turned away before the generation, the state
    // or the workspace mode changes.
    model.queryTabs().setText(QStringLiteral(" \n\t "));
    model.sqlWorkspace().runSQL();
    QCOMPARE(model.queryRun().generation(), generation);
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(model.workspaceMode(), WorkspaceMode::table);
}

void TestSQLExecution::refusedWhileRunning()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    model.queryTabs().setText(QString::fromUtf8(longQuery));
    model.sqlWorkspace().runSQL();
    // The state is running as soon as runSQL returns, with no event loop turn in between. This is
    // what makes the second call below refusable.
    QCOMPARE(model.queryRun().state(), State::running);
    QVERIFY(!model.canRefresh());
    const qint64 generation = model.queryRun().generation();
    // The tab can be edited during a run. The unchanged generation shows that the new text was not
    // started.
    model.queryTabs().setText(QStringLiteral("SELECT 1"));
    model.sqlWorkspace().runSQL();
    QCOMPARE(model.queryRun().generation(), generation);
    // The interface thread keeps answering while the statement runs.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);
    // Ten ticks at 10 ms need about 100 ms of a working event loop. They could not arrive if the
    // statement held this thread.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 30'000);
    QCOMPARE(model.queryRun().state(), State::running);
    // The statement would go on for minutes, so it is stopped and its teardown awaited before the
    // model goes out of scope.
    model.sqlWorkspace().cancelQuery();
    QTRY_VERIFY(model.queryRun().teardownTask() && model.queryRun().teardownTask()->isFinished());
}

void TestSQLExecution::aLongReadTellsHowFarItHasCome()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    // With the limit on, a read could be cut at 1000 rows and end before any progress is shown.
    // This statement delivers 5000 quickly and then hangs on the count.
    model.sqlWorkspace().setAutoLimitSelects(false);
    // Five thousand rows at once, then one that takes far longer than the test waits.
    model.queryTabs().setText(
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000),"
                       " d(y) AS (SELECT 1 UNION ALL SELECT y + 1 FROM d WHERE y < 2000000000)"
                       " SELECT x FROM c UNION ALL SELECT count(*) FROM d"));
    QCOMPARE(model.sqlWorkspace().runSQL(), QueryRun::Start::started);
    QTRY_VERIFY_WITH_TIMEOUT(model.shownResult().statusMessage().startsWith(QStringLiteral("Reading… ")),
                             30'000);
    QVERIFY2(model.shownResult().statusMessage().endsWith(QStringLiteral(" rows")),
             qPrintable(model.shownResult().statusMessage()));
    // The progress text has to appear during the run, not as part of its final status.
    QCOMPARE(model.queryRun().state(), State::running);
    model.sqlWorkspace().cancelQuery();
    QTRY_VERIFY_WITH_TIMEOUT(model.queryRun().teardownTask() && model.queryRun().teardownTask()->isFinished(),
                             30'000);
}

void TestSQLExecution::history()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    runAndWait(model, QStringLiteral("SELECT 'A'"));
    runAndWait(model, QStringLiteral("SELECT 'B'"));
    runAndWait(model, QStringLiteral("SELECT 'A'"));
    // Running A again moves it to the front rather than adding a second entry.
    QCOMPARE(model.queryRun().history(), (QStringList{"SELECT 'A'", "SELECT 'B'"}));
    for (int i = 1; i <= 11; ++i)
        runAndWait(model, QStringLiteral("SELECT %1").arg(i));
    // Thirteen different statements have run by now. Ten are kept, newest first, so SELECT 11
    // leads, SELECT 2 is last, and SELECT 1, B and A have dropped out.
    QCOMPARE(model.queryRun().history().size(), 10);
    QCOMPARE(model.queryRun().history().first(), QStringLiteral("SELECT 11"));
    QCOMPARE(model.queryRun().history().last(), QStringLiteral("SELECT 2"));
    // A failed run is not remembered.
    runAndWait(model, QStringLiteral("SELECT nope"));
    QCOMPARE(model.queryRun().history().first(), QStringLiteral("SELECT 11"));
}

void TestSQLExecution::timeOutDisconnectsAndDropsTheLateResult()
{
    // The time-out of 1 is one second, and the elapsed time is measured against it below.
    const auto f = openModel(m_path, 1);
    AppModel& model = *f->model;
    QElapsedTimer clock;
    clock.start();
    runAndWait(model, QString::fromUtf8(longQuery));
    // Far under the statement's own minutes: the bound tells "timed out" from "ran on", whatever the load.
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 10'000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QCOMPARE(model.errorMessage(),
             QStringLiteral("Query timed out after 1 seconds. Reconnect before running another query."));
    QVERIFY(!model.busy().isBusy());
    // The interrupted statement's answer arrives after the time-out and changes nothing.
    QTRY_VERIFY(model.queryRun().teardownTask() && model.queryRun().teardownTask()->isFinished());
    // The task outlives the time-out, since the statement still has to stop on its own thread.
    // Waiting for it puts the checks below after the late answer.
    QTRY_VERIFY(model.queryRun().task()->isFinished());
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QCOMPARE(model.errorMessage(),
             QStringLiteral("Query timed out after 1 seconds. Reconnect before running another query."));
    QVERIFY(model.queryRun().history().isEmpty());

    awaitTask(model.reconnect());
    QCOMPARE(model.queryRun().state(), State::idle);
    // Reconnecting drops both the old run and its teardown, so nothing of the timed-out run is
    // left on the model.
    QVERIFY(!model.queryRun().task() && !model.queryRun().teardownTask());
    runAndWait(model, QStringLiteral("SELECT count(*) FROM t"));
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(model.shownResult().rows().value(0, 0), DBValue::integer(1500));
}

void TestSQLExecution::cancelDisconnectsAndReconnectWorks()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    model.queryTabs().setText(QString::fromUtf8(longQuery));
    model.sqlWorkspace().runSQL();
    // Cancelled at once: a cancel holds for a statement that has not begun yet.
    const std::shared_ptr<ConnectionSession> session = model.connection().session();
    QElapsedTimer clock;
    clock.start();
    model.sqlWorkspace().cancelQuery();
    // The state and the error change within cancelQuery itself; only the teardown goes on in the
    // background.
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QCOMPARE(model.errorMessage(),
             QStringLiteral("Query cancelled. Reconnect before running another query."));
    QVERIFY(!model.busy().isBusy());
    const qint64 generation = model.queryRun().generation();
    model.sqlWorkspace().cancelQuery(); // a second cancel does nothing
    QCOMPARE(model.queryRun().generation(), generation);
    QTRY_VERIFY(model.queryRun().teardownTask()->isFinished() && model.queryRun().task()->isFinished());
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(session->didDisconnect()); // the statement stopped and the file was closed
    QVERIFY(!model.canRefresh());
    QVERIFY(!model.canApplyPendingChanges());

    awaitTask(model.reconnect());
    QCOMPARE(model.queryRun().state(), State::idle);
    // The pointer has to differ while the location stays the same: a new session on the same file.
    QVERIFY(model.connection().session() && model.connection().session() != session);
    QCOMPARE(model.connection().location(), m_path);
    runAndWait(model, QStringLiteral("SELECT 42"));
    QCOMPARE(model.shownResult().rows().value(0, 0), DBValue::integer(42));
}

void TestSQLExecution::runOnTheSpentSessionIsRefused()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    model.queryTabs().setText(QString::fromUtf8(longQuery));
    model.sqlWorkspace().runSQL();
    model.sqlWorkspace().cancelQuery();
    QTRY_VERIFY(model.queryRun().teardownTask()->isFinished());
    // The model refuses a run on the spent session: the window stays where Reconnect is offered.
    model.queryTabs().setText(QStringLiteral("SELECT 1"));
    // The refusal is told by the return value, and nothing is started. The state stays
    // disconnected rather than returning to idle.
    QCOMPARE(model.sqlWorkspace().runSQL(), QueryRun::Start::disconnected);
    QCOMPARE(model.errorMessage(), QStringLiteral("Database connection was lost. Reconnect to go on."));
    QCOMPARE(model.queryRun().state(), State::disconnected);
}

void TestSQLExecution::openingAnotherFileDropsTheRunningQuery()
{
    const QString other = makeSQLiteFile(*m_dir, QStringLiteral("other.sqlite"), "CREATE TABLE o (x);");
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    // Three million steps take a while but do end, so a late result could really arrive after the
    // other file is open.
    model.queryTabs().setText(
        QStringLiteral("SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                       "FROM c WHERE x < 3000000) SELECT x FROM c)"));
    model.sqlWorkspace().runSQL();
    awaitTask(model.openSQLite(other)); // stops the run without waiting for it; its result can no longer land
    QVERIFY(!model.queryRun().task());
    QCOMPARE(model.queryRun().state(), State::idle); // the new connection starts afresh
    QVERIFY(!model.busy().isBusy());
    QVERIFY(model.sqlStatusMessage().isEmpty());
    QCOMPARE(model.catalog().tables().first().name, QStringLiteral("o"));
}

void TestSQLExecution::reconnectOnlyWhenDisconnected()
{
    const auto f = openModel(m_path);
    AppModel& model = *f->model;
    const auto session = model.connection().session();
    // Reconnecting with a live connection does nothing: the session is the same object afterwards.
    awaitTask(model.reconnect());
    QCOMPARE(model.connection().session(), session);
    QCOMPARE(model.queryRun().state(), State::idle);
}

// The guiless main makes only a core application, with no window system needed. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSQLExecution)
#include "tst_sqlexecution.moc"
