// Applies that meet another transaction, and servers that refuse writes, on the real test servers: a
// second client holds a lock or commits first, and the apply ends rolled back with the conflict sentence
// and the changes still staged; a hot standby (and a window whose Reconnect lands on one) locks its tables
// with the reason before anything is staged or sent.

#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

// The whole message is compared, so a change to its wording in the application has to be made here
// as well. The same sentence is expected from PostgreSQL, MariaDB and Galera, whichever error code
// the server gave.
const QString conflictSentence = QStringLiteral(
    "Another transaction changed the same rows at the same time. Nothing was saved; the changes are still "
    "staged, and Apply can be tried again.");

// Passes connections through to one server port, until told to send new ones to another and drop the
// ones open: what a moved address looks like to the client after a failover.
class MovableRelay : public QObject {
public:
    explicit MovableRelay(quint16 target)
        : m_target(target)
    {
        // With no port given, listen lets the system pick a free one, which port() then reports. A
        // failure ends the whole test program, since a test behind a relay that isn't there could
        // not say anything about the server.
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("the relay cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, &MovableRelay::accept);
    }
    quint16 port() const { return m_server.serverPort(); }
    // The target changes before the open sockets are cut, so a client that reconnects straight
    // after the cut is already sent to the new port. Connections made earlier don't follow the
    // move, they end.
    void moveTo(quint16 target)
    {
        m_target = target;
        // Accepted sockets are children of the QTcpServer, so this finds the client side of the
        // open connections. The upstream sockets are children of those in turn and are left out by
        // the direct-children option. The handlers set up in accept() delete with deleteLater, so
        // the pointers in this list stay valid through the loop.
        for (QTcpSocket* client : m_server.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            client->abort();
    }

private:
    void accept()
    {
        // Emptying the queue here means that connections which arrived together are all taken,
        // however many there were when the slot ran.
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            // As a child of the client socket, the upstream socket is deleted along with it. The
            // handlers below also name the client as their context, so none of them runs once it
            // is gone.
            auto* server = new QTcpSocket(client);
            // A PostgreSQL client speaks first, and its opening bytes can arrive before the
            // connection to the target stands. They wait here until then. The lambdas share
            // ownership of the buffer, which keeps it alive after accept() returns.
            auto pending = std::make_shared<QByteArray>();
            server->connectToHost(QStringLiteral("127.0.0.1"), m_target);
            connect(server, &QTcpSocket::connected, client, [server, pending] {
                // The held bytes go out before anything read later, because readyRead writes
                // straight through from the moment the upstream socket is connected. The order of
                // the client's stream is kept that way.
                server->write(*pending);
                pending->clear();
            });
            connect(client, &QTcpSocket::readyRead, client, [client, server, pending] {
                const QByteArray bytes = client->readAll();
                if (server->state() == QAbstractSocket::ConnectedState)
                    server->write(bytes);
                else
                    pending->append(bytes);
            });
            connect(server, &QTcpSocket::readyRead, client,
                    [client, server] { client->write(server->readAll()); });
            // A plain close and an error on the client's side both end the pair. One broken
            // connection can raise both signals, and a second deleteLater changes nothing.
            connect(client, &QTcpSocket::disconnected, client, [client, server] {
                server->abort();
                client->deleteLater();
            });
            connect(client, &QAbstractSocket::errorOccurred, client, [client, server] {
                server->abort();
                client->deleteLater();
            });
            // Unlike abort, disconnectFromHost first sends what was already written to the client,
            // so the last message of a server that closes the connection still gets through.
            connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        }
    }

    QTcpServer m_server;
    quint16 m_target;
};

// Searches the columns of the table being browsed, so a select must have finished before the call.
// A missing name ends the program, as an edit staged on a made-up column would prove nothing.
ColumnInfo columnNamed(const AppModel& model, const QString& name)
{
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    qFatal("no such column");
}

// Finds the row by its id among the rows now shown, so the order of the result doesn't matter. The
// id is compared as an integer value. The caller gets a copy, which keeps the values the row had
// at the time of the call.
ResultRow rowWithId(const AppModel& model, qint64 id)
{
    for (qsizetype row = 0; row < model.shownResult().rows().rowCount(); ++row) {
        if (model.shownResult().rows().row(row).value(QStringLiteral("id")) == DBValue::integer(id))
            return model.shownResult().rows().row(row);
    }
    qFatal("no such row");
}

// The port is an argument of its own so that a test can put the relay's port in place of
// address.port. The host may be a comma-separated list of host:port entries. A failed open isn't
// reported from here: the callers look at errorMessage() afterwards.
void openPostgreSQL(ModelFixture& f, const ServerAddress& address, quint16 port, const QString& database)
{
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, address.host);
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, QString::number(port));
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database);
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, address.user);
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, address.password);
    awaitTask(f->openPostgreSQL());
}

