// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL modes on all three drivers against real files and servers: what each mode runs and refuses,
// the user's own transaction as this connection and a second client see it, a session the server kills,
// the questions before sweeping and production writes, Apply beside an open transaction, closing with
// one open, and the window learning what a statement made or dropped.

#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"
#include "support/sqlitefixture.h"

#include "core/sqlcompleter.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

// Both SQLite and PostgreSQL take this script in one go; MySQL gets its own statements in
// openTarget. The tests count on these three rows: one more insert makes 4, and a rolled back
// change returns to 3.
const char* const fixtureSQL = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20));"
                               "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');";

// A model open on a database of its own, and a second client on the same database that sees only what
// is committed.
struct Target {
    DatabaseKind kind = DatabaseKind::sqlite;
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    // Set for the two servers only. peer dereferences it for those kinds, and a target whose
    // server has no address is never handed out.
    std::optional<ServerAddress> address;
    std::unique_ptr<PostgreSQLScratchDatabase> postgres;
    std::unique_ptr<MySQLScratchDatabase> mysql;
    // Declared last, so it is destroyed first: the model and its connection go before the scratch
    // database or the directory they work on.
    std::unique_ptr<ModelFixture> fixture;

    AppModel& model() const { return *fixture->model; }
    SqlWorkspace& sql() const { return fixture->model->sqlWorkspace(); }

    // The first value of the statement's first row, as the second client reads it.
    QString peer(const QString& statement) const
    {
        // A new client is made for each call, so no transaction of its own is carried from one
        // reading to the next and it sees what is committed at that moment.
        switch (kind) {
        case DatabaseKind::postgresql:
            return PostgreSQLClient(*address, postgres->name()).exec(statement);
        case DatabaseKind::mysql:
            return MySQLClient(*address, mysql->name()).exec(statement);
        case DatabaseKind::sqlite:
            break;
        }
        sqlite3* db = nullptr;
        // Opened without the create flag, so a wrong path does not quietly make an empty database.
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The model may hold a lock on the file for a moment. SQLite then retries for up to 30
        // seconds instead of failing at once.
        sqlite3_busy_timeout(db, 30'000);
        sqlite3_stmt* statementHandle = nullptr;
        QString value;
        // The step runs only if the statement could be prepared. A statement that fails, or that
        // finds no row, leaves the value empty, so a failed check shows an empty string. The text
        // belongs to the statement, so it is copied into a QString before the statement is
        // finalized.
        if (sqlite3_prepare_v2(db, statement.toUtf8().constData(), -1, &statementHandle, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statementHandle) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statementHandle, 0)));
        // The statement has to be finalized before the close, because sqlite3_close refuses while
        // one is still open. Finalizing a null handle does nothing, which covers the failed
        // prepare.
        sqlite3_finalize(statementHandle);
        sqlite3_close(db);
        return value;
    }
};

