// The window's model around slow and stuck answers: what the grid shows and accepts while a table loads,
// busy state shared by overlapping operations, bounded reads, and what survives a reconnect.

#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "support/awaittask.h"
#include "support/gateddriver.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

// Both tables have the same columns and the same ids, so an edit meant for one would also fit the
// other; just the names tell which table a row came from.
const char* const fixtureSQL = "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO a VALUES (1, 'one'), (2, 'two');"
                               "CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO b VALUES (1, 'uno'), (2, 'dos');";

TableInfo table(const char* name)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), TableInfo::Kind::table};
}

// A window's model whose drivers come from `drivers`, over in-memory stores.
struct GatedModel {
    // Without a readTimeout the bound comes from the preferences; the tests that wait for a stuck
    // read pass a short one to stay quick.
    explicit GatedModel(std::shared_ptr<DriverGates> gates,
                        std::optional<std::chrono::milliseconds> readTimeout = std::nullopt)
        : drivers(std::make_shared<GatedDriverProvider>(gates))
        , gates(std::move(gates))
    {
        AppModel::Collaborators collaborators;
        collaborators.driverProvider = drivers;
        // Shared with the base fixture, so a preference set through f.base reaches this model even
        // after it has been built.
        collaborators.preferences = base.preferences;
        collaborators.windowState = base.windowState;
        collaborators.profileStore = std::make_shared<InMemoryConnectionProfileStore>();
        collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
        collaborators.readTimeout = readTimeout;
        model = std::make_unique<AppModel>(std::move(collaborators));
    }
    // The destructor body runs before the members are destroyed, so the gates are already open
    // when the model and its session go away.
    ~GatedModel()
    {
        // Every worker still held at a gate finishes, so no thread outlives the test program.
        openAll();
    }
    // Covers the gates for connecting, for reading columns and for each registered statement.
    // Gates a test has opened already are simply opened again.
    void openAll() const
    {
        gates->connect->open();
        gates->columns->open();
        for (const auto& statement : gates->statements)
            statement.second->open();
    }
    // Not to be used once a test has reset the model, as the pointer is null from then on.
    AppModel* operator->() const { return model.get(); }

    // Declared first and so destroyed last: the preferences and window state belong to it and are
    // lent to the model.
    ModelFixture base;
    // Must stay declared before gates. Members are initialized in declaration order, and the
    // constructor moves its gates argument into the member; the other way round, the provider
    // would be built from a null pointer.
    std::shared_ptr<GatedDriverProvider> drivers;
    std::shared_ptr<DriverGates> gates;
    std::unique_ptr<AppModel> model;
};

// Looks in the columns of the table being browsed, so it works only once they have loaded; a
// missing name aborts the program.
ColumnInfo column(const AppModel& model, const QString& name)
{
    for (const ColumnInfo& candidate : model.browsedTable().columns()) {
        if (candidate.name == name)
            return candidate;
    }
    qFatal("no such column");
}

} // namespace

class TestWorkspaceFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Run by Qt Test before each test function, which therefore starts from a fresh file with the
    // names as inserted.
    void init();

    void editWhileANewTableLoadsNeverReachesIt();
    void overlappingOperationsKeepTheBusyState();
    void stuckPageLoadIsBoundedAndAnotherOpenDoesNotWait();
    void readBoundIsThePreference();
    void closingTheWindowDoesNotWaitForAStuckStatement();
    void reselectingTheOpenTableKeepsStagedChanges();
    void reconnectKeepsStagedChangesTextAndMode();
    void aRunWhileDisconnectedIsRefusedByTheModel();
    void aLostConnectionStaysLostUntilReconnect();
    void operationsTellTheirCallerWhatTheyCameTo();
    void anOpenOvertakenByAnotherKeepsNoGrantOfIt();
    void aHugeValueOfASelectionGoneByIsNeverRead();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestWorkspaceFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("ab.sqlite"), fixtureSQL);
}

