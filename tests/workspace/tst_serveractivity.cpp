// SPDX-License-Identifier: GPL-3.0-or-later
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

Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// A client of its own with a statement on its way: the session the activity view must find and stop.
class BusyClient {
public:
    BusyClient(DatabaseKind kind, const ServerAddress& address, const QString& marker)
        : m_kind(kind)
    {
        const QString sleep = kind == DatabaseKind::postgresql
                                  ? QStringLiteral("SELECT pg_sleep(120) /* %1 */").arg(marker)
                                  : QStringLiteral("SELECT SLEEP(120) /* %1 */").arg(marker);
        if (kind == DatabaseKind::postgresql) {
            m_pg = std::make_unique<PostgreSQLClient>(address, address.database);
            m_id = PQbackendPID(m_pg->handle());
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
    void initTestCase();
    void listsCancelsAndEnds_data();
    void listsCancelsAndEnds();
    void stoppingAGoneSessionSaysSo_data();
    void stoppingAGoneSessionSaysSo();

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
    QVERIFY(outcome.failed());
    QCOMPARE(outcome.message, QStringLiteral("Session 2000000000 is no longer on the server."));
}

QTEST_GUILESS_MAIN(TestServerActivity)
#include "tst_serveractivity.moc"
