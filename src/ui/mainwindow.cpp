#include "ui/mainwindow.h"

#include "persistence/windowstate.h"
#include "ui/contentview.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>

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
    QAction* close = file->addAction(QStringLiteral("Close Window"), this, &QWidget::close);
    close->setObjectName(QStringLiteral("closeWindowAction"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace Tabulon