void openMySQL(ModelFixture& f, const ServerAddress& address, const QString& database)
{
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, address.host);
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, QString::number(address.port));
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, database);
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, address.user);
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, address.password);
    awaitTask(f->openMySQL());
}

} // namespace

// The slots run in the order they are declared, and the PostgreSQL ones share one table t. The
// conflict test comes last for a reason: its deadlock row ends with 'uno' and 'dos' saved, while
// the standby reconnect test expects row 2 to hold 'two' still on the primary. The standby tests
// also count on exactly two rows being there.
class TestServerConflicts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void writableServersLockNothing_data();
    void writableServersLockNothing();
    void standbyRefusesEditsWithTheReason();
    void reconnectOntoAStandbySaysSoBeforeApplying();
    void severalHostsSettleOnTheTargetAndSayWhere_data();
    void severalHostsSettleOnTheTargetAndSayWhere();
    void reconnectToAnotherListedHostSaysWhere();
    void conflictingApplyEndsRolledBack_data();
    void conflictingApplyEndsRolledBack();

private:
    // The standby's copy of the scratch database, once its table has arrived there.
    void waitForStandby();
    static QString valueOf(DatabaseKind kind, const ServerAddress& address, const QString& database,
                           qint64 id);

    // An empty optional means that the server is not configured, and the tests that need it skip.
    // m_standby is filled only when m_pg is, so a test that has checked m_standby may use m_pg and
    // m_pgDatabase too.
    std::optional<ServerAddress> m_pg;
    std::optional<ServerAddress> m_standby;
    std::optional<ServerAddress> m_mysql;
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
    // A two-node Galera cluster (scripts/test-services start galera): the address of one node, and the
    // port of the other.
    std::optional<ServerAddress> m_galera;
    // The other node is reached at the host and with the login of m_galera, so its port is all
    // that has to be kept.
    qint64 m_galeraOtherPort = 0;
    std::unique_ptr<MySQLScratchDatabase> m_galeraDatabase;
};

void TestServerConflicts::initTestCase()
{
    m_pg = serverAddress("PG");
    m_mysql = serverAddress("MYSQL");
    // Three cases: a standby port is given and the address is built from the primary's; none is
    // given although the test services run, which fails the whole program instead of quietly
    // skipping the standby tests; or neither is set, and those tests skip.
    if (m_pg && qEnvironmentVariableIsSet("TABULON_TEST_PGSTANDBY_PORT")) {
        // The standby is a copy of the primary: the same login and password.
        m_standby = *m_pg;
        m_standby->host = qEnvironmentVariable("TABULON_TEST_PGSTANDBY_HOST");
        m_standby->port = qEnvironmentVariable("TABULON_TEST_PGSTANDBY_PORT").toLongLong();
    } else if (m_pg && qEnvironmentVariableIsSet("TABULON_TEST_SERVICES_DIR")) {
        QFAIL("the test services run, but TABULON_TEST_PGSTANDBY_PORT is not set");
    }
    if (m_pg) {
        m_pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*m_pg, QStringLiteral("conflicts"));
        // waitForStandby() takes these two rows as the sign that the standby has caught up. A
        // change in their number has to be made there too.
        PostgreSQLClient(*m_pg, m_pgDatabase->name())
            .exec(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, name text);"
                                 "INSERT INTO t VALUES (1, 'one'), (2, 'two')"));
    }
    if (qEnvironmentVariableIsSet("TABULON_TEST_GALERA_HOST")) {
        m_galera = serverAddress("GALERA");
        m_galeraOtherPort = qEnvironmentVariable("TABULON_TEST_GALERA_OTHER_PORT").toLongLong();
        m_galeraDatabase = std::make_unique<MySQLScratchDatabase>(*m_galera, QStringLiteral("conflicts"));
        MySQLClient(*m_galera, m_galeraDatabase->name())
            .exec(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, name text) ENGINE=InnoDB"));
    }
    if (m_mysql) {
        m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*m_mysql, QStringLiteral("conflicts"));
        MySQLClient(*m_mysql, m_mysqlDatabase->name())
            .execAll({QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, name text) ENGINE=InnoDB"),
                      QStringLiteral("CREATE TABLE ballast (id int PRIMARY KEY) ENGINE=InnoDB")});
    }
}