void TestWorkspaceFaults::editWhileANewTableLoadsNeverReachesIt()
{
    auto gates = std::make_shared<DriverGates>();
    // Limits the columns gate to table b, so that a can be opened to the end while the gate is
    // still closed.
    gates->columnsOf = QStringLiteral("b");
    GatedModel f(gates);
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("a")));
    QCOMPARE(f->shownResult().rows().rowCount(), 2);
    // Taken while a is on show, to be offered later when b is the selected table.
    const ResultRow rowOfA = f->shownResult().rows().row(0);
    const ColumnInfo nameOfA = column(*f.model, QStringLiteral("name"));

    // Not awaited: the task runs as far as it can and the test goes on while it is suspended.
    // Waiting for the gate below turns the event loop until the worker is held at b's columns.
    auto selecting = f->select(table("b"));
    QTRY_VERIFY_WITH_TIMEOUT(gates->columns->reached(), 30'000);
    // B is selected, its columns are not known yet: nothing of A shows under B's name, nothing is taken.
    QCOMPARE(f->browsedTable().table(), table("b"));
    QVERIFY(f->browsedTable().isLoading());
    QVERIFY(f->browsedTable().columns().isEmpty());
    QCOMPARE(f->shownResult().rows().rowCount(), 0);
    QVERIFY(!f->acceptsEdits());
    // An edit, a delete and an insert are each tried, as they enter by different calls; all of
    // them must be dropped without being staged.
    f->stageEdit(rowOfA, nameOfA, QStringLiteral("changed"));
    f->stageDelete(rowOfA);
    f->stageInsert({{QStringLiteral("name"), QStringLiteral("new")}});
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QVERIFY(!f->canApplyPendingChanges());

    gates->columns->open();
    // Only now is the load followed to its end; awaitTask takes the task over, hence the move.
    awaitTask(std::move(selecting));
    QVERIFY(!f->browsedTable().isLoading());
    QVERIFY(f->acceptsEdits());
    QVERIFY(f->stagedChanges().changes().isEmpty());
    // Id 1 is 'uno' in b and 'one' in a, so this shows that the rows really are b's.
    QCOMPARE(f->shownResult().rows().row(0).value(QStringLiteral("name"))->description(),
             QStringLiteral("uno"));
    // And an edit made now belongs to B.
    f->stageEdit(f->shownResult().rows().row(0), column(*f.model, QStringLiteral("name")),
                 QStringLiteral("eins"));
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QCOMPARE(f->stagedChanges().table(), (TableRef{QStringLiteral("main"), QStringLiteral("b")}));
}

