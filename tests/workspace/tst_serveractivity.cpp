// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ownedthreads.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/serveractivity.h"

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

using namespace Tabulon;
using namespace Tabulon::Testing;

// Puts sessions on live servers into a known state and checks that ServerActivity reports and
// stops them. BusyClient sleeps in a marked statement, which one test finds by session id and
// cancels before it ends a second session. Another test lets two clients collide on one row and
// expects the wait in the lock list and in the blocking tree, whose shape is also checked on fixed
// data. The view shows what its last refresh read, so the tests refresh in loops with a deadline
// until the server has caught up.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// A client of its own with a statement on its way: the session the activity view must find and stop.
class BusyClient {
public:
    // Notes the session's id and sends the sleep without waiting for the reply, so the constructor
    // returns while the server is busy. The marker sits in an SQL comment, which changes nothing
    // in the statement but makes it recognisable. The 120 s outlast the three 30 s waits of
    // listsCancelsAndEnds, 90 s in all.
    BusyClient(DatabaseKind kind, const ServerAddress& address, const QString& marker)
        : m_kind(kind)
    {
        const QString sleep = kind == DatabaseKind::postgresql
                                  ? QStringLiteral("SELECT pg_sleep(120) /* %1 */").arg(marker)
                                  : QStringLiteral("SELECT SLEEP(120) /* %1 */").arg(marker);
        if (kind == DatabaseKind::postgresql) {
            m_pg = std::make_unique<PostgreSQLClient>(address, address.database);
            m_id = PQbackendPID(m_pg->handle());
            // PQsendQuery returns 1 on success and 0 on failure; mysql_send_query returns 0 on
            // success, so the two checks are opposite.
            if (!PQsendQuery(m_pg->handle(), sleep.toUtf8().constData()))
                throw std::runtime_error("could not send the statement");
        } else {
            m_mysql = std::make_unique<MySQLClient>(address, address.database);
            m_id = qint64(mysql_thread_id(m_mysql->handle()));
            const QByteArray text = sleep.toUtf8();
            if (mysql_send_query(m_mysql->handle(), text.constData(),
                                 static_cast<unsigned long>(text.size())))
                throw std::runtime_error("could not send the statement");
        }
    }
    qint64 id() const { return m_id; }

private:
    DatabaseKind m_kind;
    std::unique_ptr<PostgreSQLClient> m_pg;
    std::unique_ptr<MySQLClient> m_mysql;
    qint64 m_id = 0;
};

// Searches the list as last read, so refresh must come first. The result is a copy, or nullopt
// when no session has the id.
std::optional<ServerSession> sessionWith(const ServerActivity& activity, qint64 id)
{
    for (const ServerSession& session : activity.sessions()) {
        if (session.id == id)
            return session;
    }
    return std::nullopt;
}

} // namespace

class TestServerActivity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void initTestCase();
    void listsCancelsAndEnds_data();
    void listsCancelsAndEnds();
    void stoppingAGoneSessionSaysSo_data();
    void stoppingAGoneSessionSaysSo();
    void blockingTree();
    void showsWhoBlocksWhom_data();
    void showsWhoBlocksWhom();

private:
    std::unique_ptr<ServerActivity> activity(DatabaseKind kind, QSet<qint64> own = {});
    const ServerAddress& address(DatabaseKind kind) const
    {
        return kind == DatabaseKind::postgresql ? *m_pg : *m_mysql;
    }
    void serverRows();
    std::optional<ServerAddress> m_pg;
    std::optional<ServerAddress> m_mysql;
};

void TestServerActivity::initTestCase()
{
    m_pg = serverAddress("PG");
    m_mysql = serverAddress("MYSQL");
    if (!m_pg && !m_mysql)
        QSKIP("No test servers are configured");
}

void TestServerActivity::serverRows()
{
    QTest::addColumn<DatabaseKind>("kind");
    if (m_pg)
        QTest::newRow("postgresql") << DatabaseKind::postgresql;
    if (m_mysql)
        QTest::newRow("mysql") << DatabaseKind::mysql;
}

std::unique_ptr<ServerActivity> TestServerActivity::activity(DatabaseKind kind, QSet<qint64> own)
{
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::postgresql)
        driver = std::make_unique<PostgreSQLDriver>();
    else
        driver = std::make_unique<MySQLDriver>();
    // The function holds its own copy of the ids, so it stays valid after this method has
    // returned.
    return std::make_unique<ServerActivity>(std::move(driver), serverConfig(kind, address(kind)),
                                            [own] { return own; });
}

void TestServerActivity::listsCancelsAndEnds_data()
{
    serverRows();
}

