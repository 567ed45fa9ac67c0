// Scripts of free SQL on SQLite, PostgreSQL and MariaDB: the statement under the caret, a selection and
// the whole text, one result per statement, the stop at the first failure and where it lies.

#include "persistence/sqlhistorystore.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"
#include "support/sqlitefixture.h"
#include "workspace/queryexplainer.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;
using Status = SqlStatementResult::Status;

namespace {

// Spins the event loop until the state is no longer running, for at most 30 seconds. Both idle and
// disconnected end the wait, so a test that cares which one it got compares the state afterwards.
// By default a timeout is recorded as a failure but returns only from this helper, and the calling
// test goes on with its next line.
void waitForTheRun(AppModel& model)
{
    QTRY_VERIFY_WITH_TIMEOUT(model.queryRun().state() != State::running, 30'000);
}

// One text per finished statement, in the order of the results, so that a single comparison checks
// both how many statements ran and how each one ended.
QStringList summaries(const AppModel& model)
{
    QStringList texts;
    for (const SqlStatementResult& result : model.queryRun().results())
        texts << result.summary();
    return texts;
}

} // namespace

// Each test opens a model of its own, puts SQL into the query tab, starts a run through
// sqlWorkspace() and reads the outcome from queryRun(). The databases behind the models are
// shared: initTestCase() builds the table t once with three rows, and tests count on finding
// three. A new test must therefore leave t as it was, as the UPDATE statements here do by setting
// v to itself.
class TestSqlScripts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls the slot with the suffix _data before the test of the same name and then runs
    // the test once per row. initTestCase() has finished by then, so addRows() already knows which
    // servers there are.
    void runAllGivesOneResultPerStatement_data() { addRows(); }
    void runAllGivesOneResultPerStatement();
    void stopsAtTheFirstFailureAndMarksIt_data() { addRows(); }
    void stopsAtTheFirstFailureAndMarksIt();
    void statementUnderTheCaretAndSelection_data() { addRows(); }
    void statementUnderTheCaretAndSelection();
    void changesAreReportedOrRefused_data() { addRows(); }
    void changesAreReportedOrRefused();
    void completionReadsTheCatalog_data() { addRows(); }
    void completionReadsTheCatalog();
    void explainShowsThePlanWithoutRunningTheStatement_data() { addRows(); }
    void explainShowsThePlanWithoutRunningTheStatement();
    // Without a _data slot this runs once; it opens SQLite itself, as do the history, refusal and
    // cancel tests below.
    void aFailureReplacesTheStatusLine();
    void historyLastsAcrossModels();
    void passwordStatementsStayOutOfTheHistory_data() { addRows(); }
    void passwordStatementsStayOutOfTheHistory();
    void refusedWhileRunning();
    void cancelStopsTheScript();

private:
    void addRows();
    std::unique_ptr<ModelFixture> open(DatabaseKind kind);

    // Holds the SQLite file for the whole test program; QTemporaryDir removes the folder with its
    // contents when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_sqlitePath;
    // Empty when no such server is configured. addRows() then leaves out the row for that kind,
    // which is what allows open() to dereference the address without a check.
    std::optional<ServerAddress> m_pgAddress;
    std::optional<ServerAddress> m_mysqlAddress;
    // Set exactly when the matching address is set. The names of these databases are what the
    // models and the direct clients connect to.
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
};