void TestWorkspaceFaults::overlappingOperationsKeepTheBusyState()
{
    auto gates = std::make_shared<DriverGates>();
    const auto page = std::make_shared<Gate>();
    const auto statement = std::make_shared<Gate>();
    // A gate is keyed by a piece of SQL text, which must match what the model generates, quotes
    // and order included. A change in how page queries are written means changing these keys, or
    // the gate is never reached.
    gates->statements = {{QStringLiteral("FROM \"main\".\"a\" ORDER BY \"id\" ASC LIMIT"), page},
                         {QStringLiteral("SELECT 42"), statement}};
    GatedModel f(gates);
    awaitTask(f->openSQLite(m_path));
    QVERIFY(!f->busy().isBusy());

    f->queryTabs().setText(QStringLiteral("SELECT 42"));
    // Returns while the statement is still running; its progress is followed through the gate and
    // the state of the query run.
    f->sqlWorkspace().runSQL();
    QTRY_VERIFY_WITH_TIMEOUT(statement->reached(), 30'000);
    auto selecting = f->select(table("a")); // its page waits behind the statement on the session's worker
    // Two operations are under way now, one held at its gate and one queued behind it.
    QVERIFY(f->busy().isBusy());
    statement->open();
    // The state of the query run and the busy state are separate: the first turns idle here while
    // the second must stay set.
    QTRY_VERIFY_WITH_TIMEOUT(f->queryRun().state() == State::idle, 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(page->reached(), 30'000);
    // The statement is over; the page load is not, so neither is the busy state.
    QVERIFY(f->busy().isBusy());
    page->open();
    awaitTask(std::move(selecting));
    // Busy ends with the last operation, not with the first one to finish.
    QVERIFY(!f->busy().isBusy());
    QCOMPARE(f->shownResult().rows().rowCount(), 2);
}

void TestWorkspaceFaults::stuckPageLoadIsBoundedAndAnotherOpenDoesNotWait()
{
    auto gates = std::make_shared<DriverGates>();
    const auto page = std::make_shared<Gate>();
    gates->statements = {{QStringLiteral("FROM \"main\".\"a\" ORDER BY \"id\" ASC LIMIT"), page}};
    // The one-second bound also gives the number in the message expected below.
    GatedModel f(gates, std::chrono::seconds(1));
    awaitTask(f->openSQLite(m_path));
    f->queryTabs().setText(QStringLiteral("SELECT 5"));

    QElapsedTimer clock;
    clock.start();
    // The gate stays closed throughout, so this await can end only because the bound on the read
    // runs out.
    awaitTask(f->select(table("a")));
    QVERIFY(page->reached());
    QCOMPARE(f->errorMessage(),
             QStringLiteral("The database did not answer within 1 seconds. Reconnect to go on."));
    QCOMPARE(f->queryRun().state(), State::disconnected);
    // Giving up on a read has to clear the busy and loading marks too, or the window would look as
    // if it were still waiting.
    QVERIFY(!f->busy().isBusy());
    QVERIFY(!f->browsedTable().isLoading());

    // The stuck session is still held at the gate: another open goes ahead without it.
    *f.drivers->gated = false;
    // Has one table where the first file has two, so the catalog's size tells which file is open.
    const QString other =
        makeSQLiteFile(*m_dir, QStringLiteral("other.sqlite"), "CREATE TABLE c (id INTEGER)");
    awaitTask(f->openSQLite(other));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->queryRun().state(), State::idle);
    QCOMPARE(f->catalog().tables().size(), 1);
}

void TestWorkspaceFaults::readBoundIsThePreference()
{
    auto gates = std::make_shared<DriverGates>();
    const auto page = std::make_shared<Gate>();
    gates->statements = {{QStringLiteral("FROM \"main\".\"a\" ORDER BY \"id\" ASC LIMIT"), page}};
    GatedModel f(gates);
    // Set after the model was built and before the file is opened. The test really waits these ten
    // seconds, since nothing opens the gate before the bound runs out.
    f.base.preferences->setReadTimeoutSeconds(10);
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("a")));
    QVERIFY(page->reached());
    QCOMPARE(f->errorMessage(),
             QStringLiteral("The database did not answer within 10 seconds. Reconnect to go on."));
    QCOMPARE(f->queryRun().state(), State::disconnected);
}

void TestWorkspaceFaults::closingTheWindowDoesNotWaitForAStuckStatement()
{
    auto gates = std::make_shared<DriverGates>();
    const auto statement = std::make_shared<Gate>();
    gates->statements = {{QStringLiteral("SELECT 43"), statement}};
    GatedModel f(gates);
    awaitTask(f->openSQLite(m_path));
    // A weak pointer, so the test itself doesn't keep the session alive and can see when the last
    // owner lets go.
    const std::weak_ptr<ConnectionSession> session = f->connection().session();
    f->queryTabs().setText(QStringLiteral("SELECT 43"));
    f->sqlWorkspace().runSQL();
    QTRY_VERIFY_WITH_TIMEOUT(statement->reached(), 30'000);
    // Were the model to wait for its session here, the test would never get past this line: the gate
    // opens only below.
    f.model.reset();
    // The model is gone but the worker held at the gate still keeps the session alive. It is
    // marked invalidated at once, without waiting for the statement. From here on the model can't
    // be reached through f.
    QVERIFY(session.lock() && session.lock()->isInvalidated());
    statement->open();
    // Once the statement returns, the worker lets go of the session and nothing else holds it.
    QTRY_VERIFY_WITH_TIMEOUT(session.expired(), 30'000);
}

void TestWorkspaceFaults::reselectingTheOpenTableKeepsStagedChanges()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("a")));
    f->stageEdit(f->shownResult().rows().row(0), column(*f.model, QStringLiteral("name")),
                 QStringLiteral("uno"));
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    // Selecting the same table again loads it anew, and the staged edit must outlive that.
    awaitTask(f->select(table("a")));
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QCOMPARE(f->stagedChanges().table(), (TableRef{QStringLiteral("main"), QStringLiteral("a")}));
    // Another table is another matter: its staged list starts empty.
    awaitTask(f->select(table("b")));
    QVERIFY(f->stagedChanges().changes().isEmpty());
}