// Returns null when the server for this kind has no address, which OPEN_TARGET turns into a
// skipped test. A failed open is not reported here: it stays in the model's error message, and the
// macro checks that too.
std::unique_ptr<Target> openTarget(DatabaseKind kind,
                                   std::optional<std::chrono::milliseconds> idleLimit = std::nullopt)
{
    auto target = std::make_unique<Target>();
    target->kind = kind;
    target->fixture = std::make_unique<ModelFixture>();
    // The limit can only be given when the model is made, so the fixture's model is replaced by
    // one that shares its preferences and window state.
    if (idleLimit) {
        ModelFixture& f = *target->fixture;
        AppModel::Collaborators collaborators;
        collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
        collaborators.preferences = f.preferences;
        collaborators.windowState = f.windowState;
        collaborators.profileStore = std::make_shared<InMemoryConnectionProfileStore>();
        collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
        collaborators.fileAccess = std::make_shared<SQLiteFileToken>();
        collaborators.idleTransactionLimit = idleLimit;
        f.model = std::make_unique<AppModel>(collaborators);
    }
    AppModel& model = *target->fixture->model;
    if (kind == DatabaseKind::sqlite) {
        target->dir = std::make_unique<QTemporaryDir>();
        target->path = makeSQLiteFile(*target->dir, QStringLiteral("modes.sqlite"), fixtureSQL);
        awaitTask(model.openSQLite(target->path));
        // SQLite is finished here, since the rest deals with servers. Its address stays unset.
        return target;
    }
    // The kind picks which server's settings are looked up. Without them the scratch database is
    // never created.
    target->address = serverAddress(kind == DatabaseKind::mysql ? "MYSQL" : "PG");
    if (!target->address)
        return nullptr;
    QString database;
    if (kind == DatabaseKind::mysql) {
        target->mysql = std::make_unique<MySQLScratchDatabase>(*target->address, QStringLiteral("modes"));
        database = target->mysql->name();
        MySQLClient client(*target->address, database);
        // InnoDB is named because it supports transactions. With an engine that does not, the
        // rollback tests would find their changes still there.
        client.exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB"));
        client.exec(QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
        // Gives the CALL case something to run. It changes the row with id 2, the same row that
        // the DO block changes on PostgreSQL.
        client.exec(QStringLiteral("CREATE PROCEDURE p() UPDATE t SET v = 'call' WHERE id = 2"));
    } else {
        target->postgres =
            std::make_unique<PostgreSQLScratchDatabase>(*target->address, QStringLiteral("modes"));
        database = target->postgres->name();
        PostgreSQLClient(*target->address, database).exec(QString::fromLatin1(fixtureSQL));
    }
    // The open calls below take no arguments; host, port, database and user come from this form,
    // so it has to be filled first.
    ServerForm& form = model.serverForm();
    form.setText(kind, ServerForm::Field::host, target->address->host);
    form.setText(kind, ServerForm::Field::port, QString::number(target->address->port));
    form.setText(kind, ServerForm::Field::database, database);
    form.setText(kind, ServerForm::Field::user, target->address->user);
    form.setText(kind, ServerForm::Field::password, target->address->password);
    // The task is awaited but its outcome is left to the model's error message, which the macro
    // reads.
    awaitTask(kind == DatabaseKind::mysql ? model.openMySQL() : model.openPostgreSQL());
    return target;
}

// Runs the text as one statement and waits for its end; a question before a write is answered with
// `answer`, and kept in `asked`. Returns the error line, empty when none.
QString run(const Target& target, const QString& statement, bool answer = true,
            std::optional<SqlWorkspace::WriteQuestion>* asked = nullptr)
{
    SqlWorkspace& sql = target.sql();
    // Connected before the run starts, so a question asked early is not missed. With nobody to
    // answer, the statement would wait and the run would never leave the running state.
    const QMetaObject::Connection answering =
        QObject::connect(&sql, &SqlWorkspace::writeQuestionChanged, &sql, [&sql, answer, asked] {
            // The signal tells of a change, which includes the question going away. Only a
            // question that is present gets an answer.
            if (!sql.writeQuestion())
                return;
            if (asked)
                *asked = sql.writeQuestion();
            // After the question is waited on: the statement awaits the answer once it has asked.
            QTimer::singleShot(0, &sql, [&sql, answer] { sql.answerWriteQuestion(answer); });
        });
    // Clears what an earlier statement left behind, so the text returned at the end belongs to
    // this run. An empty string therefore means no error, and a declined write returns empty as
    // well.
    target.model().setErrorMessage(std::nullopt);
    target.model().queryTabs().setText(statement);
    sql.runSQL();
    // The wait keeps the event loop turning, which the run and the delayed answer both need. The
    // fixed text returned on a time-out cannot match an expected empty string, so the calling
    // check fails.
    if (!QTest::qWaitFor([&] { return sql.queryRun().state() != State::running; }, 30'000))
        return QStringLiteral("still running");
    QObject::disconnect(answering);
    return target.model().errorMessage().value_or(QString());
}

// Reads through the window's own connection, so it sees uncommitted changes. It also counts as a
// statement: in manual commit it opens a transaction if none is open and raises the statement
// count.
QString value(const Target& target, const QString& select)
{
    const QString failure = run(target, select);
    // The error is returned as part of the value, so a failing comparison prints the reason
    // instead of an empty cell.
    if (!failure.isEmpty())
        return QStringLiteral("failed: ") + failure;
    const ResultSet& rows = target.model().shownResult().rows();
    if (rows.rowCount() == 0)
        return QString();
    // The cell is looked up by the name of the first column, so the caller needs no alias for
    // something like COUNT(*).
    const std::optional<DBValue> cell = rows.row(0).value(rows.columns().first().name);
    if (!cell)
        return QString();
    // Turned into text so that one expected string serves every driver: a count of 3 becomes "3"
    // whether it arrives as an integer or as text. Kinds not handled here fall back to their
    // description.
    if (cell->kind() == DBValue::Kind::Integer)
        return QString::number(cell->integerValue());
    return cell->kind() == DBValue::Kind::Text || cell->kind() == DBValue::Kind::Unknown
               ? cell->textValue()
               : cell->description();
}

QString modeRowName(DatabaseKind kind)
{
    return kind == DatabaseKind::sqlite  ? QStringLiteral("sqlite")
           : kind == DatabaseKind::mysql ? QStringLiteral("mysql")
                                         : QStringLiteral("postgresql");
}

void addDriverRows()
{
    // QFETCH finds the column by this name, so each test that uses these rows has to fetch a
    // variable called kind.
    QTest::addColumn<DatabaseKind>("kind");
    for (const DatabaseKind kind : {DatabaseKind::sqlite, DatabaseKind::postgresql, DatabaseKind::mysql})
        QTest::newRow(qPrintable(modeRowName(kind))) << kind;
}

} // namespace

// Lets the mode be a column of test data. The macro has to stand outside any namespace, which is
// why the type is written with its full name.
Q_DECLARE_METATYPE(Tabulon::SqlMode)

class TestSqlModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startingModes_data();
    void startingModes();
    void statementKindsByMode_data();
    void statementKindsByMode();
    // Qt Test looks for a function with the test's name plus _data, so the shared rows need a
    // small forwarding function for each test.
    void manualCommitIsSeenHereFirst_data() { addDriverRows(); }
    void manualCommitIsSeenHereFirst();
    void typedTransactionControlKeepsTheStateTrue_data() { addDriverRows(); }
    void typedTransactionControlKeepsTheStateTrue();
    void cancelKeepsTheTransactionTrue_data();
    void cancelKeepsTheTransactionTrue();
    void failedFirstStatementShowsTheOpenTransaction_data() { addDriverRows(); }
    void failedFirstStatementShowsTheOpenTransaction();
    void serverKilledSessionRolledBack_data();
    void serverKilledSessionRolledBack();
    void sweepingWritesAsk_data() { addDriverRows(); }
    void sweepingWritesAsk();
    void productionConnectionAsksBeforeEveryWrite();
    void applyWaitsForTheTransaction();
    void safeModeStaysReadOnly();
    void readsOfTheWindowKeepThePostgreSQLTransaction();
    void closingAsksAndEnds_data();
    void closingAsksAndEnds();
    void modeSwitchWaitsForTheTransaction();
    void idleTransactionIsPointedOut();
    void gridPagesReadInsideTheTransaction_data() { addDriverRows(); }
    void gridPagesReadInsideTheTransaction();
    void schemaChangeRefreshesTheWindow_data() { addDriverRows(); }
    void schemaChangeRefreshesTheWindow();
};

// A macro rather than a function because QSKIP and QVERIFY2 return from the function they stand
// in, and that has to be the test itself. It declares the variable target, so it can be used once
// per scope. The optional second argument is the idle limit, and the ## drops the comma when it is
// absent.
#define OPEN_TARGET(kind, ...)                                                                               \
    const std::unique_ptr<Target> target = openTarget(kind, ##__VA_ARGS__);                                  \
    if (!target)                                                                                             \
        QSKIP("The test server is not configured");                                                          \
    QVERIFY2(!target->model().errorMessage(), qPrintable(target->model().errorMessage().value_or(QString())));

void TestSqlModes::startingModes_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<SqlMode>("mode");
    // These are the modes right after opening, before anyone chooses. PostgreSQL alone starts
    // read-only, so a test that writes there has to switch first.
    QTest::newRow("sqlite") << DatabaseKind::sqlite << SqlMode::autoCommit;
    QTest::newRow("postgresql") << DatabaseKind::postgresql << SqlMode::readOnly;
    QTest::newRow("mysql") << DatabaseKind::mysql << SqlMode::autoCommit;
}

void TestSqlModes::startingModes()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(SqlMode, mode);
    OPEN_TARGET(kind);
    QCOMPARE(target->sql().transaction().mode(), mode);
    // Opening a connection starts no transaction, so the mode is free to change.
    QVERIFY(target->sql().transaction().canSwitchMode());
    QVERIFY(!target->sql().transaction().isOpen());
}

