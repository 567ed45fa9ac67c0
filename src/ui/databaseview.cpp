/*
 * Builds the window's main area and keeps it in step with the model: a toolbar above a splitter
 * holding the sidebar, a stack of three workspaces and the inspector. Model signals lead to
 * showEnabling, which sets the toolbar's state, and to showWorkspace, which picks the stack's page
 * from the workspace mode and then places the floating pager. Side column widths are read from the
 * window state on the first show; after that, an event filter reports each resize back. The flag
 * m_widthsApplied separates these two phases, so widths must be applied before any are reported.
 */
#include "ui/databaseview.h"

#include "ui/editingbarview.h"
#include "ui/pagerbar.h"
#include "ui/sqlresultgridview.h"
#include "ui/sqlworkspaceview.h"
#include "ui/structureview.h"
#include "ui/tablecontrolsview.h"

#include "persistence/windowstate.h"
#include "ui/datagridview.h"
#include "ui/inspectorview.h"
#include "ui/referencingrowsview.h"
#include "ui/resulttablemodel.h"
#include "ui/sidebarview.h"
#include "ui/uistyle.h"
#include "ui/workspaceheaderview.h"
#include "workspace/appmodel.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Tabulon {

QList<QWidget*> DatabaseView::focusPanes() const
{
    // The order of this list is the order F6 follows. The third entry depends on the workspace
    // mode, and in table mode it is the inner table rather than the whole grid view.
    QList<QWidget*> panes{
        static_cast<QWidget*>(m_sidebar->tableList()), static_cast<QWidget*>(m_tableControls),
        m_model->workspaceMode() == WorkspaceMode::sql         ? m_sqlWorkspace
        : m_model->workspaceMode() == WorkspaceMode::structure ? m_structureWorkspace
                                                               : static_cast<QWidget*>(m_grid->table()),
        static_cast<QWidget*>(m_inspector), static_cast<QWidget*>(m_editingBar)};
    // isVisible is also false for a child of a hidden parent, so the table controls and the
    // editing bar drop out while another workspace is on top. Before the window is shown, the list
    // ends up empty.
    panes.removeIf([](QWidget* pane) { return !pane->isVisible(); });
    return panes;
}

void DatabaseView::focusNextPane(bool backwards)
{
    const QList<QWidget*> panes = focusPanes();
    if (panes.isEmpty())
        return;
    // Finds the pane that holds the focus, either itself or through a descendant. -1 stays when
    // the focus is outside the panes, and the move then starts at the first pane in both
    // directions.
    qsizetype at = -1;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && (focused == panes.at(i) || panes.at(i)->isAncestorOf(focused)))
            at = i;
    }
    const qsizetype count = panes.size();
    // Going back adds count - 1 instead of subtracting 1, because the remainder of a negative
    // number is negative in C++. With 5 panes, going back from 0 gives (0 + 4) % 5 = 4, and going
    // forward from 4 gives 5 % 5 = 0.
    const qsizetype next = at < 0 ? 0 : (at + (backwards ? count - 1 : 1)) % count;
    QWidget* pane = panes.at(next);
    // A pane that takes no focus itself hands it to its first control that does.
    if (pane->focusPolicy() == Qt::NoFocus || !pane->isEnabled()) {
        for (QWidget* child : pane->findChildren<QWidget*>()) {
            // Tests the TabFocus bit, so a control that takes focus by click alone is passed over.
            // If no child qualifies, the pane itself stays the target.
            if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
                pane = child;
                break;
            }
        }
    }
    pane->setFocus(Qt::ShortcutFocusReason);
}

