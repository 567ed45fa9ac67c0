// Free SQL against the real PostgreSQL and MariaDB test servers: results, the read-only refusal,
// time-outs, cancels that stop the statement on the server, connections killed from the server side,
// and reconnecting; and a table export, which runs beside the pages and stops on the server too.

#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

// One configured test server and the scratch database opened on it. The kind picks the branch in
// each helper below, and the address is plain data, so a test may copy a Server and point the copy
// at another port.
struct Server {
    DatabaseKind kind;
    ServerAddress address;
    QString database;
};

// Fills the five fields of the server's own kind and leaves the other kind's fields alone. It
// connects nothing; openServer() calls it before openMySQL() or openPostgreSQL().
void fillForm(AppModel& model, const Server& server)
{
    const QString port = QString::number(server.address.port);
    if (server.kind == DatabaseKind::mysql) {
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, server.address.host);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, port);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, server.database);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, server.address.user);
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, server.address.password);
    } else {
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, server.address.host);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, port);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, server.database);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, server.address.user);
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password,
                                   server.address.password);
    }
}

// Builds a fixture, fills its form and awaits the open. The fixture comes back even when the open
// failed, so a test that wants a clear failure checks session() or errorMessage() itself. The
// timeout is in seconds; without one the fixture's own model is used.
std::unique_ptr<ModelFixture> openServer(const Server& server, std::optional<qint64> timeout = std::nullopt)
{
    auto fixture = std::make_unique<ModelFixture>();
    if (timeout) {
        // The timeout is handed over with the collaborators when a model is constructed, so the
        // fixture's model is replaced, and before the form is filled, or the typed fields would go
        // with the old one. The new model gets the fixture's preferences and window state.
        fixture->model = std::make_unique<AppModel>([&] {
            AppModel::Collaborators collaborators;
            collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
            collaborators.preferences = fixture->preferences;
            collaborators.windowState = fixture->windowState;
            collaborators.queryTimeoutSeconds = timeout;
            return collaborators;
        }());
    }
    fillForm(*fixture->model, server);
    if (server.kind == DatabaseKind::mysql)
        awaitTask(fixture->model->openMySQL());
    else
        awaitTask(fixture->model->openPostgreSQL());
    return fixture;
}

// Runs the text as a user would, through the query tab, and spins the event loop until the run
// leaves the running state. It relies on runSQL() having set that state when it returns. How the
// run ended is left to the caller: idle, disconnected and an error message are all possible.
void runAndWait(AppModel& model, const QString& sql)
{
    model.queryTabs().setText(sql);
    model.sqlWorkspace().runSQL();
    // On a time-out this macro records the failure and returns from the helper alone; the calling
    // test goes on to its own checks.
    QTRY_VERIFY_WITH_TIMEOUT(model.queryRun().state() != State::running, 30'000);
}

// The two texts must stay in step with the LIKE patterns in runningSleeps(), which find a
// statement by how it begins.
QString sleepQuery(DatabaseKind kind)
{
    // The alias marks this program's statements: other test programs may sleep on the same server.
    return kind == DatabaseKind::mysql ? QStringLiteral("SELECT SLEEP(30) AS server_sql_execution")
                                       : QStringLiteral("SELECT pg_sleep(30) AS server_sql_execution");
}

// How many sessions on the server are running the sleep right now, as another client sees it.
int runningSleeps(const Server& server)
{
    // Each call opens a client of its own, so counting works while the window's session is busy,
    // and after it is gone.
    if (server.kind == DatabaseKind::mysql) {
        // The process list spans the whole server, so no database is chosen. The pattern is
        // anchored at the start and open at the end, so text appended after the alias still
        // matches; the ID condition leaves out the counting session.
        MySQLClient client(server.address, std::nullopt);
        return client
            .exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                 "WHERE INFO LIKE 'SELECT SLEEP(30) AS server_sql_execution%' "
                                 "AND ID <> CONNECTION_ID()"))
            .toInt();
    }
    // pg_stat_activity keeps the last query text of a session that has gone idle, so without the
    // state condition a stopped sleep would still be counted. The datname condition narrows the
    // count to the scratch database.
    PostgreSQLClient client(server.address, server.database);
    return client
        .exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                             "AND query LIKE 'SELECT pg_sleep(30) AS server_sql_execution%' "
                             "AND datname = current_database() AND pid <> pg_backend_pid()"))
        .toInt();
}

// Ends a whole session, not just its statement, from a second client. The id is the text the
// session itself gave for CONNECTION_ID() or pg_backend_pid(). The tests then use the connection
// once more, which is when the model reports the loss.
void killFromTheServer(const Server& server, const QString& id)
{
    if (server.kind == DatabaseKind::mysql)
        MySQLClient(server.address, std::nullopt).exec(QStringLiteral("KILL ") + id);
    else
        PostgreSQLClient(server.address, server.database)
            .exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(id));
}