void TestWorkspaceFaults::reconnectKeepsStagedChangesTextAndMode()
{
    auto gates = std::make_shared<DriverGates>();
    const auto statement = std::make_shared<Gate>();
    gates->statements = {{QStringLiteral("SELECT 44"), statement}};
    GatedModel f(gates);
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("a")));
    f->stageEdit(f->shownResult().rows().row(0), column(*f.model, QStringLiteral("name")),
                 QStringLiteral("uno"));
    QCOMPARE(f->stagedChanges().changes().size(), 1);

    const QString text = QStringLiteral("SELECT 44 AS held");
    f->queryTabs().setText(text);
    f->sqlWorkspace().runSQL();
    QTRY_VERIFY_WITH_TIMEOUT(statement->reached(), 30'000);
    // The statement can't finish while its gate is closed, so the cancel has to give up the
    // session.
    f->sqlWorkspace().cancelQuery();
    // Checked with the statement still held and no turn of the event loop since the cancel, so it
    // is cancelQuery itself that changes the state.
    QCOMPARE(f->queryRun().state(), State::disconnected);
    // Lets the abandoned worker finish; its late answer must not disturb the reconnect that
    // follows.
    statement->open();

    *f.drivers->gated = false;
    awaitTask(f->reconnect());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->queryRun().state(), State::idle);
    QCOMPARE(f->queryTabs().text(), text);
    // The run had put the window in SQL mode, and the reconnect leaves it there although a table
    // is selected as well.
    QCOMPARE(f->workspaceMode(), WorkspaceMode::sql);
    QCOMPARE(f->browsedTable().table(), table("a"));
    QCOMPARE(f->stagedChanges().changes().size(), 1);

    // The edit belongs to the table workspace, so the window goes back there before applying it.
    awaitTask(f->showTableWorkspace());
    awaitTask(f->applyPendingChanges());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QVERIFY(f->stagedChanges().changes().isEmpty());
    // The page shown after the apply has the new name in place of 'one', so the edit was written
    // through the new session.
    QCOMPARE(f->shownResult().rows().row(0).value(QStringLiteral("name"))->description(),
             QStringLiteral("uno"));
}

void TestWorkspaceFaults::aRunWhileDisconnectedIsRefusedByTheModel()
{
    auto gates = std::make_shared<DriverGates>();
    const auto page = std::make_shared<Gate>();
    gates->statements = {{QStringLiteral("FROM \"main\".\"a\" ORDER BY \"id\" ASC LIMIT"), page}};
    GatedModel f(gates, std::chrono::seconds(1));
    awaitTask(f->openSQLite(m_path));
    // The gate is never opened in time, so the one-second bound runs out and leaves the model
    // disconnected, which is the starting point of this test.
    awaitTask(f->select(table("a")));
    QCOMPARE(f->queryRun().state(), State::disconnected);
    const QString refused = QStringLiteral("Database connection was lost. Reconnect to go on.");

    // Nothing but the view's button kept a run from the dead session before; the model refuses it now,
    // and the window stays where Reconnect is offered.
    f->queryTabs().setText(QStringLiteral("SELECT 1"));
    // The refusal comes back as the return value, with no need to wait for a worker.
    QCOMPARE(f->sqlWorkspace().runSQL(), QueryRun::Start::disconnected);
    QCOMPARE(f->errorMessage(), refused);
    QCOMPARE(f->queryRun().state(), State::disconnected);
    QVERIFY(!f->busy().isBusy());
    // Cleared between the attempts, so that each one has to set the message itself.
    f->setErrorMessage(std::nullopt);
    QCOMPARE(f->sqlWorkspace().runAllStatements(), QueryRun::Start::disconnected);
    QCOMPARE(f->errorMessage(), refused);
    QCOMPARE(f->queryRun().state(), State::disconnected);
    // Any other operation that reaches the abandoned session says so too.
    f->setErrorMessage(std::nullopt);
    // Selecting a table reaches the session by another way than a run does, yet must end with the
    // same message and leave the state alone.
    const Outcome selected = awaitTask(f->select(table("b")));
    QVERIFY(selected.failed());
    QCOMPARE(selected.message, refused);
    QCOMPARE(f->queryRun().state(), State::disconnected);

    page->open();
    *f.drivers->gated = false;
    QVERIFY(!awaitTask(f->reconnect()).failed());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->queryRun().state(), State::idle);
    // The text is still the one set before the refusals; the same call that was turned down now
    // starts.
    QCOMPARE(f->sqlWorkspace().runSQL(), QueryRun::Start::started);
    QTRY_VERIFY_WITH_TIMEOUT(f->queryRun().state() == State::idle, 30'000);
    QCOMPARE(f->sqlStatusMessage(), QStringLiteral("1 row"));
}