// Builds the same small table in each database that is available: ids 1 to 3 with the values a, b
// and c. SQLite is always there; a server without an address is passed over and costs no failure.
void TestSqlScripts::initTestCase()
{
    m_sqlitePath = makeSQLiteFile(m_dir, QStringLiteral("scripts.sqlite"),
                                  "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                                  "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');");
    // One wording for both servers. INT and VARCHAR(10) are understood by PostgreSQL and MariaDB
    // alike, so the two tables cannot drift apart.
    const char* setup = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10))";
    const char* fill = "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')";
    // An assignment, not a comparison: the address is stored, and the condition then asks whether
    // it holds a value. The second pair of parentheses tells the compiler that this is meant.
    if ((m_pgAddress = serverAddress("PG"))) {
        m_pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*m_pgAddress, QStringLiteral("scripts"));
        // Connects to the scratch database by its name; with the address alone the table could
        // land in a database that other programs use.
        PostgreSQLClient client(*m_pgAddress, m_pgDatabase->name());
        client.exec(QString::fromLatin1(setup));
        client.exec(QString::fromLatin1(fill));
        // What completion finds beside the tables: a materialized view and a function of its own.
        client.exec(QStringLiteral("CREATE MATERIALIZED VIEW tm AS SELECT id AS mid FROM t"));
        client.exec(QStringLiteral(
            "CREATE FUNCTION twice(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x * 2'"));
    }
    if ((m_mysqlAddress = serverAddress("MYSQL"))) {
        m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*m_mysqlAddress, QStringLiteral("scripts"));
        MySQLClient client(*m_mysqlAddress, m_mysqlDatabase->name());
        client.exec(QString::fromLatin1(setup));
        client.exec(QString::fromLatin1(fill));
        // A server with binary logging can refuse a function that does not declare its nature,
        // hence DETERMINISTIC. There is no counterpart to the view tm here, because MariaDB has no
        // materialized views.
        client.exec(QStringLiteral("CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2"));
    }
}

// Runs after the last test, also when tests failed. The model fixtures are locals of the tests and
// are destroyed by now. For a server that was not configured the pointer is null and reset() does
// nothing.
void TestSqlScripts::cleanupTestCase()
{
    m_pgDatabase.reset();
    m_mysqlDatabase.reset();
}

// Gives one to three rows, depending on the servers found. A test with these rows must hold for
// all three databases or branch on the kind, as changesAreReportedOrRefused() does.
void TestSqlScripts::addRows()
{
    // The kind travels as an int and the tests cast it back. The type here and the one in
    // QFETCH(int, kind) have to agree, or Qt Test ends the program.
    QTest::addColumn<int>("kind");
    QTest::newRow("SQLite") << int(DatabaseKind::sqlite);
    if (m_pgAddress)
        QTest::newRow("PostgreSQL") << int(DatabaseKind::postgresql);
    if (m_mysqlAddress)
        QTest::newRow("MariaDB") << int(DatabaseKind::mysql);
}

// Returns a fixture whose model has tried to connect to the given kind. A failed connection still
// returns the fixture, so callers check session() before they go on. For a server kind the address
// and scratch database must exist, which holds for the kinds that addRows() lists.
std::unique_ptr<ModelFixture> TestSqlScripts::open(DatabaseKind kind)
{
    auto fixture = std::make_unique<ModelFixture>();
    AppModel& model = *fixture->model;
    if (kind == DatabaseKind::sqlite) {
        // Waits for the connection attempt to end; the session check at the bottom would otherwise
        // look too early.
        awaitTask(model.openSQLite(m_sqlitePath));
    } else if (kind == DatabaseKind::postgresql) {
        // openPostgreSQL() takes no arguments: the model gets its settings from the server form,
        // so the fields are filled before the call.
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, m_pgAddress->host);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port,
                                   QString::number(m_pgAddress->port));
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database,
                                   m_pgDatabase->name());
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, m_pgAddress->user);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password,
                                   m_pgAddress->password);
        awaitTask(model.openPostgreSQL());
    } else {
        // Takes every kind that is neither SQLite nor PostgreSQL. MariaDB is reached as the kind
        // mysql.
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, m_mysqlAddress->host);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port,
                                   QString::number(m_mysqlAddress->port));
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, m_mysqlDatabase->name());
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, m_mysqlAddress->user);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password,
                                   m_mysqlAddress->password);
        awaitTask(model.openMySQL());
    }
    // QVERIFY leaves a function with a plain return and does not fit one that returns a value. The
    // reason is therefore logged here, and the caller's own QVERIFY on session() makes the test
    // fail.
    if (!model.connection().session())
        qWarning() << model.errorMessage().value_or(QString());
    return fixture;
}

