#pragma once

#include <QWidget>

class QAction;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace Tabulon {

class AppModel;
class DataGridView;
class SQLResultGridView;
class InspectorView;
class SidebarView;
class WorkspaceHeaderView;

// The workspace of an open database: a toolbar over three columns — the sidebar, the table or SQL
// workspace under its header bar, and the inspector. The side columns resize within their ranges and
// start from, and report back to, the window's stored widths.
class DatabaseView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimum = 260;
    static constexpr int sidebarMaximum = 380;
    static constexpr int inspectorMinimum = 260;
    static constexpr int inspectorMaximum = 480;

    explicit DatabaseView(AppModel* model, QWidget* parent = nullptr);

    QToolBar* toolbar() const { return m_toolbar; }
    QAction* tableAction() const { return m_tableAction; }
    QAction* sqlAction() const { return m_sqlAction; }
    QAction* refreshAction() const { return m_refreshAction; }
    // The small busy indicator, shown while the model loads.
    QWidget* busyIndicator() const { return m_busy; }
    QSplitter* splitter() const { return m_splitter; }
    SidebarView* sidebar() const { return m_sidebar; }
    WorkspaceHeaderView* header() const { return m_header; }
    InspectorView* inspector() const { return m_inspector; }
    DataGridView* dataGrid() const { return m_grid; }
    SQLResultGridView* sqlResultGrid() const { return m_sqlResultGrid; }
    // The table workspace with its table controls, editing bar and pager, and the SQL workspace.
    QWidget* tableWorkspace() const { return m_tableWorkspace; }
    QWidget* tableControlsSlot() const { return m_tableControls; }
    QWidget* editingBarSlot() const { return m_editingBar; }
    QWidget* pagerSlot() const { return m_pager; }
    QWidget* sqlWorkspace() const { return m_sqlWorkspace; }
    QWidget* structureWorkspace() const { return m_structureWorkspace; }
    // The panes F6 moves between, in order: the sidebar's list, the table controls, the grid (or the
    // SQL workspace), the inspector and the editing bar; hidden panes are skipped.
    QList<QWidget*> focusPanes() const;
    // Moves the keyboard focus to the next (or previous) pane.
    void focusNextPane(bool backwards = false);
    QWidget* currentWorkspace() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showEnabling();
    void showWorkspace();
    void placePager();
    void reportWidths();
    void reportWidth(QWidget* column);

    AppModel* m_model;
    QToolBar* m_toolbar;
    QAction* m_tableAction;
    QAction* m_sqlAction;
    QAction* m_refreshAction;
    QWidget* m_busy;
    QAction* m_busyAction;
    QSplitter* m_splitter;
    SidebarView* m_sidebar;
    WorkspaceHeaderView* m_header;
    QStackedWidget* m_workspaces;
    QWidget* m_tableWorkspace;
    QWidget* m_tableControls;
    QWidget* m_editingBar;
    DataGridView* m_grid;
    SQLResultGridView* m_sqlResultGrid = nullptr;
    QWidget* m_structureWorkspace;
    QWidget* m_pager;
    QWidget* m_sqlWorkspace;
    InspectorView* m_inspector;
    // The stored widths are applied when the view is first shown; widths are reported only after that,
    // so the layout's first guesses never overwrite them.
    bool m_widthsApplied = false;
};

} // namespace Tabulon
