// Ending the process while a statement runs on a real server, as quitting does: the statement stops on
// the server, and the threads that stop it end before the process does, so none of them uses what the
// process tears down on its way out (the client libraries' state among it).

#include "core/ownedthreads.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/connectionsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace Tabulon;
using namespace Tabulon::Testing;

Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

constexpr int patience = 30'000;
// How long the process waits for its threads at the end, as the program does.
constexpr std::chrono::seconds threadsEndLimit{5};

enum ChildFailure { noServer = 3, statementNeverRan = 4, threadsOutlivedTheLimit = 5 };

const char* environmentKind(DatabaseKind kind)
{
    return kind == DatabaseKind::mysql ? "MYSQL" : "PG";
}

int runningStatements(DatabaseKind kind, const ServerAddress& address, const QString& marker)
{
    if (kind == DatabaseKind::mysql)
        return MySQLClient(address, std::nullopt).runningStatements(marker);
    return PostgreSQLClient(address, address.database).runningStatements(marker);
}

// The child process: a window's connection runs a long statement, the window goes (the session with
// it), and the process ends the way the program's main does.
int quitDuringStatement(DatabaseKind kind, const QString& marker)
{
    const std::optional<ServerAddress> address = serverAddress(environmentKind(kind));
    if (!address)
        return noServer;
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::mysql)
        driver = std::make_unique<MySQLDriver>();
    else
        driver = std::make_unique<PostgreSQLDriver>();
    auto session = std::make_unique<ConnectionSession>(std::move(driver));
    awaitTask(session->connect(serverConfig(kind, *address)));
    const QString sql = kind == DatabaseKind::mysql ? QStringLiteral("SELECT SLEEP(120) AS %1")
                                                    : QStringLiteral("SELECT pg_sleep(120) AS %1");
    QCoro::Task<ResultSet> running = session->query(sql.arg(marker));
    const QDeadlineTimer deadline(patience);
    while (runningStatements(kind, *address, marker) == 0) {
        if (deadline.hasExpired())
            return statementNeverRan;
        QTest::qWait(20);
    }
    session.reset();
    if (!OwnedThreads::waitForAll(threadsEndLimit))
        std::_Exit(threadsOutlivedTheLimit);
    // Only for the leak checker: the stopped statement's coroutine ends (the program lets it go instead).
    const QDeadlineTimer drained(patience);
    while (detail::hopsInFlight() > 0 && !drained.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return 0;
}

} // namespace

class TestSessionTeardown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quittingDuringAStatementStopsItAndEndsCleanly_data()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::newRow("MariaDB") << DatabaseKind::mysql;
        QTest::newRow("PostgreSQL") << DatabaseKind::postgresql;
    }

    void quittingDuringAStatementStopsItAndEndsCleanly()
    {
        QFETCH(DatabaseKind, kind);
        const std::optional<ServerAddress> address = serverAddress(environmentKind(kind));
        if (!address)
            QSKIP("the test server is not configured");
        // A fault at the end of a process shows in some runs only.
        for (int run = 0; run < 3; ++run) {
            const QString marker = scratchName(QStringLiteral("quit"));
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--quit-during-statement"), QString::number(int(kind)), marker});
            QVERIFY(child.waitForFinished(3 * patience));
            const QByteArray said = child.readAllStandardError();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit, said.constData());
            QVERIFY2(child.exitCode() == 0,
                     (QByteArray::number(child.exitCode()) + QByteArrayLiteral(": ") + said).constData());
            // The process waited for the cancel to go out: the server has stopped the statement, or is
            // about to.
            QTRY_COMPARE_WITH_TIMEOUT(runningStatements(kind, *address, marker), 0, patience);
        }
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--quit-during-statement") == 0)
        return quitDuringStatement(DatabaseKind(std::atoi(argv[2])), QString::fromLatin1(argv[3]));
    TestSessionTeardown test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionteardown.moc"