// A loopback relay to a server, on a thread of its own so it keeps going while the test's thread is held.
// Frozen, it passes nothing on, as a server that stopped answering; it thaws on its own after `thawAfter`,
// so a test that waits for it ends instead of hanging. A standard thread, so the thread sanitizer sees the
// join that ends it.
class FreezingRelay {
public:
    // Starts the thread and returns once the relay listens, so port() is usable at once by whoever
    // holds the object.
    FreezingRelay(QString host, quint16 port, std::chrono::milliseconds thawAfter)
        : m_host(std::move(host))
        , m_port(port)
        , m_thawAfter(thawAfter)
        , m_thread([this] { run(); })
    {
        // run() stores the port as its last step before the event loop. The wait can't go on
        // forever when listening fails, because qFatal() ends the program there.
        while (m_listeningPort == 0)
            std::this_thread::yield();
    }
    // Stops the relay thread and waits for it. The join must finish before the members go, since
    // the thread reads and writes them through this.
    ~FreezingRelay()
    {
        // The watch timer polls this flag every 20 ms and quits the loop, which stays on its own
        // thread; a direct quit from here would have to reach a local of run().
        m_stop = true;
        m_thread.join();
    }
    // The running thread holds this object's address, so the object can be neither copied nor
    // moved.
    FreezingRelay(const FreezingRelay&) = delete;
    FreezingRelay& operator=(const FreezingRelay&) = delete;

    quint16 port() const { return m_listeningPort; }
    // Sets a flag and returns. The relay thread checks it for each chunk it would pass on, so
    // bytes already handed to a socket still go out. The thaw clock starts at the next watch tick,
    // up to about 20 ms later.
    void freeze() { m_frozen = true; }
    // The server answers again, and what was held goes on.
    void thaw() { m_thawNow = true; }
    // Bytes held back since the freeze.
    qint64 held() const { return m_held; }
    // Connections through the relay that the client has not closed yet.
    int openConnections() const { return m_open; }

private:
    // The body of the relay thread. The sockets, timers and buffers are created here and touched
    // by this thread alone; the test's thread reaches them through the atomic members, so no lock
    // is needed.
    void run()
    {
        // Comes first because it gives this plain thread the event dispatcher that the sockets and
        // timers below need. As the first local it is also destroyed last.
        QEventLoop loop;
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost))
            qFatal("the relay cannot listen");
        // Holds one pass function for each accepted connection, and entries stay after a
        // connection closes. Their raw socket pointers remain valid because each client socket is
        // a child of the listener, which outlives this list.
        QList<std::function<void()>> flushes;
        QTimer thaw;
        thaw.setSingleShot(true);
        // The flag must be cleared before the flushes, since pass() returns at once while the
        // relay is frozen and the held bytes would stay where they are.
        QObject::connect(&thaw, &QTimer::timeout, [&] {
            m_frozen = false;
            for (const auto& flush : std::as_const(flushes))
                flush();
        });
        QTimer watch; // starts the thaw clock once the test froze the relay
        // Polls the flags the test's thread sets and turns them into timer and loop calls on this
        // thread, where they belong.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (m_stop)
                loop.quit();
            // A requested thaw is tested first, so it can restart a clock already running: frozen
            // with 60 s to go and thawed after 5 s, the timer is set to 0 at the next tick.
            // Otherwise the clock starts just once, because restarting it every 20 ms would keep
            // it from ever firing. The request flag stays set, so a relay is meant for one freeze
            // and thaw.
            if (m_frozen && m_thawNow)
                thaw.start(0);
            else if (m_frozen && !thaw.isActive())
                thaw.start(m_thawAfter);
        });
        // This interval bounds how long a stop, a freeze or a thaw request can go unnoticed.
        watch.start(20);
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* client = listener.nextPendingConnection()) {
                ++m_open;
                // The client socket owns its server socket, so the pair lives and dies together.
                auto* server = new QTcpSocket(client);
                // Returns before the connection is made. What the client sends in the meantime
                // waits in toServer until the connected signal runs pass().
                server->connectToHost(m_host, m_port);
                // Both buffers are shared pointers because the pass function, its copy in flushes
                // and the readyRead handlers must see the same bytes after this handler has
                // returned.
                auto toServer = std::make_shared<QByteArray>();
                auto toClient = std::make_shared<QByteArray>();
                // Moves whatever waits in both directions, or nothing while frozen. It may be
                // called at any time: empty buffers are skipped, and std::exchange empties a
                // buffer as it is written, so no byte is sent twice.
                auto pass = [this, client, server, toServer, toClient] {
                    if (m_frozen)
                        return;
                    // Only this side needs the state check: the client was accepted as a connected
                    // socket, while the server socket may still be connecting.
                    if (server->state() == QAbstractSocket::ConnectedState && !toServer->isEmpty())
                        server->write(std::exchange(*toServer, QByteArray()));
                    if (!toClient->isEmpty())
                        client->write(std::exchange(*toClient, QByteArray()));
                };
                flushes.append(pass);
                // Sends what the client wrote before the server side was up; without it those
                // bytes would wait for the next chunk from either side.
                QObject::connect(server, &QTcpSocket::connected, client, pass);
                // What one side sends waits in the other side's buffer until it may pass.
                const auto collect = [this, client, pass](QTcpSocket* from,
                                                          std::shared_ptr<QByteArray> into) {
                    // The client is the context object, so the handler is dropped when the client
                    // socket is destroyed.
                    QObject::connect(from, &QTcpSocket::readyRead, client, [this, from, into, pass] {
                        // The socket is drained even while frozen, so the sender sees its bytes
                        // accepted and just gets no answer, as with a server that hangs.
                        const QByteArray bytes = from->readAll();
                        // Counts both directions and is not lowered by a thaw: a value above zero
                        // means that traffic has met the freeze.
                        if (m_frozen)
                            m_held += bytes.size();
                        // Appending before passing keeps the byte order, as new bytes line up
                        // behind those already held.
                        into->append(bytes);
                        pass();
                    });
                };
                collect(client, toServer);
                collect(server, toClient);
                // The count falls here and nowhere else. When the server side closes first, the
                // handler below closes the client, whose own disconnected signal then leads here,
                // so a connection is counted down once either way.
                QObject::connect(client, &QTcpSocket::disconnected, client, [this, server] {
                    --m_open;
                    server->disconnectFromHost();
                });
                QObject::connect(server, &QTcpSocket::disconnected, client,
                                 [client] { client->disconnectFromHost(); });
            }
        });
        // Releases the waiting constructor. It comes after the newConnection handler is in place;
        // a client that connects before the loop runs waits in the listen queue.
        m_listeningPort = listener.serverPort();
        loop.exec();
    }

    // The host, port and thaw delay are set before the thread starts and only read afterwards, so
    // they need not be atomic, unlike the flags and counters below.
    QString m_host;
    quint16 m_port;
    std::chrono::milliseconds m_thawAfter;
    // Zero means not listening yet, which is what the constructor waits on.
    std::atomic<quint16> m_listeningPort{0};
    std::atomic_bool m_frozen{false};
    std::atomic_bool m_thawNow{false};
    std::atomic_bool m_stop{false};
    std::atomic<qint64> m_held{0};
    std::atomic_int m_open{0};
    std::thread m_thread; // last: started once the rest is in place
};

} // namespace