// The script holds three things that could mislead a splitter: a comment before the second
// statement, an empty line, and a ";" inside a string literal. Cutting at each ";" would give four
// pieces instead of three statements. The last statement has no ";" of its own.
void TestSqlScripts::runAllGivesOneResultPerStatement()
{
    QFETCH(int, kind);
    const auto f = open(DatabaseKind(kind));
    AppModel& model = *f->model;
    QVERIFY(model.connection().session());
    model.queryTabs().setText(QStringLiteral(
        "SELECT 1 AS a;\n-- the table\nSELECT id, v FROM t ORDER BY id;\n\nSELECT 'x;y' AS b"));
    model.sqlWorkspace().runAllStatements();
    // The state has to be running before runAllStatements() returns. If it were still idle here,
    // waitForTheRun() would end at once and the checks would read the results too early.
    QCOMPARE(model.queryRun().state(), State::running);
    waitForTheRun(model);
    QCOMPARE(model.errorMessage(), std::nullopt);
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(summaries(model), (QStringList{"1 row", "3 rows", "1 row"}));
    const QList<SqlStatementResult>& results = model.queryRun().results();
    QCOMPARE(results.at(1).sql, QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    QCOMPARE(results.at(1).start, model.queryTabs().text().indexOf(QStringLiteral("SELECT id")));
    QCOMPARE(results.at(1).rows.columns().size(), 2);
    // The last one is shown, and every statement is remembered.
    QCOMPARE(model.shownResult().rows().columns().first().name, QStringLiteral("b"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row"));
    // The history has the newest statement first, so the last one of the script is at the front.
    QCOMPARE(model.queryRun().history().first(), QStringLiteral("SELECT 'x;y' AS b"));
    QCOMPARE(model.queryRun().history().size(), 3);
}

// The second statement has a syntax error that the three databases all reject. The script stops
// there, so the run has two results and the third statement leaves none.
void TestSqlScripts::stopsAtTheFirstFailureAndMarksIt()
{
    QFETCH(int, kind);
    const auto f = open(DatabaseKind(kind));
    AppModel& model = *f->model;
    QVERIFY(model.connection().session());
    model.queryTabs().setText(
        QStringLiteral("SELECT 1 AS a;\nSELECT id FROM t WHERE id = = 2;\nSELECT 3 AS c"));
    model.sqlWorkspace().runAllStatements();
    waitForTheRun(model);
    QCOMPARE(model.queryRun().state(), State::idle); // an ordinary failure keeps the connection
    QVERIFY(model.errorMessage());
    const QList<SqlStatementResult>& results = model.queryRun().results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).status, Status::rows);
    QCOMPARE(results.at(1).status, Status::failed);
    QCOMPARE(results.at(1).error, *model.errorMessage());
    // Each database says where: the second "=".
    QVERIFY2(results.at(1).errorPosition, qPrintable(results.at(1).error));
    // The position counts from the start of the whole text, not of the statement. The first "=" is
    // followed by another "=", so "= 2" is found at the second one: offset 28 in its statement,
    // plus 15 for the first line, gives 43.
    QCOMPARE(results.at(1).errorPosition,
             std::optional(model.queryTabs().text().indexOf(QStringLiteral("= 2"))));
    // The run after the failure works.
    model.sqlWorkspace().runStatementAt(0);
    waitForTheRun(model);
    QCOMPARE(summaries(model), QStringList{"1 row"});
}

// Explains a DELETE in the middle of a script, because a statement that changes data would show if
// it were run: the count at the end would be 2 instead of 3.
void TestSqlScripts::explainShowsThePlanWithoutRunningTheStatement()
{
    QFETCH(int, kind);
    const auto f = open(DatabaseKind(kind));
    AppModel& model = *f->model;
    QVERIFY(model.connection().session());
    // The explainer works on the model's own connection and run and hands its messages to the
    // model. The callback captures the model by reference; the explainer is declared after the
    // fixture and so is destroyed before it.
    QueryExplainer explainer(model.connection(), model.queryRun(),
                             [&](const std::optional<QString>& message) { model.setErrorMessage(message); });
    QVERIFY(explainer.canExplain());
    const QString text =
        QStringLiteral("SELECT 1 AS a;\nDELETE FROM t WHERE id = 2;\nSELECT COUNT(*) AS n FROM t");
    model.queryTabs().setText(text);
    // The caret stands at WHERE, inside the second statement, and the explainer has to find the
    // statement around it, without the ";" that ends it.
    const Outcome explained =
        awaitTask(explainer.explainStatementAt(text, text.indexOf(QStringLiteral("WHERE"))));
    QVERIFY2(!explained.failed(), qPrintable(explained.message));
    QVERIFY(!explainer.isExplaining());
    QCOMPARE(explainer.statement(), QStringLiteral("DELETE FROM t WHERE id = 2"));
    QVERIFY(explainer.plan());
    QVERIFY(!explainer.plan()->isEmpty());
    // The plan names the table it reads.
    const QString tree = explainer.plan()->text();
    // The word boundaries matter: a bare "t" would also match inside words such as "DELETE" or
    // "Filter", and the check would pass without the table being named.
    QVERIFY2(tree.contains(QRegularExpression(QStringLiteral("\\bt\\b"))), qPrintable(tree));

    // Explained, not run: every row is still there.
    model.sqlWorkspace().runStatementAt(text.size());
    waitForTheRun(model);
    QCOMPARE(model.errorMessage(), std::nullopt);
    // An absent cell is read as a null value here, so a missing result fails the comparison
    // instead of dereferencing an empty optional.
    QCOMPARE(model.shownResult().rows().value(0, 0).value_or(DBValue::null()).description(),
             QStringLiteral("3"));
}

void TestSqlScripts::statementUnderTheCaretAndSelection()
{
    QFETCH(int, kind);
    const auto f = open(DatabaseKind(kind));
    AppModel& model = *f->model;
    QVERIFY(model.connection().session());
    const QString text = QStringLiteral("SELECT 1 AS a;\nSELECT 2 AS b;\nSELECT 3 AS c;");
    model.queryTabs().setText(text);
    // The caret is at offset 22, within the second statement; neither neighbour may run, hence the
    // single result.
    model.sqlWorkspace().runStatementAt(text.indexOf(QStringLiteral("2 AS")));
    waitForTheRun(model);
    QCOMPARE(model.queryRun().results().size(), 1);
    QCOMPARE(model.shownResult().rows().columns().first().name, QStringLiteral("b"));

    // Right after the last ";" is still the last statement.
    model.sqlWorkspace().runStatementAt(text.size());
    waitForTheRun(model);
    QCOMPARE(model.shownResult().rows().columns().first().name, QStringLiteral("c"));

    // A selection runs the statements inside it, also a part of one.
    model.sqlWorkspace().runSelection(text.indexOf(QStringLiteral("SELECT 2")),
                                      text.indexOf(QStringLiteral(" AS c")));
    waitForTheRun(model);
    QCOMPARE(model.queryRun().results().size(), 2);
    QCOMPARE(model.queryRun().results().at(1).sql, QStringLiteral("SELECT 3"));
    // Also for a selection the start refers to the whole text: 30, not the 15 it would be when
    // counted from the start of the selection.
    QCOMPARE(model.queryRun().results().at(1).start, text.indexOf(QStringLiteral("SELECT 3")));
}

// The UPDATE sets v to itself, so t keeps its contents for the other tests. Only the status is
// compared, not the number of rows: by default MariaDB counts the rows whose values really
// changed, while SQLite counts those that matched.
void TestSqlScripts::changesAreReportedOrRefused()
{
    QFETCH(int, kind);
    const auto f = open(DatabaseKind(kind));
    AppModel& model = *f->model;
    QVERIFY(model.connection().session());
    model.queryTabs().setText(
        QStringLiteral("UPDATE t SET v = v WHERE id <= 2; SELECT count(*) AS n FROM t"));
    model.sqlWorkspace().runAllStatements();
    waitForTheRun(model);
    if (DatabaseKind(kind) == DatabaseKind::postgresql) {
        // Free SQL stays read-only on PostgreSQL: the first statement is refused and nothing follows.
        QCOMPARE(model.queryRun().results().size(), 1);
        QCOMPARE(model.queryRun().results().first().status, Status::failed);
        // The refusal is an ordinary failure: the connection stays usable.
        QCOMPARE(model.queryRun().state(), State::idle);
        return;
    }
    QCOMPARE(model.errorMessage(), std::nullopt);
    QCOMPARE(model.queryRun().results().first().status, Status::changed);
    QCOMPARE(model.queryRun().results().size(), 2);
    QCOMPARE(model.queryRun().results().at(1).summary(), QStringLiteral("1 row"));
}

// Asks the completer for suggestions at given carets once the catalog of the open database is
// loaded. The table t gives the same answers everywhere; the function and the view are checked per
// server.
void TestSqlScripts::completionReadsTheCatalog()
{
    QFETCH(int, kind);
    const auto f = open(DatabaseKind(kind));
    AppModel& model = *f->model;
    QVERIFY(model.connection().session());
    const SqlCompletion& completion = model.sqlCompletion();
    // Opening the connection does not promise a loaded catalog, so this polls for it. The
    // completer may still be null, which is why the pointer is tested before its catalog and
    // dereferenced only after the wait.
    QTRY_VERIFY_WITH_TIMEOUT(completion.completer() && !completion.completer()->catalog().isEmpty(), 30'000);
    const SqlCompleter& completer = *completion.completer();
    QCOMPARE(completer.dialect(), DatabaseKind(kind));
    // Completes at the end of the text and keeps just columns and tables, so that keywords and
    // functions cannot disturb the comparisons.
    const auto labels = [&](const QString& text) {
        QStringList result;
        for (const SqlCompletionItem& item : completer.complete(text, text.size()))
            if (item.kind == SqlCompletionItem::Kind::column || item.kind == SqlCompletionItem::Kind::table)
                result << item.insertText;
        return result;
    };
    // Only the first entry is compared, since PostgreSQL also has the view tm to offer.
    QCOMPARE(labels(QStringLiteral("SELECT * FROM ")).first(), QStringLiteral("t"));
    const QString aliased = QStringLiteral("SELECT x. FROM t AS x");
    QStringList columns;
    // The caret is right after "x.", at offset 9, while the alias x is declared further on: the
    // completer has to read the text behind the caret too. No kind is filtered out, so nothing but
    // the two columns may be offered.
    for (const SqlCompletionItem& item : completer.complete(aliased, aliased.indexOf(QLatin1Char('.')) + 1))
        columns << item.label;
    QCOMPARE(columns, (QStringList{"id", "v"}));
    // Further suggestions may follow the columns here; in the column list of the INSERT below
    // there may be none.
    QCOMPARE(labels(QStringLiteral("UPDATE t SET ")).mid(0, 2), (QStringList{"id", "v"}));
    QCOMPARE(labels(QStringLiteral("INSERT INTO t (")), (QStringList{"id", "v"}));
    // Keeps every kind of suggestion and takes the label instead of the inserted text, because the
    // label of a function shows its parameters.
    const auto all = [&](const QString& text) {
        QStringList result;
        for (const SqlCompletionItem& item : completer.complete(text, text.size()))
            result << item.label;
        return result;
    };
    if (DatabaseKind(kind) == DatabaseKind::postgresql) {
        QVERIFY(all(QStringLiteral("SELECT * FROM t")).contains(QStringLiteral("tm")));
        // value(0) gives an empty string for an empty list, so a missing suggestion fails the
        // comparison instead of reading past the end.
        QCOMPARE(all(QStringLiteral("SELECT * FROM tm m WHERE m.mi")).value(0), QStringLiteral("mid"));
        QCOMPARE(all(QStringLiteral("SELECT tw")).value(0), QStringLiteral("twice(x integer)"));
    } else if (DatabaseKind(kind) == DatabaseKind::mysql) {
        QVERIFY(all(QStringLiteral("SELECT tw"))
                    .value(0)
                    .startsWith(QStringLiteral("twice(x int"))); // int(11) on MariaDB
    }
}

void TestSqlScripts::aFailureReplacesTheStatusLine()
{
    const auto f = open(DatabaseKind::sqlite);
    AppModel& model = *f->model;
    // The condition 0 is false for each row, so the run succeeds without touching one and leaves a
    // status text for the failure to replace.
    model.queryTabs().setText(QStringLiteral("UPDATE t SET v = v WHERE 0"));
    model.sqlWorkspace().runAllStatements();
    waitForTheRun(model);
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("0 rows affected"));
    model.queryTabs().setText(QStringLiteral("SELECT nope FROM t"));
    model.sqlWorkspace().runAllStatements();
    waitForTheRun(model);
    QVERIFY(model.errorMessage());
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("Statement failed"));
}