DatabaseView::DatabaseView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_toolbar(new QToolBar)
    , m_splitter(new QSplitter(Qt::Horizontal))
    , m_sidebar(new SidebarView(&model->catalog(), &model->connection(), &model->browsedTable(), model))
    , m_header(new WorkspaceHeaderView(model, &model->sqlWorkspace().transaction()))
    , m_workspaces(new QStackedWidget)
    , m_tableWorkspace(new QWidget)
    , m_tableControls(new TableControlsView(model, &model->browsedTable()))
    , m_editingBar(new EditingBarView(model, &model->stagedChanges(), &model->browsedTable()))
    , m_grid(new DataGridView(model))
    , m_structureWorkspace(new StructureView(&model->structureBrowser(), &model->browsedTable(),
                                             [model] { return model->reloadStructure(); }))
    , m_pager(new PagerBar(model, &model->browsedTable(), &model->shownResult(), model->preferences().get()))
    , m_sqlWorkspace(new SQLWorkspaceView(model, &model->queryTabs(), &model->sqlWorkspace()))
    , m_inspector(new InspectorView({&model->cellSelection(), &model->browsedTable(), &model->stagedChanges(),
                                     model, [model](const QString& error) { model->setErrorMessage(error); },
                                     new ReferencingRowsView(&model->keyTrail(), [model](qsizetype index) {
                                         return model->openReferencingRows(index);
                                     })}))
{
    const QColor iconColor = palette().color(QPalette::ButtonText);
    m_toolbar->setObjectName(QStringLiteral("workspaceToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(16, 16));
    m_tableAction = m_toolbar->addAction(Ui::symbolIcon(QStringLiteral("tablecells"), iconColor),
                                         QStringLiteral("Table"));
    m_tableAction->setToolTip(QStringLiteral("Show selected table"));
    m_sqlAction =
        m_toolbar->addAction(Ui::symbolIcon(QStringLiteral("terminal"), iconColor), QStringLiteral("SQL"));
    m_sqlAction->setToolTip(QStringLiteral("Open SQL editor"));
    m_refreshAction = m_toolbar->addAction(Ui::symbolIcon(QStringLiteral("arrow.clockwise"), iconColor),
                                           QStringLiteral("Refresh"));
    m_refreshAction->setToolTip(QStringLiteral("Refresh tables"));
    auto* busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("busyIndicator"));
    busy->setRange(0, 0); // no known end: the bar just shows that something runs
    busy->setTextVisible(false);
    busy->setFixedSize(64, 10);
    m_busy = busy;
    // A widget in a toolbar is shown and hidden through the action that addWidget returns, so
    // showEnabling works on this action and not on the bar itself.
    m_busyAction = m_toolbar->addWidget(busy);

    // A saved connection's colour tints the toolbar, so a production window is never taken for another.
    const auto tint = [this] {
        // Without a profile or a colour, the fill is switched off and the view's own Window colour
        // is put back, so a tint from an earlier connection doesn't linger.
        const std::optional<ConnectionProfile>& profile = m_model->connection().profile();
        const std::optional<QString> color = profile ? profile->color : std::nullopt;
        m_toolbar->setAutoFillBackground(color.has_value());
        QPalette palette = m_toolbar->palette();
        palette.setColor(QPalette::Window, color ? Ui::tintColor(*color, this->palette())
                                                 : this->palette().color(QPalette::Window));
        m_toolbar->setPalette(palette);
        m_toolbar->setProperty("connectionColor", color.value_or(QString()));
    };
    connect(&m_model->connection(), &OpenConnection::profileChanged, this, tint);
    // The signal reports later changes; this call covers a profile that is already set.
    tint();

    connect(m_tableAction, &QAction::triggered, this, [this] { Ui::start(m_model->showTableWorkspace()); });
    connect(m_sqlAction, &QAction::triggered, m_model, &AppModel::showSQLWorkspace);
    connect(m_refreshAction, &QAction::triggered, this, [this] { Ui::start(m_model->refresh()); });

    // The table workspace: the table's controls above the grid, the pager floating over its bottom.
    auto* tableLayout = new QVBoxLayout(m_tableWorkspace);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    tableLayout->addWidget(m_tableControls);
    tableLayout->addWidget(m_editingBar);
    tableLayout->addWidget(m_grid, 1);
    // The pager gets the workspace as its parent but is kept out of the layout, which would
    // otherwise give it a row of its own. placePager sets its position by hand.
    m_pager->setParent(m_tableWorkspace);
    m_pager->adjustSize();
    m_sqlResultGrid = new SQLResultGridView(model);
    static_cast<SQLWorkspaceView*>(m_sqlWorkspace)->setResultView(m_sqlResultGrid);
    // With no layout to move the pager, the filter calls placePager whenever the workspace is
    // resized.
    m_tableWorkspace->installEventFilter(this);
    m_workspaces->addWidget(m_tableWorkspace);
    m_workspaces->addWidget(m_sqlWorkspace);
    m_workspaces->addWidget(m_structureWorkspace);

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detailArea"));
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addWidget(m_header);
    detailLayout->addWidget(m_workspaces, 1);

    m_sidebar->setMinimumWidth(sidebarMinimum);
    m_sidebar->setMaximumWidth(sidebarMaximum);
    m_inspector->setMinimumWidth(inspectorMinimum);
    m_inspector->setMaximumWidth(inspectorMaximum);
    detail->setMinimumWidth(200);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(detail);
    m_splitter->addWidget(m_inspector);
    // Dragging a handle can't fold a column away, so the minimum widths above hold. With the
    // stretch factors below, extra window width goes to the middle column.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    m_splitter->setHandleWidth(1);
    m_sidebar->installEventFilter(this);
    m_inspector->installEventFilter(this);

    // An edit in the inspector lands on the data grid's current cell, in the table workspace only.
    m_inspector->setEditTargetProvider([this]() -> std::optional<InspectorView::EditTarget> {
        // Looked up at the time of each call, so the target follows the cursor. There is none
        // outside the table workspace, without a current cell, in a grid that can't be edited, or
        // on a row that is staged but not on the page.
        const QModelIndex current = m_grid->table()->currentIndex();
        if (m_model->workspaceMode() != WorkspaceMode::table || !current.isValid() || !m_grid->isEditable() ||
            !m_grid->gridModel()->isPageRow(current.row()))
            return std::nullopt;
        return InspectorView::EditTarget{m_grid->gridModel()->row(current),
                                         m_grid->gridModel()->column(current)};
    });

    auto* nextPane = new QShortcut(QKeySequence(Qt::Key_F6), this);
    // The shortcut works while the focus is in this view or one of its descendants.
    nextPane->setContext(Qt::WidgetWithChildrenShortcut);
    connect(nextPane, &QShortcut::activated, this, [this] { focusNextPane(); });
    auto* previousPane = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    previousPane->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previousPane, &QShortcut::activated, this, [this] { focusNextPane(true); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_splitter, 1);

    // tableChanged is connected to both slots, since a selected table decides the Table action as
    // well as the visibility of the controls. rowsChanged reaches showWorkspace because the pager
    // needs a result with columns.
    connect(&m_model->browsedTable(), &BrowsedTable::tableChanged, this, &DatabaseView::showEnabling);
    connect(&m_model->busy(), &BusyCounter::busyChanged, this, &DatabaseView::showEnabling);
    connect(&m_model->connection(), &OpenConnection::sessionChanged, this, &DatabaseView::showEnabling);
    connect(&m_model->stagedChanges(), &StagedChanges::changesChanged, this, &DatabaseView::showEnabling);
    connect(&m_model->stagedChanges(), &StagedChanges::isApplyingChanged, this, &DatabaseView::showEnabling);
    connect(&m_model->queryRun(), &QueryRun::stateChanged, this, &DatabaseView::showEnabling);
    connect(m_model, &AppModel::workspaceModeChanged, this, &DatabaseView::showWorkspace);
    connect(&m_model->browsedTable(), &BrowsedTable::tableChanged, this, &DatabaseView::showWorkspace);
    connect(&m_model->shownResult(), &ShownResult::rowsChanged, this, &DatabaseView::showWorkspace);
    // Nothing has been emitted yet for the state the model is already in, so both slots run once
    // by hand.
    showEnabling();
    showWorkspace();
}

QWidget* DatabaseView::currentWorkspace() const
{
    return m_workspaces->currentWidget();
}

void DatabaseView::showEnabling()
{
    m_tableAction->setEnabled(m_model->browsedTable().table().has_value());
    m_refreshAction->setEnabled(m_model->canRefresh());
    m_busyAction->setVisible(m_model->busy().isBusy());
}

void DatabaseView::showWorkspace()
{
    const WorkspaceMode mode = m_model->workspaceMode();
    // Pages are chosen by pointer, so the order in which they were added to the stack doesn't
    // matter. Any mode other than sql or structure shows the table workspace.
    m_workspaces->setCurrentWidget(mode == WorkspaceMode::sql         ? m_sqlWorkspace
                                   : mode == WorkspaceMode::structure ? m_structureWorkspace
                                                                      : m_tableWorkspace);
    const bool tableSelected = m_model->browsedTable().table().has_value();
    m_tableControls->setVisible(tableSelected);
    m_editingBar->setVisible(tableSelected);
    // A selected table isn't enough for the pager: until its result has columns there is nothing
    // to page through.
    m_pager->setVisible(tableSelected && !m_model->shownResult().rows().columns().isEmpty());
    placePager();
}

void DatabaseView::placePager()
{
    // Centred at the bottom edge, 16 above it, over the grid; never wider than the grid.
    const QRect area = m_tableWorkspace->rect();
    // The width is fitted before the size is read, as the position and the grid's inset are both
    // worked out from that size. In an area 1000 wide, center().x() is 499, so a pager 400 wide
    // starts at 499 - 200 = 299. The lower bound of 0 keeps the left end in view.
    static_cast<PagerBar*>(m_pager)->fitWidth(area.width() - 16);
    const QSize size = m_pager->size();
    m_pager->move(std::max(0, area.center().x() - size.width() / 2), area.bottom() - 16 - size.height());
    // The pager and the grid are siblings that overlap, so the pager has to be on top to be seen
    // and clicked. A pager 32 high then asks the grid for an inset of 32 + 16 + 8 = 56.
    m_pager->raise();
    // The grid's last row stays clear of the pager, however tall the style makes it.
    m_grid->setBottomInset(size.height() + 16 + 8);
}

void DatabaseView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes each time the view reappears. Applying the stored widths again would undo
    // what the user has dragged since.
    if (m_widthsApplied)
        return;
    if (const std::shared_ptr<WindowState>& state = m_model->windowState()) {
        const int sidebar = int(state->sidebarWidth());
        const int inspector = int(state->inspectorWidth());
        const int handles = 2 * m_splitter->handleWidth();
        // The middle column gets what the others leave: 1200 - 260 - 300 - 2 = 638 with handles 1
        // wide. The floor of 200 matches the minimum width set in the constructor. The sizes below
        // must be in the order in which the columns were added.
        const int detail = std::max(200, m_splitter->width() - sidebar - inspector - handles);
        m_splitter->setSizes({sidebar, detail, inspector});
    }
    // Set after setSizes, so that resizes arriving during it go unreported; reportWidths then
    // sends the widths the splitter settled on. The flag is also set when there is no window
    // state.
    m_widthsApplied = true;
    reportWidths();
}

bool DatabaseView::eventFilter(QObject* watched, QEvent* event)
{
    // The pager is placed on any resize, but side columns are reported once the stored widths are
    // in. Events are watched, not consumed: the base class's answer is returned.
    if (event->type() == QEvent::Resize) {
        if (watched == m_tableWorkspace)
            placePager();
        else if (m_widthsApplied && watched == m_sidebar)
            reportWidth(m_sidebar);
        else if (m_widthsApplied && watched == m_inspector)
            reportWidth(m_inspector);
    }
    return QWidget::eventFilter(watched, event);
}

void DatabaseView::reportWidths()
{
    reportWidth(m_sidebar);
    reportWidth(m_inspector);
}

// Takes one of the two side columns: whatever isn't the sidebar is stored as the inspector's
// width. Without a window state, nothing is reported.
void DatabaseView::reportWidth(QWidget* column)
{
    // The window state ignores widths below the minimum and clamps the rest to the column's range.
    if (const std::shared_ptr<WindowState>& state = m_model->windowState()) {
        if (column == m_sidebar)
            state->reportSidebarWidth(column->width());
        else
            state->reportInspectorWidth(column->width());
    }
}

} // namespace Tabulon