// Runs each test once per configured server, through the matching _data slot. The tests share the
// two scratch databases, so one that changes table t must put it back, while each opens its own
// window model and connection.
class TestServerSQLExecution : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rowsAndStatements_data();
    void rowsAndStatements();
    void timeOutAndReconnect_data();
    void timeOutAndReconnect();
    void cancelStopsTheStatementAndKeepsTheSession_data();
    void cancelStopsTheStatementAndKeepsTheSession();
    void connectionKilledByTheServerIsLost_data();
    void connectionKilledByTheServerIsLost();
    void errorNamingALostConnectionKeepsTheSession_data();
    void errorNamingALostConnectionKeepsTheSession();
    void everyOpenRestoresTheStoredTable_data();
    void everyOpenRestoresTheStoredTable();
    void closingTheWindowStopsItsStatementOnTheServer_data();
    void closingTheWindowStopsItsStatementOnTheServer();
    void lostConnectionDuringAPageLoadKeepsTheStagedChanges_data();
    void lostConnectionDuringAPageLoadKeepsTheStagedChanges();
    void exportRunsBesideThePagesAndStopsOnTheServer_data();
    void exportRunsBesideThePagesAndStopsOnTheServer();
    void closingTheWindowDoesNotWaitForAStuckExport_data();
    void closingTheWindowDoesNotWaitForAStuckExport();

private:
    void addServerRows();
    // Empty when no address is configured for that kind. addServerRows() then adds no row for it,
    // which is what lets SERVER_FOR_ROW() dereference without a check.
    std::optional<Server> m_postgresql;
    std::optional<Server> m_mysql;
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
};

// Creates the same tables on each configured server: t with ids 1 to 1500, kv with two rows, and a
// view that is slow to read. The 1500 rows exceed both the 1000-row limit on free SQL and a
// 200-row table page.
void TestServerSQLExecution::initTestCase()
{
    if (const auto address = serverAddress("PG")) {
        // The scratch database comes first because its name is needed by the client that fills it
        // and by the Server value stored at the end.
        m_pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*address, QStringLiteral("sqlrun"));
        PostgreSQLClient(*address, m_pgDatabase->name())
            .exec(QStringLiteral(
                "CREATE TABLE t (id integer PRIMARY KEY); INSERT INTO t SELECT generate_series(1, 1500);"
                "CREATE TABLE kv (id integer PRIMARY KEY, v text); INSERT INTO kv VALUES (1, 'a'), (2, 'b');"
                "CREATE SCHEMA zeta; CREATE TABLE zeta.z (id integer PRIMARY KEY);"
                // Its first row comes after 30 s: an export that waits for the server.
                "CREATE VIEW slow_export AS SELECT 1 AS id, pg_sleep(30)::text AS s"));
        m_postgresql = Server{DatabaseKind::postgresql, *address, m_pgDatabase->name()};
    }
    if (const auto address = serverAddress("MYSQL")) {
        m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*address, QStringLiteral("sqlrun"));
        // One client runs the whole setup, which matters for the session setting further down: it
        // holds for this connection alone.
        MySQLClient client(*address, m_mysqlDatabase->name());
        client.exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)"));
        client.exec(QStringLiteral("CREATE TABLE kv (id INT PRIMARY KEY, v TEXT)"));
        client.exec(QStringLiteral("INSERT INTO kv VALUES (1, 'a'), (2, 'b')"));
        // Creating the view does not sleep; reading it does, for 30 s per query of its single row.
        client.exec(QStringLiteral("CREATE VIEW slow_export AS SELECT 1 AS id, SLEEP(30) AS s"));
        // The insert below recurses about 1500 times, so the limit is raised first to keep a lower
        // server default from ending it early.
        client.exec(QStringLiteral("SET SESSION max_recursive_iterations = 100000"));
        // The recursion starts at 1 and adds x + 1 while x is below 1500: 1499 still yields 1500,
        // and 1500 yields nothing more, so t gets exactly 1500 ids.
        client.exec(
            QStringLiteral("INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                           "WHERE x < 1500) SELECT x FROM c"));
        m_mysql = Server{DatabaseKind::mysql, *address, m_mysqlDatabase->name()};
    }
    // One server is enough to go on. With neither, a skip here skips the whole test class.
    if (!m_postgresql && !m_mysql)
        QSKIP("TABULON_TEST_PG_HOST and TABULON_TEST_MYSQL_HOST are not set");
}

