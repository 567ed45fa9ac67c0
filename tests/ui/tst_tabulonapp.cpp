/*
 * Runs the application object end to end with real windows, over a settings store held in memory
 * or in a JSON file. Most tests start a TabulonApp, act on its windows, then compare three records
 * of the same identities: the open windows, the allocator's active set and the saved restoration
 * list. Relaunch tests build a second TabulonApp on the same settings to see what survives. Quit
 * tests enter the real event loop, so their clicks are queued on timers before exec() begins.
 * Closed windows are deleted later, so deletions have to be flushed before checking that anything
 * is gone.
 */
#include "persistence/apppreferences.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/jsonfileuserdefaults.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowidentityallocator.h"
#include "persistence/windowrestorationstore.h"
#include "persistence/windowstate.h"
#include "support/filesizelimit.h"
#include "ui/contentview.h"
#include "ui/mainwindow.h"
#include "ui/settingsview.h"
#include "ui/tabulonapp.h"
#include "ui/welcomeview.h"
#include "uifixture.h"
#include "workspace/appmodel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <functional>
#include <sys/stat.h>

using namespace Tabulon;

namespace {

// Tests write this key before start() to fix which identity the first window takes. Without it
// they could not name the identity beforehand.
const QString lastIdentityKey = QStringLiteral("windowState.lastIdentity");
const QString identityX = QStringLiteral("0A2B4C6D-8E9F-4A1B-8C3D-5E7F9A1B3C5D");
const QString identityZ = QStringLiteral("F0E1D2C3-B4A5-4968-8776-655443322110");

// Keeps the order of the windows, because the results are compared as lists with the saved
// restoration order.
QStringList identitiesOf(const QList<MainWindow*>& windows)
{
    QStringList identities;
    for (const MainWindow* window : windows)
        identities.append(window->windowIdentity());
    return identities;
}

// Builds a new store on each call, so the answer comes from what the defaults hold at that moment
// and not from anything the running app remembers.
QStringList restorationList(const std::shared_ptr<UserDefaults>& defaults)
{
    QStringList identities;
    for (const RestoredWindow& window : WindowRestorationStore(defaults).load())
        identities.append(window.windowIdentity);
    return identities;
}

// Finds the action by its object name among the window's children and fires it as a menu click
// would. QVERIFY2 returns only from this helper, so after a missing action the test is marked
// failed but the caller still runs on.
void trigger(MainWindow* window, const char* actionName)
{
    QAction* action = window->findChild<QAction*>(QLatin1String(actionName));
    QVERIFY2(action, actionName);
    action->trigger();
}

// Opens the shop in the window and stages a new name for its first project.
void openShopAndStageARename(MainWindow* window, const QString& path)
{
    // Expects a file with a main.projects table that has a name column and at least one row. Both
    // tasks are awaited in turn, because the table can be selected only once the database is open,
    // and the edit needs the loaded columns and rows.
    AppModel* model = window->model();
    Testing::awaitTask(model->openSQLite(path));
    Testing::awaitTask(
        model->select(TableInfo{QStringLiteral("main"), QStringLiteral("projects"), TableInfo::Kind::table}));
    const auto column =
        std::find_if(model->browsedTable().columns().cbegin(), model->browsedTable().columns().cend(),
                     [](const ColumnInfo& c) { return c.name == QLatin1String("name"); });
    // Has to come before the iterator is dereferenced in the next statement, as an end iterator
    // points at no column.
    QVERIFY(column != model->browsedTable().columns().cend());
    // The edit is only staged, so the file keeps its old name until an apply. That is what gives
    // the close question something to ask about.
    model->stageEdit(model->shownResult().rows().row(0), *column, QStringLiteral("Zephyr"));
    QCOMPARE(model->stagedChanges().changes().size(), 1);
}

// Answers the window's close question with the button of this text as soon as it shows `question`.
void answerWhenAsked(MainWindow* window, const QString& question, const QString& answer,
                     std::function<void()> then = {})
{
    // The question appears only once the event loop is running, after this function has returned,
    // so a timer looks for it repeatedly. Window is both the timer's parent and the connection's
    // context, so the polling ends with the window at the latest.
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, question, answer, then] {
        QMessageBox* box = window->closeQuestion();
        // A box with some other text is left alone and polling goes on, so an unexpected question
        // shows up as a timeout and not as a wrong answer.
        if (!box || box->text() != question)
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer) {
                // Stopped before the click, since the click can start the close and a further tick
                // must not answer a second time. The optional follow-up runs straight after
                // click() returns, which is before control goes back to the event loop.
                poll->stop();
                button->click();
                if (then)
                    then();
                return;
            }
        }
    });
    poll->start(10);
}