void TestServerActivity::listsCancelsAndEnds()
{
    QFETCH(DatabaseKind, kind);
    const QString marker = scratchName(QStringLiteral("activity"));
    BusyClient busy(kind, address(kind), marker);
    BusyClient other(kind, address(kind), marker + QStringLiteral("_other"));
    const std::unique_ptr<ServerActivity> view = activity(kind, {busy.id()});

    // The statement may take a moment to reach the server.
    QDeadlineTimer deadline(30'000);
    std::optional<ServerSession> found;
    // Reads at least once, then until the marked statement shows up or 30 s have passed. The
    // session is picked by id, because the marker also occurs in the other client's statement,
    // where _other follows it.
    do {
        const Outcome read = awaitTask(view->refresh());
        QVERIFY2(!read.failed(), qPrintable(read.message));
        found = sessionWith(*view, busy.id());
    } while ((!found || !found->statement.contains(marker)) && !deadline.hasExpired());
    QVERIFY(found);
    QVERIFY(found->statement.contains(marker));
    QVERIFY(found->isTabulon); // named as one of the window's own
    QCOMPARE(found->user, address(kind).user);
    const std::optional<ServerSession> stranger = sessionWith(*view, other.id());
    QVERIFY(stranger);
    QVERIFY(!stranger->isTabulon);

    const Outcome cancelled = awaitTask(view->cancelStatement(busy.id()));
    QVERIFY2(!cancelled.failed(), qPrintable(cancelled.message));
    QVERIFY(cancelled.message.contains(QString::number(busy.id())));
    // The statement stops; the session stays.
    deadline.setRemainingTime(30'000);
    // The state has to be checked along with the marker: PostgreSQL goes on showing the last
    // statement of an idle session, so the marker alone would keep the loop running to its
    // deadline. A running statement is "active" on PostgreSQL and "Query" on MySQL.
    do {
        awaitTask(view->refresh());
        found = sessionWith(*view, busy.id());
    } while (found && found->statement.contains(marker) &&
             (found->state == QLatin1String("active") || found->state == QLatin1String("Query")) &&
             !deadline.hasExpired());
    QVERIFY(found);
    QVERIFY(found->state != QLatin1String("active") && found->state != QLatin1String("Query"));

    const Outcome ended = awaitTask(view->endSession(other.id()));
    QVERIFY2(!ended.failed(), qPrintable(ended.message));
    deadline.setRemainingTime(30'000);
    while (sessionWith(*view, other.id()) && !deadline.hasExpired())
        awaitTask(view->refresh());
    QVERIFY(!sessionWith(*view, other.id()));
}

void TestServerActivity::stoppingAGoneSessionSaysSo_data()
{
    serverRows();
}

void TestServerActivity::stoppingAGoneSessionSaysSo()
{
    QFETCH(DatabaseKind, kind);
    const std::unique_ptr<ServerActivity> view = activity(kind);
    // Far above any session id a test server hands out.
    const Outcome outcome = awaitTask(view->cancelStatement(2'000'000'000));
    // The id still fits a signed 32-bit integer (at most 2147483647), as PostgreSQL's process ids
    // do, so it fails for the missing session and not for its size. PostgreSQL answers false for
    // an unknown id while MySQL raises an error; both must end in this message.
    QVERIFY(outcome.failed());
    QCOMPARE(outcome.message, QStringLiteral("Session 2000000000 is no longer on the server."));
}

void TestServerActivity::blockingTree()
{
    using Node = BlockingNode;
    // 1 blocks 2 and 3, 3 blocks 4; 7 and 8 wait for each other; 9 waits for two sessions.
    const QList<LockWait> waits{{2, 1, "t"}, {3, 1, "t"}, {4, 3, "u"}, {7, 8, "a"},
                                {8, 7, "b"}, {9, 1, "v"}, {9, 5, "w"}};
    // An entry holds the waiting session, the blocking one and the lock: {2, 1, "t"} says that 2
    // waits for 1 on t.
    const QList<Node> tree = ServerActivity::blockingTree(waits);
    // Sessions that block without waiting are roots, here 1 and 5, and a root has no lock text. 7
    // and 8 form a ring without such a start, so 7 becomes the root and 8 hangs below it with b,
    // the lock it waits for; 7 isn't repeated under 8. The order counts too, as whole lists are
    // compared.
    const QList<Node> expected{
        Node{1, {}, {Node{2, "t", {}}, Node{3, "t", {Node{4, "u", {}}}}, Node{9, "v", {}}}},
        Node{5, {}, {}}, // 9 already stands under 1
        Node{7, {}, {Node{8, "b", {}}}},
    };
    QCOMPARE(tree, expected);
    QVERIFY(ServerActivity::blockingTree({}).isEmpty());
}

void TestServerActivity::showsWhoBlocksWhom_data()
{
    serverRows();
}

void TestServerActivity::showsWhoBlocksWhom()
{
    QFETCH(DatabaseKind, kind);
    const QString table = scratchName(QStringLiteral("locks"));
    qint64 holderID = 0;
    qint64 waiterID = 0;
    std::unique_ptr<PostgreSQLClient> pgHolder, pgWaiter;
    std::unique_ptr<MySQLClient> myHolder, myWaiter;
    const QString update = QStringLiteral("UPDATE %1 SET v = v + 1 WHERE id = 1").arg(table);
    if (kind == DatabaseKind::postgresql) {
        pgHolder = std::make_unique<PostgreSQLClient>(*m_pg, m_pg->database);
        pgWaiter = std::make_unique<PostgreSQLClient>(*m_pg, m_pg->database);
        // The row is committed before the transaction begins; otherwise the waiter couldn't see it
        // and would have nothing to wait for.
        pgHolder->exec(
            QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, v int); INSERT INTO %1 VALUES (1, 0)")
                .arg(table));
        // The open transaction keeps the row locked; an update on its own would commit at once and
        // block nobody.
        pgHolder->exec(QStringLiteral("BEGIN; ") + update);
        // Sent without waiting for the result: a blocking call would never return, because the
        // rollback that frees the row comes later on this same thread.
        QVERIFY(PQsendQuery(pgWaiter->handle(), update.toUtf8().constData()));
        holderID = PQbackendPID(pgHolder->handle());
        waiterID = PQbackendPID(pgWaiter->handle());
    } else {
        myHolder = std::make_unique<MySQLClient>(*m_mysql, m_mysql->database);
        myWaiter = std::make_unique<MySQLClient>(*m_mysql, m_mysql->database);
        myHolder->exec(
            QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, v int) ENGINE=InnoDB").arg(table));
        myHolder->exec(QStringLiteral("INSERT INTO %1 VALUES (1, 0)").arg(table));
        myHolder->exec(QStringLiteral("START TRANSACTION"));
        myHolder->exec(update);
        const QByteArray text = update.toUtf8();
        QVERIFY(
            !mysql_send_query(myWaiter->handle(), text.constData(), static_cast<unsigned long>(text.size())));
        holderID = qint64(mysql_thread_id(myHolder->handle()));
        waiterID = qint64(mysql_thread_id(myWaiter->handle()));
    }
    const std::unique_ptr<ServerActivity> view = activity(kind);
    QDeadlineTimer deadline(30'000);
    // The lock stays empty because found compares just the two ids.
    const LockWait expected{waiterID, holderID, {}};
    const auto found = [&] {
        for (const LockWait& wait : view->lockWaits()) {
            if (wait.waiting == expected.waiting && wait.blocking == expected.blocking)
                return true;
        }
        return false;
    };
    while (true) {
        const Outcome read = awaitTask(view->refresh());
        QVERIFY2(!read.failed(), qPrintable(read.message));
        if (found() || deadline.hasExpired())
            break;
        // InnoDB refreshes its lock tables only after 0.1 s without a read of them: polling faster than
        // that would read the same stale copy for ever.
        QTest::qWait(200);
    }
    // Checked before found, so a problem with reading the locks fails with its own text and not as
    // a missing wait.
    QVERIFY2(view->locksProblem().isEmpty(), qPrintable(view->locksProblem()));
    QVERIFY(found());
    // Other sessions on the server may be waiting as well, so the holder is looked for among the
    // roots; the waiter must hang directly below it.
    const QList<BlockingNode> tree = ServerActivity::blockingTree(view->lockWaits());
    QVERIFY(std::any_of(tree.begin(), tree.end(), [&](const BlockingNode& root) {
        return root.session == holderID &&
               std::any_of(root.blocked.begin(), root.blocked.end(),
                           [&](const BlockingNode& child) { return child.session == waiterID; });
    }));
    // Let the waiter go and clean up.
    if (kind == DatabaseKind::postgresql) {
        pgHolder->exec(QStringLiteral("ROLLBACK"));
        // Reading until null waits for the waiter's update to finish. Until then it holds a lock
        // on the table, and DROP TABLE would have to wait. Each result must be freed with PQclear.
        while (PGresult* result = PQgetResult(pgWaiter->handle()))
            PQclear(result);
        pgHolder->exec(QStringLiteral("DROP TABLE %1").arg(table));
    } else {
        myHolder->exec(QStringLiteral("ROLLBACK"));
        mysql_read_query_result(myWaiter->handle());
        myHolder->exec(QStringLiteral("DROP TABLE %1").arg(table));
    }
}

QTEST_GUILESS_MAIN(TestServerActivity)
#include "tst_serveractivity.moc"