// Follows one history store through three models: what a finished window leaves in it, and what a
// window's own history takes from it, which is nothing.
void TestSqlScripts::historyLastsAcrossModels()
{
    QTemporaryDir dir;
    const auto store = std::make_shared<SqlHistoryStore>(dir.filePath(QStringLiteral("history.sqlite")));
    const auto withHistory = [&] { return ModelFixture::withStores(store, nullptr); };
    {
        const auto f = withHistory();
        awaitTask(f->model->openSQLite(m_sqlitePath));
        f->model->queryTabs().setText(QStringLiteral("SELECT 1 AS a; SELECT nope FROM t"));
        f->model->sqlWorkspace().runAllStatements();
        waitForTheRun(*f->model);
    }
    // The newest run comes first: the failed statement at 0 with its error, the successful one at
    // 1 with its row count.
    const QList<SqlHistoryEntry> runs = store->search(QString());
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(0).sql, QStringLiteral("SELECT nope FROM t"));
    QVERIFY(!runs.at(0).error.isEmpty());
    QCOMPARE(runs.at(1).rows, std::optional<qint64>(1));
    QVERIFY(runs.at(1).connection.endsWith(QStringLiteral("scripts.sqlite")));
    // The kept runs are the history panel's; a new window's History menu holds only its own runs.
    const auto again = withHistory();
    QVERIFY(again->model->queryRun().history().isEmpty());
    // Exists before the next run starts, and so shows that open windows with the same store do not
    // see each other's runs.
    const auto other = withHistory();
    awaitTask(again->model->openSQLite(m_sqlitePath));
    again->model->queryTabs().setText(QStringLiteral("SELECT 2 AS b"));
    again->model->sqlWorkspace().runAllStatements();
    waitForTheRun(*again->model);
    QCOMPARE(again->model->queryRun().history(), QStringList{"SELECT 2 AS b"});
    QVERIFY(other->model->queryRun().history().isEmpty());
    // The failed statement is in the store, as search() showed, but is not among the recent texts.
    QCOMPARE(store->recentTexts(10), (QStringList{"SELECT 2 AS b", "SELECT 1 AS a"}));
}