// The text of the first project's name in the file, read by a connection of its own.
QString storedName(const QString& path)
{
    // A separate connection sees only what has been committed to the file, so an edit that is
    // merely staged in a window can't be mistaken for a stored one.
    SQLiteDriver reader;
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;
    reader.connect(config);
    // Requires a row with id 1 and a value in its name column, because the result is dereferenced
    // without a check.
    return reader.query(QStringLiteral("SELECT name FROM projects WHERE id = 1"))
        .row(0)
        .value(QStringLiteral("name"))
        ->description();
}

// Runs the deferred deletions of closed windows.
void processDeletions()
{
    // Qt holds back deleteLater() until control returns to an event loop, and many tests here
    // never enter one. The null receiver means the pending deletions of all objects are run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test runs the private slots one by one in the order declared, with initTestCase() before the
// first and cleanup() after each. Each test owns its app as a local variable, so the app is gone
// by the time cleanup() looks for leftover widgets.
class TabulonAppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to its test locations for the whole run. It has to happen before any
    // test asks for a standard path, so that reading and removing files there leaves the user's
    // own data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cleanup()
    {
        // Flushing comes first, otherwise a window that is closed but still waiting for deletion
        // would count as left over. Any top-level widget remaining after that fails the test that
        // created it.
        processDeletions();
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void firstStartOpensOneWindowUnderTheLastIdentity()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        // With a last identity stored and no restoration list, the single new window is expected
        // to take over X instead of a generated identity.
        defaults->setString(lastIdentityKey, identityX);
        TabulonApp app(defaults);
        app.start();

        QCOMPARE(app.windows().size(), 1);
        MainWindow* window = app.windows().first();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Tabulon"));
        QCOMPARE(window->windowIdentity(), identityX);
        QCOMPARE(window->windowState()->windowID(), identityX);
        QCOMPARE(app.identityAllocator().activeIDs(), QSet<QString>({identityX}));
        // The shared preferences were loaded and written, and the window's record exists.
        QCOMPARE(defaults->integer(QStringLiteral("preferences.pageSize")), 200);
        QCOMPARE(defaults->integer(QStringLiteral("preferences.queryTimeoutSeconds")), 30);
        QCOMPARE(defaults->boolean(QStringLiteral("preferences.autoLimitSelects")), true);
        // The record must exist straight after start(), before anything in the window has been
        // changed.
        QVERIFY(defaults->data(UserDefaultsWindowStateStore::key(identityX)).has_value());
        QCOMPARE(restorationList(defaults), QStringList{identityX});
    }

    void windowShowsTheStartScreenTitleBlock()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        ContentView* content = app.windows().first()->contentView();
        QCOMPARE(content->currentPage(), content->welcomeView());
        QCOMPARE(content->welcomeView()->titleLabel()->text(), QStringLiteral("Tabulon"));
        QCOMPARE(content->welcomeView()->subtitleLabel()->text(),
                 QStringLiteral("Connect to a database to browse, filter and edit its tables."));
    }

    void newWindowCommandOpensAnIndependentWindow()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        TabulonApp app(defaults);
        app.start();
        MainWindow* first = app.windows().first();
        trigger(first, "newWindowAction");

        QCOMPARE(app.windows().size(), 2);
        MainWindow* second = app.windows().last();
        QVERIFY(second->isVisible());
        // The first window still holds the last identity, so the second can't reuse it and has to
        // get a new one that passes the allocator's format check.
        QVERIFY(second->windowIdentity() != first->windowIdentity());
        QVERIFY(WindowIdentityAllocator::isIdentity(second->windowIdentity()));
        QVERIFY(second->model() != first->model());
        QVERIFY(second->windowState() != first->windowState());
        QCOMPARE(second->windowState()->windowID(), second->windowIdentity());
        // Only the preferences are shared.
        QCOMPARE(first->preferences(), app.preferences());
        QCOMPARE(second->preferences(), app.preferences());
        // The last identity follows the window opened most recently, while the restoration list
        // names both windows in opening order.
        QCOMPARE(defaults->string(lastIdentityKey), second->windowIdentity());
        QCOMPARE(restorationList(defaults), identitiesOf(app.windows()));
    }

    void newWindowShortcut()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        MainWindow* first = app.windows().first();
        // Qt delivers a shortcut only to the active window, so the key press has to wait until
        // activation has really happened.
        QApplication::setActiveWindow(first);
        QVERIFY(QTest::qWaitForWindowActive(first));
        QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(app.windows().size(), 2);
    }

    void windowsHaveSeparateModels()
    {
        QTemporaryDir dir;
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        MainWindow* first = app.windows().first();
        MainWindow* second = app.openNewWindow();

        // The temporary directory is new, so this path names a file that does not exist yet.
        // Opening it must still lead to the database screen without an error.
        QCoro::waitFor(first->model()->openSQLite(dir.filePath(QStringLiteral("first.sqlite"))));
        QCOMPARE(first->model()->errorMessage(), std::nullopt);
        QCOMPARE(first->model()->screen(), AppModel::Screen::database);
        QCOMPARE(first->contentView()->currentPage(), first->contentView()->databasePage());
        QCOMPARE(second->model()->screen(), AppModel::Screen::welcome);
        QCOMPARE(second->contentView()->currentPage(), second->contentView()->welcomeView());
        QCOMPARE(second->model()->connection().session(), nullptr);
    }

    void windowCannotBeMadeSmallerThanItsMinimum()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        MainWindow* window = app.windows().first();
        // The limit is checked on the widget and on its native window, since it is the native one
        // that the window system holds to when the user drags an edge.
        QCOMPARE(window->minimumSize(), QSize(980, 640));
        QVERIFY(window->windowHandle());
        QCOMPARE(window->windowHandle()->minimumSize(), QSize(980, 640));

        // Width and height are clamped separately. 500 x 300 is too small both ways and becomes
        // 980 x 640, while 1000 x 300 keeps its width and becomes 1000 x 640.
        window->resize(500, 300);
        QCOMPARE(window->size(), QSize(980, 640));
        window->resize(1000, 300);
        QCOMPARE(window->size(), QSize(1000, 640));
    }

    void closingAWindowReleasesItsIdentityAndDropsItsModel()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        defaults->setString(lastIdentityKey, identityX);
        TabulonApp app(defaults);
        app.start();
        MainWindow* second = app.openNewWindow();
        const QString identityY = second->windowIdentity();
        // Neither QPointer nor weak_ptr keeps its object alive, so both can show later whether the
        // closed window was the last owner of its model and state.
        QPointer<AppModel> model = second->model();
        std::weak_ptr<WindowState> state = second->windowState();

        // The lists have to be right as soon as close() returns, although the window object itself
        // still waits for its deletion. Only after processDeletions() may the model and state be
        // expected to be gone.
        QVERIFY(second->close());
        QCOMPARE(identitiesOf(app.windows()), QStringList{identityX});
        QCOMPARE(app.identityAllocator().activeIDs(), QSet<QString>({identityX}));
        QCOMPARE(restorationList(defaults), QStringList{identityX});
        processDeletions();
        QVERIFY(model.isNull());
        QVERIFY(state.expired());

        // The last identity is free again, so the next new window takes it, with its record.
        QCOMPARE(app.openNewWindow()->windowIdentity(), identityY);
    }

    void closingTheFirstWindowGivesTheNextAFreshIdentity()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        defaults->setString(lastIdentityKey, identityX);
        TabulonApp app(defaults);
        app.start();
        const QString identityY = app.openNewWindow()->windowIdentity();

        // X is free after this, but only the last identity is ever taken up again, and that is Y,
        // which the second window still uses. The third window therefore gets neither of the two.
        QVERIFY(app.windows().first()->close());
        const QString third = app.openNewWindow()->windowIdentity();
        QVERIFY(third != identityX);
        QVERIFY(third != identityY);
    }

    void aRestoredWindowKeepsItsIdentity()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        defaults->setString(lastIdentityKey, identityX);
        // The saved list names Z while the last identity is X, so the test shows which one wins:
        // the list decides, and X is not used for any window. The empty byte array means there is
        // no geometry to restore.
        WindowRestorationStore(defaults).save({{identityZ, QByteArray()}});
        TabulonApp app(defaults);
        app.start();

        QCOMPARE(identitiesOf(app.windows()), QStringList{identityZ});
        QCOMPARE(app.identityAllocator().activeIDs(), QSet<QString>({identityZ}));
        QCOMPARE(defaults->string(lastIdentityKey), identityZ);
        // Z, now the last identity, is in use: the next new window gets a fresh one.
        const QString next = app.openNewWindow()->windowIdentity();
        QVERIFY(next != identityZ);
        QVERIFY(next != identityX);
    }

    // A FIFO in place of either state file once kept the program from ever showing a window.
    void startsWhateverIsInPlaceOfItsStateFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        // Opening a FIFO for reading normally blocks until some process opens it for writing, and
        // none does here. A start that simply opened the path would hang instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const std::optional<QString> profiles = ConnectionProfileStore::defaultFilePath();
        QVERIFY(profiles);
        // mkfifo() neither creates missing directories nor replaces an existing file, so the
        // directory is made and any leftover profile file removed first.
        QVERIFY(QDir().mkpath(QFileInfo(*profiles).absolutePath()));
        QFile::remove(*profiles);
        QCOMPARE(::mkfifo(QFile::encodeName(*profiles).constData(), 0600), 0);
        // Runs even when a check below returns early, so later tests don't find the FIFO. Being
        // declared before the app, it removes the FIFO only after the app has been destroyed.
        const auto removeProfilesFifo = qScopeGuard([&] { QFile::remove(*profiles); });

        auto defaults = std::make_shared<JsonFileUserDefaults>(path);
        TabulonApp app(defaults);
        app.start();
        QCOMPARE(app.windows().size(), 1);
        QVERIFY(app.windows().first()->isVisible());
        // The two files report their trouble in different ways: the settings file through a
        // message box belonging to the first window, the saved connections through the model's
        // error message.
        auto* told = app.windows().first()->findChild<QMessageBox*>(QStringLiteral("settingsFileProblem"));
        QVERIFY(told);
        QVERIFY2(told->text().contains(QStringLiteral("named pipe")), qPrintable(told->text()));
        const std::optional<QString> error = app.windows().first()->model()->errorMessage();
        QVERIFY(error);
        QVERIFY2(error->startsWith(QStringLiteral("Saved connections could not be loaded: ")),
                 qPrintable(*error));

        // The settings start afresh in a regular file; the FIFO is kept beside it.
        defaults->sync();
        QVERIFY(QFileInfo(path).isFile());
        // QDir::System is the filter that lists FIFOs on Unix; a filter for plain files would pass
        // over the one that was set aside and give 0.
        QCOMPARE(
            QDir(dir.path()).entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::System).size(),
            1);
    }

    // A full disk once left an empty settings file and said nothing.
    void aSettingsWriteTheDiskRefusesIsTold()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        auto defaults = std::make_shared<JsonFileUserDefaults>(path);
        TabulonApp app(defaults);
        app.start();
        // Puts a complete settings file on disk before the limit is applied. Its size is the
        // measure for the later check, and it must not be zero or an emptied file would go
        // unnoticed.
        defaults->sync();
        const qint64 before = QFileInfo(path).size();
        QVERIFY(before > 0);
        {
            // The limit is held only within this block, so it is gone before the checks. Flipping
            // the preference makes sure there is a change for sync() to write whatever the current
            // value is.
            Testing::FileSizeLimit limit(8);
            QVERIFY(limit.isActive());
            app.preferences()->setAutoLimitSelects(!app.preferences()->autoLimitSelects());
            defaults->sync();
        }
        // An unchanged size shows that the refused write neither emptied nor cut short the file
        // that was there before.
        QCOMPARE(QFileInfo(path).size(), before);
        auto* told = app.windows().first()->findChild<QMessageBox*>(QStringLiteral("settingsWriteProblem"));
        QVERIFY(told);
        QVERIFY2(told->text().startsWith(QStringLiteral("Tabulon could not save its settings to ") + path),
                 qPrintable(told->text()));
    }

    // The first app and its defaults live in an inner block and are destroyed before the relaunch.
    // The second launch therefore knows only what reached the JSON file.
    void quittingKeepsTheOpenWindowsForTheNextLaunch()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QStringList identities;
        QByteArray secondGeometry;
        {
            auto defaults = std::make_shared<JsonFileUserDefaults>(path);
            TabulonApp app(defaults);
            app.start();
            MainWindow* second = app.openNewWindow();
            second->setGeometry(120, 90, 1100, 700);
            app.windows().first()->windowState()->reportSidebarWidth(333);
            app.windows().first()->windowState()->setTableName(QStringLiteral("orders"));
            // Identities and geometry are noted before quitting, because no window is left to ask
            // afterwards.
            identities = identitiesOf(app.windows());
            secondGeometry = second->saveGeometry();

            // Called directly, without an event loop, so the closing can be checked apart from the
            // end of the process. Windows closed this way stay in the restoration list, unlike
            // those the user closes one at a time.
            QVERIFY(app.prepareToQuit());
            // Closed on the way out, yet still the windows to reopen.
            QVERIFY(app.windows().isEmpty());
            QVERIFY(app.identityAllocator().activeIDs().isEmpty());
            QCOMPARE(restorationList(defaults), identities);
        }

        auto defaults = std::make_shared<JsonFileUserDefaults>(path);
        QCOMPARE(restorationList(defaults), identities);
        TabulonApp relaunched(defaults);
        relaunched.start();
        // Compared as lists, so the windows must come back in their earlier order too. The checks
        // on first() and last() below depend on that.
        QCOMPARE(identitiesOf(relaunched.windows()), identities);
        QCOMPARE(relaunched.identityAllocator().activeIDs(),
                 QSet<QString>(identities.begin(), identities.end()));
        MainWindow* first = relaunched.windows().first();
        QCOMPARE(first->windowState()->sidebarWidth(), 333.0);
        QCOMPARE(first->windowState()->tableName(), QStringLiteral("orders"));
        QVERIFY(first->model() != relaunched.windows().last()->model());
        // Compares the serialized geometry as a whole, which covers more than the size and
        // position set above.
        QCOMPARE(relaunched.windows().last()->saveGeometry(), secondGeometry);
    }

    void quitCommandGoesThroughTheApplicationsQuit()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        TabulonApp app(defaults);
        app.start();
        app.openNewWindow();
        const QStringList identities = identitiesOf(app.windows());
        // Queued so that the action fires inside exec(). Asking the application to quit before its
        // event loop runs would have no effect.
        MainWindow* first = app.windows().first();
        // The real way out: the menu's quit ends the event loop after the windows have closed.
        QTimer::singleShot(0, first, [first] { trigger(first, "quitAction"); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // a guard, should quit hang
        // The exit code tells the two ways out apart: 0 for the menu's quit, 1 for the guard
        // timer.
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(app.windows().isEmpty());
        QCOMPARE(restorationList(defaults), identities);

        TabulonApp relaunched(defaults);
        relaunched.start();
        QCOMPARE(identitiesOf(relaunched.windows()), identities);
    }

    void quitAsksEveryWindowThenQuitsTheWholeProcess_data()
    {
        // Column names and types have to match the QFETCH lines of the test. "quits" says whether
        // the answer ends the process, which decides between the two branches there.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Discard") << QStringLiteral("Discard") << true;
        QTest::newRow("Apply") << QStringLiteral("Apply") << true;
        QTest::newRow("Cancel") << QStringLiteral("Cancel") << false;
    }

    // Quit with staged changes in one of two windows, given in the other: the answer is for the whole
    // process, and the next launch finds both windows as they were.
    void quitAsksEveryWindowThenQuitsTheWholeProcess()
    {
        QFETCH(QString, answer);
        QFETCH(bool, quits);
        QTemporaryDir dir;
        const QString shop = Testing::makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), Testing::shopSQL);
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QStringList identities;
        QByteArray firstGeometry;
        {
            auto defaults = std::make_shared<JsonFileUserDefaults>(path);
            TabulonApp app(defaults);
            app.start();
            MainWindow* first = app.windows().first();
            MainWindow* second = app.openNewWindow();
            first->setGeometry(140, 110, 1010, 690);
            // The staged change sits in the first window while quit is triggered in the second, so
            // a quit that asked only its own window would lose the change and fail the test.
            openShopAndStageARename(first, shop);
            first->windowState()->reportSidebarWidth(321);
            identities = identitiesOf(app.windows());
            firstGeometry = first->saveGeometry();

            // Has to be set up before exec(), which does not return until the question has been
            // answered and the windows have closed.
            answerWhenAsked(first, QStringLiteral("Apply the staged changes before closing?"), answer);
            QTimer::singleShot(0, second, [second] { trigger(second, "quitAction"); });
            if (quits) {
                QTimer::singleShot(30'000, qApp, [] { QCoreApplication::exit(1); }); // should quit hang
                QCOMPARE(QApplication::exec(), 0);
                QVERIFY(app.windows().isEmpty());
                QCOMPARE(restorationList(defaults), identities);
            } else {
                QTRY_VERIFY(!first->closeQuestion() && !app.isAskingToQuit());
                // Kept: every window stays open, the changes still staged.
                QCOMPARE(app.windows().size(), 2);
                QVERIFY(first->isVisible() && second->isVisible());
                QCOMPARE(first->model()->stagedChanges().changes().size(), 1);
                QCOMPARE(restorationList(defaults), identities);
                // The checks below concern a finished quit and the launch after it, so a row that
                // keeps the windows open ends here.
                return;
            }
        }
        // The file separates the two quitting answers: Apply has written the staged "Zephyr",
        // while Discard leaves "Apollo", the name the shop was created with.
        QCOMPARE(storedName(shop),
                 answer == QLatin1String("Apply") ? QStringLiteral("Zephyr") : QStringLiteral("Apollo"));

        auto defaults = std::make_shared<JsonFileUserDefaults>(path);
        TabulonApp relaunched(defaults);
        relaunched.start();
        QCOMPARE(identitiesOf(relaunched.windows()), identities);
        MainWindow* first = relaunched.windows().first();
        QCOMPARE(first->saveGeometry(), firstGeometry);
        QCOMPARE(first->windowState()->sidebarWidth(), 321.0);
        QCOMPARE(first->windowState()->tableName(), QStringLiteral("projects"));
    }

    // Quit while an apply waits for another connection's lock, then "Stop Apply": the process ends, and
    // the file is as it was.
    void quitThenStopApplyEndsTheProcess()
    {
        // Runs 0 and 2 stop the apply plainly; runs 1 and 3 also raise an error message while the
        // window is closing. Each round has its own directory and file, so no lock or edit carries
        // over.
        for (int run = 0; run < 4; ++run) {
            QTemporaryDir dir;
            const QString shop =
                Testing::makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), Testing::shopSQL);
            sqlite3* other = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(shop).constData(), &other), SQLITE_OK);
            // Declared outside the inner block, so the second connection outlives the app and can
            // still roll back after it has quit.
            const auto closeOther = qScopeGuard([other] { sqlite3_close(other); });
            {
                TabulonApp app(std::make_shared<InMemoryUserDefaults>());
                app.start();
                MainWindow* window = app.windows().first();
                openShopAndStageARename(window, shop);
                // Taken only after the shop has been opened and its rows read, because an
                // exclusive lock can keep readers out as well. From here on the apply can't get
                // the write access it needs.
                QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
                // The task is kept but not awaited: the lock is released only further down in this
                // same function, so waiting here could not succeed. The next line runs events
                // until the model reports the apply as running, which is the state that brings up
                // the "Stop Apply" question.
                auto applying = window->model()->applyPendingChanges();
                QTRY_COMPARE(window->model()->closeConcern(), AppModel::CloseConcern::applyRunning);

                // The stopped apply's failure may land as the window closes, and its alert shows: a
                // window shown then must not call the quit off.
                const bool alertAsItCloses = run % 2 == 1;
                answerWhenAsked(window, QStringLiteral("Changes are being applied."),
                                QStringLiteral("Stop Apply"), [window, alertAsItCloses] {
                                    if (alertAsItCloses)
                                        window->model()->setErrorMessage(QStringLiteral("Query cancelled."));
                                });
                QTimer::singleShot(0, window, [window] { trigger(window, "quitAction"); });
                QTimer::singleShot(30'000, qApp, [] { QCoreApplication::exit(1); }); // should quit hang
                QCOMPARE(QApplication::exec(), 0);
                QVERIFY(app.windows().isEmpty());
            }
            // Success shows that the other connection still held its transaction through the whole
            // quit. It also releases the lock, without which storedName() could not read the file.
            QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(storedName(shop), QStringLiteral("Apollo"));
        }
    }

    void closingEveryWindowLeavesNoneToReopen()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        QString identityY;
        {
            TabulonApp app(defaults);
            app.start();
            identityY = app.openNewWindow()->windowIdentity();
            // Closing windows one by one takes each out of the restoration list, so the list ends
            // up empty. Quitting with both open would have kept them.
            QVERIFY(app.windows().last()->close());
            QVERIFY(app.windows().first()->close());
            QCOMPARE(restorationList(defaults), QStringList());
        }
        TabulonApp relaunched(defaults);
        relaunched.start();
        // One new window, under the identity used last.
        QCOMPARE(identitiesOf(relaunched.windows()), QStringList{identityY});
    }

    void aRestoredIdentityAlreadyInUseIsNotShared()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        const QString first = app.windows().first()->windowIdentity();
        // Asks for an identity the first window already holds. The window must open all the same,
        // but under another identity, so that the two never write to the same record.
        MainWindow* second = app.openWindow(RestoredWindow{first, QByteArray()});
        QVERIFY(second->windowIdentity() != first);
        QCOMPARE(app.identityAllocator().activeIDs().size(), 2);
    }

    void settingsCommandShowsOneSettingsWindow()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        MainWindow* window = app.windows().first();
        trigger(window, "settingsAction");
        // The settings window deletes itself after closing, and a QPointer turns null then instead
        // of dangling.
        QPointer<SettingsView> settings = app.settingsView();
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        // Given from a different window, the command must bring up the existing settings window
        // and not a second one.
        trigger(app.openNewWindow(), "settingsAction");
        QCOMPARE(app.settingsView(), settings.data());

        QVERIFY(settings->close());
        processDeletions();
        QVERIFY(settings.isNull());
        // With the old view destroyed, the command has to build a new one, so the app must not
        // hold on to the earlier pointer.
        trigger(window, "settingsAction");
        QVERIFY(app.settingsView());
        QVERIFY(app.settingsView()->isVisible());
    }

    void settingsOpenOnScreenAndEscapeClosesThem()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        MainWindow* window = app.windows().first();
        // The available area leaves out space reserved by panels and docks, so it is stricter than
        // the full screen rectangle.
        const QRect area = window->screen()->availableGeometry();
        // A window near the screen's far corner: the settings still open wholly on the screen.
        window->move(area.right() - 200, area.bottom() - 150);
        trigger(window, "settingsAction");
        QPointer<SettingsView> settings = app.settingsView();
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isVisible(), 30000);
        QVERIFY2(area.contains(settings->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(settings->frameGeometry().x())
                                .arg(settings->frameGeometry().y())
                                .arg(settings->frameGeometry().width())
                                .arg(settings->frameGeometry().height())));
        // Over the window it was opened from, as far as the screen allows.
        QVERIFY(window->frameGeometry().intersects(settings->frameGeometry()));

        settings->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        // The key goes to the picker and not to the settings window, so the test covers Escape
        // pressed while a control inside has the focus.
        QTest::keyClick(settings->pageSizePicker(), Qt::Key_Escape);
        // The window may be hidden or already deleted when this is polled, so the null test has to
        // come before the call.
        QTRY_VERIFY_WITH_TIMEOUT(settings.isNull() || !settings->isVisible(), 30000);
    }

    void settingsChangesReachEveryWindow()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        TabulonApp app(defaults);
        app.start();
        app.openNewWindow();
        SettingsView* settings = app.showSettings();

        // findText() gives -1 for an unknown label, which would clear the picker instead of
        // choosing a value. The strings therefore have to match the picker's entries exactly.
        settings->pageSizePicker()->setCurrentIndex(
            settings->pageSizePicker()->findText(QStringLiteral("500 rows")));
        settings->queryTimeoutPicker()->setCurrentIndex(
            settings->queryTimeoutPicker()->findText(QStringLiteral("60 seconds")));
        settings->autoLimitToggle()->setChecked(false);

        for (MainWindow* window : app.windows()) {
            // The first three values are those just chosen; the fourth has no control touched here
            // and must stay as it was. The extra parentheses keep the macro from splitting the
            // braced list at its commas.
            QCOMPARE(window->preferences()->values(), (AppPreferenceValues{500, 60, false, 30}));
        }
        QCOMPARE(defaults->integer(QStringLiteral("preferences.pageSize")), 500);
        QCOMPARE(defaults->integer(QStringLiteral("preferences.queryTimeoutSeconds")), 60);
        QCOMPARE(defaults->boolean(QStringLiteral("preferences.autoLimitSelects")), false);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TabulonAppTest)
#include "tst_tabulonapp.moc"