void TestServerConflicts::cleanupTestCase()
{
    // Resetting a pointer that was never filled does nothing, so servers that are not configured
    // need no check here.
    m_pgDatabase.reset();
    m_mysqlDatabase.reset();
    m_galeraDatabase.reset();
}

// Asks the standby every 50 ms for at most 30 s. Callers must have checked m_standby first, since
// it is dereferenced here without a look.
void TestServerConflicts::waitForStandby()
{
    const QDeadlineTimer deadline(30'000);
    for (;;) {
        try {
            // Each round connects anew: until the new database has been replayed there is nothing
            // on the standby to connect to, so one connection opened ahead of the loop would not
            // do. The count comes back as text, hence the comparison with "2".
            if (PostgreSQLClient(*m_standby, m_pgDatabase->name())
                    .exec(QStringLiteral("SELECT count(*) FROM t")) == QLatin1String("2"))
                return;
        } catch (const std::runtime_error&) {
            // The database or the table has not been replayed yet.
        }
        if (deadline.hasExpired())
            QFAIL("the standby did not catch up within 30 s");
        QTest::qWait(50);
    }
}

// Reads over a new connection of its own and not through the model, so it sees what was committed
// and nothing that is merely staged or still inside an open transaction.
QString TestServerConflicts::valueOf(DatabaseKind kind, const ServerAddress& address, const QString& database,
                                     qint64 id)
{
    const QString sql = QStringLiteral("SELECT name FROM t WHERE id = %1").arg(id);
    if (kind == DatabaseKind::postgresql)
        return PostgreSQLClient(address, database).exec(sql);
    return MySQLClient(address, database).exec(sql);
}

void TestServerConflicts::writableServersLockNothing_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("postgresql primary") << DatabaseKind::postgresql;
    QTest::newRow("mariadb") << DatabaseKind::mysql;
}

void TestServerConflicts::writableServersLockNothing()
{
    QFETCH(DatabaseKind, kind);
    const bool pg = kind == DatabaseKind::postgresql;
    if ((pg && !m_pg) || (!pg && !m_mysql))
        QSKIP("this server is not configured");
    ModelFixture f;
    if (pg)
        openPostgreSQL(f, *m_pg, quint16(m_pg->port), m_pgDatabase->name());
    else
        openMySQL(f, *m_mysql, m_mysqlDatabase->name());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().session()->driver().serverWrites(), DatabaseDriver::ServerWrites::allowed);
    // The schema differs by kind: PostgreSQL has its tables in public within the database, while
    // on MySQL the database itself takes the place of the schema.
    awaitTask(f->select(TableInfo{pg ? QStringLiteral("public") : m_mysqlDatabase->name(),
                                  QStringLiteral("t"), TableInfo::Kind::table}));
    QCOMPARE(f->tableReadOnlyReason(), std::nullopt);
    QVERIFY(f->acceptsEdits());
}

