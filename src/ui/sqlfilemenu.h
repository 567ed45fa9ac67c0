#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace Tabulon {

class AppModel;

// "Open SQL File…" and "Save SQL As…" in a window's File menu: the SQL editor's text from and to a
// UTF-8 file. A file opens in a query tab of its own, so no text in the editor is replaced.
class SqlFileMenu : public QObject {
    Q_OBJECT
public:
    // Larger files are refused: a script past this is data, better imported than edited.
    static constexpr qint64 largestFile = 100 * 1024 * 1024;

    SqlFileMenu(AppModel* model, QMenu* menu, QWidget* window);

    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }

    // Puts the file's text into the SQL editor and shows it, with a progress bar while a large one is
    // read; false, with the reason as the window's error, when the file can't be read, is too large or
    // is not UTF-8 text, and false alone when the user cancels the reading.
    bool openFile(const QString& path);
    // Writes the editor's text as UTF-8 (whole or not at all); false, with the reason, on failure.
    bool saveFile(const QString& path);

private:
    void showEnabling();
    void chooseFileToOpen();
    void chooseFileToSave();

    AppModel* m_model;
    QWidget* m_window;
    QAction* m_open;
    QAction* m_save;
    QString m_lastPath; // the file last opened or saved, where the pickers start
};

} // namespace Tabulon
