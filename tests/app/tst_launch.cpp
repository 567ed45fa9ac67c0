/*
 * Follows launch requests from argument text to open windows. CommandLine::parse turns arguments
 * into a request, which Launch::start opens in a TabulonApp built by the test. For later launches
 * the real program runs as a child on a private bus, and the test's own InstanceService passes
 * what arrives to Launch::handOver. That service has to claim its place before a child starts, and
 * the test has to keep processing events while the child runs. Tests share one temporary folder,
 * so each file made there has its own name.
 */
#include "app/commandline.h"
#include "app/instanceservice.h"
#include "app/launch.h"
#include "persistence/inmemoryuserdefaults.h"
#include "support/privatebus.h"
#include "support/sqlitefixture.h"
#include "ui/contentview.h"
#include "ui/mainwindow.h"
#include "ui/serverconnectionform.h"
#include "ui/tabulonapp.h"
#include "ui/welcomeview.h"
#include "workspace/appmodel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace Tabulon;
using Tabulon::Testing::PrivateBus;

// Lets QTest::addColumn and QFETCH carry a DatabaseKind. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// In milliseconds. The waits that use it return as soon as their condition holds, so the length
// costs time only when a test fails.
constexpr int patience = 30'000;

// The two literals join into one string, so the table and its single row reach the fixture
// together.
const char* const projectsSQL = "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT);"
                                "INSERT INTO projects (name) VALUES ('one');";

// The real program started as a later launch on the private bus, with a home of its own.
std::unique_ptr<QProcess> launchProgram(const PrivateBus& bus, const QTemporaryDir& home,
                                        const QStringList& arguments, const QString& workingDirectory = {})
{
    // The caller owns the process. QProcess kills a child that is still running when it is
    // destroyed, so a test that fails halfway leaves no program behind.
    auto process = std::make_unique<QProcess>();
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    // Starts from the test's own environment, so that whatever the binary needs to load is still
    // there, then overrides single entries. It must be set before start(), as a running child no
    // longer sees changes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the child to the private bus, where it meets the instance claimed by the test and not
    // one in the user's own session.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    // Set as well as HOME because XDG variables inherited from the outer session take precedence
    // over the folders derived from HOME.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    process->setProcessEnvironment(environment);
    process->setProgram(QStringLiteral(TABULON_BINARY));
    process->setArguments(arguments);
    // Returns before the child has done anything, so callers wait for its state to become
    // NotRunning before they read the exit code.
    process->start();
    return process;
}

// Both parts are needed: the screen tells that a database is showing, the path tells which one.
// Opening finishes some time after the window appears, so callers poll this.
bool showsDatabase(const MainWindow* window, const QString& path)
{
    return window->model()->screen() == AppModel::Screen::database && window->model()->databasePath() == path;
}

} // namespace

