/*
 * Runs real SSH tunnels against a test SSH server and the PostgreSQL and MySQL-family test servers
 * behind it, checking sign-in, host keys, forwarding, jump hosts and teardown. Helpers turn
 * environment variables into settings; the test class turns those into a tunnel request, or into a
 * connection configuration whose driver opens the tunnel itself. Building an SSHTunnel does the
 * host key check and the sign-in, so refusals are caught as exceptions around the constructor.
 * Clients then go through the tunnel's local port, while separate direct connections prepare data
 * and observe the server. Tests share a temporary folder, renewed before each run, and sometimes a
 * changed HOME, which has to be put back afterwards.
 */
#include "core/databaseerror.h"
#include "core/sshtunnelerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sshtunnel.h"
#include "support/errorof.h"
#include "support/serverfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace Tabulon;
using namespace Tabulon::Testing;

// QtTest keeps the columns of a data table as QVariant, so both enums need a metatype before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)
Q_DECLARE_METATYPE(Tabulon::SSHAuthMethod)

namespace {

// The SSH server of the test services: TABULON_TEST_SSH_HOST, _PORT, _USER, _KEY, _LOCKED_KEY,
// _KEY_PASSPHRASE, _PASSWORD (only where the services could make a user with a password), _HOST_KEY and
// _OTHER_HOST_KEY (public keys: the server's, and one it never uses).
QString sshVariable(const char* name)
{
    // The suffix completes the variable name: sshVariable("PORT") reads TABULON_TEST_SSH_PORT. A
    // variable that is not set gives an empty string, not an error.
    return qEnvironmentVariable((QByteArray("TABULON_TEST_SSH_") + name).constData());
}

// Has three outcomes: true when the host variable is set, false when neither variable is, and an
// abort when only the services folder is.
bool sshServiceRuns()
{
    if (qEnvironmentVariableIsSet("TABULON_TEST_SSH_HOST"))
        return true;
    // Running services without an SSH host mean a broken setup. Returning false here would turn
    // every SSH test into a skip and hide that.
    if (qEnvironmentVariableIsSet("TABULON_TEST_SERVICES_DIR"))
        qFatal("the test services run, but TABULON_TEST_SSH_HOST is not set");
    return false;
}

// The variable holds a path, not the key: the file it names is read. Trimming drops the final
// newline, which would otherwise end up inside known_hosts lines and comparisons.
QString publicKeyLine(const char* variable)
{
    QFile file(sshVariable(variable));
    // An unreadable file ends the whole program, because a helper that returns a value cannot use
    // QtTest's failing macros, which return from a void function.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll()).trimmed();
}

// A known_hosts line naming the test server with the given public key, as OpenSSH writes it for a port
// other than 22.
QString knownHostsLine(const QString& keyLine)
{
    // A public key line reads "type data comment". The first two fields are kept and the comment
    // is dropped, so host h, port 2222 and "ssh-ed25519 AAAA me" give "[h]:2222 ssh-ed25519 AAAA".
    // The line must have at least two fields.
    const QStringList parts = keyLine.split(QLatin1Char(' '));
    return QStringLiteral("[%1]:%2 %3 %4\n")
        .arg(sshVariable("HOST"), sshVariable("PORT"), parts.at(0), parts.at(1));
}

// Holds no secret: a passphrase or password goes into the request's own secret field. The key path
// is filled in for the key file method alone, so the other methods start with none.
SSHTunnelSettings sshSettings(SSHAuthMethod method)
{
    SSHTunnelSettings settings;
    settings.host = sshVariable("HOST");
    settings.port = sshVariable("PORT").toLongLong();
    settings.user = sshVariable("USER");
    settings.authMethod = method;
    if (method == SSHAuthMethod::keyFile)
        settings.keyFile = sshVariable("KEY");
    return settings;
}

// A driver opens its tunnel itself, so the known_hosts path has to reach it at construction; the
// connection configuration does not carry it. Any kind other than mysql gets the PostgreSQL
// driver.
std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind, const QString& knownHosts)
{
    if (kind == DatabaseKind::mysql)
        return std::make_unique<MySQLDriver>(SSHTunnelOptions{knownHosts});
    return std::make_unique<PostgreSQLDriver>(SSHTunnelOptions{knownHosts});
}

// Gives the short name that serverAddress takes to find the server of this kind.
const char* serverVariable(DatabaseKind kind)
{
    return kind == DatabaseKind::mysql ? "MYSQL" : "PG";
}

} // namespace

// QtTest calls the private slots by name: a slot ending in _data fills the table for the test of
// the same name, and init and cleanup run around each test, once per row. The helpers below the
// slots are not slots, so they are not run as tests.
class TestSSHTunnel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and row, so no known_hosts file or key left by one is seen by the
    // next.
    void init();
    // Runs after every test and row, also when a check has failed and returned early, which is why
    // HOME is restored here.
    void cleanup();
    void signsInEachWay_data();
    void signsInEachWay();
    void wrongSecretsAreRefused_data();
    void wrongSecretsAreRefused();
    void signsInThroughTheAgent();
    void unknownHostKeyIsRefusedUntilAccepted();
    void acceptedKeyGoesToTheHomeFolder();
    void acceptingAnotherKeyStoresNothing();
    void changedHostKeyIsRefusedEvenWhenAccepted();
    void tunnelEndsWithItsOwner();
    void refusedForwardSaysSo();
    void browsesAndEditsThroughTheTunnel_data();
    void browsesAndEditsThroughTheTunnel();
    void cancelStopsTheStatementThroughTheTunnel_data();
    void cancelStopsTheStatementThroughTheTunnel();
    void mysqlVerifyFullIsRefusedThroughATunnel();
    void followsAHostAliasOfTheSSHConfiguration();
    void jumpsThroughProxyJumpHosts();
    void everyJumpHostsKeyIsChecked();
    void jumpHostThatCannotReachTheNextSaysSo();

