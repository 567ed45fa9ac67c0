#pragma once

#include "persistence/windowidentityallocator.h"
#include "persistence/windowrestorationstore.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace Tabulon {

class AboutView;
class AppPreferences;
struct ConnectionURL;
class MainWindow;
class SettingsView;
class QueryTabStore;
class SavedQueryStore;
class SqlHistoryStore;
class UpdaterController;
class UserDefaults;

// The application: the one set of preferences and the one identity allocator of the process, its workspace
// windows and its Settings window.
//
// Each window gets an identity (its own restored one, or one claimed for it), a WindowState under that
// identity and its own AppModel over the shared preferences. Closing a window releases its identity and
// drops its model. The windows open at quit are kept in the store and reopened, each under its identity,
// by the next start().
//
// Lives on the interface thread, after the QApplication is made and before it is destroyed.
class TabulonApp : public QObject {
    Q_OBJECT
public:
    explicit TabulonApp(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
    ~TabulonApp() override;

    // Reopens the windows that were open at the last quit, or opens one new window, and brings the
    // application to the front.
    void start();
    MainWindow* openNewWindow();
    // Opens a window under `restored`'s identity and frame when given and no open window holds that
    // identity, otherwise under a newly claimed one.
    MainWindow* openWindow(const std::optional<RestoredWindow>& restored);
    // Opens a new window on an SQLite file, as if the file had been chosen in that window's file picker.
    MainWindow* openFileInNewWindow(const QString& path);
    // Opens a new window whose server form is filled from `url`, waiting in the password field.
    MainWindow* openServerFormInNewWindow(const ConnectionURL& url);
    // Shows the window above the others and gives it the keyboard.
    void bringToFront(MainWindow* window);
    // Shows the one Settings window, making it first if needed.
    SettingsView* showSettings();
    // Shows the one About window, making it first if needed.
    AboutView* showAbout();
    void quit();

    // What happens when the application is asked to quit, before anything is closed: the windows open now
    // are kept for the next launch, then closed. False when a window refused to close; the quit is then
    // called off and the list follows the windows again.
    //
    // A quit while some window holds work it would lose (staged changes, an apply, a statement) closes
    // nothing at first: every such window asks in turn, and only once all agree does the quit go ahead,
    // for the whole process. One that is kept calls the quit off, and every window stays open.
    bool prepareToQuit();
    // Whether the windows are being asked before a quit.
    bool isAskingToQuit() const { return m_askingToQuit; }
    // Keeps the windows open now (identities and frames) for the next launch.
    void saveOpenWindows();

    QList<MainWindow*> windows() const { return m_windows; }
    SettingsView* settingsView() const;
    const std::shared_ptr<AppPreferences>& preferences() const { return m_preferences; }
    const WindowIdentityAllocator& identityAllocator() const { return m_identities; }
    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }
    UpdaterController* updater() const { return m_updater; }
    // The lasting history of statements, shared by every window; none when it has no place to live.
    std::shared_ptr<SqlHistoryStore> sqlHistoryStore();
    std::shared_ptr<SavedQueryStore> savedQueryStore();
    std::shared_ptr<QueryTabStore> queryTabStore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow* createWindow(const std::optional<RestoredWindow>& restored);
    void windowGone(MainWindow* window, const QString& identity);
    // Asks the next window that would lose work; quits once none is left.
    void askNextWindowToQuit();

    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<AppPreferences> m_preferences;
    WindowIdentityAllocator m_identities;
    WindowRestorationStore m_restoration;
    UpdaterController* m_updater; // one per process, shared by every window's menu
    std::shared_ptr<SqlHistoryStore> m_sqlHistoryStore;
    std::shared_ptr<SavedQueryStore> m_savedQueryStore;
    std::shared_ptr<QueryTabStore> m_queryTabStore;
    QList<MainWindow*> m_windows; // open, in the order they were opened
    // Every window not yet destroyed, including closed ones whose deferred deletion may never run once
    // the event loop has stopped.
    QList<QPointer<MainWindow>> m_ownedWindows;
    QPointer<SettingsView> m_settings;
    QPointer<AboutView> m_about;
    // While quitting, windows close but are still the ones to reopen.
    bool m_isQuitting = false;
    bool m_askingToQuit = false;
    // The windows that agreed to the quit under way: they close without asking again.
    QList<QPointer<MainWindow>> m_agreedToQuit;
};

} // namespace Tabulon
