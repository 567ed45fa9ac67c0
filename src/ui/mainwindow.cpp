#include "ui/mainwindow.h"

#include "ui/tabuloncommands.h"
#include "ui/updatercontroller.h"

#include "persistence/windowstate.h"
#include "ui/contentview.h"
#include "ui/transfermenu.h"
#include "ui/transferprogressview.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

namespace Tabulon {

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
}

MainWindow::~MainWindow()
{
    // The views go first: they may still reach the model while they are torn down.
    delete takeCentralWidget();
}

void MainWindow::buildMenus()
{
    QMenu* application = menuBar()->addMenu(QStringLiteral("Tabulon"));
    QAction* settings =
        application->addAction(QStringLiteral("Settings…"), this, &MainWindow::settingsRequested);
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    application->addSeparator();
    QAction* quit = application->addAction(QStringLiteral("Quit Tabulon"), this, &MainWindow::quitRequested);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    QAction* newWindow = file->addAction(QStringLiteral("New Window"), this, &MainWindow::newWindowRequested);
    newWindow->setObjectName(QStringLiteral("newWindowAction"));
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    m_transferMenu = new TransferMenu(m_model.get(), file, this);
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("Close Window"), this, &QWidget::close);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    m_databaseMenu = new DatabaseMenu(m_model.get(), menuBar()->addMenu(QStringLiteral("Database")));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("About Tabulon"), this, [this] {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Tabulon"),
                                    QStringLiteral("Tabulon %1\nA desktop database client.")
                                        .arg(QCoreApplication::applicationVersion()),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    about->setMenuRole(QAction::AboutRole);
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates..."), this, [this] {
        if (m_updater && m_updater->canCheckForUpdates())
            m_updater->checkForUpdates();
    });
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesAction"));
    m_checkForUpdates->setEnabled(false);
}

void MainWindow::setUpdater(UpdaterController* updater)
{
    m_updater = updater;
    const auto showEnabling = [this] {
        m_checkForUpdates->setEnabled(m_updater && m_updater->canCheckForUpdates());
    };
    connect(updater, &UpdaterController::canCheckForUpdatesChanged, this, showEnabling);
    showEnabling();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace Tabulon