private:
    // A home folder of the test's own, $HOME while the test runs, with an SSH configuration (the test
    // server's address and port as @PORT@, @USER@, @KEY@), the test key and a known_hosts file that knows
    // the server (or none).
    QString homeWithSSHConfig(QString config, bool knowsTheServer = true)
    {
        // The path is the same for every call within one test. A second call therefore rewrites
        // the same home instead of making another, and paths taken from the first call stay valid.
        const QString home = m_folder->filePath(QStringLiteral("home"));
        const QString sshFolder = home + QStringLiteral("/.ssh");
        if (!QDir().mkpath(sshFolder))
            qFatal("cannot make %s", qPrintable(sshFolder));
        const QString key = sshFolder + QStringLiteral("/tabulon_test_key");
        // QFile::copy refuses to overwrite, so the copy left by an earlier call has to go first or
        // the second call would abort.
        QFile::remove(key);
        if (!QFile::copy(sshVariable("KEY"), key))
            qFatal("cannot copy the test key");
        // The copy takes over the source's permissions. They are narrowed to the owner, as SSH
        // clients expect of a private key.
        QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Changes the function's own copy of the text. The caller's template keeps its
        // placeholders and can be passed again, as everyJumpHostsKeyIsChecked does.
        config.replace(QStringLiteral("@PORT@"), sshVariable("PORT"))
            .replace(QStringLiteral("@HOST@"), sshVariable("HOST"))
            .replace(QStringLiteral("@USER@"), sshVariable("USER"));
        // The file is closed when the lambda returns, so the text is on disk before a tunnel reads
        // it.
        const auto write = [](const QString& path, const QByteArray& text) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                qFatal("cannot write %s", qPrintable(path));
            file.write(text);
        };
        write(sshFolder + QStringLiteral("/config"), config.toUtf8());
        // Removed even when it is about to be written, so that knowsTheServer = false means no
        // file at all, also after an earlier call or an accepted key made one.
        QFile::remove(sshFolder + QStringLiteral("/known_hosts"));
        if (knowsTheServer)
            write(sshFolder + QStringLiteral("/known_hosts"),
                  knownHostsLine(publicKeyLine("HOST_KEY")).toUtf8());
        // Saved at the first call only. At a second call HOME is already the test's folder, and
        // saving that would lose the real one.
        if (!m_previousHome)
            m_previousHome = qgetenv("HOME");
        // Changes the environment of this process, which the tunnel code reads; cleanup() undoes
        // it.
        qputenv("HOME", QFile::encodeName(home));
        return home;
    }
    // A request that names only the alias: everything else comes from the home's configuration.
    static SSHTunnelRequest aliasRequest(const QString& alias, quint16 targetPort,
                                         SSHAuthMethod method = SSHAuthMethod::agent)
    {
        // Port, user, key file and known_hosts path keep their defaults, so the tunnel has to find
        // them in the SSH configuration and under HOME. Call homeWithSSHConfig first, or the alias
        // means nothing.
        SSHTunnelRequest request;
        request.settings.host = alias;
        request.settings.authMethod = method;
        request.targetHost = QStringLiteral("127.0.0.1");
        request.targetPort = targetPort;
        request.timeout = std::chrono::seconds(30);
        return request;
    }

