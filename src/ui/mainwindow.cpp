/*
 * Builds a main window around one AppModel: its menus, status bar, grid tools and title, and the
 * questions asked before work would be lost. Closing the window, closing the connection, opening
 * another file and quitting share one path: the model names its concern, askBeforeLeaving() puts
 * the question, settleThenLeave() carries out the answer, and leave() or stayed() ends it. The
 * question and the work behind it are asynchronous, so a window close is first refused and then
 * repeated with `m_closeApproved` set. Menu actions look up the current grid, table or catalog
 * when used, not when built.
 */
#include "ui/mainwindow.h"

#include "core/counttext.h"

#include "persistence/apppreferences.h"
#include "persistence/windowstate.h"
#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/findbar.h"
#include "ui/gridcopyactions.h"
#include "ui/referencepickerview.h"
#include "ui/resulttablemodel.h"
#include "ui/rowformview.h"
#include "ui/selectionfiguresview.h"
#include "ui/serveradminmenu.h"
#include "ui/sqlfilemenu.h"
#include "ui/sqlresultgridview.h"
#include "ui/tabuloncommands.h"
#include "ui/transfermenu.h"
#include "ui/transferprogressview.h"
#include "ui/uistyle.h"
#include "ui/updatercontroller.h"
#include "workspace/referencepicker.h"
#include "workspace/rowform.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