void TestSqlModes::statementKindsByMode_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<SqlMode>("mode");
    // Three kinds times three modes make nine rows, each named after both, such as "sqlite"
    // followed by the key of its mode.
    for (const DatabaseKind kind : {DatabaseKind::sqlite, DatabaseKind::postgresql, DatabaseKind::mysql}) {
        for (const SqlMode mode : {SqlMode::readOnly, SqlMode::autoCommit, SqlMode::manualCommit})
            QTest::newRow(qPrintable(modeRowName(kind) + QLatin1Char(' ') + sqlModeKey(mode)))
                << kind << mode;
    }
}

// Every kind of statement in every mode: reads always run, writes only in the modes that write, where
// each kind runs on the window's own connection; COPY FROM STDIN is refused with its reason.
void TestSqlModes::statementKindsByMode()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(SqlMode, mode);
    OPEN_TARGET(kind);
    // Switching to the mode that is already set has to succeed as well, since each kind's starting
    // mode is among the rows.
    QVERIFY(target->sql().setMode(mode).failed() == false);
    const bool writes = mode != SqlMode::readOnly;
    // On PostgreSQL a refused write carries the text of the driver's read-only error. The other
    // two report the workspace's own refusal.
    const QString refusal = kind == DatabaseKind::postgresql
                                ? DatabaseError::readOnlyViolation().description()
                                : SqlWorkspace::readOnlyModeRefusal;

    // A read has to pass in all three modes. In manual commit it is also the statement that opens
    // the transaction.
    QCOMPARE(run(*target, QStringLiteral("SELECT v FROM t WHERE id = 1")), QString());
    QCOMPARE(target->model().shownResult().rows().rowCount(), 1);

    struct Case {
        QString sql;
        QString check; // read back by the second client once committed
        QString expected;
    };
    // The order matters: made has to exist before it is altered, and it is dropped at the very
    // end. The insert and the delete cancel each other in the row count, which the checks below
    // take into account.
    QList<Case> cases{
        {QStringLiteral("INSERT INTO t VALUES (4, 'd')"), QStringLiteral("SELECT COUNT(*) FROM t"),
         QStringLiteral("4")},
        {QStringLiteral("UPDATE t SET v = 'u' WHERE id = 1"), QStringLiteral("SELECT v FROM t WHERE id = 1"),
         QStringLiteral("u")},
        {QStringLiteral("DELETE FROM t WHERE id = 3"), QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 3"),
         QStringLiteral("0")},
        {QStringLiteral("CREATE TABLE made (a INT)"), QStringLiteral("SELECT COUNT(*) FROM made"),
         QStringLiteral("0")},
        {QStringLiteral("CREATE INDEX t_v ON t (v)"), QString(), QString()},
        {QStringLiteral("ALTER TABLE made ADD COLUMN b INT"), QStringLiteral("SELECT COUNT(b) FROM made"),
         QStringLiteral("0")},
    };
    // Each server adds a statement the others lack, a DO block here and a CALL below. Both write
    // in a way the first keyword does not show, and both have to be refused in read-only mode.
    if (kind == DatabaseKind::postgresql)
        cases.append({QStringLiteral("DO $$BEGIN UPDATE t SET v = 'do' WHERE id = 2; END$$"),
                      QStringLiteral("SELECT v FROM t WHERE id = 2"), QStringLiteral("do")});
    if (kind == DatabaseKind::mysql)
        cases.append({QStringLiteral("CALL p()"), QStringLiteral("SELECT v FROM t WHERE id = 2"),
                      QStringLiteral("call")});
    // Added after the cases for one server so that the table is dropped last. Dropping a table
    // asks first, and run answers yes unless told otherwise.
    cases.append({QStringLiteral("DROP TABLE made"), QString(), QString()});

    // Every case is expected to give the same answer within one mode: no error where writes are
    // allowed, the refusal where they are not.
    for (const Case& c : cases)
        QCOMPARE(run(*target, c.sql), writes ? QString() : refusal);
    // The refusal must not disturb an open transaction. In manual commit the Commit below still
    // has to succeed, which it could not if PostgreSQL had met an error inside the transaction.
    if (kind == DatabaseKind::postgresql) {
        QCOMPARE(run(*target, QStringLiteral("COPY t FROM STDIN")),
                 writes ? SqlWorkspace::copyFromClientRefusal : refusal);
    }
    if (mode == SqlMode::manualCommit) {
        // MySQL committed at its first DDL; the other two hold everything until Commit.
        QCOMPARE(target->sql().transaction().isOpen(), kind != DatabaseKind::mysql);
        QVERIFY(!awaitTask(target->sql().commit()).failed());
    }
    QVERIFY(!target->sql().transaction().isOpen());
    // What ran is there for everyone; in Read-only nothing changed.
    QCOMPARE(target->peer(QStringLiteral("SELECT COUNT(*) FROM t")),
             writes ? QStringLiteral("3") : QStringLiteral("3"));
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")),
             writes ? QStringLiteral("u") : QStringLiteral("a"));
    QCOMPARE(target->peer(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 4")),
             writes ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(target->peer(QStringLiteral("SELECT COUNT(*) FROM t WHERE id = 3")),
             writes ? QStringLiteral("0") : QStringLiteral("1"));
    // SQLite is left out because neither DO nor CALL ran there, so its row 2 was never touched.
    if (kind != DatabaseKind::sqlite)
        QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 2")), !writes ? QStringLiteral("b")
                                                                               : kind == DatabaseKind::mysql
                                                                                   ? QStringLiteral("call")
                                                                                   : QStringLiteral("do"));
}