void TestServerConflicts::standbyRefusesEditsWithTheReason()
{
    if (!m_standby)
        QSKIP("no PostgreSQL standby is configured");
    waitForStandby();
    ModelFixture f;
    openPostgreSQL(f, *m_standby, quint16(m_standby->port), m_pgDatabase->name());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().session()->driver().serverWrites(), DatabaseDriver::ServerWrites::standby);
    awaitTask(f->select(TableInfo{QStringLiteral("public"), QStringLiteral("t"), TableInfo::Kind::table}));
    // Reading has to go on working on a standby. Only the edits are locked.
    QCOMPARE(f->shownResult().rows().rowCount(), 2);
    QCOMPARE(f->tableReadOnlyReason(), AppModel::readOnlyStandbyReason);
    QVERIFY(!f->acceptsEdits());

    // An edit, a delete and an insert are tried in turn, all against a locked table. Nothing may
    // be staged by any of them, so the list checked below has to be empty and not just impossible
    // to apply.
    f->stageEdit(rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")),
                 QStringLiteral("uno"));
    f->stageDelete(rowWithId(*f.model, 2));
    f->stageInsert(
        {{QStringLiteral("id"), QStringLiteral("3")}, {QStringLiteral("name"), QStringLiteral("x")}});
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QVERIFY(!f->canApplyPendingChanges());
}

void TestServerConflicts::severalHostsSettleOnTheTargetAndSayWhere_data()
{
    QTest::addColumn<bool>("standbyFirst");
    QTest::addColumn<TargetSession>("target");
    QTest::addColumn<bool>("reachesStandby");
    // In this row the list reads standby, primary. A target of readWrite has to pass over the
    // standby although it answers first, and end on the primary. The next row turns both the order
    // and the wish round; the third shows that without a wish the first host wins.
    QTest::newRow("primary, listed second") << true << TargetSession::readWrite << false;
    QTest::newRow("prefer standby, listed second") << false << TargetSession::preferStandby << true;
    QTest::newRow("any takes the first") << true << TargetSession::any << true;
}

void TestServerConflicts::severalHostsSettleOnTheTargetAndSayWhere()
{
    QFETCH(bool, standbyFirst);
    QFETCH(TargetSession, target);
    QFETCH(bool, reachesStandby);
    if (!m_standby)
        QSKIP("no PostgreSQL standby is configured");
    waitForStandby();
    const QString primary = m_pg->host + QLatin1Char(':') + QString::number(m_pg->port);
    const QString standby = m_standby->host + QLatin1Char(':') + QString::number(m_standby->port);
    ModelFixture f;
    f->serverForm().setTargetSession(target);
    ServerAddress listed = *m_pg;
    // Both entries carry their own port, so the two servers can be told apart even when they run
    // on the same host.
    listed.host = standbyFirst ? standby + QLatin1Char(',') + primary : primary + QLatin1Char(',') + standby;
    openPostgreSQL(f, listed, quint16(m_pg->port), m_pgDatabase->name());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().session()->driver().serverWrites(),
             reachesStandby ? DatabaseDriver::ServerWrites::standby : DatabaseDriver::ServerWrites::allowed);
    // The location names the one host that was reached, not the list that was typed: for the first
    // row it is the primary's host:port, a slash and the database.
    QCOMPARE(f->connection().location(),
             (reachesStandby ? standby : primary) + QLatin1Char('/') + m_pgDatabase->name());
}

void TestServerConflicts::reconnectToAnotherListedHostSaysWhere()
{
    if (!m_standby)
        QSKIP("no PostgreSQL standby is configured");
    waitForStandby();
    // Held by pointer so that the test can destroy it halfway. That closes the listening port as
    // well as the open connections, so a new attempt at the first host is refused and the second
    // gets its turn.
    auto relay = std::make_unique<MovableRelay>(quint16(m_pg->port));
    const QString first = QStringLiteral("127.0.0.1:") + QString::number(relay->port());
    const QString second = m_standby->host + QLatin1Char(':') + QString::number(m_standby->port);
    ModelFixture f;
    ServerAddress listed = *m_pg;
    listed.host = first + QLatin1Char(',') + second;
    openPostgreSQL(f, listed, quint16(m_pg->port), m_pgDatabase->name());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().location(), first + QLatin1Char('/') + m_pgDatabase->name());
    awaitTask(f->select(TableInfo{QStringLiteral("public"), QStringLiteral("t"), TableInfo::Kind::table}));

    // The first host goes away with the session; the reconnect lands on the second and the window says so.
    relay.reset();
    // The refresh is what makes the model use the dead session and notice. The state may change a
    // little after the call returns, so it is waited for.
    awaitTask(f->refresh());
    QTRY_COMPARE_WITH_TIMEOUT(f->queryRun().state(), State::disconnected, 30'000);
    awaitTask(f->reconnect());
    QVERIFY(f->connection().session());
    QCOMPARE(f->connection().location(), second + QLatin1Char('/') + m_pgDatabase->name());
}

