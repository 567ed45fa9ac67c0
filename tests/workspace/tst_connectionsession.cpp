#include "core/databaseerror.h"
#include "drivers/sqlitedriver.h"
#include "support/awaittask.h"
#include "support/stubdriver.h"
#include "workspace/connectionsession.h"
#include "workspace/sideconnection.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;

namespace {

// A driver that records what reached it and on which thread; its query can be made to wait until
// cancelled.
class SpyDriver final : public DatabaseDriver {
public:
    explicit SpyDriver(bool closesOnCancel)
        : m_closesOnCancel(closesOnCancel)
    {}

    std::atomic_int disconnects{0};
    std::atomic_int tableCalls{0};
    std::atomic<QThread*> lastThread{nullptr};
    std::atomic_bool blockQueries{false};

    DatabaseKind kind() const override { return DatabaseKind::sqlite; }
    void connect(const ConnectionConfig&) override { lastThread = QThread::currentThread(); }
    QList<SchemaInfo> schemas() override
    {
        lastThread = QThread::currentThread();
        return {SchemaInfo{QStringLiteral("main")}};
    }
    QList<TableInfo> tables(const QString& schema) override
    {
        ++tableCalls;
        lastThread = QThread::currentThread();
        return {TableInfo{schema, QStringLiteral("t"), TableInfo::Kind::table}};
    }
    QList<ColumnInfo> columns(const TableRef&) override { return {}; }
    ResultSet query(const QString&, std::optional<qint64>) override
    {
        lastThread = QThread::currentThread();
        if (blockQueries) {
            std::unique_lock lock(m_mutex);
            m_cancelled.wait(lock, [this] { return m_cancelRequested; });
            throw DatabaseError::queryCancelled();
        }
        return {};
    }
    qint64 execute(const QString&) override
    {
        lastThread = QThread::currentThread();
        throw DatabaseError::queryFailed(QStringLiteral("refused"));
    }
    void disconnect() override { ++disconnects; }
    void cancelCurrentQuery() override
    {
        std::lock_guard lock(m_mutex);
        m_cancelRequested = true;
        m_cancelled.notify_all();
    }
    bool cancellationClosesConnection() const override { return m_closesOnCancel; }

private:
    bool m_closesOnCancel;
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_cancelRequested = false;
};

template <typename T>
std::optional<DatabaseError> errorOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const DatabaseError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class TestConnectionSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callsRunOnTheWorkerAndResumeOnTheCaller();
    void errorsCrossBackToTheCaller();
    void disconnectReachesTheDriverOnce();
    void cancelSpendsTheSession_data();
    void cancelSpendsTheSession();
    void connectClearsTheFlags();
    void destroyingDisconnects();
    void cancelStopsARunningSQLiteQueryWhileTheLoopRuns();
    void cancelRightAfterTheStartIsNotLost();
    void sideJobCancelledBeforeItsStatementIsNotStartedOver();
};

void TestConnectionSession::callsRunOnTheWorkerAndResumeOnTheCaller()
{
    auto driver = std::make_unique<SpyDriver>(false);
    SpyDriver* spy = driver.get();
    ConnectionSession session(std::move(driver));
    awaitTask(session.connect(ConnectionConfig{}));
    const auto tables = awaitTask(session.tables(QStringLiteral("s")));
    QCOMPARE(tables, (QList<TableInfo>{{QStringLiteral("s"), QStringLiteral("t"), TableInfo::Kind::table}}));
    QVERIFY(spy->lastThread.load() != nullptr);
    QVERIFY(spy->lastThread.load() != QThread::currentThread());
    QThread* worker = spy->lastThread;
    awaitTask(session.schemas());
    QCOMPARE(spy->lastThread.load(), worker); // one serial worker
}