void TestSqlModes::manualCommitIsSeenHereFirst()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    // Held as a reference, so the checks below read the current state after each step rather than
    // a copy taken here.
    const SqlTransaction& transaction = target->sql().transaction();

    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'x' WHERE id <= 2")), QString());
    // The result tells the rows it changed, and that they are not committed.
    QCOMPARE(target->model().sqlStatusMessage(), QStringLiteral("2 rows affected · not committed"));
    QVERIFY(transaction.isOpen());
    // No BEGIN was typed: the first statement opened the transaction and counts as statement 1.
    QCOMPARE(transaction.statementCount(), 1);
    // The time is passed in, so nothing has to wait. After 150 seconds the text says 2 min, since
    // only whole minutes are shown.
    QCOMPARE(transaction.stateText(transaction.openedAt().addSecs(150)),
             QStringLiteral("In transaction · 1 statement · 2 min"));
    QVERIFY(!target->sql().transaction().canSwitchMode());
    // This connection sees its change; the second client does not.
    QCOMPARE(value(*target, QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("x"));
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("a"));
    // The SELECT made by value was the second statement. The reading by the second client is not
    // counted, as it uses a connection of its own.
    QCOMPARE(transaction.statementCount(), 2);

    QVERIFY(!awaitTask(target->sql().commit()).failed());
    QVERIFY(!transaction.isOpen());
    QCOMPARE(target->model().sqlStatusMessage(), QStringLiteral("Committed"));
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("x"));

    // Rolled back, a change is gone everywhere.
    QCOMPARE(run(*target, QStringLiteral("DELETE FROM t WHERE id = 3")), QString());
    QVERIFY(transaction.isOpen());
    // Three rows less the deleted one, seen only inside this transaction.
    QCOMPARE(value(*target, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("2"));
    QVERIFY(!awaitTask(target->sql().rollback()).failed());
    QVERIFY(!transaction.isOpen());
    QCOMPARE(target->model().sqlStatusMessage(), QStringLiteral("Rolled back"));
    // This read opens a new transaction in manual commit, yet it has to show 3 again, because the
    // delete was undone on the server and not merely hidden in the window.
    QCOMPARE(value(*target, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("3"));
    QCOMPARE(target->peer(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("3"));
}

void TestSqlModes::typedTransactionControlKeepsTheStateTrue()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    QVERIFY(!target->sql().setMode(SqlMode::autoCommit).failed());
    // Auto-commit keeps no transaction open.
    QCOMPARE(run(*target, QStringLiteral("BEGIN")), SqlWorkspace::beginInAutoCommitRefusal);
    QVERIFY(!target->sql().transaction().isOpen());

    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    // The user's own BEGIN opens the transaction, a second one is refused, a typed COMMIT ends it.
    QCOMPARE(run(*target,
                 kind == DatabaseKind::mysql ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN")),
             QString());
    QVERIFY(target->sql().transaction().isOpen());
    // This has to be stopped before it reaches the server: on MySQL a second BEGIN would commit
    // the open transaction without a word.
    QCOMPARE(run(*target, QStringLiteral("BEGIN")), SqlWorkspace::alreadyOpenRefusal);
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'typed' WHERE id = 1")), QString());
    QCOMPARE(run(*target, QStringLiteral("COMMIT")), QString());
    QVERIFY(!target->sql().transaction().isOpen());
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("typed"));
    // A typed ROLLBACK undoes the transaction the first statement opened.
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'gone' WHERE id = 1")), QString());
    QCOMPARE(run(*target, QStringLiteral("ROLLBACK")), QString());
    QVERIFY(!target->sql().transaction().isOpen());
    // The value is still the one committed earlier by the typed COMMIT, which proves that "gone"
    // never reached the table.
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("typed"));

    if (kind == DatabaseKind::mysql) {
        // DDL commits implicitly on MySQL: the result says so, and the window shows no transaction.
        QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'early' WHERE id = 1")), QString());
        // It asks first: Cancel runs nothing and keeps the transaction open.
        std::optional<SqlWorkspace::WriteQuestion> asked;
        // Answered with no. A declined statement is not an error, so the returned text is empty
        // and the question itself has to be checked to know what happened.
        QCOMPARE(run(*target, QStringLiteral("CREATE TABLE implicit (a INT)"), false, &asked), QString());
        QVERIFY(asked);
        QCOMPARE(asked->text, QStringLiteral("Commit the open transaction with this statement?"));
        QVERIFY(target->sql().transaction().isOpen());
        QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("typed"));
        // The same statement again, now answered with yes by default. The UPDATE before it is the
        // 1 statement named in the status line; the declined attempt was not counted.
        QCOMPARE(run(*target, QStringLiteral("CREATE TABLE implicit (a INT)")), QString());
        QCOMPARE(target->model().sqlStatusMessage(),
                 QStringLiteral("0 rows affected · MySQL committed it at once, and with it the open "
                                "transaction's 1 statement"));
        QVERIFY(!target->sql().transaction().isOpen());
        // The second client sees the UPDATE although nobody pressed Commit, because the DDL took
        // it along.
        QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("early"));
    }
    if (kind == DatabaseKind::postgresql) {
        // After a failed statement PostgreSQL only rolls back: Commit says that nothing was committed.
        QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'lost' WHERE id = 1")), QString());
        // Any error inside a PostgreSQL transaction marks it as failed. The transaction stays
        // open, but the server will no longer commit it.
        QVERIFY(!run(*target, QStringLiteral("SELECT no_such_column FROM t")).isEmpty());
        QVERIFY(target->sql().transaction().isOpen());
        // The server answers a COMMIT of a failed transaction with a rollback and no error. The
        // outcome has to be reported as failed all the same, or the user would believe the change
        // was saved.
        const Outcome committed = awaitTask(target->sql().commit());
        QVERIFY(committed.failed());
        QVERIFY2(committed.message.startsWith(QStringLiteral("Nothing was committed")),
                 qPrintable(committed.message));
        QVERIFY(!target->sql().transaction().isOpen());
        QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("typed"));
    }
}

void TestSqlModes::cancelKeepsTheTransactionTrue_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    // Only the servers are listed. On SQLite a cancel closes the session and leaves the window
    // disconnected, so no transaction could be kept.
    QTest::newRow("postgresql") << DatabaseKind::postgresql;
    QTest::newRow("mysql") << DatabaseKind::mysql;
}