void TestServerSQLExecution::cleanupTestCase()
{
    // Fixtures are locals of their tests, so the window connections have been let go before the
    // scratch databases are released.
    m_pgDatabase.reset();
    m_mysqlDatabase.reset();
}

// Adds one row per configured server, so a server that is not set up is left out instead of
// failing. The kind travels as an int and is cast back in SERVER_FOR_ROW().
void TestServerSQLExecution::addServerRows()
{
    QTest::addColumn<int>("kind");
    if (m_postgresql)
        QTest::newRow("PostgreSQL") << int(DatabaseKind::postgresql);
    if (m_mysql)
        QTest::newRow("MariaDB") << int(DatabaseKind::mysql);
}

// A macro, because it declares both kind and server in the test's own scope. The caller supplies
// the last semicolon.
#define SERVER_FOR_ROW()                                                                                     \
    QFETCH(int, kind);                                                                                       \
    const Server server = DatabaseKind(kind) == DatabaseKind::mysql ? *m_mysql : *m_postgresql

void TestServerSQLExecution::rowsAndStatements_data()
{
    addServerRows();
}

// Covers plain results, the automatic limit, writes and ordinary errors on one connection, and
// checks that no failure among them ends the session.
void TestServerSQLExecution::rowsAndStatements()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server);
    AppModel& model = *f->model;
    // openServer() does not report a failed open, so this shows the connection error itself before
    // later checks fail for less obvious reasons.
    QVERIFY2(model.connection().session(), qPrintable(model.errorMessage().value_or(QString())));
    runAndWait(model, QStringLiteral("SELECT id FROM t WHERE id = 7"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row"));
    runAndWait(model, QStringLiteral("SELECT * FROM t"));
    // Of the 1500 rows in t, 1000 are shown.
    QCOMPARE(model.shownResult().rows().rowCount(), 1000); // the automatic limit
    // Free SQL differs by server: PostgreSQL statements that write are refused, while MariaDB runs
    // them. Setting id to itself would leave the data unchanged even if it were run.
    if (server.kind == DatabaseKind::postgresql) {
        runAndWait(model, QStringLiteral("UPDATE t SET id = id"));
        QCOMPARE(model.errorMessage(),
                 QStringLiteral("This PostgreSQL connection is read-only. Only SELECT queries are allowed."));
    } else {
        // The shift by 10000 keeps clear of existing keys: 1, 2 and 3 become 10001, 10002 and
        // 10003. The next update moves them back, so later tests find ids 1 to 1500 again.
        runAndWait(model, QStringLiteral("UPDATE t SET id = id + 10000 WHERE id <= 3"));
        QCOMPARE(model.sqlStatusMessage(), QStringLiteral("3 rows affected"));
        runAndWait(model, QStringLiteral("UPDATE t SET id = id - 10000 WHERE id > 10000"));
    }
    QCOMPARE(model.queryRun().state(), State::idle);
    // An ordinary failure leaves the connection as it was.
    runAndWait(model, QStringLiteral("SELECT * FROM no_such_table"));
    QCOMPARE(model.queryRun().state(), State::idle);
    QVERIFY2(model.errorMessage()->contains(QStringLiteral("no_such_table")),
             qPrintable(*model.errorMessage()));
    // A statement that succeeds must also clear the message left by the failed one.
    runAndWait(model, QStringLiteral("SELECT 1"));
    QVERIFY(!model.errorMessage());
}

void TestServerSQLExecution::timeOutAndReconnect_data()
{
    addServerRows();
}

// A time-out, unlike a cancel, ends the session: the run state becomes disconnected and a
// reconnect is required. The test follows that path from the one-second limit to a working query
// on the new connection.
void TestServerSQLExecution::timeOutAndReconnect()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server, 1);
    AppModel& model = *f->model;
    QElapsedTimer clock;
    clock.start();
    runAndWait(model, sleepQuery(server.kind));
    // Bounds far under the statement's 30 s, so a busy machine can't fail them: they tell "stopped" from
    // "waited for it", which is the promise; how fast is for the benchmarks.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QCOMPARE(model.errorMessage(),
             QStringLiteral("Query timed out after 1 seconds. Reconnect before running another query."));
    // Teardown is a task of its own that may not exist yet when the state changes, so both its
    // presence and its end are awaited. The server is then asked separately, as a finished task
    // here does not prove that the statement stopped there.
    QTRY_VERIFY(model.queryRun().teardownTask() && model.queryRun().teardownTask()->isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(runningSleeps(server) == 0, 15'000);
    // The form is edited meanwhile: Reconnect reopens what was open, and leaves the form as typed.
    const QString typed = QStringLiteral("typed_elsewhere");
    if (server.kind == DatabaseKind::mysql)
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, typed);
    else
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, typed);
    awaitTask(model.reconnect());
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.queryRun().state(), State::idle);
    // The reopened configuration names the scratch database, which shows that the edited form was
    // not what reconnect() read.
    QCOMPARE(model.connection().config()->database, std::optional(server.database));
    QCOMPARE(server.kind == DatabaseKind::mysql
                 ? model.serverForm().text(DatabaseKind::mysql, ServerForm::Field::database)
                 : model.serverForm().text(DatabaseKind::postgresql, ServerForm::Field::database),
             typed);
    runAndWait(model, QStringLiteral("SELECT 2 AS two"));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row"));
}