void TestWorkspaceFaults::aLostConnectionStaysLostUntilReconnect()
{
    auto gates = std::make_shared<DriverGates>();
    const auto statement = std::make_shared<Gate>();
    gates->statements = {{QStringLiteral("SELECT 44"), statement}};
    GatedModel f(gates);
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("a")));
    f->stageEdit(f->shownResult().rows().row(0), column(*f.model, QStringLiteral("name")),
                 QStringLiteral("uno"));
    f->queryTabs().setText(QStringLiteral("SELECT 44"));
    // The connection is lost by a cancel here, where the test above loses it by a read running out
    // of time.
    QCOMPARE(f->sqlWorkspace().runSQL(), QueryRun::Start::started);
    QTRY_VERIFY_WITH_TIMEOUT(statement->reached(), 30'000);
    f->sqlWorkspace().cancelQuery();
    statement->open();
    QCOMPARE(f->queryRun().state(), State::disconnected);
    const QString refused = QStringLiteral("Database connection was lost. Reconnect to go on.");

    // Another free query neither runs nor moves the window out of the disconnected state.
    QCOMPARE(f->sqlWorkspace().runSQL(), QueryRun::Start::disconnected);
    QCOMPARE(f->queryRun().state(), State::disconnected);
    // Apply says why it does nothing, and the edit stays staged for after Reconnect.
    awaitTask(f->showTableWorkspace());
    // The refused run above left the same text behind, so it is cleared to show that the apply
    // reports on its own.
    f->setErrorMessage(std::nullopt);
    const Outcome refusal = awaitTask(f->applyPendingChanges());
    QVERIFY(refusal.failed());
    QCOMPARE(refusal.message, refused);
    QCOMPARE(f->errorMessage(), refused);
    // Nothing was written, so the edit has to remain for the apply after the reconnect.
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QCOMPARE(f->queryRun().state(), State::disconnected);

    *f.drivers->gated = false;
    awaitTask(f->reconnect());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->queryRun().state(), State::idle);
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QVERIFY(!awaitTask(f->applyPendingChanges()).failed());
    QVERIFY(f->stagedChanges().changes().isEmpty());
}

void TestWorkspaceFaults::operationsTellTheirCallerWhatTheyCameTo()
{
    ModelFixture f;
    QFile notADatabase(m_dir->filePath(QStringLiteral("notes.sqlite")));
    QVERIFY(notADatabase.open(QIODevice::WriteOnly));
    // Filled with text on purpose: SQLite accepts an empty file as a new database, so the file
    // needs content that isn't a valid header.
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    const Outcome refused = awaitTask(f->openSQLite(notADatabase.fileName()));
    QVERIFY(refused.failed());
    // The message names the file without its directory.
    QCOMPARE(refused.message, QStringLiteral("notes.sqlite is not an SQLite database."));

    QVERIFY(!awaitTask(f->openSQLite(m_path)).failed());
    QVERIFY(!awaitTask(f->select(table("a"))).failed());
    // The catalog has no such table, so the error comes from the attempt to open it and has to
    // name it.
    const Outcome missing = awaitTask(f->select(table("gone")));
    QVERIFY(missing.failed());
    QVERIFY2(missing.message.contains(QStringLiteral("gone")), qPrintable(missing.message));
    // A failed selection must leave the connection usable: the next table opens and its rows can
    // be loaded again.
    QVERIFY(!awaitTask(f->select(table("b"))).failed());
    QVERIFY(!awaitTask(f->loadRows()).failed());
}