namespace Tabulon {

// Members are initialised in the order the class declares them: those that read `collaborators`
// must come before `m_model`, which moves it away, and `m_content` after, since it is given the
// model.
MainWindow::MainWindow(AppModel::Collaborators collaborators, QWidget* parent)
    : QMainWindow(parent)
    , m_preferences(collaborators.preferences)
    , m_windowState(collaborators.windowState)
    , m_windowIdentity(m_windowState ? m_windowState->windowID() : QString())
    , m_model(std::make_unique<AppModel>(std::move(collaborators)))
    , m_content(new ContentView(m_model.get()))
{
    setWindowTitle(QStringLiteral("Tabulon"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1200, 800);
    setCentralWidget(m_content);
    buildMenus();
    statusBar()->addPermanentWidget(new TransferProgressView(&m_model->dataTransfer()));
    // Needs the content in place, because it takes the two grids from it at once.
    addGridTools();
    // The title names the open connection, so windows and task switchers tell them apart.
    // An open transaction of the user's shows there too, so it is seen from every other window.
    const auto showTitle = [this] {
        // For a connection "shop" the title is "shop — Tabulon", with the transaction's state
        // between the two while there is one; away from the database screen, or without a name, it
        // is just "Tabulon".
        const QString name = m_model->connection().name();
        const QString transaction = m_model->sqlWorkspace().transaction().stateText();
        setWindowTitle(
            m_model->screen() == AppModel::Screen::database && !name.isEmpty()
                ? name + (transaction.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + transaction) +
                      QStringLiteral(" \u2014 Tabulon")
                : QStringLiteral("Tabulon"));
    };
    connect(&m_model->sqlWorkspace().transaction(), &SqlTransaction::stateChanged, this, showTitle);
    connect(m_model.get(), &AppModel::screenChanged, this, showTitle);
    connect(&m_model->connection(), &OpenConnection::nameChanged, this, showTitle);
    // The signals tell only of later changes, so the first title is set by hand.
    showTitle();
}

// Left to QWidget, the children would be deleted only after the members, and so after `m_model`.
// The row form goes before the content because its handler refers to the content's grid. Deleting
// a form that was never opened deletes null, which does nothing.
MainWindow::~MainWindow()
{
    // The views go first: they may still reach the model while they are torn down.
    delete m_rowForm;
    // takeCentralWidget() hands the content's ownership back, so it has to be deleted here.
    delete takeCentralWidget();
}

// Fills the menu bar. The hooks and handlers made here capture `this` and read the model when
// called, so they see the connection, mode and catalog of that moment.
void MainWindow::buildMenus()
{
    QMenu* application = menuBar()->addMenu(QStringLiteral("Tabulon"));
    QAction* settings =
        application->addAction(QStringLiteral("Settings…"), this, &MainWindow::settingsRequested);
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS the role moves the action into the application menu, whichever menu it was added
    // to; quit and about below have theirs for the same reason.
    settings->setMenuRole(QAction::PreferencesRole);
    application->addSeparator();
    // Only emits the request. The window's own part in quitting, with its question, is
    // askToQuit().
    QAction* quit = application->addAction(QStringLiteral("Quit Tabulon"), this, &MainWindow::quitRequested);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    QAction* newWindow = file->addAction(QStringLiteral("New Window"), this, &MainWindow::newWindowRequested);
    newWindow->setObjectName(QStringLiteral("newWindowAction"));
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* open = file->addAction(QStringLiteral("Open\u2026"), this,
                                    [this] { leaveWhenSettled(Leaving::openAnother); });
    open->setObjectName(QStringLiteral("openAction"));
    open->setShortcut(QKeySequence::Open);
    m_closeConnection = file->addAction(QStringLiteral("Close Connection"), this,
                                        [this] { leaveWhenSettled(Leaving::connection); });
    m_closeConnection->setObjectName(QStringLiteral("closeConnectionAction"));
    const auto showConnectionEnabling = [this] {
        m_closeConnection->setEnabled(m_model->screen() == AppModel::Screen::database);
    };
    connect(m_model.get(), &AppModel::screenChanged, this, showConnectionEnabling);
    // Sets the state for the first screen, before any screenChanged.
    showConnectionEnabling();
    file->addSeparator();
    m_sqlFileMenu = new SqlFileMenu(m_model.get(), file, this);
    file->addSeparator();
    m_transferMenu = new TransferMenu(&m_model->transferActions(), &m_model->browsedTable(),
                                      &m_model->shownResult(), file, this);
    // The grid is chosen on each call, by the workspace's mode, so a transfer takes its rows and
    // columns from the SQL result or from the browsed table, whichever is in use.
    m_transferMenu->setSelectionProvider([this] {
        const DatabaseView* view = m_content->databaseView();
        const GridCopyActions* grid = m_model->workspaceMode() == WorkspaceMode::sql
                                          ? view->sqlResultGrid()->copyActions()
                                          : view->dataGrid()->copyActions();
        return std::pair(grid->selectedPageRows(), grid->selectedColumns());
    });
    file->addSeparator();
    // Goes through close() and so through closeEvent(), which asks where needed; no check of its
    // own is wanted here.
    QAction* close = file->addAction(QStringLiteral("Close Window"), this, &QWidget::close);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    QMenu* database = menuBar()->addMenu(QStringLiteral("Database"));
    m_databaseMenu = new DatabaseMenu(m_model.get(), database);
    ServerAdminMenu::Hooks adminHooks;
    // Lists the catalog as it is when asked, leaving out entries whose kind is not a table.
    adminHooks.tables = [this] {
        QList<TableRef> tables;
        for (const TableInfo& table : m_model->catalog().tables()) {
            if (table.kind == TableInfo::Kind::table)
                tables.append(tableRef(table));
        }
        return tables;
    };
    adminHooks.schemas = [this] {
        QStringList schemas;
        for (const SchemaInfo& schema : m_model->catalog().schemas())
            schemas.append(schema.name);
        return schemas;
    };
    adminHooks.restored = [this] { Ui::start(m_model->refresh()); };
    // Absent both when nothing is browsed and when what is browsed is not of the table kind.
    adminHooks.currentTable = [this]() -> std::optional<TableRef> {
        if (const std::optional<TableInfo>& table = m_model->browsedTable().table();
            table && table->kind == TableInfo::Kind::table)
            return tableRef(*table);
        return std::nullopt;
    };
    adminHooks.profiles = [this] { return m_model->savedConnections().profiles(); };
    // A coroutine, so `profile` is taken by value: it is needed again after the wait, when a
    // reference to the caller's object might be dangling.
    adminHooks.profileConfig = [this](ConnectionProfile profile) -> QCoro::Task<ConnectionConfig> {
        // The secrets come from the store, as a saved connection's open reads them.
        auto reading = m_model->savedConnections().secrets(profile);
        const SavedConnections::Secrets secrets = co_await reading;
        co_return profile.connectionConfig(secrets.password, secrets.sshSecret);
    };
    adminHooks.toolFolder = [this] { return m_model->preferences()->backupToolFolder(); };
    adminHooks.setToolFolder = [this](const QString& folder) {
        m_model->preferences()->setBackupToolFolder(folder);
    };
    // Gives null when the model has no driver provider, so whoever calls the hook has to expect
    // that.
    adminHooks.makeDriver = [this](DatabaseKind kind) -> std::unique_ptr<DatabaseDriver> {
        return m_model->driverProvider() ? m_model->driverProvider()->makeDriver(kind) : nullptr;
    };
    m_serverAdmin = new ServerAdminMenu(m_model->connection(), std::move(adminHooks), database, this);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("About Tabulon"), this, &MainWindow::aboutRequested);
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates..."), this, [this] {
        // Asked again at the click, because without setUpdater() there is no updater at all.
        if (m_updater && m_updater->canCheckForUpdates())
            m_updater->checkForUpdates();
    });
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesAction"));
    m_checkForUpdates->setEnabled(false);
}