// A cancel the server carries out alone keeps the session, and with it the transaction: the window
// still shows it open, and what Commit then does is said truly.
void TestSqlModes::cancelKeepsTheTransactionTrue()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    SqlWorkspace& sql = target->sql();
    QVERIFY(!sql.setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'before cancel' WHERE id = 1")), QString());
    // The alias makes the statement recognisable in the server's list of running queries, and 30
    // seconds leave time to find it there.
    target->model().queryTabs().setText(kind == DatabaseKind::mysql
                                            ? QStringLiteral("SELECT SLEEP(30) AS sqlmodes_cancel")
                                            : QStringLiteral("SELECT pg_sleep(30) AS sqlmodes_cancel"));
    QCOMPARE(sql.runSQL(), QueryRun::Start::started);
    // Cancelled once the server runs it, as another client sees.
    const QString running =
        kind == DatabaseKind::mysql
            ? QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                             "'SELECT SLEEP(30) AS sqlmodes_cancel%' AND DB = DATABASE()")
            : QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                             "'SELECT pg_sleep(30) AS sqlmodes_cancel%' AND datname = current_database()");
    // Waiting for the count of 1 makes sure the cancel meets a running statement and not one still
    // on its way.
    QTRY_COMPARE_WITH_TIMEOUT(target->peer(running), QStringLiteral("1"), 30'000);
    sql.cancelQuery();
    // Idle and not disconnected: the session survives, so no reconnect is needed.
    QCOMPARE(sql.queryRun().state(), State::idle);
    QCOMPARE(target->model().errorMessage(), std::optional(QueryRun::cancelledText));
    // The connection still holds the transaction; the window says so.
    QTRY_VERIFY_WITH_TIMEOUT(!target->model().busy().isBusy(), 30'000);
    QVERIFY(sql.transaction().isOpen());
    const Outcome committed = awaitTask(sql.commit());
    if (kind == DatabaseKind::postgresql) {
        // The cancelled statement failed the transaction: the server only rolls it back.
        QVERIFY(committed.failed());
        QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("a"));
    } else {
        // MariaDB undoes the cancelled statement alone; the rest commits.
        QVERIFY2(!committed.failed(), qPrintable(committed.message));
        QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")),
                 QStringLiteral("before cancel"));
    }
    QVERIFY(!sql.transaction().isOpen());
}

// The transaction opened for a statement that then failed is still open on the connection: the window
// says so, and Roll Back ends it.
void TestSqlModes::failedFirstStatementShowsTheOpenTransaction()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    // The key 1 is already taken, so the statement fails after the transaction was opened for it.
    QVERIFY(!run(*target, QStringLiteral("INSERT INTO t VALUES (1, 'duplicate key')")).isEmpty());
    QVERIFY(target->sql().transaction().isOpen());
    // A failed statement is not counted, so the transaction is open with a count of 0. Whether it
    // can be ended must therefore not depend on the count.
    QCOMPARE(target->sql().transaction().statementCount(), 0);
    QVERIFY(target->sql().canEndTransaction());
    QVERIFY(!awaitTask(target->sql().rollback()).failed());
    QVERIFY(!target->sql().transaction().isOpen());
}

void TestSqlModes::serverKilledSessionRolledBack_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<bool>("byPage"); // the loss is met by a page of the grid, not by a statement
    // Each server is tried twice, because the window can learn of the loss in two ways and both
    // have to give the same report.
    QTest::newRow("postgresql statement") << DatabaseKind::postgresql << false;
    QTest::newRow("postgresql page") << DatabaseKind::postgresql << true;
    QTest::newRow("mysql statement") << DatabaseKind::mysql << false;
    QTest::newRow("mysql page") << DatabaseKind::mysql << true;
}

void TestSqlModes::serverKilledSessionRolledBack()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(bool, byPage);
    OPEN_TARGET(kind);
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'doomed' WHERE id = 1")), QString());
    // Asked through the window's own connection, so the answer names the very session that holds
    // the transaction. A client opened separately would report its own.
    const QString id =
        value(*target, kind == DatabaseKind::mysql ? QStringLiteral("SELECT CONNECTION_ID()")
                                                   : QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(target->sql().transaction().isOpen());
    // Another client does the killing, since the window's connection is the one to be lost. The
    // model is not told and finds out only on its next use.
    if (kind == DatabaseKind::mysql)
        MySQLClient(*target->address, std::nullopt).exec(QStringLiteral("KILL ") + id);
    else
        PostgreSQLClient(*target->address, target->postgres->name())
            .exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(id));

    QString failure;
    if (byPage) {
        const auto table = std::find_if(
            target->model().catalog().tables().cbegin(), target->model().catalog().tables().cend(),
            [](const TableInfo& info) { return info.name == QLatin1String("t"); });
        // Selecting a table reads its page over the same dead connection, so it fails like a
        // statement would.
        QVERIFY(awaitTask(target->model().select(*table)).failed());
        failure = target->model().errorMessage().value_or(QString());
    } else {
        failure = run(*target, QStringLiteral("SELECT v FROM t WHERE id = 1"));
    }
    // Only the end is compared: the text in front of it comes from the driver and differs between
    // servers. The added part tells the user that the transaction is gone.
    QVERIFY2(failure.endsWith(SqlWorkspace::rolledBackByServerText), qPrintable(failure));
    QVERIFY(!target->sql().transaction().isOpen());
    QCOMPARE(target->sql().queryRun().state(), State::disconnected);
    // The server undid the change when the session died, so the message about the rollback is
    // checked against the data.
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("a"));
}