private:
    // A known_hosts file that knows the test server by its real key.
    QString knownHosts()
    {
        // Writes the same file anew at each call. A test that wants other contents at this path
        // must write them after its last call to request() or knownHosts(), or they are replaced
        // by the real key.
        const QString path = m_folder->filePath(QStringLiteral("known_hosts"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(knownHostsLine(publicKeyLine("HOST_KEY")).toUtf8());
        return path;
    }
    // The usual starting point: the server's key is known, so a test changes just the field it is
    // about. The target address is seen from the SSH host, so the loopback address here means that
    // machine's own.
    SSHTunnelRequest request(SSHAuthMethod method, quint16 targetPort)
    {
        SSHTunnelRequest request;
        request.settings = sshSettings(method);
        request.targetHost = QStringLiteral("127.0.0.1");
        request.targetPort = targetPort;
        request.timeout = std::chrono::seconds(30);
        request.knownHostsFile = knownHosts();
        return request;
    }
    // The database address stays the one the server really has; adding the ssh settings is what
    // makes the driver go through a tunnel. The known_hosts file is not part of this and goes to
    // makeDriver.
    ConnectionConfig tunnelledConfig(DatabaseKind kind, const ServerAddress& address, const QString& database)
    {
        ConnectionConfig config = serverConfig(kind, address, database);
        config.ssh = sshSettings(SSHAuthMethod::keyFile);
        config.connectTimeoutSeconds = 30;
        return config;
    }

    // Replaced by init(); destroying the old QTemporaryDir deletes its folder with everything in
    // it.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Holds a value only while homeWithSSHConfig has HOME changed, which tells cleanup() whether
    // there is anything to restore.
    std::optional<QByteArray> m_previousHome;
};

// A macro and not a function, because QSKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on. The do-while makes it one
// statement that takes a semicolon.
#define REQUIRE_SSH()                                                                                        \
    do {                                                                                                     \
        if (!sshServiceRuns())                                                                               \
            QSKIP("TABULON_TEST_SSH_HOST is not set");                                                       \
    } while (false)

// A failed check in init() keeps QtTest from running the test, so tests use m_folder without
// checking it again.
void TestSSHTunnel::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSSHTunnel::cleanup()
{
    if (m_previousHome) {
        qputenv("HOME", *m_previousHome);
        // Emptied so that the next test that changes HOME saves it afresh.
        m_previousHome.reset();
    }
}

// An empty keyVariable leaves the key file that request() chose, and an empty secretVariable
// leaves the request without a secret. So "key file" uses the KEY file as it is, while the second
// row swaps in LOCKED_KEY and reads its passphrase from KEY_PASSPHRASE.
void TestSSHTunnel::signsInEachWay_data()
{
    QTest::addColumn<SSHAuthMethod>("method");
    QTest::addColumn<QString>("keyVariable");
    QTest::addColumn<QString>("secretVariable");
    QTest::newRow("key file") << SSHAuthMethod::keyFile << "KEY"
                              << "";
    QTest::newRow("key file with a passphrase") << SSHAuthMethod::keyFile << "LOCKED_KEY"
                                                << "KEY_PASSPHRASE";
    QTest::newRow("password") << SSHAuthMethod::password << ""
                              << "PASSWORD";
}

// Each row goes beyond signing in: two database clients must get answers through the tunnel, so a
// tunnel that opens but forwards nothing fails too.
void TestSSHTunnel::signsInEachWay()
{
    REQUIRE_SSH();
    QFETCH(SSHAuthMethod, method);
    QFETCH(QString, keyVariable);
    QFETCH(QString, secretVariable);
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    // Skips the password row alone; the key rows need no such user.
    if (secretVariable == QLatin1String("PASSWORD") &&
        !qEnvironmentVariableIsSet("TABULON_TEST_SSH_PASSWORD"))
        QSKIP("the test services have no SSH user with a password (they make one only as root)");

    SSHTunnelRequest tunnelRequest = request(method, quint16(address->port));
    if (!keyVariable.isEmpty())
        tunnelRequest.settings.keyFile = sshVariable(keyVariable.toLatin1().constData());
    if (!secretVariable.isEmpty())
        tunnelRequest.secret = sshVariable(secretVariable.toLatin1().constData());
    // The constructor throws when it cannot sign in, and QtTest reports an exception that leaves a
    // test as a failure. Getting past this line is already part of the check.
    const SSHTunnel tunnel(tunnelRequest);
    QVERIFY(tunnel.localPort() != 0);
    QVERIFY(tunnel.isAlive());

    // A plain client reaches the server through the loopback end, twice over (one channel each).
    ServerAddress through = *address;
    // Only the port changes, so the clients use the same credentials and database as on a direct
    // connection, but reach the server by way of the tunnel.
    through.port = tunnel.localPort();
    PostgreSQLClient first(through, address->database);
    // Opened while the first client is still connected, so the tunnel has to serve both at once
    // and keep their data apart.
    PostgreSQLClient second(through, address->database);
    QCOMPARE(first.exec(QStringLiteral("SELECT 40 + 2")), QStringLiteral("42"));
    // A reply of 200,000 characters does not fit in one small read, so the tunnel has to pass on
    // all its pieces, in order and without loss.
    QCOMPARE(second.exec(QStringLiteral("SELECT repeat('x', 200000)")).size(), 200000);
}

// A null QString() means that no secret is given at all, which the test tells apart from a wrong
// one. The words column is a part of the message that separates the causes, since all four rows
// give the same error kind.
void TestSSHTunnel::wrongSecretsAreRefused_data()
{
    QTest::addColumn<SSHAuthMethod>("method");
    QTest::addColumn<QString>("keyVariable");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("words");
    QTest::newRow("locked key without its passphrase")
        << SSHAuthMethod::keyFile << "LOCKED_KEY" << QString() << "needs a passphrase";
    QTest::newRow("locked key with a wrong passphrase") << SSHAuthMethod::keyFile << "LOCKED_KEY"
                                                        << "wrong"
                                                        << "passphrase is wrong";
    QTest::newRow("missing key file") << SSHAuthMethod::keyFile << "" << QString() << "could not be read";
    QTest::newRow("wrong password") << SSHAuthMethod::password << ""
                                    << "wrong"
                                    << "did not accept the user name and password";
}

void TestSSHTunnel::wrongSecretsAreRefused()
{
    REQUIRE_SSH();
    QFETCH(SSHAuthMethod, method);
    QFETCH(QString, keyVariable);
    QFETCH(QString, secret);
    QFETCH(QString, words);
    if (method == SSHAuthMethod::password && !qEnvironmentVariableIsSet("TABULON_TEST_SSH_PASSWORD"))
        QSKIP("the test services have no SSH user with a password (they make one only as root)");
    // The port plays no part here: signing in fails before anything is forwarded to the database.
    SSHTunnelRequest tunnelRequest = request(method, 5432);
    // Both rows with an empty keyVariable get a path where no file exists. For "missing key file"
    // that is the point; the password row expects a message about the password, so the path must
    // not matter there.
    tunnelRequest.settings.keyFile = keyVariable.isEmpty() ? m_folder->filePath(QStringLiteral("no-such-key"))
                                                           : sshVariable(keyVariable.toLatin1().constData());
    // Tests for null and not for empty, to keep "no passphrase given" apart from a given one; the
    // two locked key rows expect different messages.
    if (!secret.isNull())
        tunnelRequest.secret = secret;
    // errorOf runs the lambda and hands back the error thrown inside, so the checks below can look
    // at its kind and text.
    const SSHTunnelError error = errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(tunnelRequest); });
    QCOMPARE(error.kind(), SSHTunnelError::Kind::authenticationFailed);
    QVERIFY2(error.description().contains(words), qPrintable(error.description()));
    // What was typed is never part of what is shown.
    if (!secret.isEmpty())
        QVERIFY(!error.description().contains(QStringLiteral(": wrong")));
}