// The action starts disabled and follows the updater from here on. The handler reads `m_updater`,
// not the parameter, and runs once at the end for the state the updater is already in.
void MainWindow::setUpdater(UpdaterController* updater)
{
    m_updater = updater;
    const auto showEnabling = [this] {
        m_checkForUpdates->setEnabled(m_updater && m_updater->canCheckForUpdates());
    };
    connect(updater, &UpdaterController::canCheckForUpdatesChanged, this, showEnabling);
    showEnabling();
}

// A close with something at stake is ignored and the question opened in its place. The answer
// comes later and closes again through closeSettled(), whose flag lets that second close pass this
// check.
void MainWindow::closeEvent(QCloseEvent* event)
{
    const AppModel::CloseConcern concern = m_model->closeConcern();
    if (!m_closeApproved && concern != AppModel::CloseConcern::none) {
        event->ignore();
        askBeforeLeaving(concern, Leaving::window);
        return;
    }
    // The approval holds for one close: should the window be shown again, the next close asks
    // anew.
    m_closeApproved = false;
    QMainWindow::closeEvent(event);
    // Only an accepted close is announced.
    if (event->isAccepted())
        Q_EMIT closed();
}

// The entry for menu actions and quitting: leaves at once when nothing is at stake, else asks
// first. Leaving the window or quitting consults the model on every screen.
void MainWindow::leaveWhenSettled(Leaving leaving)
{
    // Opening another file from the start screen throws nothing away.
    const AppModel::CloseConcern concern = m_model->screen() == AppModel::Screen::database ||
                                                   leaving == Leaving::window || leaving == Leaving::quit
                                               ? m_model->closeConcern()
                                               : AppModel::CloseConcern::none;
    if (concern == AppModel::CloseConcern::none)
        leave(leaving);
    else
        askBeforeLeaving(concern, leaving);
}

// Carries out what was asked for, once the work is settled; it asks nothing itself. Quitting does
// not close the window here, it only answers yes to whoever is waiting for quitAnswered().
void MainWindow::leave(Leaving leaving)
{
    switch (leaving) {
    case Leaving::window:
        closeApproved();
        break;
    case Leaving::connection:
        m_model->closeConnection();
        break;
    case Leaving::openAnother:
        // The connection stays open until another file is chosen and opened, unless its work was just
        // stopped, which spent it.
        if (m_model->screen() == AppModel::Screen::database && !m_model->connection().session())
            m_model->closeConnection();
        m_content->presentImporter();
        break;
    case Leaving::quit:
        Q_EMIT quitAnswered(true);
        break;
    }
}

// The counterpart of leave() for when the user cancels or the work could not be saved. Only a quit
// has someone waiting for the answer; for the others, staying means doing nothing.
void MainWindow::stayed(Leaving leaving)
{
    if (leaving == Leaving::quit)
        Q_EMIT quitAnswered(false);
}

// Answers through quitAnswered(), at once or after the question. With another question open the
// answer is no, and that question is brought to the front.
void MainWindow::askToQuit()
{
    // A question already open is about something else; it is answered first.
    if (m_closeQuestion) {
        m_closeQuestion->raise();
        Q_EMIT quitAnswered(false);
        return;
    }
    leaveWhenSettled(Leaving::quit);
}

// Closes without asking, for work already settled, and tells whether the window closed. If it did
// not, the approval is withdrawn so that a later close asks again.
bool MainWindow::closeSettled()
{
    m_closeApproved = true;
    const bool closed = close();
    if (!closed)
        m_closeApproved = false;
    return closed;
}