void TestSqlModes::sweepingWritesAsk()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    // The count is taken where the statement runs: it sees the row this transaction added.
    QCOMPARE(run(*target, QStringLiteral("INSERT INTO t VALUES (4, 'd')")), QString());

    std::optional<SqlWorkspace::WriteQuestion> asked;
    QCOMPARE(run(*target, QStringLiteral("DELETE FROM t"), false, &asked), QString());
    QVERIFY(asked);
    QCOMPARE(asked->text, QStringLiteral("Delete every row of t?"));
    // The 3 rows of the fixture plus the uncommitted one. A count taken on another connection
    // would have said 3.
    QCOMPARE(asked->rows, std::optional<qint64>(4));
    QVERIFY2(asked->detail.contains(QLatin1String("4 rows")), qPrintable(asked->detail));
    QCOMPARE(target->model().sqlStatusMessage(), SqlWorkspace::notRunText);
    // Once answered, the question is gone, so the window has nothing left to show.
    QVERIFY(!target->sql().writeQuestion());
    QCOMPARE(value(*target, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("4"));
    // The count left the transaction as it was.
    QVERIFY(target->sql().transaction().isOpen());

    // Reset before each statement, so that a question found afterwards belongs to that statement
    // and an empty value means none was asked.
    asked.reset();
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'all'"), false, &asked), QString());
    QCOMPARE(asked->text, QStringLiteral("Update every row of t?"));
    QCOMPARE(asked->rows, std::optional<qint64>(4));
    // Zero rows carry the new value, which proves that the declined UPDATE did not run even in
    // part.
    QCOMPARE(value(*target, QStringLiteral("SELECT COUNT(*) FROM t WHERE v = 'all'")), QStringLiteral("0"));

    asked.reset();
    QCOMPARE(run(*target, QStringLiteral("DROP TABLE t"), false, &asked), QString());
    QCOMPARE(asked->text, QStringLiteral("Drop the table t?"));
    QCOMPARE(value(*target, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("4"));

    // A DELETE with a WHERE asks nothing; a yes runs the sweeping one.
    asked.reset();
    // The WHERE alone decides: this DELETE runs without a question even though answers would be
    // given.
    QCOMPARE(run(*target, QStringLiteral("DELETE FROM t WHERE id = 4"), true, &asked), QString());
    QVERIFY(!asked);
    QCOMPARE(run(*target, QStringLiteral("DELETE FROM t"), true, &asked), QString());
    // Row 4 has just been deleted, so 3 are left to sweep away.
    QCOMPARE(asked->rows, std::optional<qint64>(3));
    QCOMPARE(target->model().sqlStatusMessage(), QStringLiteral("3 rows affected · not committed"));
    // One rollback undoes the insert and both deletes, which brings the second client's count of 3
    // and the window's data together again.
    QVERIFY(!awaitTask(target->sql().rollback()).failed());
    QCOMPARE(target->peer(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("3"));

    // SQLite has no TRUNCATE statement, so this part is for the servers.
    if (kind != DatabaseKind::sqlite) {
        // The rollback left no transaction open, and peer does not open one here, so the mode may
        // change.
        QVERIFY(!target->sql().setMode(SqlMode::autoCommit).failed());
        asked.reset();
        QCOMPARE(run(*target, QStringLiteral("TRUNCATE TABLE t"), false, &asked), QString());
        QCOMPARE(asked->text, QStringLiteral("Empty the table t?"));
        QCOMPARE(target->peer(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("3"));
    }
}

void TestSqlModes::productionConnectionAsksBeforeEveryWrite()
{
    // Declared before the fixture, so the directory outlives the model that has its file open.
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("prod.sqlite"), fixtureSQL);
    ModelFixture f;
    AppModel& model = *f.model;
    awaitTask(model.openSQLiteFile(path));
    // Opening the file left a saved connection behind. The test edits a copy of it, which takes
    // effect only once it is saved and connected again.
    ConnectionProfile profile = model.savedConnections().profiles().first();
    profile.production = true;
    profile.sqlMode = SqlMode::manualCommit;
    QVERIFY(!awaitTask(model.saveProfile(profile, std::nullopt, false)).failed());
    QVERIFY(!awaitTask(model.connectProfile(profile)).failed());
    QCOMPARE(model.sqlWorkspace().transaction().mode(), SqlMode::manualCommit);

    // Does the same work as run, which needs a Target, while this test has only a model with a
    // saved profile. A failed check inside returns from the lambda and not from the test.
    const auto runHere = [&](const QString& sql, bool answer,
                             std::optional<SqlWorkspace::WriteQuestion>* asked) {
        SqlWorkspace& sqlPart = model.sqlWorkspace();
        const QMetaObject::Connection answering = QObject::connect(
            &sqlPart, &SqlWorkspace::writeQuestionChanged, &sqlPart, [&sqlPart, answer, asked] {
                // The signal also comes when a question is withdrawn. Storing that would wipe the
                // question the test wants to look at.
                if (!sqlPart.writeQuestion())
                    return;
                *asked = sqlPart.writeQuestion();
                QTimer::singleShot(0, &sqlPart, [&sqlPart, answer] { sqlPart.answerWriteQuestion(answer); });
            });
        model.queryTabs().setText(sql);
        sqlPart.runSQL();
        QVERIFY(QTest::qWaitFor([&] { return sqlPart.queryRun().state() != State::running; }, 30'000));
        QObject::disconnect(answering);
    };
    std::optional<SqlWorkspace::WriteQuestion> asked;
    runHere(QStringLiteral("SELECT * FROM t"), false, &asked);
    QVERIFY(!asked); // a read asks nothing
    // The WHERE limits this to one row, so no sweeping rule applies. The question comes from the
    // production mark alone.
    runHere(QStringLiteral("UPDATE t SET v = 'p' WHERE id = 1"), false, &asked);
    QVERIFY(asked);
    QCOMPARE(asked->text, QStringLiteral("Run this statement on a production database?"));
    QCOMPARE(model.sqlStatusMessage(), SqlWorkspace::notRunText);
    // The read opened the transaction; the declined write did not run in it.
    QCOMPARE(model.sqlWorkspace().transaction().statementCount(), 1);
    asked.reset();
    // A statement that can't be read is a write too.
    runHere(QStringLiteral("FROBNICATE t"), false, &asked);
    // A word the parser does not know could do anything, so it is treated as a write and has to be
    // confirmed.
    QVERIFY(asked);
    asked.reset();
    runHere(QStringLiteral("UPDATE t SET v = 'p' WHERE id = 1"), true, &asked);
    QVERIFY(asked);
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row affected · not committed"));
    QVERIFY(!awaitTask(model.sqlWorkspace().commit()).failed());
}

void TestSqlModes::safeModeStaysReadOnly()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("safe.sqlite"), fixtureSQL);
    ModelFixture f;
    AppModel& model = *f.model;
    awaitTask(model.openSQLiteFile(path));
    ConnectionProfile profile = model.savedConnections().profiles().first();
    profile.readOnly = true;
    // The profile asks for two things that exclude each other. The stored mode has to give way, or
    // a saved setting could unlock a connection marked read-only.
    profile.sqlMode = SqlMode::manualCommit; // safe mode wins
    QVERIFY(!awaitTask(model.saveProfile(profile, std::nullopt, false)).failed());
    QVERIFY(!awaitTask(model.connectProfile(profile)).failed());
    SqlWorkspace& sql = model.sqlWorkspace();
    QCOMPARE(sql.transaction().mode(), SqlMode::readOnly);
    QVERIFY(sql.transaction().isModeLocked());
    // With the lock on, a switch is refused with a reason even though no transaction is open.
    const Outcome refused = sql.setMode(SqlMode::autoCommit);
    QVERIFY(refused.failed());
    QCOMPARE(refused.message, SqlTransaction::lockedRefusal);
    // The driver's own safe-mode refusal, as before the modes.
    model.queryTabs().setText(QStringLiteral("DELETE FROM t WHERE id = 1"));
    sql.runSQL();
    QTRY_VERIFY_WITH_TIMEOUT(sql.queryRun().state() != State::running, 30'000);
    QVERIFY(model.errorMessage());
    // The refused DELETE must not leave an empty transaction behind.
    QVERIFY(!sql.transaction().isOpen());
}

// Explain, completion's catalog read and a page load run inside the user's transaction on PostgreSQL
// without ending it (a read-only transaction of their own would have rolled it back).
void TestSqlModes::readsOfTheWindowKeepThePostgreSQLTransaction()
{
    OPEN_TARGET(DatabaseKind::postgresql);
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'kept' WHERE id = 1")), QString());
    const std::shared_ptr<ConnectionSession> session = target->model().connection().session();
    // These calls go straight to the session, as parts of the window do, and not through runSQL.
    // They share the connection that holds the transaction.
    QVERIFY(awaitTask(session->explain(QStringLiteral("SELECT * FROM t"))).rowCount() > 0);
    QVERIFY(awaitTask(session->query(QStringLiteral("SELECT v FROM t WHERE id = 1"))).rowCount() == 1);
    QVERIFY(!awaitTask(target->model().refresh()).failed());
    // Reading "kept" proves that the transaction is still the same one. Had any of the three reads
    // ended it, the value would be back to "a".
    QCOMPARE(value(*target, QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("kept"));
    QVERIFY(target->sql().transaction().isOpen());
    // Still "a" for others, so the reads did not commit the change either.
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("a"));
    QVERIFY(!awaitTask(target->sql().commit()).failed());
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("kept"));
}

// Apply is refused while the transaction is open, and works once it ended.
void TestSqlModes::applyWaitsForTheTransaction()
{
    OPEN_TARGET(DatabaseKind::sqlite);
    AppModel& model = target->model();
    QVERIFY(!awaitTask(model.select(model.catalog().tables().first())).failed());
    // Stages a new value for column 1, which is v, in the first row. Nothing is written yet: the
    // change waits in the model.
    QVERIFY(!model
                 .stageEdit(model.shownResult().rows().row(0), model.browsedTable().columns().at(1),
                            QStringLiteral("staged"))
                 .failed());

    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    // A different row from the staged one, so both changes can be told apart at the end.
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'sql' WHERE id = 3")), QString());
    // Running SQL moved the window to the SQL workspace, so it goes back to the table before Apply
    // is tried. The same step is repeated after the commit.
    awaitTask(model.showTableWorkspace());
    const Outcome refused = awaitTask(model.applyPendingChanges());
    QVERIFY(refused.failed());
    QCOMPARE(refused.message, AppModel::applyInTransactionRefusal);
    // The refusal has to keep the staged edit, because the user applies it once the transaction
    // has ended.
    QCOMPARE(model.stagedChanges().changes().size(), 1);
    // Import is held back for the open transaction as well, not just Apply.
    QVERIFY(!model.transferActions().canImportIntoTable());

    QVERIFY(!awaitTask(target->sql().commit()).failed());
    awaitTask(model.showTableWorkspace());
    QVERIFY(!awaitTask(model.applyPendingChanges()).failed());
    // Both changes are in the file: the staged edit on row 1 and the typed UPDATE on row 3.
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("staged"));
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 3")), QStringLiteral("sql"));
}

void TestSqlModes::closingAsksAndEnds_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<bool>("commit");
    // Each kind is closed in both ways, which makes six rows.
    for (const DatabaseKind kind : {DatabaseKind::sqlite, DatabaseKind::postgresql, DatabaseKind::mysql}) {
        QTest::newRow(qPrintable(modeRowName(kind) + QStringLiteral(" commit"))) << kind << true;
        QTest::newRow(qPrintable(modeRowName(kind) + QStringLiteral(" roll back"))) << kind << false;
    }
}