void TestServerConflicts::reconnectOntoAStandbySaysSoBeforeApplying()
{
    if (!m_standby)
        QSKIP("no PostgreSQL standby is configured");
    waitForStandby();
    // Declared before the fixture, so that it is destroyed after it and the model's connection has
    // its relay for as long as the model lives.
    MovableRelay relay(quint16(m_pg->port));
    ModelFixture f;
    openPostgreSQL(f, *m_pg, relay.port(), m_pgDatabase->name());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    awaitTask(f->select(TableInfo{QStringLiteral("public"), QStringLiteral("t"), TableInfo::Kind::table}));
    QCOMPARE(f->tableReadOnlyReason(), std::nullopt);
    // The edit is staged while the server still takes writes. On a standby it would be refused at
    // this point, and there would be nothing to keep across the reconnect.
    f->stageEdit(rowWithId(*f.model, 2), columnNamed(*f.model, QStringLiteral("name")),
                 QStringLiteral("dos"));
    QCOMPARE(f->stagedChanges().changes().size(), 1);

    // The address now leads to the standby; the open session is cut, and the apply finds it gone.
    relay.moveTo(quint16(m_standby->port));
    awaitTask(f->applyPendingChanges());
    QTRY_COMPARE_WITH_TIMEOUT(f->queryRun().state(), State::disconnected, 30'000);
    QCOMPARE(f->stagedChanges().changes().size(), 1);

    // Cleared so that the message compared below can only come from the reconnect, not from the
    // apply that failed before it.
    f->setErrorMessage(std::nullopt);
    awaitTask(f->reconnect());
    QVERIFY(f->connection().session());
    QCOMPARE(f->connection().session()->driver().serverWrites(), DatabaseDriver::ServerWrites::standby);
    QCOMPARE(f->errorMessage(),
             QStringLiteral("Reconnected to a server that refuses writes: Read-only server (a standby). The "
                            "staged changes are kept but can't be applied here."));
    QCOMPARE(f->tableReadOnlyReason(), AppModel::readOnlyStandbyReason);
    QVERIFY(!f->canApplyPendingChanges());

    f->setErrorMessage(std::nullopt);
    const Outcome refusal = awaitTask(f->applyPendingChanges());
    QVERIFY(refusal.failed());
    QCOMPARE(
        refusal.message,
        QStringLiteral("Read-only server (a standby): the staged changes can't be applied on this server."));
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    // Asked of the primary directly, past the relay, which by now leads to the standby.
    QCOMPARE(valueOf(DatabaseKind::postgresql, *m_pg, m_pgDatabase->name(), 2), QStringLiteral("two"));
}

void TestServerConflicts::conflictingApplyEndsRolledBack_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("how");
    // 40001, 40P01, 1213 and 1205 in turn.
    QTest::newRow("pg: another transaction committed first")
        << DatabaseKind::postgresql << QStringLiteral("serialization");
    QTest::newRow("pg: deadlock") << DatabaseKind::postgresql << QStringLiteral("deadlock");
    QTest::newRow("mariadb: deadlock") << DatabaseKind::mysql << QStringLiteral("deadlock");
    QTest::newRow("mariadb: lock wait given up") << DatabaseKind::mysql << QStringLiteral("lock wait");
    // The other node commits a change to a row the apply holds, whose transaction the cluster then ends.
    QTest::newRow("galera: the other node committed first")
        << DatabaseKind::mysql << QStringLiteral("cluster");
}