// Opens the question for one concern and returns straight away; the choice arrives in the finished
// handler. One question is open at a time, and a second request only raises the first. Callers
// check for a concern first, so `none` does not reach the switch.
void MainWindow::askBeforeLeaving(AppModel::CloseConcern concern, Leaving leaving)
{
    if (m_closeQuestion) {
        m_closeQuestion->raise();
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("closeQuestion"));
    box->setIcon(QMessageBox::Warning);
    QPushButton* keep = nullptr; // apply or wait: the work is kept
    QPushButton* drop = nullptr; // discard or stop: the work is lost, the database unchanged
    switch (concern) {
    case AppModel::CloseConcern::stagedChanges:
        box->setText(QStringLiteral("Apply the staged changes before closing?"));
        box->setInformativeText(countText(m_model->stagedChanges().changes().size(),
                                          QStringLiteral("staged change has"),
                                          QStringLiteral("staged changes have")) +
                                QStringLiteral(" not been applied."));
        keep = box->addButton(QStringLiteral("Apply"), QMessageBox::AcceptRole);
        drop = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        break;
    case AppModel::CloseConcern::applyRunning:
        box->setText(QStringLiteral("Changes are being applied."));
        box->setInformativeText(
            QStringLiteral("Wait for the apply to finish, or stop it and leave the database unchanged."));
        keep = box->addButton(QStringLiteral("Wait"), QMessageBox::AcceptRole);
        drop = box->addButton(QStringLiteral("Stop Apply"), QMessageBox::DestructiveRole);
        break;
    // The one concern with no way to keep the work: `keep` stays null and the choice is to stop or
    // to cancel.
    case AppModel::CloseConcern::statementRunning:
        box->setText(QStringLiteral("A statement is running."));
        box->setInformativeText(leaving == Leaving::window
                                    ? QStringLiteral("Closing the window stops it on the server.")
                                    : QStringLiteral("Closing the connection stops it on the server."));
        drop = box->addButton(QStringLiteral("Stop and Close"), QMessageBox::DestructiveRole);
        break;
    case AppModel::CloseConcern::openTransaction:
        box->setText(QStringLiteral("Commit the open transaction?"));
        box->setInformativeText(
            m_model->sqlWorkspace().transaction().stateText() +
            QStringLiteral(". Its changes are not committed: rolled back, they are gone for good."));
        keep = box->addButton(QStringLiteral("Commit"), QMessageBox::AcceptRole);
        drop = box->addButton(QStringLiteral("Roll Back"), QMessageBox::DestructiveRole);
        break;
    case AppModel::CloseConcern::none:
        break;
    }
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Both Enter and Escape cancel, so no work is dropped or applied by a reflex.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_closeQuestion = box;
    // Captures the box and its buttons, which are still alive here: WA_DeleteOnClose deletes the
    // box later, from the event loop.
    connect(box, &QMessageBox::finished, this, [this, box, keep, drop, concern, leaving] {
        // Cleared first, because settling may lead to another question, which askBeforeLeaving()
        // would otherwise take for a repeat of this one.
        m_closeQuestion = nullptr;
        QAbstractButton* clicked = box->clickedButton();
        // The test for null matters: with no button clicked and no `keep` button, null would equal
        // null and count as keeping the work.
        if (clicked && clicked == keep)
            settleThenLeave(concern, true, leaving);
        else if (clicked && clicked == drop)
            settleThenLeave(concern, false, leaving);
        else
            stayed(leaving);
    });
    // open() is modal to this window only and does not block, so other windows stay usable.
    box->open();
}

// Carries out the answer and then leaves, stays or asks about what is left. It is a coroutine
// whose task the caller drops, so the window may be destroyed during a wait: after each co_await
// `self` is checked before any member or `model` is touched.
QCoro::Task<> MainWindow::settleThenLeave(AppModel::CloseConcern concern, bool keepWork, Leaving leaving)
{
    QPointer<MainWindow> self(this);
    AppModel* model = m_model.get();
    if (concern == AppModel::CloseConcern::openTransaction) {
        // True commits and false rolls back. Both are waited for, which is why this concern is
        // handled before the general case of dropped work.
        auto ending = model->endTransactionBeforeClosing(keepWork);
        const bool ended = co_await ending;
        if (!self)
            co_return;
        // A failed commit stays open with its error; what else is left (staged changes) is asked next.
        if (!ended)
            stayed(leaving);
        else if (model->closeConcern() != AppModel::CloseConcern::none)
            askBeforeLeaving(model->closeConcern(), leaving);
        else
            leave(leaving);
        co_return;
    }
    // Nothing is awaited on this path, so the window cannot have gone in between and `self` needs
    // no check.
    if (!keepWork) {
        // Staged changes are dropped; a running apply or statement is stopped, the apply rolled back.
        if (concern == AppModel::CloseConcern::stagedChanges)
            model->discardPendingChanges();
        else
            model->stopForClosing();
        leave(leaving);
        co_return;
    }
    if (concern == AppModel::CloseConcern::applyRunning) {
        // Three results: no value when the limit passed first, false when the apply failed, true
        // when it committed.
        auto waiting = model->waitForApply(applyWaitLimit);
        const std::optional<bool> committed = co_await waiting;
        if (!self)
            co_return;
        if (!committed) {
            // Past the limit the apply is stopped rather than left to commit unseen after the window.
            model->stopForClosing();
            leave(leaving);
            co_return;
        }
        // A failed apply stays open with its error and the changes still staged.
        if (!*committed) {
            stayed(leaving);
            co_return;
        }
        // Changes may have been staged meanwhile: ask again about what is left.
        if (model->closeConcern() != AppModel::CloseConcern::none) {
            askBeforeLeaving(model->closeConcern(), leaving);
            co_return;
        }
        leave(leaving);
        co_return;
    }
    // Only staged changes to be applied get this far: transactions and running applies have
    // returned above, and a running statement offers no way to keep it.
    auto applying = model->applyBeforeClosing();
    const bool applied = co_await applying;
    if (!self)
        co_return;
    // A failed apply stays open with its error and the changes still staged.
    if (applied)
        leave(leaving);
    else
        stayed(leaving);
}