void TestWorkspaceFaults::anOpenOvertakenByAnotherKeepsNoGrantOfIt()
{
    auto gates = std::make_shared<DriverGates>();
    // Holds the connect to this one file only, so the other file opens while the first is still
    // waiting.
    gates->connectTo = QStringLiteral("slow.sqlite");
    GatedModel f(gates);
    const QString slow = makeSQLiteFile(*m_dir, QStringLiteral("slow.sqlite"), "CREATE TABLE s (id INTEGER)");

    // A plain open (no saved connection, no grant) waits at its connect while a saved file opens and
    // takes its grant.
    auto opening = f->openSQLite(slow);
    QTRY_VERIFY_WITH_TIMEOUT(gates->connect->reached(), 30'000);
    // Unlike the plain open, this one takes a grant and names the connection after the file
    // without its extension.
    awaitTask(f->openSQLiteFile(m_path));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().name(), QStringLiteral("ab"));
    QVERIFY(f->connection().grant());

    // The slow open finishes last and is the window's connection: the other file's grant ends with it.
    gates->connect->open();
    // The open that started first ends last, and the one that ends last decides what the window
    // shows.
    awaitTask(std::move(opening));
    QCOMPARE(f->connection().name(), QStringLiteral("slow.sqlite"));
    QCOMPARE(f->connection().location(), slow);
    QVERIFY(!f->connection().grant());
    QVERIFY(!f->connection().profile());
    // The slow file has one table and the other has two, so the catalog was replaced along with
    // the connection.
    QCOMPARE(f->catalog().tables().size(), 1);
}

void TestWorkspaceFaults::aHugeValueOfASelectionGoneByIsNeverRead()
{
    // Three rows of 200 KB texts, which a page holds only the start of.
    const QString path =
        makeSQLiteFile(*m_dir, QStringLiteral("docs.sqlite"),
                       "CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT);"
                       "INSERT INTO docs VALUES (1, replace(hex(zeroblob(100000)), '00', 'aa')),"
                       " (2, replace(hex(zeroblob(100000)), '00', 'bb')),"
                       " (3, replace(hex(zeroblob(100000)), '00', 'cc'));");
    auto gates = std::make_shared<DriverGates>();
    const auto first = std::make_shared<Gate>();
    const auto second = std::make_shared<Gate>();
    const auto third = std::make_shared<Gate>();
    // Opened in advance, so these two never hold the worker and serve just to record whether their
    // statement came by.
    second->open();
    third->open();
    // The id is appended to make one key for each row. This works because the ids have one digit:
    // a key ending in 1 would also be found in a read of id 10.
    const QString read = QStringLiteral("SELECT \"body\" FROM \"main\".\"docs\" WHERE \"id\" = ");
    gates->statements = {{read + "1", first}, {read + "2", second}, {read + "3", third}};
    GatedModel f(gates);
    awaitTask(f->openSQLite(path));
    awaitTask(f->select(table("docs")));
    QCOMPARE(f->shownResult().rows().rowCount(), 3);
    // If the page held the whole text there would be nothing to read on selection, and the first
    // gate would never be reached.
    QVERIFY(f->shownResult().rows().cutSize(0, 1));

    // The first value's read holds the worker while the user moves on through the second to the third.
    f->selectCell(f->shownResult().rows().row(0), column(*f.model, QStringLiteral("body")));
    QTRY_VERIFY_WITH_TIMEOUT(first->reached(), 30'000);
    // No event is handled between these two selections and the worker is still held at the first
    // read, so the second cell is passed over before its read can start.
    f->selectCell(f->shownResult().rows().row(1), column(*f.model, QStringLiteral("body")));
    f->selectCell(f->shownResult().rows().row(2), column(*f.model, QStringLiteral("body")));
    first->open();
    // The cut size disappears when the third value arrives, which also means that the worker has
    // got past the second one's turn.
    QTRY_VERIFY_WITH_TIMEOUT(!f->cellSelection().selectedCell()->cutSize, 30'000);
    QCOMPARE(f->cellSelection().selectedCell()->value, DBValue::text(QStringLiteral("cc").repeated(100'000)));
    QVERIFY(third->reached());
    // The second value was no longer wanted when its turn came: it was never read.
    QVERIFY(!second->reached());
    QVERIFY(!f->errorMessage());
}

// No clipboard or window is used here, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestWorkspaceFaults)
#include "tst_workspacefaults.moc"
