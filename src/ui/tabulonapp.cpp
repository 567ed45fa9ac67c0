#include "ui/tabulonapp.h"

#include "persistence/querytabstore.h"
#include "persistence/savedquerystore.h"
#include "persistence/sqlhistorystore.h"

#include "ui/updatercontroller.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "core/connectionurl.h"

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/keychainpasswordstore.h"
#include "persistence/sqlitefiletoken.h"
#include "persistence/userdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "ui/aboutview.h"
#include "ui/applicationicon.h"
#include "ui/contentview.h"
#include "ui/mainwindow.h"
#include "ui/serverconnectionform.h"
#include "ui/settingsview.h"
#include "ui/welcomeview.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>

namespace Tabulon {

TabulonApp::TabulonApp(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_preferences(
          std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(m_defaults)))
    , m_identities(m_defaults)
    , m_restoration(m_defaults)
    , m_updater(new FeedUpdaterController(m_defaults, QCoreApplication::applicationVersion(), this))
{
    // Every window, dialog and message box of the process carries the application's icon.
    QApplication::setWindowIcon(Ui::applicationIcon());
    // One check, one answer, in front of the window the user is in.
    connect(m_updater, &UpdaterController::checkFinished, this, [this](const QString& message) {
        QWidget* parent = QApplication::activeWindow();
        if (!parent && !m_windows.isEmpty())
            parent = m_windows.last();
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tabulon"), message,
                                    QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // A settings file the disk refused is told in front of the window the user is in; the changes wait.
    m_defaults->setWriteFailureHandler([this](const QString& sentence) {
        QWidget* parent = QApplication::activeWindow();
        if (!parent && !m_windows.isEmpty())
            parent = m_windows.last();
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tabulon"), sentence,
                                    QMessageBox::Ok, parent);
        box->setObjectName(QStringLiteral("settingsWriteProblem"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Every way of quitting (the menu, the session ending, the platform) arrives as this one event.
        application->installEventFilter(this);
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // Quitting without the quit event (exit()) leaves the windows open: they are the ones to keep.
            if (!m_isQuitting)
                saveOpenWindows();
            m_defaults->sync();
        });
    }
}

TabulonApp::~TabulonApp()
{
    // The store may outlive the application and write once more as it goes.
    m_defaults->setWriteFailureHandler({});
    // Emptied first, so windows destroyed here are not mistaken for windows the user closed.
    m_windows.clear();
    for (const QPointer<MainWindow>& window : std::exchange(m_ownedWindows, {}))
        delete window.data();
    delete m_settings;
    delete m_about;
}

void TabulonApp::start()
{
    // The list is rewritten once all are open, so a start cut short still knows every window to reopen.
    MainWindow* front = nullptr;
    for (const RestoredWindow& restored : m_restoration.load())
        front = createWindow(restored);
    if (!front)
        front = createWindow(std::nullopt);
    saveOpenWindows();
    // A desktop application started by the user comes to the front with its window.
    bringToFront(front);
    if (const std::optional<QString> problem = m_defaults->takeLoadProblem()) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tabulon"), *problem,
                                    QMessageBox::Ok, front);
        box->setObjectName(QStringLiteral("settingsFileProblem"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TabulonApp::bringToFront(MainWindow* window)
{
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

MainWindow* TabulonApp::openFileInNewWindow(const QString& path)
{
    MainWindow* window = openNewWindow();
    window->contentView()->importerCompleted({path});
    return window;
}

MainWindow* TabulonApp::openServerFormInNewWindow(const ConnectionURL& url)
{
    MainWindow* window = openNewWindow();
    using Field = ServerForm::Field;
    ServerForm& form = window->model()->serverForm();
    // The URL's TLS, target and further options go with it; what it leaves out is the form's default.
    form.fill(url);
    form.setText(url.kind, Field::password, QString());
    // The password is the one thing left to type; it goes into the form and nowhere else.
    window->contentView()->welcomeView()->serverForm()->passwordField()->setFocus(Qt::OtherFocusReason);
    return window;
}

MainWindow* TabulonApp::openNewWindow()
{
    return openWindow(std::nullopt);
}

MainWindow* TabulonApp::openWindow(const std::optional<RestoredWindow>& restored)
{
    MainWindow* window = createWindow(restored);
    saveOpenWindows();
    return window;
}

std::shared_ptr<SqlHistoryStore> TabulonApp::sqlHistoryStore()
{
    // One file for every window, opened when the first window needs it.
    if (!m_sqlHistoryStore) {
        if (const std::optional<QString> path = SqlHistoryStore::defaultFilePath())
            m_sqlHistoryStore = std::make_shared<SqlHistoryStore>(*path);
    }
    return m_sqlHistoryStore;
}

std::shared_ptr<SavedQueryStore> TabulonApp::savedQueryStore()
{
    if (!m_savedQueryStore) {
        if (const std::optional<QString> path = SavedQueryStore::defaultFilePath())
            m_savedQueryStore = std::make_shared<SavedQueryStore>(*path);
    }
    return m_savedQueryStore;
}

std::shared_ptr<QueryTabStore> TabulonApp::queryTabStore()
{
    if (!m_queryTabStore) {
        if (const std::optional<QString> path = QueryTabStore::defaultFilePath())
            m_queryTabStore = std::make_shared<QueryTabStore>(*path);
    }
    return m_queryTabStore;
}

MainWindow* TabulonApp::createWindow(const std::optional<RestoredWindow>& restored)
{
    // Two windows under one identity would overwrite each other's layout and selection.
    const bool restoredIsFree = restored && !m_identities.activeIDs().contains(restored->windowIdentity);
    const QString claimed = m_identities.claim();
    const QString identity = restoredIsFree ? restored->windowIdentity : claimed;

    AppModel::Collaborators collaborators;
    collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
    collaborators.preferences = m_preferences;
    collaborators.windowState =
        std::make_shared<WindowState>(identity, std::make_shared<UserDefaultsWindowStateStore>(m_defaults));
    // No profile store: each window's model reads the profiles file itself.
    collaborators.passwordStore =
        std::make_shared<KeychainPasswordStore>(KeychainPasswordStore::defaultService);
    collaborators.fileAccess = std::make_shared<SQLiteFileToken>();
    collaborators.sqlHistoryStore = sqlHistoryStore();
    collaborators.queryTabStore = queryTabStore();
    collaborators.savedQueryStore = savedQueryStore();

    auto* window = new MainWindow(std::move(collaborators));
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (restoredIsFree && !restored->geometry.isEmpty())
        window->restoreGeometry(restored->geometry);
    window->setUpdater(m_updater);
    connect(window, &MainWindow::newWindowRequested, this, &TabulonApp::openNewWindow);
    connect(window, &MainWindow::settingsRequested, this, &TabulonApp::showSettings);
    connect(window, &MainWindow::aboutRequested, this, &TabulonApp::showAbout);
    connect(window, &MainWindow::quitRequested, this, &TabulonApp::quit);
    connect(window, &MainWindow::closed, this, [this, window, identity] { windowGone(window, identity); });
    // A window deleted without being closed goes away all the same.
    connect(window, &QObject::destroyed, this, [this, window, identity] { windowGone(window, identity); });
    m_windows.append(window);
    m_ownedWindows.removeAll(nullptr);
    m_ownedWindows.append(window);

    window->show();
    m_identities.activate(identity, claimed);
    return window;
}

void TabulonApp::windowGone(MainWindow* window, const QString& identity)
{
    if (!m_windows.removeOne(window))
        return;
    m_identities.release(identity);
    if (!m_isQuitting)
        saveOpenWindows();
}

SettingsView* TabulonApp::showSettings()
{
    if (!m_settings) {
        m_settings = new SettingsView(m_preferences);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        // Over the window the user asked from, never partly off its screen.
        QWidget* front = QApplication::activeWindow();
        if (!front && !m_windows.isEmpty())
            front = m_windows.last();
        m_settings->placeOver(front);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
    return m_settings;
}

AboutView* TabulonApp::showAbout()
{
    if (!m_about) {
        m_about = new AboutView(AboutInfo::current());
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
    return m_about;
}

SettingsView* TabulonApp::settingsView() const
{
    return m_settings;
}

void TabulonApp::quit()
{
    QCoreApplication::quit();
}

bool TabulonApp::prepareToQuit()
{
    // Nothing closes before every window that would lose work has agreed.
    const auto wouldLoseWork = [this](MainWindow* window) {
        return window->model()->closeConcern() != AppModel::CloseConcern::none &&
               !m_agreedToQuit.contains(window);
    };
    if (std::any_of(m_windows.cbegin(), m_windows.cend(), wouldLoseWork)) {
        if (!m_askingToQuit) {
            m_askingToQuit = true;
            askNextWindowToQuit();
        }
        return false;
    }
    saveOpenWindows();
    m_isQuitting = true;
    const QList<QPointer<MainWindow>> agreed = std::exchange(m_agreedToQuit, {});
    for (MainWindow* window : QList<MainWindow*>(m_windows)) {
        if (!(agreed.contains(window) ? window->closeSettled() : window->close())) {
            m_isQuitting = false;
            saveOpenWindows();
            return false;
        }
    }
    m_defaults->sync();
    return true;
}

void TabulonApp::askNextWindowToQuit()
{
    m_agreedToQuit.removeAll(nullptr);
    const auto next = std::find_if(m_windows.cbegin(), m_windows.cend(), [this](MainWindow* window) {
        return window->model()->closeConcern() != AppModel::CloseConcern::none &&
               !m_agreedToQuit.contains(window);
    });
    if (next == m_windows.cend()) {
        // Every window agreed: the quit goes ahead, for the whole process.
        m_askingToQuit = false;
        QCoreApplication::quit();
        return;
    }
    QPointer<MainWindow> window(*next);
    // One answer per question; a window that goes meanwhile has nothing left to ask about.
    auto answered = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    const auto settle = [this, window, answered, gone](bool agreed) {
        disconnect(*answered);
        disconnect(*gone);
        if (!m_askingToQuit)
            return;
        if (!agreed) {
            // Kept: the quit is called off, and every window stays as it is.
            m_askingToQuit = false;
            m_agreedToQuit.clear();
            return;
        }
        if (window)
            m_agreedToQuit.append(window);
        askNextWindowToQuit();
    };
    *answered = connect(window, &MainWindow::quitAnswered, this, settle);
    *gone = connect(window, &MainWindow::closed, this, [settle] { settle(true); });
    bringToFront(window);
    window->askToQuit();
}

void TabulonApp::saveOpenWindows()
{
    QList<RestoredWindow> open;
    for (const MainWindow* window : std::as_const(m_windows))
        open.append({window->windowIdentity(), window->saveGeometry()});
    m_restoration.save(open);
}

bool TabulonApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !prepareToQuit()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tabulon