// Runs a harmless statement and one that sets a password, and expects only the harmless one in the
// model's history and in the store. It connects by itself instead of through open(), because the
// model has to be made with the store.
void TestSqlScripts::passwordStatementsStayOutOfTheHistory()
{
    QFETCH(int, kind);
    const auto dialect = DatabaseKind(kind);
    QTemporaryDir dir;
    const auto store = std::make_shared<SqlHistoryStore>(dir.filePath(QStringLiteral("history.sqlite")));
    const auto f = ModelFixture::withStores(store, nullptr);
    AppModel& model = *f->model;
    if (dialect == DatabaseKind::sqlite) {
        awaitTask(model.openSQLite(m_sqlitePath));
    } else {
        // Only the server kinds come here, and addRows() lists those only when their address and
        // database exist.
        const ServerAddress& address = dialect == DatabaseKind::postgresql ? *m_pgAddress : *m_mysqlAddress;
        const QString database =
            dialect == DatabaseKind::postgresql ? m_pgDatabase->name() : m_mysqlDatabase->name();
        if (dialect == DatabaseKind::postgresql) {
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, address.host);
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port,
                                       QString::number(address.port));
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database);
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, address.user);
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password,
                                       address.password);
            awaitTask(model.openPostgreSQL());
        } else {
            model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, address.host);
            model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port,
                                       QString::number(address.port));
            model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, database);
            model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, address.user);
            model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, address.password);
            awaitTask(model.openMySQL());
        }
    }
    QVERIFY(model.connection().session());

    // Refused on SQLite (no such statement) and PostgreSQL (a read-only run), where a failed run would be
    // kept in the history store; made on MariaDB, and dropped again at the end.
    const auto dropUser = [&] {
        if (dialect == DatabaseKind::mysql)
            MySQLClient(*m_mysqlAddress, m_mysqlDatabase->name())
                .exec(QStringLiteral("DROP USER IF EXISTS tabulon_secret_test"));
    };
    // Users belong to the server, not to the scratch database, so one left by an interrupted run
    // would still be there and make CREATE USER fail.
    dropUser();
    // The guard also runs when a failed check returns early. It needs a name: an unnamed guard
    // would be destroyed, and run, at the end of this line.
    const auto dropUserAtTheEnd = qScopeGuard(dropUser);
    // The first statement has the telling words only inside a string literal and must be kept; the
    // second has them as a real clause. A plain search of the text would drop both.
    const QString script = QStringLiteral("SELECT 'identified by' AS a;\nCREATE USER tabulon_secret_test "
                                          "IDENTIFIED BY 'hunter2'");
    model.queryTabs().setText(script);
    model.sqlWorkspace().runAllStatements();
    waitForTheRun(model);
    QCOMPARE(model.queryRun().results().size(), 2);
    QCOMPARE(model.queryRun().results().at(1).status,
             dialect == DatabaseKind::mysql ? Status::changed : Status::failed);
    if (dialect == DatabaseKind::mysql) {
        // Setting one's own password (to what it is) succeeds: neither the History menu nor the store
        // keeps it, by either way of running.
        QString password = m_mysqlAddress->password;
        // Doubles each single quote so that the password stays one literal: o'k becomes o''k.
        password.replace(QLatin1Char('\''), QStringLiteral("''"));
        const QString setPassword = QStringLiteral("SET PASSWORD = PASSWORD('%1')").arg(password);
        model.queryTabs().setText(setPassword);
        model.sqlWorkspace().runAllStatements();
        waitForTheRun(model);
        QCOMPARE(model.queryRun().results().size(), 1);
        QCOMPARE(model.queryRun().results().at(0).status, Status::changed);
        // Runs the same text by the second way, which must keep it out of the history as well.
        model.sqlWorkspace().runSQL();
        waitForTheRun(model);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        // Leaving a statement out of the history must not change what stands in the query tab.
        QCOMPARE(model.queryTabs().text(), setPassword);
    } else {
        QCOMPARE(model.queryTabs().text(), script);
    }
    // Exactly one entry, although up to four statements have run. The store below has to agree,
    // whether the password statement failed or succeeded.
    QCOMPARE(model.queryRun().history(), QStringList{"SELECT 'identified by' AS a"});
    const QList<SqlHistoryEntry> runs = store->search(QString());
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.at(0).sql, QStringLiteral("SELECT 'identified by' AS a"));
}

