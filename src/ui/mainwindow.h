#pragma once

#include "workspace/appmodel.h"

#include <QMainWindow>

#include <memory>

namespace Tabulon {

class AppPreferences;
class ContentView;
class DatabaseMenu;
class TransferMenu;
class UpdaterController;
class WindowState;

// One workspace window: its own model over the collaborators it is given, and the views over that model.
//
// The window owns its model and drops it when it is destroyed. The application-wide commands in its menus
// (new window, settings, quit) are only requested here; the application object carries them out.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 640;

    // `collaborators.windowState` carries the window's identity.
    explicit MainWindow(AppModel::Collaborators collaborators, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppModel* model() const { return m_model.get(); }
    const std::shared_ptr<AppPreferences>& preferences() const { return m_preferences; }
    const std::shared_ptr<WindowState>& windowState() const { return m_windowState; }
    const QString& windowIdentity() const { return m_windowIdentity; }
    ContentView* contentView() const { return m_content; }
    DatabaseMenu* databaseMenu() const { return m_databaseMenu; }
    TransferMenu* transferMenu() const { return m_transferMenu; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }

    // The process's update service, for "Check for Updates...".
    void setUpdater(UpdaterController* updater);

Q_SIGNALS:
    void newWindowRequested();
    void settingsRequested();
    void quitRequested();
    // The window accepted being closed.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();

    std::shared_ptr<AppPreferences> m_preferences;
    std::shared_ptr<WindowState> m_windowState;
    QString m_windowIdentity;
    std::unique_ptr<AppModel> m_model;
    ContentView* m_content;
    DatabaseMenu* m_databaseMenu = nullptr;
    TransferMenu* m_transferMenu = nullptr;
    QAction* m_checkForUpdates = nullptr;
    UpdaterController* m_updater = nullptr;
};

} // namespace Tabulon