// Tries the same agent twice, first empty and then holding the key. The refusal in between shows
// that the later success comes from the agent's key and not from some other way in.
void TestSSHTunnel::signsInThroughTheAgent()
{
    REQUIRE_SSH();
#if defined(__SANITIZE_THREAD__)
    QSKIP("starting ssh-agent forks this process, which the thread sanitizer cannot follow");
#endif
    // An agent of the test's own, on a socket in the test's folder.
    const QString socket = m_folder->filePath(QStringLiteral("agent.sock"));
    QProcess agent;
    // With -D the agent stays in the foreground, so the process that QProcess holds is the agent
    // itself and killing it works. Without it, ssh-agent would fork and the started process would
    // end.
    agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    QVERIFY2(agent.waitForStarted(30'000), "ssh-agent did not start");
    // The check macros return early on failure, so stopping the agent is left to a guard. It is
    // declared after the process and therefore runs before the process object is destroyed.
    const auto stopAgent = qScopeGuard([&] {
        agent.kill();
        agent.waitForFinished(30'000);
    });
    // A started process is not yet a listening one; the socket file appears once the agent has
    // bound it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30'000);
    const QByteArray previous = qgetenv("SSH_AUTH_SOCK");
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(socket));
    // An unset variable and an empty one look the same to qgetenv here, and both are restored as
    // unset.
    const auto restore = qScopeGuard([&] {
        if (previous.isEmpty())
            qunsetenv("SSH_AUTH_SOCK");
        else
            qputenv("SSH_AUTH_SOCK", previous);
    });

    // An agent without the key is refused.
    const SSHTunnelError refused =
        errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(request(SSHAuthMethod::agent, 5432)); });
    // Has to come before ssh-add below, since afterwards the agent would hold the key.
    QCOMPARE(refused.kind(), SSHTunnelError::Kind::authenticationFailed);

    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points ssh-add at the test's own agent, so the key is not added to the one of the user who
    // runs the tests.
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket);
    add.setProcessEnvironment(environment);
    add.start(QStringLiteral("ssh-add"), {sshVariable("KEY")});
    QVERIFY(add.waitForFinished(30'000));
    // waitForFinished tells only that ssh-add ended. The exit code tells whether the agent took
    // the key.
    QCOMPARE(add.exitCode(), 0);
    const SSHTunnel tunnel(request(SSHAuthMethod::agent, 5432));
    QVERIFY(tunnel.localPort() != 0);
}

// Follows the first contact with a host in three steps: refused with the fingerprint, let in once
// that fingerprint is handed back, and then let in without it because the key was stored.
void TestSSHTunnel::unknownHostKeyIsRefusedUntilAccepted()
{
    REQUIRE_SSH();
    // Worked out from the server's public key file, independently of the connection, so the
    // fingerprint reported by the error is compared with something the tunnel did not supply.
    const QString expected = SSHTunnel::fingerprintOfPublicKey(publicKeyLine("HOST_KEY"));
    QVERIFY(expected.startsWith(QStringLiteral("SHA256:")));
    // request() also writes a known_hosts file with the real key, but the path set next leads
    // elsewhere, so the server is unknown here.
    SSHTunnelRequest tunnelRequest = request(SSHAuthMethod::keyFile, 5432);
    // No file at all, in a folder that does not exist yet, as for a user who never used SSH.
    tunnelRequest.knownHostsFile = m_folder->filePath(QStringLiteral("ssh/known_hosts"));

    const SSHTunnelError unknown = errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(tunnelRequest); });
    QCOMPARE(unknown.kind(), SSHTunnelError::Kind::hostKeyUnknown);
    QCOMPARE(unknown.fingerprint(), expected);
    QVERIFY2(unknown.description().contains(expected), qPrintable(unknown.description()));
    // The refusal must leave nothing behind. A key stored now would be accepted at the next
    // attempt without a question.
    QVERIFY(!QFile::exists(tunnelRequest.knownHostsFile));

    // Passes back exactly what the error reported, as a program would after its user agreed.
    tunnelRequest.acceptedHostKey = unknown.fingerprint();
    {
        const SSHTunnel accepted(tunnelRequest);
        QVERIFY(accepted.localPort() != 0);
    }
    QFile file(tunnelRequest.knownHostsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(file.readAll());
    // Looks for the key data alone, the second field of the line, so the test does not depend on
    // how the host is written in the stored entry.
    QVERIFY2(stored.contains(publicKeyLine("HOST_KEY").split(QLatin1Char(' ')).at(1)), qPrintable(stored));

    // Known from now on, without asking again.
    tunnelRequest.acceptedHostKey.reset();
    // With no accepted fingerprint, this constructor would throw hostKeyUnknown again if the entry
    // had not been stored or could not be found.
    const SSHTunnel known(tunnelRequest);
    QVERIFY(known.localPort() != 0);
}

