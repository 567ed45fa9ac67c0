// Ending the process while a statement runs on a real server, as quitting does: the statement stops on
// the server, and the threads that stop it end before the process does, so none of them uses what the
// process tears down on its way out (the client libraries' state among it).

#include "core/databaseerror.h"
#include "core/ownedthreads.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/connectionsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
// `port`, when given, is a pooler's in front of the server.
int quitDuringStatement(DatabaseKind kind, const QString& marker, std::optional<qint64> port)
{
    const std::optional<ServerAddress> address = serverAddress(environmentKind(kind));
    if (!address)
        return noServer;
    ServerAddress through = *address;
    if (port) {
        through.host = QStringLiteral("127.0.0.1");
        through.port = *port;
    }
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::mysql)
        driver = std::make_unique<MySQLDriver>();
    else
        driver = std::make_unique<PostgreSQLDriver>();
    auto session = std::make_unique<ConnectionSession>(std::move(driver));
    try {
        awaitTask(session->connect(serverConfig(kind, through)));
    } catch (const DatabaseError& error) {
        std::fputs(error.description().toUtf8().constData(), stderr);
        return noServer;
    }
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

qint64 freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    qint64 port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("the pooler's files could not be written");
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

    // Through a pooler in session mode: the cancel request must never cross the close of the connection
    // it cancels, which pgbouncer 1.18 answers by ending itself, for every client.
    void quittingThroughAPoolerLeavesThePoolerServing()
    {
        const std::optional<ServerAddress> address = serverAddress("PG");
        if (!address)
            QSKIP("the test server is not configured");
        const QString pgbouncer = QStandardPaths::findExecutable(
            QStringLiteral("pgbouncer"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (pgbouncer.isEmpty())
            QSKIP("pgbouncer is not installed");
        // Outside the build tree: pgbouncer refuses to run as root, and the user it runs as instead must
        // reach its files.
        QTemporaryDir dir(QStringLiteral("/tmp/tabulon-pooler-XXXXXX"));
        QVERIFY(dir.isValid());
        const qint64 port = freePort();
        QVERIFY(port > 0);
        writeFile(dir.filePath(QStringLiteral("users.txt")),
                  QStringLiteral("\"%1\" \"%2\"\n").arg(address->user, address->password));
        writeFile(dir.filePath(QStringLiteral("pooler.ini")),
                  QStringLiteral("[databases]\n* = host=%1 port=%2\n[pgbouncer]\nlisten_addr = 127.0.0.1\n"
                                 "listen_port = %3\nunix_socket_dir =\nauth_type = scram-sha-256\n"
                                 "auth_file = %4\npool_mode = session\n"
                                 // The session settings the driver sends play no part here.
                                 "ignore_startup_parameters = options\n")
                      .arg(address->host)
                      .arg(address->port)
                      .arg(port)
                      .arg(dir.filePath(QStringLiteral("users.txt"))));
        QStringList arguments;
        if (::getuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
            for (const char* name : {"users.txt", "pooler.ini"})
                QVERIFY(::chown(QFile::encodeName(dir.filePath(QLatin1String(name))).constData(),
                                nobody->pw_uid, nobody->pw_gid) == 0);
            arguments << QStringLiteral("-u") << QStringLiteral("nobody");
        }
        arguments << dir.filePath(QStringLiteral("pooler.ini"));
        QProcess pooler;
        pooler.setProcessChannelMode(QProcess::MergedChannels);
        pooler.start(pgbouncer, arguments);
        QVERIFY(pooler.waitForStarted(patience));
        const auto stopPooler = qScopeGuard([&pooler] {
            pooler.terminate();
            pooler.waitForFinished(patience);
        });
        ServerAddress pooled = *address;
        pooled.host = QStringLiteral("127.0.0.1");
        pooled.port = port;
        const auto serves = [&pooled] {
            try {
                return PostgreSQLClient(pooled, pooled.database).exec(QStringLiteral("SELECT 1")) ==
                       QLatin1String("1");
            } catch (const std::runtime_error&) {
                return false;
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(serves(), patience);

        for (int run = 0; run < 5; ++run) {
            const QString marker = scratchName(QStringLiteral("pooled"));
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--quit-during-statement"),
                         QString::number(int(DatabaseKind::postgresql)), marker, QString::number(port)});
            QVERIFY(child.waitForFinished(3 * patience));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAllStandardError().constData());
            QTRY_COMPARE_WITH_TIMEOUT(runningStatements(DatabaseKind::postgresql, *address, marker), 0,
                                      patience);
            QVERIFY2(pooler.state() == QProcess::Running, pooler.readAll().constData());
            QVERIFY(serves());
        }
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--quit-during-statement") == 0)
        return quitDuringStatement(DatabaseKind(std::atoi(argv[2])), QString::fromLatin1(argv[3]),
                                   argc == 5 ? std::optional<qint64>(std::atoll(argv[4])) : std::nullopt);
    TestSessionTeardown test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionteardown.moc"