void TestSqlModes::closingAsksAndEnds()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(bool, commit);
    OPEN_TARGET(kind);
    QCOMPARE(target->model().closeConcern(), AppModel::CloseConcern::none);
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'closing' WHERE id = 1")), QString());
    // This is what the window asks before it closes. It turns from none to openTransaction with
    // the first statement in manual commit.
    QCOMPARE(target->model().closeConcern(), AppModel::CloseConcern::openTransaction);
    // True tells the caller that closing may go on. The transaction is already ended by then, so
    // closeConnection has nothing left to decide.
    QVERIFY(awaitTask(target->model().endTransactionBeforeClosing(commit)));
    QCOMPARE(target->model().closeConcern(), AppModel::CloseConcern::none);
    target->model().closeConnection();
    // Read after the connection is closed, so the result is what really stayed in the database.
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")),
             commit ? QStringLiteral("closing") : QStringLiteral("a"));
}

void TestSqlModes::modeSwitchWaitsForTheTransaction()
{
    OPEN_TARGET(DatabaseKind::sqlite);
    SqlWorkspace& sql = target->sql();
    QVERIFY(!sql.setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("INSERT INTO t VALUES (9, 'z')")), QString());
    // A switch could not say what should become of the INSERT, so it is refused and the mode stays
    // as it was.
    const Outcome refused = sql.setMode(SqlMode::autoCommit);
    QVERIFY(refused.failed());
    QCOMPARE(refused.message, SqlTransaction::switchRefusal);
    QCOMPARE(sql.transaction().mode(), SqlMode::manualCommit);
    QVERIFY(!awaitTask(sql.rollback()).failed());
    // After the rollback the same kind of call succeeds, which shows that only the open
    // transaction stood in the way.
    QVERIFY(!sql.setMode(SqlMode::readOnly).failed());
    QCOMPARE(run(*target, QStringLiteral("INSERT INTO t VALUES (9, 'z')")),
             SqlWorkspace::readOnlyModeRefusal);
    // Reconnecting to the same connection keeps the mode the user chose.
    target->model().closeConnection();
    awaitTask(target->model().openSQLite(target->path));
    // The mode was read-only when the connection was closed. Finding auto-commit shows that
    // openSQLite sets it anew instead of carrying the last one over.
    QCOMPARE(sql.transaction().mode(), SqlMode::autoCommit); // a new open takes the kind's own
}