void TestServerSQLExecution::cancelStopsTheStatementAndKeepsTheSession_data()
{
    addServerRows();
}

// Compares the session before and after a cancel in two ways: by the id the server gives it and by
// the session object the model holds. A silent reconnect would change at least the server's id.
void TestServerSQLExecution::cancelStopsTheStatementAndKeepsTheSession()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server);
    AppModel& model = *f->model;
    const QString sessionID = server.kind == DatabaseKind::mysql
                                  ? QStringLiteral("SELECT CONNECTION_ID() AS id")
                                  : QStringLiteral("SELECT pg_backend_pid() AS id");
    runAndWait(model, sessionID);
    // Taken now, because the next query replaces the shown result.
    const QString before = model.shownResult().rows().value(0, 0)->description();
    const std::shared_ptr<ConnectionSession> session = model.connection().session();
    model.queryTabs().setText(sleepQuery(server.kind));
    model.sqlWorkspace().runSQL();
    // Cancelling before the server has started the statement would prove nothing about stopping it
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(runningSleeps(server) == 1, 30'000);
    QElapsedTimer clock;
    clock.start();
    // The state is compared right after this call without waiting, so cancelQuery() must leave the
    // model idle by the time it returns.
    model.sqlWorkspace().cancelQuery();
    // The server stops the statement alone: the window goes on with the same session, no reconnect.
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(model.errorMessage(), QStringLiteral("Query cancelled."));
    QTRY_VERIFY_WITH_TIMEOUT(runningSleeps(server) == 0, 15'000);
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    // Also catches a cancel that reaches the server late and hits the next statement on the
    // session instead.
    runAndWait(model, QStringLiteral("SELECT 3 AS three"));
    QCOMPARE(model.queryRun().state(), State::idle);
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.shownResult().rows().value(0, 0)->description(), QStringLiteral("3"));
    runAndWait(model, sessionID);
    QCOMPARE(model.shownResult().rows().value(0, 0)->description(), before);
    QCOMPARE(model.connection().session(), session);
}

void TestServerSQLExecution::connectionKilledByTheServerIsLost_data()
{
    addServerRows();
}

// Ends the session from outside while it is idle, then follows the model from the first failed
// statement through teardown and reconnect to a working query.
void TestServerSQLExecution::connectionKilledByTheServerIsLost()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server);
    AppModel& model = *f->model;
    runAndWait(model, server.kind == DatabaseKind::mysql ? QStringLiteral("SELECT CONNECTION_ID() AS id")
                                                         : QStringLiteral("SELECT pg_backend_pid() AS id"));
    const QString id = model.shownResult().rows().value(0, 0)->description();
    killFromTheServer(server, id);
    // Nothing is running when the session is killed, so this statement is what meets the dead
    // connection. Only the start of the message is compared, as the rest may differ by server.
    runAndWait(model, QStringLiteral("SELECT 1"));
    QVERIFY2(
        model.errorMessage().value_or(QString()).startsWith(QStringLiteral("Database connection was lost. ")),
        qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QTRY_VERIFY(model.queryRun().teardownTask() && model.queryRun().teardownTask()->isFinished());
    awaitTask(model.reconnect());
    QCOMPARE(model.queryRun().state(), State::idle);
    runAndWait(model, QStringLiteral("SELECT 4"));
    QVERIFY(!model.errorMessage());
}

void TestServerSQLExecution::errorNamingALostConnectionKeepsTheSession_data()
{
    addServerRows();
}