// For leave(), which has no use for the result of the close.
void MainWindow::closeApproved()
{
    closeSettled();
}

// The tools over both grids: the selection's figures in the status bar and find.
void MainWindow::addGridTools()
{
    // The figures ask for their table through this function, so they describe the grid of the
    // current mode.
    m_selectionFigures = new SelectionFiguresView([this]() -> QTableView* {
        const DatabaseView* view = m_content->databaseView();
        return m_model->workspaceMode() == WorkspaceMode::sql ? view->sqlResultGrid()->table()
                                                              : view->dataGrid()->table();
    });
    // Both grids are followed for good, and a change of mode refreshes too, since it changes which
    // selection counts without changing either one.
    m_selectionFigures->follow(m_content->databaseView()->dataGrid()->table());
    m_selectionFigures->follow(m_content->databaseView()->sqlResultGrid()->table());
    connect(m_model.get(), &AppModel::workspaceModeChanged, m_selectionFigures,
            &SelectionFiguresView::refresh);
    statusBar()->addWidget(m_selectionFigures, 1);
    m_tableFind = new FindBar(m_content->databaseView()->dataGrid()->table(), true);
    m_resultFind = new FindBar(m_content->databaseView()->sqlResultGrid()->table(), false);
    // Turns a search into a filter of the browsed table: "abc" becomes the pattern "%abc%", which
    // matches it anywhere in the column. Only the table's bar is connected; the result's bar has
    // no such filter.
    connect(m_tableFind, &FindBar::filterRequested, this, [this](const QString& column, const QString& text) {
        BrowsedTable& browsed = m_model->browsedTable();
        browsed.setFilterColumn(column);
        browsed.setFilterOperator(FilterOperator::like);
        browsed.setFilterValue(QLatin1Char('%') + text + QLatin1Char('%'));
        Ui::start(m_model->applyFilter());
    });

    DataGridView* grid = m_content->databaseView()->dataGrid();
    m_formAction = new QAction(QStringLiteral("Form"), this);
    m_formAction->setObjectName(QStringLiteral("formAction"));
    m_formAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // Limits the shortcut to when the focus is in a widget holding the action or in one of its
    // children, so it does not fire from elsewhere in the window.
    m_formAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_formAction, &QAction::triggered, this, [this, grid] {
        const QModelIndex current = grid->table()->currentIndex();
        // Without a current cell, or on a row that is not one of the page's, there is no record to
        // show.
        if (!current.isValid() || !grid->gridModel()->isPageRow(current.row()))
            return;
        // Made on first use and kept for the next; the destructor deletes it.
        if (!m_rowForm) {
            m_rowForm = new RowFormView(new RowForm(*m_model), this);
            // The grid follows the form's row, so the two show the same one.
            connect(m_rowForm->form(), &RowForm::changed, m_rowForm, [grid, form = m_rowForm->form()] {
                const QModelIndex at = grid->table()->currentIndex();
                // Moves the grid only when the rows differ, so a change that leaves the row alone
                // does not touch the selection. The column is kept: with the form on row 5 and the
                // grid at row 3, column 2, the grid goes to row 5, column 2.
                if (form->row() >= 0 && at.isValid() && at.row() != form->row())
                    grid->table()->setCurrentIndex(grid->gridModel()->index(int(form->row()), at.column()));
            });
        }
        // The row is set before the window is shown, so a form opened again does not first appear
        // with its former row.
        m_rowForm->form()->showRow(current.row());
        m_rowForm->show();
        m_rowForm->raise();
        m_rowForm->activateWindow();
    });
    grid->addRowCommand(m_formAction);

    // Over the content, which goes before the model does.
    m_referencePicker = new ReferencePickerView(new ReferencePicker(*m_model), grid->table(), m_content);
}

} // namespace Tabulon