// The user's own list is the one under $HOME, also where the account's entry in the password database
// names another home (a sandbox, a program started with a home of its own).
void TestSSHTunnel::acceptedKeyGoesToTheHomeFolder()
{
    REQUIRE_SSH();
    const QString home = m_folder->filePath(QStringLiteral("home"));
    // Makes the home but not its .ssh folder, so storing the key has to create that as well.
    QVERIFY(QDir().mkpath(home));
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    // This test changes HOME itself and does not go through homeWithSSHConfig, so m_previousHome
    // stays empty and cleanup() would not restore it.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", previousHome); });

    SSHTunnelRequest tunnelRequest = request(SSHAuthMethod::keyFile, 5432);
    // An empty path makes the tunnel use the list in the user's home, which is then looked for
    // below under the changed HOME.
    tunnelRequest.knownHostsFile.clear();
    tunnelRequest.acceptedHostKey = SSHTunnel::fingerprintOfPublicKey(publicKeyLine("HOST_KEY"));
    {
        const SSHTunnel accepted(tunnelRequest);
        QVERIFY(accepted.localPort() != 0);
    }
    QFile file(home + QStringLiteral("/.ssh/known_hosts"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString stored = QString::fromUtf8(file.readAll());
    QVERIFY2(stored.contains(publicKeyLine("HOST_KEY").split(QLatin1Char(' ')).at(1)), qPrintable(stored));

    // Known from now on, from the same file.
    tunnelRequest.acceptedHostKey.reset();
    const SSHTunnel known(tunnelRequest);
    QVERIFY(known.localPort() != 0);
}

void TestSSHTunnel::acceptingAnotherKeyStoresNothing()
{
    REQUIRE_SSH();
    SSHTunnelRequest tunnelRequest = request(SSHAuthMethod::keyFile, 5432);
    // Nothing creates this file, so the host is unknown and the accepted fingerprint is what
    // decides.
    tunnelRequest.knownHostsFile = m_folder->filePath(QStringLiteral("empty_known_hosts"));
    // The user accepted a fingerprint, but the host now presents another key.
    tunnelRequest.acceptedHostKey = SSHTunnel::fingerprintOfPublicKey(publicKeyLine("OTHER_HOST_KEY"));
    const SSHTunnelError error = errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(tunnelRequest); });
    QCOMPARE(error.kind(), SSHTunnelError::Kind::hostKeyMismatch);
    // The error reports the key the server presented, not the one that was accepted, so a user can
    // be asked about the right one.
    QCOMPARE(error.fingerprint(), SSHTunnel::fingerprintOfPublicKey(publicKeyLine("HOST_KEY")));
    // A missing file and an empty one both count as nothing stored.
    QVERIFY(!QFile::exists(tunnelRequest.knownHostsFile) || QFile(tunnelRequest.knownHostsFile).size() == 0);
}

// A different key already on record outweighs an accepted fingerprint. Acceptance is for hosts not
// yet known and must not override an entry.
void TestSSHTunnel::changedHostKeyIsRefusedEvenWhenAccepted()
{
    REQUIRE_SSH();
    SSHTunnelRequest tunnelRequest = request(SSHAuthMethod::keyFile, 5432);
    // Overwrites the file that request() has just filled with the real key. Another call to
    // request() or knownHosts() after this would bring the real key back and the test would no
    // longer see a changed one.
    QFile file(tunnelRequest.knownHostsFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray entry = knownHostsLine(publicKeyLine("OTHER_HOST_KEY")).toUtf8();
    file.write(entry);
    // Closing writes out the buffered entry before a tunnel reads the file, and allows the same
    // object to be opened again for the comparison at the end.
    file.close();
    const QString real = SSHTunnel::fingerprintOfPublicKey(publicKeyLine("HOST_KEY"));

    // The first round accepts nothing; the second accepts the very key the server presents. Both
    // must end in hostKeyChanged.
    for (const std::optional<QString>& accepted : {std::optional<QString>(), std::optional<QString>(real)}) {
        tunnelRequest.acceptedHostKey = accepted;
        const SSHTunnelError error = errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(tunnelRequest); });
        QCOMPARE(error.kind(), SSHTunnelError::Kind::hostKeyChanged);
        QCOMPARE(error.fingerprint(), real);
        QVERIFY2(error.description().startsWith(QStringLiteral("Warning: the SSH host key")),
                 qPrintable(error.description()));
    }
    // The old entry stays as it was: never replaced behind the user's back.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), entry);
}