// The column names are words that a lost connection's message could contain. The server quotes
// them back in an ordinary error, so a model that judged a loss by searching for such words would
// drop a healthy session here.
void TestServerSQLExecution::errorNamingALostConnectionKeepsTheSession()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server);
    AppModel& model = *f->model;
    QVERIFY2(model.connection().session(), qPrintable(model.errorMessage().value_or(QString())));
    const std::shared_ptr<ConnectionSession> session = model.connection().session();
    const bool mysql = server.kind == DatabaseKind::mysql;
    runAndWait(model, mysql ? QStringLiteral("SELECT `server closed` FROM t")
                            : QStringLiteral("SELECT \"broken pipe\" FROM t"));
    // MariaDB names the clause after the column as its version words it.
    const QString expected =
        mysql ? QStringLiteral("MySQL query failed: ERROR 1054 (42S22): Unknown column 'server closed' in ")
              : QStringLiteral("PostgreSQL query failed: ERROR: column \"broken pipe\" does not exist");
    const QString shown = model.errorMessage().value_or(QString());
    // PostgreSQL's message is compared whole, MariaDB's only up to the words before the clause
    // name.
    QVERIFY2(mysql ? shown.startsWith(expected) : shown == expected, qPrintable(shown));
    QCOMPARE(model.queryRun().state(), State::idle);
    QCOMPARE(model.connection().session(), session);
    runAndWait(model, QStringLiteral("SELECT id FROM t WHERE id = 7"));
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.sqlStatusMessage(), QStringLiteral("1 row"));
}

void TestServerSQLExecution::everyOpenRestoresTheStoredTable_data()
{
    addServerRows();
}

// Selects a table once, then opens the same database by form, by reconnect and by saved profile,
// and expects the schema, table and columns back after each.
void TestServerSQLExecution::everyOpenRestoresTheStoredTable()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server);
    AppModel& model = *f->model;
    QVERIFY2(model.connection().session(), qPrintable(model.errorMessage().value_or(QString())));
    // PostgreSQL: a table outside the first schema, so the schema is restored too.
    const bool postgresql = server.kind == DatabaseKind::postgresql;
    // On MariaDB the schema is the database itself, so the table kv stands in for the one in zeta.
    const SchemaInfo schema{postgresql ? QStringLiteral("zeta") : server.database};
    const TableInfo stored{schema.name, postgresql ? QStringLiteral("z") : QStringLiteral("kv"),
                           TableInfo::Kind::table};
    // The table lies outside the schema shown at first, so its schema is selected before the
    // table.
    if (postgresql)
        awaitTask(model.selectSchema(schema));
    awaitTask(model.select(stored));
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    // Checks the columns as well as the names, so a table that was only remembered but not loaded
    // fails. The argument names the way of opening in the failure output.
    const auto expectRestored = [&](const char* open) {
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY2(model.catalog().selectedSchema() == schema, open);
        QVERIFY2(model.browsedTable().table() == stored, open);
        QVERIFY2(!model.browsedTable().columns().isEmpty(), open);
    };

    // The form.
    if (postgresql)
        awaitTask(model.openPostgreSQL());
    else
        awaitTask(model.openMySQL());
    expectRestored("form");

    // Reconnect after the server ended the session.
    runAndWait(model, server.kind == DatabaseKind::mysql ? QStringLiteral("SELECT CONNECTION_ID() AS id")
                                                         : QStringLiteral("SELECT pg_backend_pid() AS id"));
    killFromTheServer(server, model.shownResult().rows().value(0, 0)->description());
    // Makes the model notice the kill, so that reconnect() starts from the disconnected state.
    runAndWait(model, QStringLiteral("SELECT 1"));
    QCOMPARE(model.queryRun().state(), State::disconnected);
    awaitTask(model.reconnect());
    expectRestored("reconnect");

    // A saved profile.
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Saved");
    profile.kind = server.kind;
    profile.host = server.address.host;
    profile.port = server.address.port;
    profile.database = server.database;
    profile.user = server.address.user;
    // The profile itself is given no password here; it is passed beside it, and connectProfile()
    // is later called with the profile alone, so the save must come first.
    awaitTask(model.saveProfile(profile, server.address.password, true));
    awaitTask(model.connectProfile(profile));
    expectRestored("saved profile");
    QCOMPARE(model.connection().name(), QStringLiteral("Saved"));
}

void TestServerSQLExecution::closingTheWindowStopsItsStatementOnTheServer_data()
{
    addServerRows();
}

