#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <utility>

class QAction;
class QMenu;
class QWidget;

namespace Tabulon {

class AppModel;

// "Export…" and "Import CSV…" in a window's File menu. Export takes the selected table (every page under
// its sort and filter) in the data workspace and the result in the SQL workspace, or only the cells
// selected in the grid when the user says so.
class TransferMenu : public QObject {
    Q_OBJECT
public:
    TransferMenu(AppModel* model, QMenu* menu, QWidget* window);

    // The rows and columns selected in the grid of the workspace on screen, as positions in its result.
    using SelectionProvider = std::function<std::pair<QList<qsizetype>, QList<qsizetype>>()>;
    void setSelectionProvider(SelectionProvider provider) { m_selection = std::move(provider); }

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
    SelectionProvider m_selection;
};

} // namespace Tabulon