// Checks the end of a tunnel from both sides: at the local port after the SSHTunnel is destroyed,
// and at the server after a driver disconnects.
void TestSSHTunnel::tunnelEndsWithItsOwner()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    // The port and the socket are declared outside the block so that they outlive the tunnel and
    // can show what its destruction did to them.
    quint16 port = 0;
    QTcpSocket open;
    {
        const SSHTunnel tunnel(request(SSHAuthMethod::keyFile, quint16(address->port)));
        port = tunnel.localPort();
        open.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(open.waitForConnected(30'000));
    }
    // The forwarded connection is closed and nothing listens on the port any more.
    QTRY_VERIFY_WITH_TIMEOUT((open.waitForReadyRead(100), open.state() == QAbstractSocket::UnconnectedState),
                             30'000);
    QTcpSocket later;
    later.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!later.waitForConnected(30'000));
    // Refused, and not merely timed out, means that no listener is left on the port.
    QCOMPARE(later.error(), QAbstractSocket::ConnectionRefusedError);

    // A driver's tunnel ends with its connection.
    auto driver = makeDriver(DatabaseKind::postgresql, knownHosts());
    driver->connect(tunnelledConfig(DatabaseKind::postgresql, *address, address->database));
    // Seen from the server, the client is the SSH host's end of the forwarded connection. Its port
    // therefore picks out this session among the others.
    const QString clientPort =
        driver->query(QStringLiteral("SELECT client_port FROM pg_stat_activity WHERE pid = pg_backend_pid()"))
            .row(0)
            .value(QStringLiteral("client_port"))
            ->description();
    // Connects directly, without the tunnel, so it can still ask the server once the driver's
    // connection is gone.
    PostgreSQLClient watcher(*address, address->database);
    const QString sessions =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE client_port = %1").arg(clientPort);
    // Counting 1 first shows that the query finds the session; without it, the 0 below could come
    // from a query that never matches.
    QCOMPARE(watcher.exec(sessions), QStringLiteral("1"));
    driver->disconnect();
    // Repeats the query because the server ends the session a little after the connection closes.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.exec(sessions), QStringLiteral("0"), 30'000);
}

// The SSH sign-in succeeds and only the last step to the database fails. The driver must pass on
// the tunnel's error, which names the SSH host, so the two causes can be told apart.
void TestSSHTunnel::refusedForwardSaysSo()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    // A port on the SSH host where nothing listens.
    ServerAddress nowhere = *address;
    nowhere.port = 1;
    auto driver = makeDriver(DatabaseKind::postgresql, knownHosts());
    const SSHTunnelError error = errorOf<SSHTunnelError>(
        [&] { driver->connect(tunnelledConfig(DatabaseKind::postgresql, nowhere, address->database)); });
    QCOMPARE(error.kind(), SSHTunnelError::Kind::forwardingFailed);
    QVERIFY2(error.description().startsWith(
                 QStringLiteral("The SSH host %1:%2 could not reach the database server: ")
                     .arg(sshVariable("HOST"), sshVariable("PORT"))),
             qPrintable(error.description()));
}

// Also supplies the rows of the cancel test, so a kind added here runs in both.
void TestSSHTunnel::browsesAndEditsThroughTheTunnel_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("PostgreSQL") << DatabaseKind::postgresql;
    QTest::newRow("MariaDB") << DatabaseKind::mysql;
}

void TestSSHTunnel::browsesAndEditsThroughTheTunnel()
{
    REQUIRE_SSH();
    QFETCH(DatabaseKind, kind);
    const std::optional<ServerAddress> address = serverAddress(serverVariable(kind));
    QVERIFY(address);
    const bool mysql = kind == DatabaseKind::mysql;
    // Only the pointer for the current kind is filled. Both are declared before the driver, so the
    // driver is destroyed first and the database is not taken away under it.
    std::unique_ptr<PostgreSQLScratchDatabase> pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> myDatabase;
    QString database;
    if (mysql) {
        myDatabase = std::make_unique<MySQLScratchDatabase>(*address, QStringLiteral("sshtunnel"));
        database = myDatabase->name();
        // The table is made over a direct connection, so a failure further down concerns the
        // tunnel or the driver and not the preparation.
        MySQLClient(*address, database)
            .execAll({QStringLiteral("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40))"),
                      QStringLiteral("INSERT INTO people VALUES (1, 'Ada'), (2, 'Grace')")});
    } else {
        pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*address, QStringLiteral("sshtunnel"));
        database = pgDatabase->name();
        PostgreSQLClient(*address, database)
            .exec(QStringLiteral("CREATE TABLE people (id int PRIMARY KEY, name text); "
                                 "INSERT INTO people VALUES (1, 'Ada'), (2, 'Grace')"));
    }

    ConnectionConfig config = tunnelledConfig(kind, *address, database);
    // TLS through the tunnel, checked against the CA: the server's leg stays encrypted.
    config.tls.mode = mysql ? TLSMode::verifyCA : TLSMode::verifyFull;
    config.tls.caFile = qEnvironmentVariable("TABULON_TEST_TLS_CA");
    auto driver = makeDriver(kind, knownHosts());
    driver->connect(config);
    // MySQL has no schemas inside a database, so the database name takes that place; PostgreSQL
    // puts the new table in public.
    const QString schema = mysql ? database : QStringLiteral("public");
    const QList<TableInfo> tables = driver->tables(schema);
    QCOMPARE(tables.size(), 1);
    QCOMPARE(tables.first().name, QStringLiteral("people"));
    const TableRef table{schema, QStringLiteral("people")};
    const QList<ColumnInfo> columns = driver->columns(table);
    QCOMPARE(columns.size(), 2);
    // Both statements give a column called Value, so one lookup serves both. The PostgreSQL alias
    // is quoted because unquoted names are folded to lower case. An empty cipher would mean that
    // the session is not encrypted.
    const QString cipherSQL =
        mysql ? QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")
              : QStringLiteral(
                    "SELECT coalesce(cipher, '') AS \"Value\" FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    QVERIFY(!driver->query(cipherSQL).row(0).value(QStringLiteral("Value"))->description().isEmpty());

    const ResultSet before = driver->query(QStringLiteral("SELECT id, name FROM people ORDER BY id"));
    QCOMPARE(before.rowCount(), 2);
    // Sorted by id, row 1 is the second person: id 2, Grace. The first map says which row to
    // change and the second holds the new value, so the edit sets the name to Hopper where id is
    // 2.
    const PendingChange edit =
        PendingChange::update(ValueMap{{QStringLiteral("id"), *before.row(1).value(QStringLiteral("id"))}},
                              ValueMap{{QStringLiteral("name"), DBValue::text(QStringLiteral("Hopper"))}});
    driver->applyMutations(driver->mutationStatements({edit}, table, columns));

    // Read over another, direct connection, which sees the new name only if the driver has
    // committed the change.
    const QString seen =
        mysql ? MySQLClient(*address, database).exec(QStringLiteral("SELECT name FROM people WHERE id = 2"))
              : PostgreSQLClient(*address, database)
                    .exec(QStringLiteral("SELECT name FROM people WHERE id = 2"));
    QCOMPARE(seen, QStringLiteral("Hopper"));
    driver->disconnect();
}

void TestSSHTunnel::cancelStopsTheStatementThroughTheTunnel_data()
{
    browsesAndEditsThroughTheTunnel_data();
}

// A worker thread blocks in a 30 second statement while this thread cancels it. Success needs both
// ends: the driver's call returns with the cancelled error, and the server no longer runs the
// statement.
void TestSSHTunnel::cancelStopsTheStatementThroughTheTunnel()
{
    REQUIRE_SSH();
    QFETCH(DatabaseKind, kind);
    const std::optional<ServerAddress> address = serverAddress(serverVariable(kind));
    QVERIFY(address);
    const bool mysql = kind == DatabaseKind::mysql;
    auto driver = makeDriver(kind, knownHosts());
    driver->connect(tunnelledConfig(kind, *address, address->database));
    // Used as the column alias, the generated name makes this statement recognisable in the
    // server's list of running ones.
    const QString marker = scratchName(QStringLiteral("sleep"));
    // Written by the worker and read only after join(), so it needs no lock.
    std::optional<DatabaseError> failure;
    std::thread worker([&] {
        try {
            driver->query(mysql ? QStringLiteral("SELECT SLEEP(30) AS %1").arg(marker)
                                : QStringLiteral("SELECT pg_sleep(30) AS %1").arg(marker));
        } catch (const DatabaseError& error) {
            failure = error;
        }
    });
    // A failing check returns early, and destroying a std::thread that is still joinable ends the
    // program. Cancelling first keeps join() from waiting out the sleep. After the normal join
    // below, the guard does nothing.
    const auto joinWorker = qScopeGuard([&] {
        if (worker.joinable()) {
            driver->cancelCurrentQuery();
            worker.join();
        }
    });
    // Each poll opens a direct connection of its own, since the driver's connection is busy with
    // the statement.
    const auto running = [&] {
        if (mysql)
            return MySQLClient(*address, address->database).runningStatements(marker);
        return PostgreSQLClient(*address, address->database).runningStatements(marker);
    };
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 30'000);
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    // Called only after the server has shown the statement as running. Sent earlier, the cancel
    // could find nothing to stop and the sleep would go its full length.
    driver->cancelCurrentQuery();
    worker.join();
    QVERIFY(failure);
    QCOMPARE(*failure, DatabaseError::queryCancelled());
    // Well before the statement's own end.
    QVERIFY2(sinceCancel.elapsed() < 20'000, qPrintable(QString::number(sinceCancel.elapsed())));
    // The server stops it too: the stop travelled through the tunnel.
    QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 30'000);
    driver->disconnect();
}

// The refusal has to point to a way out: its message names Verify CA, the mode with which the
// browsing test does connect through a tunnel.
void TestSSHTunnel::mysqlVerifyFullIsRefusedThroughATunnel()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("MYSQL");
    QVERIFY(address);
    ConnectionConfig config = tunnelledConfig(DatabaseKind::mysql, *address, address->database);
    config.tls.mode = TLSMode::verifyFull;
    config.tls.caFile = qEnvironmentVariable("TABULON_TEST_TLS_CA");
    auto driver = makeDriver(DatabaseKind::mysql, knownHosts());
    const DatabaseError error = errorOf([&] { driver->connect(config); });
    QCOMPARE(error.kind(), DatabaseError::Kind::connectionFailed);
    QVERIFY2(error.description().contains(QStringLiteral("Verify CA")), qPrintable(error.description()));
}

// A host alias with its HostName, Port, User and IdentityFile (IdentitiesOnly, so no agent is asked), and
// $HOME's known_hosts: the connection itself names only the alias.
void TestSSHTunnel::followsAHostAliasOfTheSSHConfiguration()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    // SSH takes the first value it finds for each keyword. For db-bastion the "other" block does
    // not match, db-* sets host, port, user and key, and the closing "Host *" comes too late to
    // change the user or the port. A reader that let the last value win would try port 1.
    homeWithSSHConfig(QStringLiteral("Host other\n"
                                     "  HostName 192.0.2.1\n"
                                     "Host db-*\n"
                                     "  HostName @HOST@\n"
                                     "  Port @PORT@\n"
                                     "  User @USER@\n"
                                     "  IdentityFile ~/.ssh/tabulon_test_key\n"
                                     "  IdentitiesOnly yes\n"
                                     "Host *\n"
                                     "  User someone-else\n"
                                     "  Port 1\n"));
    const SSHTunnel tunnel(aliasRequest(QStringLiteral("db-bastion"), quint16(address->port)));
    ServerAddress through = *address;
    through.port = tunnel.localPort();
    QCOMPARE(PostgreSQLClient(through, address->database).exec(QStringLiteral("SELECT 6 * 7")),
             QStringLiteral("42"));

    // The same through a driver, whose saved connection names the alias alone.
    ConnectionConfig config = serverConfig(DatabaseKind::postgresql, *address, address->database);
    // Port 22 and an empty user are what a connection has when nothing was chosen. The
    // configuration's Port and User must still take effect, as the test server is elsewhere.
    config.ssh = SSHTunnelSettings{QStringLiteral("db-bastion"), 22, QString(), SSHAuthMethod::agent, {}};
    config.connectTimeoutSeconds = 30;
    // Built without a known_hosts path, so the server's key is looked up in the home that
    // homeWithSSHConfig made.
    PostgreSQLDriver driver{SSHTunnelOptions{}};
    driver.connect(config);
    QCOMPARE(driver.query(QStringLiteral("SELECT 1 AS one")).rowCount(), 1);
    driver.disconnect();
}