void TestConnectionSession::errorsCrossBackToTheCaller()
{
    ConnectionSession unconnected(std::make_unique<SQLiteDriver>());
    QCOMPARE(errorOf(unconnected.schemas()), DatabaseError::notConnected());
    QCOMPARE(errorOf(unconnected.query(QStringLiteral("SELECT 1"))), DatabaseError::notConnected());

    ConnectionSession spy(std::make_unique<SpyDriver>(false));
    QCOMPARE(errorOf(spy.execute(QStringLiteral("x"))),
             DatabaseError::queryFailed(QStringLiteral("refused")));
}

void TestConnectionSession::disconnectReachesTheDriverOnce()
{
    auto driver = std::make_unique<SpyDriver>(false);
    SpyDriver* spy = driver.get();
    {
        ConnectionSession session(std::move(driver));
        awaitTask(session.disconnect());
        awaitTask(session.disconnect());
        QCOMPARE(spy->disconnects.load(), 1);
        QVERIFY(session.isInvalidated());
        QVERIFY(session.didDisconnect());
        QCOMPARE(errorOf(session.query(QStringLiteral("SELECT 1"))), DatabaseError::notConnected());
        QCOMPARE(errorOf(session.execute(QStringLiteral("SELECT 1"))), DatabaseError::notConnected());
        QCOMPARE(spy->disconnects.load(), 1);
    }
    // Nor does destroying the disconnected session call it again. (The spy died with the session, so
    // this is checked by the sanitizer builds rather than here.)
}

void TestConnectionSession::cancelSpendsTheSession_data()
{
    QTest::addColumn<bool>("closesOnCancel");
    QTest::addColumn<int>("disconnectsAfterCancel");
    QTest::newRow("driver closes on cancel") << true << 0;
    QTest::newRow("driver stays open on cancel") << false << 1;
}

void TestConnectionSession::cancelSpendsTheSession()
{
    QFETCH(bool, closesOnCancel);
    QFETCH(int, disconnectsAfterCancel);
    auto driver = std::make_unique<SpyDriver>(closesOnCancel);
    SpyDriver* spy = driver.get();
    auto session = std::make_unique<ConnectionSession>(std::move(driver));
    awaitTask(session->cancelCurrentQuery());
    QCOMPARE(spy->disconnects.load(), disconnectsAfterCancel);
    QVERIFY(session->didDisconnect());
    awaitTask(session->disconnect());
    QCOMPARE(spy->disconnects.load(), disconnectsAfterCancel);
    // Free statements are refused; the catalog still goes to the driver.
    QCOMPARE(errorOf(session->query(QStringLiteral("SELECT 1"))), DatabaseError::notConnected());
    const int before = spy->tableCalls;
    QCOMPARE(awaitTask(session->tables(QStringLiteral("main"))).size(), 1);
    QCOMPARE(spy->tableCalls.load(), before + 1);
    session.reset();
    // (spy is gone with the session.)
}

void TestConnectionSession::connectClearsTheFlags()
{
    ConnectionSession session(std::make_unique<SpyDriver>(false));
    session.invalidate();
    QCOMPARE(errorOf(session.query(QStringLiteral("SELECT 1"))), DatabaseError::notConnected());
    awaitTask(session.connect(ConnectionConfig{}));
    QVERIFY(!session.isInvalidated());
    QVERIFY(!session.didDisconnect());
    QCOMPARE(errorOf(session.query(QStringLiteral("SELECT 1"))), std::nullopt);
}

