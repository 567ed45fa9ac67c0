#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace Tabulon {

class AppModel;

// "Export…" and "Import CSV…" in a window's File menu. Export takes the selected table (every page under
// its sort and filter) in the data workspace and the result in the SQL workspace.
class TransferMenu : public QObject {
    Q_OBJECT
public:
    TransferMenu(AppModel* model, QMenu* menu, QWidget* window);

    QAction* exportAction() const { return m_export; }
    QAction* importAction() const { return m_import; }

    // The sheets, also reached by the tests.
    void showExportSheet();
    void showImportSheet(const QString& path);

private:
    void showEnabling();
    void chooseImportFile();

    AppModel* m_model;
    QWidget* m_window;
    QAction* m_export;
    QAction* m_import;
};

} // namespace Tabulon