// Two jump hosts before the tunnel's own host, all three the test server: each hop's session goes through
// a channel of the one before.
void TestSSHTunnel::jumpsThroughProxyJumpHosts()
{
    REQUIRE_SSH();
    const std::optional<ServerAddress> address = serverAddress("PG");
    QVERIFY(address);
    // ProxyJump lists the hosts in the order they are passed: first, then second, then target. In
    // IdentityFile, %d stands for the home folder, which here has to be the changed HOME.
    homeWithSSHConfig(QStringLiteral("Host first second\n"
                                     "  HostName @HOST@\n"
                                     "  Port @PORT@\n"
                                     "  User @USER@\n"
                                     "  IdentityFile %d/.ssh/tabulon_test_key\n"
                                     "  IdentitiesOnly yes\n"
                                     "Host target\n"
                                     "  HostName @HOST@\n"
                                     "  Port @PORT@\n"
                                     "  User @USER@\n"
                                     "  ProxyJump first,second\n"));
    // The tunnel's own host signs in with the connection's key file; the jump hosts with the configuration's.
    SSHTunnelRequest request =
        aliasRequest(QStringLiteral("target"), quint16(address->port), SSHAuthMethod::keyFile);
    // The target block has no IdentityFile, and the key used here is locked while the jump hosts'
    // is not. Mixing up the credentials of the hops would make a sign-in fail.
    request.settings.keyFile = sshVariable("LOCKED_KEY");
    request.secret = sshVariable("KEY_PASSPHRASE");
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size(); };
    const qsizetype filesBefore = openFiles();
    {
        const SSHTunnel tunnel(request);
        QVERIFY(tunnel.isAlive());
        ServerAddress through = *address;
        through.port = tunnel.localPort();
        PostgreSQLClient first(through, address->database);
        PostgreSQLClient second(through, address->database);
        QCOMPARE(first.exec(QStringLiteral("SELECT 40 + 2")), QStringLiteral("42"));
        // A reply larger than the local sockets' buffers goes through all three hops.
        QCOMPARE(second.exec(QStringLiteral("SELECT repeat('x', 20000000)")).size(), 20000000);
    }
    // Every socket of every hop is closed with the tunnel.
    QCOMPARE(openFiles(), filesBefore);
}

