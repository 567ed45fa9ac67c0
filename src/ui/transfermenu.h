#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <utility>

class QAction;
class QMenu;
class QWidget;

namespace Tabulon {

class BrowsedTable;
class ShownResult;
class TransferActions;

// "Export…" and "Import CSV…" in a window's File menu. Export takes the selected table (every page under
// its sort and filter) in the data workspace and the result in the SQL workspace, or only the cells
// selected in the grid when the user says so.
class TransferMenu : public QObject {
    Q_OBJECT
public:
    // The actions start `transfers`; the sheets name the table `browsed` shows, or the result `shown`.
    TransferMenu(TransferActions* transfers, const BrowsedTable* browsed, const ShownResult* shown,
                 QMenu* menu, QWidget* window);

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

    TransferActions* m_transfers;
    const BrowsedTable* m_browsed;
    const ShownResult* m_shown;
    QWidget* m_window;
    QAction* m_export;
    QAction* m_import;
    SelectionProvider m_selection;
};

} // namespace Tabulon