// Destroys the model while its statement runs. The close must not wait for the statement, and the
// statement must not outlive the close by much.
void TestServerSQLExecution::closingTheWindowStopsItsStatementOnTheServer()
{
    SERVER_FOR_ROW();
    auto f = openServer(server);
    f->model->queryTabs().setText(sleepQuery(server.kind));
    f->model->sqlWorkspace().runSQL();
    // The statement has to be running on the server first, or there would be nothing for the close
    // to stop.
    QTRY_VERIFY_WITH_TIMEOUT(runningSleeps(server) == 1, 30'000);
    QElapsedTimer clock;
    clock.start();
    f.reset(); // the window closes
    // The bounds here and below add up to 25 s, less than the 30 s sleep, so a statement that
    // simply ran to its end should not pass for one that was stopped.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    // Another client sees the statement gone well before its thirty seconds are up.
    QTRY_VERIFY_WITH_TIMEOUT(runningSleeps(server) == 0, 15'000);
}

void TestServerSQLExecution::lostConnectionDuringAPageLoadKeepsTheStagedChanges_data()
{
    addServerRows();
}

// Stages an edit, loses the connection in a page load, and checks that the edit survives both the
// loss and the reconnect and can still be applied.
void TestServerSQLExecution::lostConnectionDuringAPageLoadKeepsTheStagedChanges()
{
    SERVER_FOR_ROW();
    const auto f = openServer(server);
    AppModel& model = *f->model;
    const QString schema =
        server.kind == DatabaseKind::postgresql ? QStringLiteral("public") : server.database;
    const TableInfo kv{schema, QStringLiteral("kv"), TableInfo::Kind::table};
    awaitTask(model.select(kv));
    QCOMPARE(model.shownResult().rows().rowCount(), 2);
    const auto column =
        std::find_if(model.browsedTable().columns().cbegin(), model.browsedTable().columns().cend(),
                     [](const ColumnInfo& c) { return c.name == QLatin1String("v"); });
    // Must come before the iterator is dereferenced for stageEdit().
    QVERIFY(column != model.browsedTable().columns().cend());
    // A random part, as in "kept 1a2b3c4d", ensures that the value read back at the end was
    // written by this run.
    const QString value = QStringLiteral("kept %1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // Edits the first shown row, which the final check takes to be the one with id 1.
    model.stageEdit(model.shownResult().rows().row(0), *column, value);
    QCOMPARE(model.stagedChanges().changes().size(), 1);

    // Free SQL runs on the window's own session, so this gives the id of the connection that the
    // page load will use.
    runAndWait(model, server.kind == DatabaseKind::mysql ? QStringLiteral("SELECT CONNECTION_ID() AS id")
                                                         : QStringLiteral("SELECT pg_backend_pid() AS id"));
    const QString id = model.shownResult().rows().value(0, 0)->description();
    killFromTheServer(server, id);
    awaitTask(model.showTableWorkspace()); // a page load on the killed connection
    QVERIFY2(
        model.errorMessage().value_or(QString()).startsWith(QStringLiteral("Database connection was lost. ")),
        qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.queryRun().state(), State::disconnected);
    QCOMPARE(model.stagedChanges().changes().size(), 1);

    awaitTask(model.reconnect());
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    QCOMPARE(model.queryRun().state(), State::idle);
    // The reconnect restores the table and its workspace too, so the staged change still has its
    // table to apply to.
    QCOMPARE(model.browsedTable().table(), kv);
    QCOMPARE(model.workspaceMode(), WorkspaceMode::table);
    QCOMPARE(model.stagedChanges().changes().size(), 1);
    // Applying is a separate path from free SQL: on PostgreSQL it writes, although a typed UPDATE
    // is refused there.
    awaitTask(model.applyPendingChanges());
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    // Read by a separate client, so the change must have been committed and not merely be visible
    // in the window's session.
    const QString stored = server.kind == DatabaseKind::mysql
                               ? MySQLClient(server.address, server.database)
                                     .exec(QStringLiteral("SELECT v FROM kv WHERE id = 1"))
                               : PostgreSQLClient(server.address, server.database)
                                     .exec(QStringLiteral("SELECT v FROM kv WHERE id = 1"));
    QCOMPARE(stored, value);
}

void TestServerSQLExecution::exportRunsBesideThePagesAndStopsOnTheServer_data()
{
    addServerRows();
}

// Runs one slow export past a page change, a cancel and a finished export, then closes the window
// during another slow one. The server is asked each time whether the statement has really stopped.
void TestServerSQLExecution::exportRunsBesideThePagesAndStopsOnTheServer()
{
    SERVER_FOR_ROW();
    auto f = openServer(server);
    AppModel& model = *f->model;
    const QString schema = server.kind == DatabaseKind::mysql ? server.database : QStringLiteral("public");
    awaitTask(model.select(TableInfo{schema, QStringLiteral("t"), TableInfo::Kind::table}));
    // A page holds 200 of the 1500 rows, which leaves room for the two page turns below.
    QCOMPARE(model.shownResult().rows().rowCount(), 200);
    // Counts statements that name the slow view, asking through a new client so that neither the
    // window nor the export is involved.
    const auto running = [&server] {
        if (server.kind == DatabaseKind::mysql)
            return MySQLClient(server.address, std::nullopt).runningStatements(QStringLiteral("slow_export"));
        return PostgreSQLClient(server.address, server.database)
            .runningStatements(QStringLiteral("slow_export"));
    };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow.csv"));
    // The task starts running as soon as it is created, so the test can watch the export on the
    // server and cancel it before awaiting the result.
    auto exporting = model.dataTransfer().exportTable(model.connection().session(),
                                                      TableRef{schema, QStringLiteral("slow_export")},
                                                      std::nullopt, std::nullopt, path, ExportOptions{});
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 30'000);
    // The pages don't wait for it.
    awaitTask(model.nextPage());
    // Pages count from zero, so the second page is 1.
    QCOMPARE(model.browsedTable().page(), 1);
    QCOMPARE(model.shownResult().rows().rowCount(), 200);
    QVERIFY(model.dataTransfer().isRunning());

    // Cancel stops the statement on the server (long before its 30 s) and leaves no file; the window's
    // connection stays as it was.
    model.dataTransfer().cancel();
    const TransferOutcome outcome = awaitTask(std::move(exporting));
    QCOMPARE(int(outcome.status), int(TransferOutcome::Status::cancelled));
    QCOMPARE(outcome.message, QStringLiteral("Cancelled; nothing was written."));
    QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 15'000);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(model.queryRun().state(), State::idle);
    awaitTask(model.nextPage());
    QCOMPARE(model.browsedTable().page(), 2);

    // The next export opens its connection again.
    const QString whole = dir.filePath(QStringLiteral("t.csv"));
    const TransferOutcome again = awaitTask(
        model.dataTransfer().exportTable(model.connection().session(), TableRef{schema, QStringLiteral("t")},
                                         std::nullopt, std::nullopt, whole, ExportOptions{}));
    QCOMPARE(int(again.status), int(TransferOutcome::Status::done));
    QCOMPARE(again.rows, qint64(1500));
    QFile file(whole);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 1500 data rows and one header line, each ended by a newline, the last one included.
    QCOMPARE(file.readAll().count('\n'), 1501);

    // Closing the window stops an export's statement on the server too.
    auto abandoned = model.dataTransfer().exportTable(model.connection().session(),
                                                      TableRef{schema, QStringLiteral("slow_export")},
                                                      std::nullopt, std::nullopt, path, ExportOptions{});
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 30'000);
    // Destroys the model alone and keeps the fixture. The model reference dangles from here on, so
    // what follows uses just the server, the path and a static helper.
    f->model.reset();
    QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 15'000);
    ModelFixture::settleWorkerHops();
    QVERIFY(!QFile::exists(path));
}

void TestServerSQLExecution::closingTheWindowDoesNotWaitForAStuckExport_data()
{
    addServerRows();
}

// Closes the window while its export waits on a server that has gone silent, where not even a
// cancel is answered. The order matters: a working export, the freeze, a second export seen to be
// held, the close, and only then the thaw.
void TestServerSQLExecution::closingTheWindowDoesNotWaitForAStuckExport()
{
    SERVER_FOR_ROW();
    // The server behind the relay stops answering; it answers again after 60 s, so a window that waited
    // for it would take that long to close.
    FreezingRelay relay(server.address.host, server.address.port, std::chrono::seconds(60));
    // The relay is declared before the fixture, so it is destroyed after it and serves the model's
    // connections to the end. The copy takes the relay's port, and the original stays as it was.
    Server relayed = server;
    relayed.address.port = relay.port();
    auto f = openServer(relayed);
    AppModel& model = *f->model;
    const QString schema = server.kind == DatabaseKind::mysql ? server.database : QStringLiteral("public");
    const TableRef t{schema, QStringLiteral("t")};
    awaitTask(model.select(TableInfo{schema, QStringLiteral("t"), TableInfo::Kind::table}));
    QTemporaryDir dir;
    // The first export opens the export's own connection; the second is sent on it and never answered.
    const TransferOutcome first = awaitTask(
        model.dataTransfer().exportTable(model.connection().session(), t, std::nullopt, std::nullopt,
                                         dir.filePath(QStringLiteral("first.csv")), ExportOptions{}));
    // This export must be complete before the freeze, or the second one would get stuck while
    // connecting instead of while waiting for its answer.
    QCOMPARE(int(first.status), int(TransferOutcome::Status::done));
    relay.freeze();
    // Held as a window holds its export; let go below, with the session it keeps alive.
    std::optional<QCoro::Task<TransferOutcome>> stuck =
        model.dataTransfer().exportTable(model.connection().session(), t, std::nullopt, std::nullopt,
                                         dir.filePath(QStringLiteral("second.csv")), ExportOptions{});
    // Held bytes show that traffic sent after the freeze has reached the relay, so the export is
    // waiting when the window closes.
    QTRY_VERIFY_WITH_TIMEOUT(relay.held() > 0, 30'000);

    QElapsedTimer clock;
    clock.start();
    f->model.reset();
    // Half of the relay's 60 s: a close that waited for the server to answer would exceed it,
    // while a slow machine has ample room.
    QVERIFY2(clock.elapsed() < 30'000, qPrintable(QString::number(clock.elapsed())));
    // Once the server answers again, what the window left behind ends without writing a file.
    relay.thaw();
    ModelFixture::settleWorkerHops();
    // The task is released after the thaw and the settling, so the export can end by itself first;
    // the file check then covers anything it might have written late.
    stuck.reset();
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("second.csv"))));
    // The cancel requests sent through the relay on threads of their own have ended too, before the
    // program may end under them.
    QTRY_COMPARE_WITH_TIMEOUT(relay.openConnections(), 0, 30'000);
}

// Needs no display: the program runs with a core application alone. The generated file included
// below carries the meta-object code for the Q_OBJECT class defined in this source.
QTEST_GUILESS_MAIN(TestServerSQLExecution)
#include "tst_serversqlexecution.moc"