void TestSSHTunnel::everyJumpHostsKeyIsChecked()
{
    REQUIRE_SSH();
    // Both names share the first block, and the second adds a jump for target alone. The chain is
    // thus jump, then target, and does not lead back to itself.
    const QString config = QStringLiteral("Host jump target\n"
                                          "  HostName @HOST@\n"
                                          "  Port @PORT@\n"
                                          "  User @USER@\n"
                                          "  IdentityFile ~/.ssh/tabulon_test_key\n"
                                          "Host target\n"
                                          "  ProxyJump jump\n");
    const QString home = homeWithSSHConfig(config, false);
    const QString knownHosts = home + QStringLiteral("/.ssh/known_hosts");
    // Stays without an accepted fingerprint; the attempt that accepts one works on a copy.
    const SSHTunnelRequest request = aliasRequest(QStringLiteral("target"), 5432);
    // The jump host comes first: its key is what is asked about, and nothing is stored.
    const SSHTunnelError unknown = errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(request); });
    QCOMPARE(unknown.kind(), SSHTunnelError::Kind::hostKeyUnknown);
    // The error gives the address behind the alias, not the name "jump", and that is also the name
    // under which known_hosts lists the key.
    QCOMPARE(unknown.host(), sshVariable("HOST"));
    QCOMPARE(unknown.port(), sshVariable("PORT").toLongLong());
    QVERIFY(!QFile::exists(knownHosts));

    // Accepted, the key is stored for the jump host; the host behind it, the same server, is known by then.
    SSHTunnelRequest accepting = request;
    accepting.acceptedHostKey = unknown.fingerprint();
    {
        const SSHTunnel tunnel(accepting);
        QVERIFY(tunnel.localPort() != 0);
    }
    QFile file(knownHosts);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(
        QString::fromUtf8(file.readAll()).contains(publicKeyLine("HOST_KEY").split(QLatin1Char(' ')).at(1)));
    file.close();

    // Another key on record for the server stops the tunnel at the jump host, accepted or not.
    homeWithSSHConfig(config, false);
    // homeWithSSHConfig has just removed the list with the accepted key. The home's path is
    // unchanged, so the same QFile object writes the new list, now with the wrong key.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(knownHostsLine(publicKeyLine("OTHER_HOST_KEY")).toUtf8());
    file.close();
    // The request still carries the fingerprint of the server's real key, so this also shows that
    // acceptance does not outweigh a recorded key at a jump host.
    const SSHTunnelError changed = errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(accepting); });
    QCOMPARE(changed.kind(), SSHTunnelError::Kind::hostKeyChanged);
}

// Signing in at the jump host works, but nothing answers at the next host's port. The kind is
// connectFailed and not forwardingFailed, which refusedForwardSaysSo expects when the database
// behind the last host is out of reach.
void TestSSHTunnel::jumpHostThatCannotReachTheNextSaysSo()
{
    REQUIRE_SSH();
    homeWithSSHConfig(QStringLiteral("Host jump\n"
                                     "  HostName @HOST@\n"
                                     "  Port @PORT@\n"
                                     "  User @USER@\n"
                                     "  IdentityFile ~/.ssh/tabulon_test_key\n"
                                     "Host nowhere\n"
                                     "  HostName @HOST@\n"
                                     "  Port 1\n"
                                     "  ProxyJump jump\n"));
    const SSHTunnelError error =
        errorOf<SSHTunnelError>([&] { SSHTunnel tunnel(aliasRequest(QStringLiteral("nowhere"), 5432)); });
    QCOMPARE(error.kind(), SSHTunnelError::Kind::connectFailed);
    // The error's port is that of the host that could not be reached, while its text names the
    // jump host that tried.
    QCOMPARE(error.port(), 1);
    QVERIFY2(error.description().contains(
                 QStringLiteral("the jump host %1 could not reach it").arg(sshVariable("HOST"))),
             qPrintable(error.description()));
}

// Supplies a main() with a QCoreApplication, so the tests need no display. The include after it
// brings in moc's output, needed here because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestSSHTunnel)
#include "tst_sshtunnel.moc"