// Opens a second client beside the model, lets it take a row lock, starts the apply, waits until
// that is blocked, and then brings about the conflict named by the data row. The checks after that
// are shared; the last part retries the apply and parts ways by whether the other client's change
// was saved.
void TestServerConflicts::conflictingApplyEndsRolledBack()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, how);
    const bool pg = kind == DatabaseKind::postgresql;
    const bool cluster = how == QLatin1String("cluster");
    if (cluster && !m_galera)
        QSKIP("no Galera cluster runs (scripts/test-services start galera)");
    if ((pg && !m_pg) || (!pg && !cluster && !m_mysql))
        QSKIP("this server is not configured");
    const ServerAddress& address = pg ? *m_pg : cluster ? *m_galera : *m_mysql;
    const QString database = pg        ? m_pgDatabase->name()
                             : cluster ? m_galeraDatabase->name()
                                       : m_mysqlDatabase->name();
    const auto valueOf = [&](qint64 id) { return TestServerConflicts::valueOf(kind, address, database, id); };
    std::optional<PostgreSQLClient> pgOther;
    std::optional<MySQLClient> mysqlOther;
    const auto other = [&](const QString& sql) { return pg ? pgOther->exec(sql) : mysqlOther->exec(sql); };
    if (pg) {
        PostgreSQLClient setup(*m_pg, database);
        // Earlier rows leave other values behind, 'theirs' or 'uno' for instance, so every row
        // starts by putting the two back.
        setup.exec(QStringLiteral("DELETE FROM t; INSERT INTO t VALUES (1, 'one'), (2, 'two')"));
        // Sessions opened from now on run their transactions at REPEATABLE READ, where a row that another
        // transaction changed and committed since the snapshot fails to serialize.
        setup.exec(QStringLiteral("ALTER DATABASE \"%1\" SET default_transaction_isolation = '%2'")
                       .arg(database, how == QLatin1String("serialization")
                                          ? QStringLiteral("repeatable read")
                                          : QStringLiteral("read committed")));
        pgOther.emplace(*m_pg, database);
    } else {
        MySQLClient setup(address, database);
        setup.execAll(
            {QStringLiteral("DELETE FROM t"), QStringLiteral("INSERT INTO t VALUES (1, 'one'), (2, 'two')")});
        if (!cluster)
            setup.exec(QStringLiteral("DELETE FROM ballast"));
        mysqlOther.emplace(address, database);
    }

    ModelFixture f;
    if (pg)
        openPostgreSQL(f, *m_pg, quint16(m_pg->port), database);
    else
        openMySQL(f, address, database);
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // Set on the model's own session, because that is the one the apply runs in. The other client
    // holds its lock until the apply has ended, so the apply gives up after one second.
    if (how == QLatin1String("lock wait"))
        awaitTask(
            f->connection().session()->execute(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
    awaitTask(f->select(
        TableInfo{pg ? QStringLiteral("public") : database, QStringLiteral("t"), TableInfo::Kind::table}));
    const ColumnInfo name = columnNamed(*f.model, QStringLiteral("name"));
    f->stageEdit(rowWithId(*f.model, 1), name, QStringLiteral("uno"));
    f->stageEdit(rowWithId(*f.model, 2), name, QStringLiteral("dos"));
    QCOMPARE(f->stagedChanges().changes().size(), 2);
    // A copy taken before the apply, compared later as a whole: the changes must survive the
    // failure unaltered, not just in the same number.
    const QList<PendingChange> staged = f->stagedChanges().changes();

    // The other client holds the row the apply needs: row 1 (the apply's first), or for a deadlock row 2
    // (its second), which it then follows with row 1. A deadlock's loser is the lighter transaction on
    // MariaDB: the other one writes ballast first. On a cluster it holds row 2 on the apply's node while
    // the other node changes row 1.
    const bool deadlock = how == QLatin1String("deadlock");
    const bool holdsSecondRow = deadlock || cluster;
    other(pg ? QStringLiteral("BEGIN") : QStringLiteral("START TRANSACTION"));
    if (deadlock && !pg)
        for (int id = 1; id <= 50; ++id)
            other(QStringLiteral("INSERT INTO ballast VALUES (%1)").arg(id));
    other(QStringLiteral("UPDATE t SET name = '%1' WHERE id = %2")
              .arg(cluster ? QStringLiteral("held") : QStringLiteral("theirs"))
              .arg(holdsSecondRow ? 2 : 1));

    Outcome applied;
    bool finished = false;
    auto applying = [&]() -> QCoro::Task<> {
        applied = co_await f->applyPendingChanges();
        finished = true;
    }();
    // The apply waits for the other client's lock, in the read that locks the row before writing it
    // (what the journal keeps of the row as it was).
    const QString marker = QStringLiteral("= %1 FOR UPDATE").arg(holdsSecondRow ? 2 : 1);
    // For row 2 the pattern becomes '%= 2 FOR UPDATE%': the first percent sign stays, and %1 is
    // replaced. The query's own text contains the marker too, which is why its own backend is left
    // out of the count.
    const QString waiting =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                       "AND pid <> pg_backend_pid() AND query LIKE '%%1%'")
            .arg(marker);
    // The other client may go on only when the apply is known to be blocked; acting sooner could
    // let both finish without meeting. The lock wait row needs no further step, and its wait of a
    // second might be over before the polling saw it.
    if (how != QLatin1String("lock wait")) {
        if (pg) {
            PostgreSQLClient watch(*m_pg, database);
            QTRY_VERIFY_WITH_TIMEOUT(watch.exec(waiting) == QLatin1String("1"), 30'000);
        } else {
            MySQLClient watch(address, database);
            QTRY_VERIFY_WITH_TIMEOUT(watch.runningStatements(marker) == 1, 30'000);
        }
    }
    // This closes the circle: the apply holds row 1 and waits for row 2, and the other client now
    // asks for row 1. PostgreSQL cancels the session whose deadlock check finds the circle. The
    // apply has waited longer, so its check is due first; a slow step put in before this line
    // could make the other client the loser.
    if (deadlock)
        other(QStringLiteral("UPDATE t SET name = 'theirs' WHERE id = 1"));
    else if (how == QLatin1String("serialization"))
        other(QStringLiteral("COMMIT"));
    else if (cluster)
        MySQLClient(ServerAddress{address.host, m_galeraOtherPort, address.user, address.password, {}},
                    database)
            .exec(QStringLiteral("UPDATE t SET name = 'theirs' WHERE id = 1"));
    // The wait keeps the event loop running, without which the apply could not go on and finish.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30'000);
    // Comes after the apply has ended, since releasing the lock sooner would let a waiting apply
    // through. The serialization row has already committed.
    if (how != QLatin1String("serialization"))
        other(QStringLiteral("ROLLBACK"));
    // Done before the checks, so that a failing one doesn't leave the setting on the database.
    // Sessions that are already open keep the level they started with.
    if (pg)
        PostgreSQLClient(*m_pg, database)
            .exec(QStringLiteral("ALTER DATABASE \"%1\" RESET default_transaction_isolation").arg(database));

    QVERIFY(applied.failed());
    QCOMPARE(applied.message, conflictSentence);
    QCOMPARE(f->stagedChanges().changes(), staged);
    QCOMPARE(f->queryRun().state(), State::idle);
    // Nothing of the batch was saved: row 2 is the apply's second edit, after the first one went through.
    QCOMPARE(valueOf(2), QStringLiteral("two"));
    // The value differs by row: 'one' where the other client was rolled back, 'theirs' where its
    // change was saved. What matters here is that the first edit was undone as well.
    QVERIFY(valueOf(1) != QLatin1String("uno"));

    f->setErrorMessage(std::nullopt);
    if (how == QLatin1String("serialization") || cluster) {
        // The other transaction's change was saved: the row no longer holds what the edit was made on.
        const Outcome again = awaitTask(f->applyPendingChanges());
        QVERIFY(again.failed());
        QCOMPARE(again.message, DataEditingError::rowChanged().description());
        QCOMPARE(valueOf(1), QStringLiteral("theirs"));
        return;
    }
    // Once the other transaction is gone, Apply again succeeds.
    const Outcome again = awaitTask(f->applyPendingChanges());
    QVERIFY2(!again.failed(), qPrintable(again.message));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QCOMPARE(valueOf(1), QStringLiteral("uno"));
    QCOMPARE(valueOf(2), QStringLiteral("dos"));
}

QTEST_GUILESS_MAIN(TestServerConflicts)
#include "tst_serverconflicts.moc"