void TestSqlScripts::refusedWhileRunning()
{
    const auto f = open(DatabaseKind::sqlite);
    AppModel& model = *f->model;
    // Counting to two billion keeps SQLite busy far longer than the test takes, so the run cannot
    // end by itself between the checks.
    model.queryTabs().setText(
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                       "2000000000) SELECT count(*) AS n FROM c; SELECT 2"));
    model.sqlWorkspace().runStatementAt(0);
    QCOMPARE(model.queryRun().state(), State::running);
    const qint64 generation = model.queryRun().generation();
    model.sqlWorkspace().runAllStatements();
    model.sqlWorkspace().runStatementAt(0);
    // The unchanged generation is the sign that neither call began a run of its own while the
    // first was busy.
    QCOMPARE(model.queryRun().generation(), generation);
    model.sqlWorkspace().cancelQuery();
    // Cancelling on SQLite gives up the connection, and the state says so as soon as cancelQuery()
    // returns.
    QCOMPARE(model.queryRun().state(), State::disconnected);
}

// Cancels a script during its slow second statement. The first result has to survive, and the
// third statement must not run.
void TestSqlScripts::cancelStopsTheScript()
{
    const auto f = open(DatabaseKind::sqlite);
    AppModel& model = *f->model;
    model.queryTabs().setText(
        QStringLiteral("SELECT 1; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                       "WHERE x < 2000000000) SELECT count(*) AS n FROM c; SELECT 3"));
    model.sqlWorkspace().runAllStatements();
    // Results arrive one by one while the script runs, so a size of 1 means that the first
    // statement is done and the slow one has its turn. Cancelling before that would leave no
    // result to keep.
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().results().size(), 1, 30'000);
    model.sqlWorkspace().cancelQuery();
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QCOMPARE(*model.errorMessage(),
             QStringLiteral("Query cancelled. Reconnect before running another query."));
    // The wait for the new connection also lets the event loop deliver anything late from the
    // cancelled run before the results are counted again.
    awaitTask(model.reconnect());
    QCOMPARE(model.queryRun().state(), State::idle);
    // The dropped run added nothing after the cancel.
    QCOMPARE(model.queryRun().results().size(), 1);
}

// Supplies main() with an application object and an event loop, which the waits above need. The
// .moc file has to be included after it because the Q_OBJECT class is defined in a source file,
// not in a header.
QTEST_MAIN(TestSqlScripts)
#include "tst_sqlscripts.moc"