// QTest runs the private slots in order of declaration. Those ending in _data supply the rows for
// the test of the same name, while initTestCase and cleanup are hooks around the tests. The folder
// lasts for the whole run.
class LaunchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Moves QStandardPaths to test locations for this process only. The child programs get
        // their own folders through the environment set in launchProgram.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    // Runs after every test and data row. Objects given to deleteLater() would otherwise wait for
    // an event loop and live on into the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void eachFileOpensInAWindowOfItsOwn()
    {
        const QString shop = Testing::makeSQLiteFile(m_dir, QStringLiteral("shop.sqlite"), projectsSQL);
        const QString crm = Testing::makeSQLiteFile(m_dir, QStringLiteral("crm.sqlite"), projectsSQL);
        // One path is absolute and one relative, so the second is found only if parse() resolves
        // it against the folder passed with it.
        const CommandLine::Result parsed =
            CommandLine::parse({shop, QStringLiteral("crm.sqlite")}, m_dir.path());
        QCOMPARE(parsed.action, CommandLine::Action::launch);

        // Empty in-memory defaults keep the user's saved connections out of the test, so the
        // profile count below starts from nothing.
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        Launch::start(app, parsed.request);
        // The windows exist as soon as start() returns, in the order of the arguments. Only their
        // content arrives later, hence the polling below.
        QCOMPARE(app.windows().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(showsDatabase(app.windows().at(0), shop), patience);
        QTRY_VERIFY_WITH_TIMEOUT(showsDatabase(app.windows().at(1), crm), patience);
        // Opened as a picked file is: it became a saved connection, once.
        const QList<ConnectionProfile> profiles = app.windows().at(1)->model()->connectionProfiles();
        QCOMPARE(std::count_if(profiles.begin(), profiles.end(),
                               [&](const ConnectionProfile& profile) { return profile.filePath == crm; }),
                 1);
    }

    void plainStartOpensOneStartScreen()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        // An empty request still opens one window. The same request handed over to a running
        // instance opens none, as the third launch further down shows.
        Launch::start(app, {});
        QCOMPARE(app.windows().size(), 1);
        QCOMPARE(app.windows().first()->model()->screen(), AppModel::Screen::welcome);
    }

    void serverURLFillsTheFormAndWaitsForThePassword_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<DatabaseKind>("kind");
        // The test reads this list by position, so each row has to keep the order host, port,
        // database, user.
        QTest::addColumn<QStringList>("fields"); // host, port, database, user
        QTest::newRow("postgresql") << "postgresql://ana@db.example.com:6543/shop" << DatabaseKind::postgresql
                                    << QStringList{"db.example.com", "6543", "shop", "ana"};
        QTest::newRow("mysql without port or host keeps the defaults")
            << "mysql://root@/app" << DatabaseKind::mysql << QStringList{"127.0.0.1", "3306", "app", "root"};
    }

    void serverURLFillsTheFormAndWaitsForThePassword()
    {
        QFETCH(QString, url);
        QFETCH(DatabaseKind, kind);
        QFETCH(QStringList, fields);
        const CommandLine::Result parsed = CommandLine::parse({url}, m_dir.path());
        QCOMPARE(parsed.action, CommandLine::Action::launch);

        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        Launch::start(app, parsed.request);
        QCOMPARE(app.windows().size(), 1);
        MainWindow* window = app.windows().first();
        QCOMPARE(window->model()->serverKind(), kind);
        ServerConnectionForm* form = window->contentView()->welcomeView()->serverForm();
        QCOMPARE(form->hostField()->text(), fields.at(0));
        QCOMPARE(form->portField()->text(), fields.at(1));
        QCOMPARE(form->databaseField()->text(), fields.at(2));
        QCOMPARE(form->userField()->text(), fields.at(3));
        QCOMPARE(form->passwordField()->text(), QString());
        // Asks the window for its focus child and not the application for its focus widget,
        // because the former does not depend on the window being active.
        QCOMPARE(window->focusWidget(), form->passwordField());
        // Nothing connects before the user has typed the password and chosen Connect.
        QCOMPARE(window->model()->screen(), AppModel::Screen::welcome);
        // Together with the welcome screen this rules out a connection that is under way as well
        // as one that has finished.
        QVERIFY(!window->model()->isLoading());
    }

    void secondLaunchHandsItsFilesToTheRunningInstance()
    {
        const QString shop = Testing::makeSQLiteFile(m_dir, QStringLiteral("handed.sqlite"), projectsSQL);
        PrivateBus bus;
        // Checked first, because launchProgram passes this address to each child below.
        QVERIFY(!bus.address().isEmpty());
        QTemporaryDir home;

        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        InstanceService running(bus.connection());
        // The claim comes before any child starts, so that the child finds an instance to hand its
        // request to.
        QCOMPARE(running.claim(), InstanceService::Claim::claimed);
        // With app as the context object, the connection ends when app is destroyed, so the
        // captured reference is not used after that.
        connect(&running, &InstanceService::launchRequested, &app,
                [&app](const LaunchRequest& request) { Launch::handOver(app, request); });
        Launch::start(app, {});
        QCOMPARE(app.windows().size(), 1);

        // A relative path is read in the later launch's own folder before it is handed over.
        auto second = launchProgram(
            bus, home, {QStringLiteral("handed.sqlite"), QStringLiteral("postgresql://ana@db/shop")},
            m_dir.path());
        // The wait has to process events: this process is the running instance and must answer the
        // child's call. A blocking waitForFinished() would leave that call unanswered while the
        // child waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, patience);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QVERIFY2(second->exitCode() == 0, second->readAllStandardError().constData());

        // The start window plus one for the file and one for the URL. The start window stays as it
        // is at index 0, and the windows are already there when the child exits, so the count
        // needs no polling.
        QCOMPARE(app.windows().size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(showsDatabase(app.windows().at(1), shop), patience);
        // The URL only fills in the form, so its database name can be read without any server.
        QCOMPARE(app.windows().at(2)->model()->postgresqlDatabase(), QStringLiteral("shop"));

        // A launch with nothing to open only brings the running Tabulon forward.
        auto third = launchProgram(bus, home, {});
        QTRY_COMPARE_WITH_TIMEOUT(third->state(), QProcess::NotRunning, patience);
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(app.windows().size(), 3);

        // --new-window asks the running one for an empty window.
        auto fourth = launchProgram(bus, home, {QStringLiteral("--new-window")});
        QTRY_COMPARE_WITH_TIMEOUT(fourth->state(), QProcess::NotRunning, patience);
        QCOMPARE(fourth->exitCode(), 0);
        QCOMPARE(app.windows().size(), 4);
        QCOMPARE(app.windows().last()->model()->screen(), AppModel::Screen::welcome);
    }

    // The child has to refuse the URL itself and exit with 2. A running instance is claimed and
    // connected all the same, so a request that did get through would show up as a window.
    // Launch::start is not called, which is why the list must be empty at the end.
    void urlWithAPasswordIsRefusedBeforeAnythingOpens()
    {
        PrivateBus bus;
        QTemporaryDir home;
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        InstanceService running(bus.connection());
        QCOMPARE(running.claim(), InstanceService::Claim::claimed);
        connect(&running, &InstanceService::launchRequested, &app,
                [&app](const LaunchRequest& request) { Launch::handOver(app, request); });

        auto launch = launchProgram(bus, home, {QStringLiteral("mysql://root:hunter2@db/app")});
        QTRY_COMPARE_WITH_TIMEOUT(launch->state(), QProcess::NotRunning, patience);
        QCOMPARE(launch->exitCode(), 2);
        const QString error = QString::fromLocal8Bit(launch->readAllStandardError());
        // The message has to give the reason without repeating the password, since error output
        // may end up in logs.
        QVERIFY2(error.contains(QLatin1String("contains a password")), qPrintable(error));
        QVERIFY(error.contains(QLatin1String("shell history")));
        QVERIFY(!error.contains(QLatin1String("hunter2")));
        QVERIFY(app.windows().isEmpty());
    }

    void runningInstanceChecksWhatArrivesOnTheBus()
    {
        LaunchRequest request;
        // checkedRequest returns an empty string when it accepts and the text of the refusal
        // otherwise. A relative path is refused because the receiver does not know the sender's
        // folder.
        QVERIFY(!InstanceService::checkedRequest({QStringLiteral("relative.sqlite")}, {}, false, &request)
                     .isEmpty());
        QVERIFY(!InstanceService::checkedRequest({m_dir.path()}, {}, false, &request).isEmpty());
        // A request on the bus need not have passed through CommandLine::parse, so the password
        // rule is applied again on arrival.
        const QString refusal =
            InstanceService::checkedRequest({}, {QStringLiteral("postgresql://a:b@h/d")}, false, &request);
        QVERIFY(refusal.contains(QLatin1String("contains a password")));
        const QString shop = Testing::makeSQLiteFile(m_dir, QStringLiteral("checked.sqlite"), projectsSQL);
        QCOMPARE(InstanceService::checkedRequest({shop}, {QStringLiteral("mysql://u@h/d")}, true, &request),
                 QString());
        // The same object went through the refused calls above, so comparing it whole also shows
        // that nothing from them stays behind.
        QCOMPARE(request, (LaunchRequest{{shop}, {QStringLiteral("mysql://u@h/d")}, true, false, {}}));

        // What cannot be a file is left out, named, and never opened (a pipe would hold up the caller).
        const QString pipe = m_dir.filePath(QStringLiteral("bus.pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        // One usable file is enough for the request to be accepted. The other three paths move to
        // leftOut in the order they were given.
        QCOMPARE(InstanceService::checkedRequest({pipe, shop, QStringLiteral("/dev/null"), m_dir.path()}, {},
                                                 false, &request),
                 QString());
        QCOMPARE(request.files, QStringList{shop});
        QCOMPARE(request.leftOut, (QStringList{pipe, QStringLiteral("/dev/null"), m_dir.path()}));
        // With nothing left the request is refused, naming them.
        const QString nothingLeft = InstanceService::checkedRequest({pipe}, {}, false, &request);
        QCOMPARE(nothingLeft,
                 QStringLiteral(
                     "Tabulon opens only files. Left out, as folders, pipes or devices: \u201C%1\u201D.")
                     .arg(pipe));

        // Past the most windows nothing is looked at: 10,000 missing paths are refused for their number.
        QStringList many;
        for (int i = 0; i < 10'000; ++i)
            many.append(QStringLiteral("/nowhere/%1.sqlite").arg(i));
        QCOMPARE(InstanceService::checkedRequest(many, {}, false, &request),
                 QStringLiteral(
                     "Tabulon opens at most 50 files and connections at a time; 10000 were asked for."));
        // 51 is the first count past the limit of 50, so this holds the boundary itself, which the
        // 10,000 above would not.
        QVERIFY(!InstanceService::checkedRequest(many.mid(0, 51), {}, false, &request).isEmpty());
    }

    // The rows pin the limit from both sides: if four windows already needed a question the first
    // row would fail, and if six did not the last one would. In the first row the answer is not
    // used.
    void manyWindowsOpenOnlyWhenTheUserAgrees_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<int>("opened");
        QTest::newRow("five: no question") << 5 << false << 5;
        QTest::newRow("six, agreed") << 6 << true << 6;
        QTest::newRow("six, cancelled") << 6 << false << 0;
    }

    void manyWindowsOpenOnlyWhenTheUserAgrees()
    {
        QFETCH(int, asked);
        QFETCH(bool, agree);
        QFETCH(int, opened);
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        // The running instance needs a window first, because the question is looked up among that
        // window's children.
        Launch::start(app, {});
        QCOMPARE(app.windows().size(), 1);
        LaunchRequest request;
        // Server URLs do for this, as each gets a window of its own and waits there for a password
        // without connecting.
        for (int i = 0; i < asked; ++i)
            request.serverURLs.append(QStringLiteral("postgresql://ana@db%1/shop").arg(i));

        // Has to return while the question is still open. If it waited for the answer, the code
        // below that clicks the button would not be reached.
        Launch::handOver(app, request);
        auto* question =
            app.windows().first()->findChild<QMessageBox*>(QStringLiteral("openManyWindowsQuestion"));
        if (asked <= LaunchRequest::windowsWithoutAsking) {
            QVERIFY(!question);
        } else {
            QVERIFY(question);
            QCOMPARE(question->text(), QStringLiteral("Open %1 windows?").arg(asked));
            QCOMPARE(app.windows().size(), 1); // nothing opens while the question is open
            const QString answer =
                agree ? QStringLiteral("Open %1 Windows").arg(asked) : QStringLiteral("Cancel");
            QAbstractButton* button = nullptr;
            // The label of the agreeing button contains the number, for example "Open 6 Windows",
            // so the button is found by its full text.
            for (QAbstractButton* candidate : question->buttons())
                if (candidate->text() == answer)
                    button = candidate;
            QVERIFY(button);
            button->click();
        }
        // The start window is counted too: 1 + 5 = 6 without a question, 1 + 6 = 7 when agreed,
        // and 1 + 0 = 1 when cancelled.
        QCOMPARE(app.windows().size(), 1 + opened);
    }

    void pathsLeftOutAreNamedInTheWindow()
    {
        const QString shop = Testing::makeSQLiteFile(m_dir, QStringLiteral("named.sqlite"), projectsSQL);
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        LaunchRequest request;
        QCOMPARE(InstanceService::checkedRequest({shop, QStringLiteral("/dev/zero")}, {}, false, &request),
                 QString());
        // No window is open yet, so the one counted below belongs to the file, and the message
        // about the device has to appear there.
        Launch::handOver(app, request);
        QCOMPARE(app.windows().size(), 1);
        QCOMPARE(app.windows().first()->model()->infoMessage(),
                 InstanceService::leftOutMessage({QStringLiteral("/dev/zero")}));
    }

    void versionAndHelpNeedNoDisplay()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Creating a QApplication with an unknown platform ends the program, so an exit code of 0
        // shows that these options are answered before that point.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TABULON_BINARY), {QStringLiteral("--version")});
        // Blocking is fine here, since the child needs no answer from this process. The result is
        // also false if the program could not be started.
        QVERIFY(process.waitForFinished(patience));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), CommandLine::versionText());
        process.start(QStringLiteral(TABULON_BINARY), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(patience));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), CommandLine::helpText());
    }
};

// Creates a QApplication, which the windows in these tests need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(LaunchTest)
#include "tst_launch.moc"