void TestSqlModes::idleTransactionIsPointedOut()
{
    // A limit of 200 ms keeps the test short; the wait below may take far longer on a loaded
    // machine.
    OPEN_TARGET(DatabaseKind::sqlite, std::chrono::milliseconds(200));
    const SqlTransaction& transaction = target->sql().transaction();
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'idle' WHERE id = 1")), QString());
    // Time is counted from the last statement, so a transaction that has just been used is not
    // idle yet.
    QVERIFY(!transaction.isIdle());
    QTRY_VERIFY_WITH_TIMEOUT(transaction.isIdle(), 30'000);
    QVERIFY(transaction.idleText().startsWith(QStringLiteral("The open transaction has been idle for")));
    // A statement is activity; the end of the transaction ends the warning.
    QCOMPARE(run(*target, QStringLiteral("SELECT 1")), QString());
    // The transaction is still open here. The warning went because the SELECT counts as use, which
    // starts the waiting time again.
    QVERIFY(!transaction.isIdle());
    QVERIFY(!awaitTask(target->sql().rollback()).failed());
    QVERIFY(!transaction.isIdle());
}

// The Data view's pages are read on the window's own connection: they show what the open transaction
// changed, as the SQL results do.
void TestSqlModes::gridPagesReadInsideTheTransaction()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    AppModel& model = target->model();
    QVERIFY(!target->sql().setMode(SqlMode::manualCommit).failed());
    QCOMPARE(run(*target, QStringLiteral("UPDATE t SET v = 'uncommitted' WHERE id = 1")), QString());
    // Found by name and not by position, so the test does not depend on how a driver orders its
    // tables.
    const auto table = std::find_if(model.catalog().tables().cbegin(), model.catalog().tables().cend(),
                                    [](const TableInfo& info) { return info.name == QLatin1String("t"); });
    // Checked before the iterator is dereferenced; a missing table fails here instead of reading
    // past the end.
    QVERIFY(table != model.catalog().tables().cend());
    QVERIFY(!awaitTask(model.select(*table)).failed());
    // Loading the page must not commit or roll back what the user has not decided on.
    QVERIFY(target->sql().transaction().isOpen());
    const ResultSet& page = model.shownResult().rows();
    QVERIFY(page.rowCount() == 3);
    // The changed row has id 1 and is expected first on the page.
    QCOMPARE(page.row(0).value(QStringLiteral("v"))->textValue(), QStringLiteral("uncommitted"));
    QCOMPARE(target->peer(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringLiteral("a"));
    QVERIFY(!awaitTask(target->sql().rollback()).failed());
}

void TestSqlModes::schemaChangeRefreshesTheWindow()
{
    QFETCH(DatabaseKind, kind);
    OPEN_TARGET(kind);
    AppModel& model = target->model();
    // PostgreSQL starts in read-only mode, where the CREATE TABLE below would be refused. The
    // other two start in auto-commit and need no switch.
    if (kind == DatabaseKind::postgresql)
        QVERIFY(!target->sql().setMode(SqlMode::autoCommit).failed());
    QVERIFY(!awaitTask(model.select(model.catalog().tables().first())).failed());
    // Taken before any change, so that the later check is for one more column, whatever the table
    // started with.
    const qsizetype columnsBefore = model.browsedTable().columns().size();

    QCOMPARE(run(*target, QStringLiteral("CREATE TABLE fresh_table (a INT)")), QString());
    // Reads the catalog afresh on each call, which lets the waiting macros below repeat it until
    // the new list has arrived.
    const auto listed = [&](const QString& name) {
        return std::any_of(model.catalog().tables().cbegin(), model.catalog().tables().cend(),
                           [&](const TableInfo& table) { return table.name == name; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("fresh_table")), 30'000);
    const auto offered = [&] {
        const std::shared_ptr<const SqlCompleter> completer = model.sqlCompletion().completer();
        // There may be no completer for a while, as when its catalog is still being read. That
        // counts as not offered yet, and the wait tries again.
        if (!completer)
            return false;
        const QString text = QStringLiteral("SELECT * FROM fresh_t");
        // Completes at the end of the text, after the unfinished name fresh_t, so only a completer
        // that knows the new table can offer it.
        const QList<SqlCompletionItem> items = completer->complete(text, text.size());
        return std::any_of(items.cbegin(), items.cend(), [](const SqlCompletionItem& item) {
            return item.label == QLatin1String("fresh_table");
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(offered(), 30'000);

    // The open table's columns are read again.
    QCOMPARE(run(*target, QStringLiteral("ALTER TABLE t ADD COLUMN extra INT")), QString());
    // The user did not select the table again. The extra column has to appear in the open one by
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(model.browsedTable().columns().size(), columnsBefore + 1, 30'000);

    // A drop asks first and run says yes by default. The list then has to lose the table as it
    // gained it.
    QCOMPARE(run(*target, QStringLiteral("DROP TABLE fresh_table")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!listed(QStringLiteral("fresh_table")), 30'000);
}

// Uses the general test main instead of the guiless one. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSqlModes)
#include "tst_sqlmodes.moc"
