/*
 * Opens UTF-8 SQL files into query tabs and writes the current tab's text back to disk, through
 * two menu actions that are enabled according to the model's state. Both actions go from a file
 * dialog to openFile or saveFile, which return false on failure and leave the tabs as they were.
 * Opening reads and decodes the whole file before it changes a tab, so a cancelled or failed read
 * leaves no partial text. A successful open or save updates m_lastPath, where the next dialog of
 * either kind starts.
 */
#include "ui/sqlfilemenu.h"

#include "persistence/statefilewrite.h"
#include "workspace/appmodel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QStringDecoder>

#include <memory>

namespace Tabulon {

namespace {

const QStringList nameFilters{QStringLiteral("SQL Files (*.sql)"), QStringLiteral("All Files (*)")};

} // namespace

// The window is the parent and so owns this object; the actions belong to the menu.
SqlFileMenu::SqlFileMenu(AppModel* model, QMenu* menu, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    m_open = menu->addAction(QStringLiteral("Open SQL File\u2026"), this, &SqlFileMenu::chooseFileToOpen);
    m_open->setObjectName(QStringLiteral("openSQLFileAction"));
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    m_save = menu->addAction(QStringLiteral("Save SQL As\u2026"), this, &SqlFileMenu::chooseFileToSave);
    m_save->setObjectName(QStringLiteral("saveSQLFileAction"));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(m_model, &AppModel::screenChanged, this, &SqlFileMenu::showEnabling);
    connect(&m_model->queryRun(), &QueryRun::stateChanged, this, &SqlFileMenu::showEnabling);
    // The signals report only later changes, so the starting state is set here.
    showEnabling();
}

void SqlFileMenu::showEnabling()
{
    const bool open = m_model->screen() == AppModel::Screen::database;
    // A file opens in a tab of its own, and tabs stay as they are while a statement runs.
    m_open->setEnabled(open && m_model->canChangeQueryTabs());
    m_save->setEnabled(open);
}

bool SqlFileMenu::openFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // The isFile test turns away directories and missing paths before anything is read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        m_model->setErrorMessage(QStringLiteral("Could not open %1: %2").arg(name, file.errorString()));
        return false;
    }
    if (file.size() > largestFile) {
        m_model->setErrorMessage(
            QStringLiteral("%1 is larger than 100 MB, too large for the SQL editor.").arg(name));
        return false;
    }
    // Read and decoded a piece at a time, with a progress bar past a few megabytes.
    constexpr qint64 piece = 4 * 1024 * 1024;
    std::unique_ptr<QProgressDialog> progress;
    if (file.size() > piece) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Opening %1\u2026").arg(name),
                                                     QStringLiteral("Cancel"), 0, 100, m_window);
        progress->setObjectName(QStringLiteral("openSQLFileProgress"));
        progress->setWindowModality(Qt::WindowModal);
        // Shows the dialog at once instead of after Qt's default delay.
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    // UTF-8 needs at least one byte per UTF-16 unit, so the byte count is enough room.
    text.reserve(file.size());
    qint64 read = 0;
    while (!file.atEnd() && read <= largestFile) {
        // Allows one byte past the limit, so a file that grew after the size check ends the loop
        // with read > largestFile and is refused below.
        const QByteArray bytes = file.read(std::min(piece, largestFile + 1 - read));
        if (file.error() != QFileDevice::NoError)
            break;
        read += bytes.size();
        // The decoder keeps its state between calls, so a character split across two pieces still
        // decodes correctly.
        text += decoder(bytes);
        if (progress) {
            // A 10 MiB file shows 40, 80, then 100. On a modal dialog setValue also processes
            // events, which lets Cancel arrive but also lets the model change during the loop.
            progress->setValue(int(read * 100 / std::max<qint64>(1, file.size())));
            if (progress->wasCanceled())
                return false;
        }
    }
    if (file.error() != QFileDevice::NoError || read > largestFile) {
        m_model->setErrorMessage(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
        return false;
    }
    if (decoder.hasError()) {
        m_model->setErrorMessage(QStringLiteral("%1 is not UTF-8 text.").arg(name));
        return false;
    }
    // Checked after reading because events handled meanwhile may have made the tabs unchangeable.
    if (!m_model->canChangeQueryTabs())
        return false;
    m_lastPath = path;
    m_model->showSQLWorkspace();
    // The file gets a tab named after it; an empty tab is taken over rather than left behind.
    if (m_model->queryTabs().text().trimmed().isEmpty()) {
        m_model->queryTabs().setText(text);
        m_model->queryTabs().rename(m_model->queryTabs().current(), name);
    } else {
        m_model->addQueryTab(name, text);
    }
    return true;
}

bool SqlFileMenu::saveFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // An empty optional means the write succeeded; otherwise it holds the reason shown to the
    // user.
    if (const std::optional<QString> problem =
            StateFileWrite::to(path, m_model->queryTabs().text().toUtf8())) {
        m_model->setErrorMessage(QStringLiteral("Could not save %1: %2").arg(name, *problem));
        return false;
    }
    m_lastPath = path;
    // The tab is named after the file it now lives in.
    m_model->queryTabs().rename(m_model->queryTabs().current(), name);
    return true;
}

void SqlFileMenu::chooseFileToOpen()
{
    const QString path = QFileDialog::getOpenFileName(m_window, QStringLiteral("Open SQL File"),
                                                      m_lastPath.isEmpty() ? QDir::homePath() : m_lastPath,
                                                      nameFilters.join(QStringLiteral(";;")));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    openFile(path);
}

void SqlFileMenu::chooseFileToSave()
{
    QString path = QFileDialog::getSaveFileName(
        m_window, QStringLiteral("Save SQL As"),
        m_lastPath.isEmpty() ? QDir::home().filePath(QStringLiteral("query.sql")) : m_lastPath,
        nameFilters.join(QStringLiteral(";;")));
    if (path.isEmpty())
        return;
    saveFile(path);
}

} // namespace Tabulon