void TestConnectionSession::destroyingDisconnects()
{
    // The spy outlives the session here: hand the session a driver that forwards to it.
    struct Forwarding final : Tabulon::Testing::StubDriver {
        explicit Forwarding(std::atomic_int& count)
            : disconnects(count)
        {}
        std::atomic_int& disconnects;
        void disconnect() override { ++disconnects; }
    };
    std::atomic_int disconnects{0};
    {
        ConnectionSession session(std::make_unique<Forwarding>(disconnects));
        awaitTask(session.connect(ConnectionConfig{}));
    }
    // The session's worker closes the driver after the session is gone, without holding up its owner.
    QTRY_COMPARE_WITH_TIMEOUT(disconnects.load(), 1, 30'000);
    {
        ConnectionSession session(std::make_unique<Forwarding>(disconnects));
        awaitTask(session.disconnect());
        awaitTask(session.disconnect());
    }
    QCOMPARE(disconnects.load(), 2); // once for the second session, not again when it was destroyed
}

void TestConnectionSession::cancelStopsARunningSQLiteQueryWhileTheLoopRuns()
{
    QTemporaryDir dir;
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = dir.filePath(QStringLiteral("c.sqlite"));
    ConnectionSession session(std::make_unique<SQLiteDriver>());
    awaitTask(session.connect(config));

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);

    auto running = session.query(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                                "FROM c WHERE x < 1000000000) SELECT count(*) FROM c"));
    // The interface thread keeps answering while the statement runs.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 30'000);
    QVERIFY(!running.isReady());

    QElapsedTimer clock;
    clock.start();
    awaitTask(session.cancelCurrentQuery());
    QCOMPARE(errorOf(std::move(running)), DatabaseError::queryCancelled());
    // The statement would run for minutes; ten seconds holds on any loaded machine.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    QVERIFY(session.didDisconnect());
    QCOMPARE(errorOf(session.query(QStringLiteral("SELECT 1"))), DatabaseError::notConnected());
    // The SQLite driver was closed by the session after the cancel.
    QCOMPARE(errorOf(session.schemas()), DatabaseError::notConnected());
}

void TestConnectionSession::cancelRightAfterTheStartIsNotLost()
{
    // The statement may not have reached the driver yet when the cancel comes, or be just starting in it;
    // it must stop all the same, with no second cancel to help it. The cancel lands a little later in
    // each attempt, so the attempts spread over the statement's start.
    QTemporaryDir dir;
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = dir.filePath(QStringLiteral("r.sqlite"));
    for (int attempt = 0; attempt < 50; ++attempt) {
        ConnectionSession session(std::make_unique<SQLiteDriver>());
        awaitTask(session.connect(config));
        auto running =
            session.query(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                         "WHERE x < 2000000000) SELECT count(*) FROM c"));
        const auto landing = std::chrono::steady_clock::now() + std::chrono::microseconds(attempt * 20);
        while (std::chrono::steady_clock::now() < landing) {
        }
        auto cancelling = session.cancelCurrentQuery();
        // Run to its end, the statement would take minutes.
        const auto error = errorOf(std::move(running));
        QVERIFY(error == DatabaseError::queryCancelled() || error == DatabaseError::notConnected());
        awaitTask(std::move(cancelling), 30'000);
    }
}

void TestConnectionSession::sideJobCancelledBeforeItsStatementIsNotStartedOver()
{
    // A cancel that lands after a count's job started but before its statement began leaves the driver
    // unconnected; the job must end cancelled rather than run its statement on a fresh connection.
    SideConnection side(std::make_unique<Testing::StubDriver>(), ConnectionConfig{});
    const quint64 ticket = 7;
    std::atomic_int attempts{0};
    std::atomic_bool cancelled{false};
    auto work = [&](DatabaseDriver&) -> qint64 {
        ++attempts;
        while (!cancelled)
            std::this_thread::yield();
        throw DatabaseError::notConnected();
    };
    auto running = side.run(ticket, work);
    QTRY_VERIFY_WITH_TIMEOUT(attempts.load() == 1, 30'000);
    side.cancel(ticket);
    cancelled = true;
    const std::optional<DatabaseError> error = errorOf(std::move(running));
    QVERIFY(error);
    QCOMPARE(error->kind(), DatabaseError::Kind::queryCancelled);
    QCOMPARE(attempts.load(), 1);

    // A job that merely found the connection spent, with no cancel, still tries once more.
    std::atomic_int retries{0};
    auto spentOnce = [&](DatabaseDriver&) -> qint64 {
        if (retries++ == 0)
            throw DatabaseError::notConnected();
        return 42;
    };
    QCOMPARE(awaitTask(side.run(ticket + 1, spentOnce)), qint64(42));
    QCOMPARE(retries.load(), 2);
}

QTEST_GUILESS_MAIN(TestConnectionSession)
#include "tst_connectionsession.moc"
