#pragma once

#include "workspace/appmodel.h"

#include <QMainWindow>
#include <QMessageBox>

#include <qcoro/qcorotask.h>

#include <chrono>

#include <memory>

namespace Tabulon {

class AppPreferences;
class ContentView;
class DatabaseMenu;
class FindBar;
class ReferencePickerView;
class RowFormView;
class SelectionFiguresView;
class ServerAdminMenu;
class SqlFileMenu;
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
    ServerAdminMenu* serverAdminMenu() const { return m_serverAdmin; }
    TransferMenu* transferMenu() const { return m_transferMenu; }
    SqlFileMenu* sqlFileMenu() const { return m_sqlFileMenu; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    // The status bar's figures of the selected cells.
    SelectionFiguresView* selectionFigures() const { return m_selectionFigures; }
    // Find in the table's grid (which offers "Filter the table by this") and in the results of free SQL.
    FindBar* tableFind() const { return m_tableFind; }
    FindBar* resultFind() const { return m_resultFind; }
    // "Form" (Ctrl+Shift+F) on the grid's current row, and the form once opened.
    QAction* formAction() const { return m_formAction; }
    RowFormView* rowForm() const { return m_rowForm; }
    // The referenced rows offered while a foreign-key cell is edited.
    ReferencePickerView* referencePicker() const { return m_referencePicker; }

    // The process's update service, for "Check for Updates...".
    void setUpdater(UpdaterController* updater);

    // The question a close asks while staged changes, an apply or a statement would be lost; absent when
    // none is open.
    QMessageBox* closeQuestion() const { return m_closeQuestion; }
    // How long a close waits for a running apply before it stops it.
    static constexpr std::chrono::seconds applyWaitLimit{30};

    // The application is to quit: asks about what would be lost, as a close does, but closes nothing.
    // Answers with quitAnswered: true once nothing is left to lose (the work applied, discarded or
    // stopped), false when the user keeps the window (or an apply failed).
    void askToQuit();
    // Closes the window without asking again: for a window whose work was settled by askToQuit.
    bool closeSettled();

Q_SIGNALS:
    void newWindowRequested();
    void settingsRequested();
    void aboutRequested();
    void quitRequested();
    // The window accepted being closed.
    void closed();
    void quitAnswered(bool agreed);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void addGridTools();
    // What the user is leaving: the window, or its connection (closed, or left for another file).
    enum class Leaving { window, connection, openAnother, quit };
    // Leaves at once when nothing would be lost; asks first otherwise.
    void leaveWhenSettled(Leaving leaving);
    // Asks what to do with the work leaving would lose; leaves once that is settled.
    void askBeforeLeaving(AppModel::CloseConcern concern, Leaving leaving);
    QCoro::Task<> settleThenLeave(AppModel::CloseConcern concern, bool keepWork, Leaving leaving);
    void leave(Leaving leaving);
    // The user kept what leaving would lose.
    void stayed(Leaving leaving);
    void closeApproved();

    std::shared_ptr<AppPreferences> m_preferences;
    std::shared_ptr<WindowState> m_windowState;
    QString m_windowIdentity;
    std::unique_ptr<AppModel> m_model;
    ContentView* m_content;
    DatabaseMenu* m_databaseMenu = nullptr;
    ServerAdminMenu* m_serverAdmin = nullptr;
    TransferMenu* m_transferMenu = nullptr;
    SqlFileMenu* m_sqlFileMenu = nullptr;
    QAction* m_checkForUpdates = nullptr;
    SelectionFiguresView* m_selectionFigures = nullptr;
    FindBar* m_tableFind = nullptr;
    FindBar* m_resultFind = nullptr;
    QAction* m_formAction = nullptr;
    RowFormView* m_rowForm = nullptr;
    ReferencePickerView* m_referencePicker = nullptr;
    QAction* m_closeConnection = nullptr;
    UpdaterController* m_updater = nullptr;
    QMessageBox* m_closeQuestion = nullptr;
    bool m_closeApproved = false;
};

} // namespace Tabulon
