/*
 * Shows the browsed table's rows in an editable grid, or a placeholder when there is no table or
 * no columns. New rows arrive through showResult, which fills the grid model, then the marks, the
 * column widths and the visible face. Edits, NULLs and deletes are handed to the application model
 * as staged changes, and its change signal comes back to showMarks, which redraws them. Column
 * widths take their own path: a user's resize is collected in m_unsavedWidths and written to the
 * window state after a pause. While m_fitting is set, resizes come from the code and are not
 * collected.
 */
#include "ui/datagridview.h"

#include "persistence/apppreferences.h"
#include "persistence/windowstate.h"
#include "ui/columnfit.h"
#include "ui/gridcopyactions.h"
#include "ui/headercell.h"
#include "ui/placeholderview.h"
#include "ui/resulttablemodel.h"
#include "ui/uistyle.h"
#include "ui/valuecell.h"
#include "workspace/appmodel.h"
#include "workspace/stagedmarks.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Whether an empty text is a value the column takes as typed (text columns, not numbers or blobs).
bool takesEmptyText(const ColumnInfo& column)
{
    // The column's own parser decides. An exception means that its type can't read an empty
    // string, and a result of another kind than text counts as no as well.
    try {
        return AppModel::parsedValue(QString(), column).kind() == DBValue::Kind::Text;
    } catch (...) {
        return false;
    }
}

} // namespace

DataGridView::DataGridView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_faces(new QStackedWidget)
    , m_noTable(new PlaceholderView(QStringLiteral("tablecells"), QStringLiteral("Select a table"),
                                    QStringLiteral("Choose a table in the sidebar to see its rows.")))
    , m_noColumns(new PlaceholderView(QStringLiteral("rectangle.split.3x1"), QStringLiteral("No columns")))
    , m_gridFrame(new QWidget)
    , m_table(new QTableView)
    , m_header(new HeaderCellView)
    , m_gridModel(new ResultTableModel(this))
    , m_cells(new EditableValueCell([this](const QModelIndex& index, const QString& text,
                                           bool changed) { commitEdit(index, text, changed); },
                                    this))
    , m_saveWidths(new QTimer(this))
{
    // rememberWidth restarts this timer at each step of a drag, so a whole drag is saved once, 300
    // ms after its last step.
    m_saveWidths->setSingleShot(true);
    m_saveWidths->setInterval(300);
    connect(m_saveWidths, &QTimer::timeout, this, &DataGridView::saveWidths);
    m_table->setObjectName(QStringLiteral("dataGrid"));
    m_table->setAccessibleName(QStringLiteral("Table data"));
    setUpGridTable(m_table, m_header, m_gridModel, m_cells);
    followRowDensity(m_table, m_model->preferences().get());
    // The provider reads the sort and the workspace mode from the model at each call, so a repaint
    // of the header is enough when they change. The action keeps its own copies of the model
    // pointer and the column name and depends on neither the section nor this cell.
    m_header->setCellProvider([this](int section) {
        HeaderCell cell;
        cell.title = m_gridModel->result().columns().value(section).name;
        cell.sortState = m_model->browsedTable().sort();
        cell.isSortable = m_model->workspaceMode() == WorkspaceMode::table;
        cell.action = [model = m_model, name = cell.title] { Ui::start(model->toggleSort(name)); };
        return cell;
    });

    m_copyActions = new GridCopyActions(
        m_table, m_gridModel,
        [this]() -> std::optional<GridCopyActions::InsertTarget> {
            // Without a browsed table there is nothing to name in an INSERT, so the copy actions
            // get no target.
            const std::optional<TableInfo>& table = m_model->browsedTable().table();
            if (!table)
                return std::nullopt;
            const DatabaseKind kind = m_model->connection().kind().value_or(DatabaseKind::sqlite);
            // SQLite's one schema is implied; servers name it so the statements run from any default.
            const QString schema = kind == DatabaseKind::sqlite ? QString() : table->schema;
            return GridCopyActions::InsertTarget{schema, table->name, RangeCopy::Dialect::of(kind)};
        },
        [model = m_model](ResultSet page, QList<qsizetype> rows, QList<qsizetype> columns) {
            return model->cellSelection().wholeRows(std::move(page), std::move(rows), std::move(columns));
        });

    // Each command is added to the table, which makes its key work while the table or a child of
    // it has the focus. The same action is later put in the context menu, so one enabled state set
    // by updateCommands serves both.
    const auto addCommand = [this](const QString& text, const QKeySequence& key, auto act) {
        auto* action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, act);
        m_table->addAction(action);
        return action;
    };
    // This action has no key and isn't added to the table; it is reached through contextMenuFor,
    // which offers it where the cell has a reference to follow. The row is checked again when it
    // is triggered.
    m_followReference = new QAction(QStringLiteral("Go to Referenced Row"), this);
    m_followReference->setObjectName(QStringLiteral("followReferenceAction"));
    connect(m_followReference, &QAction::triggered, this, [this] {
        const QModelIndex current = m_table->currentIndex();
        if (current.isValid() && m_gridModel->isPageRow(current.row()))
            Ui::start(m_model->followReference(m_gridModel->row(current), m_gridModel->column(current).name,
                                               current.row()));
    });
    m_editAction = addCommand(QStringLiteral("Edit Cell"), QKeySequence(Qt::Key_F2),
                              [this] { beginEditing(m_table->currentIndex()); });
    m_setNull =
        addCommand(QStringLiteral("Set to NULL"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0), [this] {
            stageOnSelection([this](const ResultRow& row, const ColumnInfo& column) {
                m_model->stageValue(row, column, DBValue::null());
            });
        });
    m_setNull->setObjectName(QStringLiteral("setNullAction"));
    m_setEmpty = addCommand(QStringLiteral("Set to empty text"),
                            // Not Ctrl+Shift+E: that is File ▸ Export…, and a key bound twice fires neither.
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace), [this] {
                                // The column is tested per cell, because updateCommands looks at
                                // the current cell alone. In a selection over a text and a number
                                // column, the text cells become empty and the number cells are
                                // left as they are.
                                stageOnSelection([this](const ResultRow& row, const ColumnInfo& column) {
                                    if (takesEmptyText(column))
                                        m_model->stageValue(row, column, DBValue::text(QString()));
                                });
                            });
    m_setEmpty->setObjectName(QStringLiteral("setEmptyAction"));
    m_deleteRows = addCommand(QStringLiteral("Delete Row"), QKeySequence(QKeySequence::Delete), [this] {
        QList<ResultRow> rows;
        QList<PendingChange> inserts;
        // Splits the selection in two: staged inserts are to be taken off the list of changes,
        // page rows are to be staged for deletion. Both are kept as copies, since the confirmation
        // is answered after this handler has returned.
        for (const qsizetype row : m_copyActions->selectedRows()) {
            if (const PendingChange* insert = m_gridModel->stagedInsert(int(row)))
                inserts << *insert;
            else
                rows << m_gridModel->row(m_gridModel->index(int(row), 0));
        }
        setRowsPendingDeletion(rows, inserts);
    });
    m_deleteRows->setObjectName(QStringLiteral("deleteRowAction"));
    m_deleteRows->setIcon(Ui::symbolIcon(QStringLiteral("trash"), QColor(0xd7, 0x3a, 0x2f)));

    // The grid sits on the text background, inset from the area's edges; the bottom inset leaves room
    // for the pager floating over it.
    m_gridFrame->setObjectName(QStringLiteral("gridFrame"));
    m_gridFrame->setBackgroundRole(QPalette::Base);
    m_gridFrame->setAutoFillBackground(true);
    auto* frameLayout = new QVBoxLayout(m_gridFrame);
    frameLayout->setContentsMargins(16, 14, 16, minimumBottomInset);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_table);

    // The placeholders use the same background as the grid's frame, so switching faces doesn't
    // change the colour of the area.
    for (QWidget* face : {static_cast<QWidget*>(m_noTable), static_cast<QWidget*>(m_noColumns)}) {
        face->setBackgroundRole(QPalette::Base);
        face->setAutoFillBackground(true);
    }
    m_faces->addWidget(m_noTable);
    m_faces->addWidget(m_noColumns);
    m_faces->addWidget(m_gridFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_faces);

    // The inspector follows the current cell, moved by mouse or keyboard.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The current index becomes invalid when the model is reset. The inspector is then
                // left alone, but the commands still need updating.
                if (current.isValid())
                    inspect(current);
                updateCommands();
            });
    // The delete command's text depends on how many rows are selected, which can change while the
    // current cell stays the same.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataGridView::updateCommands);
    // A click on the cell that is already current emits no currentChanged, so it is inspected from
    // here.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) { inspect(index); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // The position is in the viewport's coordinates, for indexAt and for mapToGlobal alike. A
        // click beyond the cells opens no menu.
        const QModelIndex index = m_table->indexAt(position);
        if (index.isValid())
            openContextMenu(index, m_table->viewport()->mapToGlobal(position));
    });
    m_table->installEventFilter(this);
    // Widths set by showResult and fitColumns also arrive here; m_fitting keeps them from being
    // stored as the user's choice.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!m_fitting)
            rememberWidth(column, width);
    });
    // m_fitting stays off here, so the fitted width is remembered like one that was dragged. The
    // disconnect below names the table as receiver and so leaves this connection, whose context is
    // the view, in place.
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
        const int width = ColumnFit::fittedWidth(*m_gridModel, *m_header, column, ColumnFit::fullSampleRows,
                                                 HeaderCellView::minimumWidth, ColumnFit::widestFit);
        m_table->setColumnWidth(column, width);
    });
    // QTableView fits by its own sample on a double click; the fit above replaces it.
    disconnect(m_header, &QHeaderView::sectionHandleDoubleClicked, m_table, nullptr);

    connect(&m_model->shownResult(), &ShownResult::rowsChanged, this, &DataGridView::showResult);
    // After Back or a followed key, the cursor goes to the cell the model names.
    connect(&m_model->keyTrail(), &KeyTrail::gridFocusChanged, this, [this] {
        // The named row is looked up among the rows now in the grid. If it is out of range, or no
        // column has the name, the cursor stays where it is; if a name occurs twice, the first
        // column wins.
        const std::optional<AppModel::GridFocus>& focus = m_model->keyTrail().gridFocus();
        if (!focus || focus->row < 0 || focus->row >= m_gridModel->rowCount())
            return;
        for (int column = 0; column < m_gridModel->columnCount(); ++column) {
            const QModelIndex index = m_gridModel->index(int(focus->row), column);
            if (m_gridModel->column(index).name == focus->column) {
                m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                m_table->scrollTo(index);
                return;
            }
        }
    });
    // Making the editor's present text its initial text as well means it no longer counts as
    // changed, so text typed for the old table isn't staged when the next rows arrive.
    connect(&m_model->browsedTable(), &BrowsedTable::tableChanged, this, [this] {
        // Another table: its staged changes are gone, so an open editor has nothing to stage into.
        if (QLineEdit* editor = m_cells->openEditor())
            editor->setProperty("initialText", editor->text());
        showFace();
    });
    connect(&m_model->browsedTable(), &BrowsedTable::tableChanged, this, &DataGridView::showEditability);
    connect(&m_model->browsedTable(), &BrowsedTable::columnsChanged, this, &DataGridView::showEditability);
    connect(&m_model->stagedChanges(), &StagedChanges::changesChanged, this, &DataGridView::showMarks);
    // The header's cells are built from live model state, so both signals below need no more than
    // a repaint.
    connect(&m_model->browsedTable(), &BrowsedTable::sortChanged, m_header->viewport(),
            qOverload<>(&QWidget::update));
    connect(m_model, &AppModel::workspaceModeChanged, m_header->viewport(), qOverload<>(&QWidget::update));
    showResult();
    showEditability();
}

DataGridView::~DataGridView()
{
    // Widths changed in the last 300 ms are still waiting for the timer, which goes away with the
    // view.
    saveWidths();
}

QWidget* DataGridView::currentFace() const
{
    return m_faces->currentWidget();
}

bool DataGridView::isEditable() const
{
    return m_model->browsedTable().table().has_value() && !m_model->tableReadOnlyReason().has_value();
}

// Identifies the table for stored widths and for spotting another page of the same table. An
// example is "key|main.users", or "main.users" when there is no window state. An empty key means
// that no table is selected.
QString DataGridView::tableKey() const
{
    const std::optional<TableInfo>& table = m_model->browsedTable().table();
    if (!table)
        return {};
    return m_model->windowState() ? m_model->windowState()->connectionKey().value_or(QString()) +
                                        QLatin1Char('|') + table->schema + QLatin1Char('.') + table->name
                                  : table->schema + QLatin1Char('.') + table->name;
}

// Reads the columns from the grid model, not from the application model, so a new result has to be
// set there before this is called.
void DataGridView::showFace()
{
    if (!m_model->browsedTable().table())
        m_faces->setCurrentWidget(m_noTable);
    else if (m_gridModel->result().columns().isEmpty())
        m_faces->setCurrentWidget(m_noColumns);
    else
        m_faces->setCurrentWidget(m_gridFrame);
}

void DataGridView::showResult()
{
    // Leaving a page (paging, sorting, reloading) stages a changed editor's text rather than dropping it.
    m_cells->commitOpenEditor();
    // This comparison and the widths below must be taken before setResult, which replaces the old
    // columns and their sections. An empty key doesn't count as the same table, so having no table
    // twice in a row isn't mistaken for paging.
    const QString table = tableKey();
    const bool sameTable = table == m_shownTable && !table.isEmpty();
    const ResultSet& result = m_model->shownResult().rows();
    const bool sameColumns = sameTable && result.columns() == m_gridModel->result().columns();
    QList<int> widths;
    if (sameColumns) {
        for (int column = 0; column < m_gridModel->columnCount(); ++column)
            widths << m_table->columnWidth(column);
    }
    m_gridModel->setResult(result);
    // With page() at 2 and a page size of 100, the offset is 200, so row numbers run on from the
    // pages before. Without preferences the offset is 0.
    m_gridModel->setRowNumberOffset(m_model->browsedTable().page() *
                                    (m_model->preferences() ? m_model->preferences()->pageSize() : 0));
    m_shownTable = table;
    // Marks are matched against the grid model's result, so they are rebuilt once the new one is
    // in.
    showMarks();
    if (sameColumns) {
        // Another page of the same table keeps the widths the user sees.
        m_fitting = true;
        for (int column = 0; column < widths.size(); ++column)
            m_table->setColumnWidth(column, widths.at(column));
        m_fitting = false;
    } else {
        // Other columns, or another table, start with fresh widths and from the top left corner.
        fitColumns();
        m_table->scrollToTop();
        m_table->horizontalScrollBar()->setValue(0);
    }
    showFace();
    updateCommands();
}

void DataGridView::fitColumns()
{
    // Writes waiting widths first, so that the lookup below finds a width the user has only just
    // set.
    saveWidths();
    const std::shared_ptr<WindowState>& state = m_model->windowState();
    const QString table = tableKey();
    m_fitting = true;
    for (int column = 0; column < m_gridModel->columnCount(); ++column) {
        const QString name = m_gridModel->result().columns().at(column).name;
        // A stored width wins over a fitted one. Fitted widths aren't stored, because m_fitting is
        // set; otherwise a first guess would pass for the user's choice the next time.
        const std::optional<int> kept = state ? state->columnWidth(table, name) : std::nullopt;
        m_table->setColumnWidth(column, kept ? *kept
                                             : ColumnFit::fittedWidth(*m_gridModel, *m_header, column,
                                                                      ColumnFit::initialSampleRows,
                                                                      HeaderCellView::minimumWidth,
                                                                      HeaderCellView::maximumFittedWidth));
    }
    m_fitting = false;
}

void DataGridView::rememberWidth(int column, int width)
{
    if (!m_model->windowState() || column < 0 || column >= m_gridModel->columnCount())
        return;
    // Filed under the table shown at the time of the resize, so the later save reaches the right
    // table even if another one is on screen by then. Repeated resizes of a column overwrite each
    // other.
    m_unsavedWidths[tableKey()].insert(m_gridModel->result().columns().at(column).name, width);
    m_saveWidths->start();
}

void DataGridView::saveWidths()
{
    m_saveWidths->stop();
    const std::shared_ptr<WindowState>& state = m_model->windowState();
    // Takes the collected widths out of the member before writing them. Without a window state
    // they are dropped here.
    const auto unsaved = std::exchange(m_unsavedWidths, {});
    if (!state)
        return;
    for (auto table = unsaved.cbegin(); table != unsaved.cend(); ++table) {
        for (auto column = table->cbegin(); column != table->cend(); ++column)
            state->setColumnWidth(table.key(), column.key(), column.value());
    }
}

void DataGridView::showEditability()
{
    const bool editable = isEditable();
    // Runs before the early return, because the commands also depend on the current cell and its
    // column, which may differ even when editability doesn't.
    updateCommands();
    if (editable == m_gridModel->isEditable())
        return;
    m_gridModel->setEditable(editable);
    // Setting the same result again resets the model, and a view closes its editors on a reset.
    if (!editable) {
        // A table that turned read-only keeps no editor open.
        m_gridModel->setResult(m_gridModel->result());
    }
}

void DataGridView::showMarks()
{
    // The count from before tells a newly staged row from other changes. Going from 1 insert to 2
    // scrolls to the last row; undoing one, or editing a cell, leaves the scroll position alone.
    const qsizetype insertsBefore = m_gridModel->marks().inserts().size();
    m_gridModel->setMarks(StagedMarks(m_model->stagedChanges().changes(), m_model->browsedTable().columns(),
                                      m_gridModel->result()));
    // A row just staged by "Add Row" is brought into view where it now stands, at the end.
    if (m_gridModel->marks().inserts().size() > insertsBefore && m_gridModel->rowCount() > 0)
        m_table->scrollTo(m_gridModel->index(m_gridModel->rowCount() - 1, 0));
}

void DataGridView::inspect(const QModelIndex& index)
{
    // A page row is passed on whole, so the model knows which row the cell belongs to; a staged
    // row can offer no more than the column's name and its value.
    if (m_gridModel->isPageRow(index.row())) {
        m_model->selectCell(m_gridModel->row(index), m_gridModel->column(index));
        return;
    }
    // A new row is in no table yet: the inspector shows its staged value, with no rows referring to it.
    m_model->cellSelection().setSelectedCell(
        CellSelection{m_gridModel->column(index).name, m_gridModel->value(index)});
}

void DataGridView::updateCommands()
{
    const bool editable = isEditable();
    const QModelIndex current = m_table->currentIndex();
    m_editAction->setEnabled(editable && m_gridModel->isEditableInCell(current));
    const bool onPage = current.isValid() && m_gridModel->isPageRow(current.row());
    m_setNull->setEnabled(editable && onPage);
    // The column is looked up after onPage has been tested, so takesEmptyText isn't asked about an
    // invalid index.
    m_setEmpty->setEnabled(editable && onPage && takesEmptyText(m_gridModel->column(current)));
    const QList<qsizetype> selected = m_copyActions->selectedRows();
    // Removing is the word when every selected row is a staged insert. Two page rows with one new
    // row count as a deletion and read "Delete Rows". An empty selection also falls back to the
    // delete wording.
    const bool onlyNew = !selected.isEmpty() &&
                         std::none_of(selected.cbegin(), selected.cend(),
                                      [this](qsizetype row) { return m_gridModel->isPageRow(int(row)); });
    if (onlyNew)
        m_deleteRows->setText(selected.size() > 1 ? QStringLiteral("Remove New Rows")
                                                  : QStringLiteral("Remove New Row"));
    else
        m_deleteRows->setText(selected.size() > 1 ? QStringLiteral("Delete Rows")
                                                  : QStringLiteral("Delete Row"));
    m_deleteRows->setEnabled(editable && current.isValid());
}

// Opens the editor on a cell and tells whether one is there. QTableView's edit slot returns
// nothing, so the answer comes from asking for the cell's widget afterwards.
bool DataGridView::beginEditing(const QModelIndex& index)
{
    if (!index.isValid() || !isEditable() || !m_gridModel->isEditableInCell(index))
        return false;
    m_table->setCurrentIndex(index);
    m_table->edit(index);
    // A request to type: the field takes the keyboard at once.
    if (QWidget* editor = m_table->indexWidget(index))
        editor->setFocus(Qt::OtherFocusReason);
    return m_table->indexWidget(index) != nullptr;
}

void DataGridView::commitEdit(const QModelIndex& index, const QString& text, bool changed)
{
    // The values of a staged new row aren't edited in the grid, so a commit on one is ignored.
    if (!m_gridModel->isPageRow(index.row()))
        return;
    // Row and column are taken out before staging, because a change to the staged list comes back
    // through showMarks and updates the grid model.
    const ResultRow row = m_gridModel->row(index);
    const ColumnInfo column = m_gridModel->column(index);
    // Return on an unchanged editor stages the value exactly as shown (NULL stays NULL, the text NULL
    // stays text); typed text is read for the column's type.
    if (changed)
        m_model->stageEdit(row, column, text);
    else
        m_model->stageValue(row, column, m_gridModel->shownValue(index));
}

void DataGridView::stageOnSelection(const std::function<void(const ResultRow&, const ColumnInfo&)>& stage)
{
    if (!isEditable())
        return;
    const QList<qsizetype> rows = m_copyActions->selectedRows();
    const QList<qsizetype> columns = m_copyActions->selectedColumns();
    // Goes through every pairing of the selected rows and columns, then drops the cells that
    // aren't selected. Selecting (1, A) and (2, B) gives four pairings, of which two are staged.
    // With one row and one column the cell is taken even if it isn't marked as selected, which
    // covers a cell that is merely current.
    for (const qsizetype row : rows) {
        for (const qsizetype column : columns) {
            const QModelIndex index = m_gridModel->index(int(row), int(column));
            // A new row's values are the ones typed into its sheet; it is removed, not edited, here.
            if (!m_gridModel->isPageRow(index.row()))
                continue;
            if (m_table->selectionModel()->isSelected(index) || (rows.size() == 1 && columns.size() == 1))
                stage(m_gridModel->row(index), m_gridModel->column(index));
        }
    }
}

// Takes a command that is defined elsewhere: the list puts it in the context menu and the table
// gives its key a place to work. addAction doesn't take ownership, so the action must outlive its
// use here.
void DataGridView::addRowCommand(QAction* action)
{
    m_rowCommands << action;
    m_table->addAction(action);
}

QMenu* DataGridView::contextMenuFor(const QModelIndex& index)
{
    // A cell outside the selection replaces it, while one inside keeps it and just becomes
    // current, so that a menu opened on five selected rows still acts on all five.
    if (index.isValid() && !m_table->selectionModel()->isSelected(index))
        m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else if (index.isValid())
        m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The menu shows the actions' present text and state, so they are brought up to date after the
    // cursor has moved.
    updateCommands();
    auto* menu = new QMenu(this);
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid() && m_gridModel->isPageRow(current.row()) &&
        m_model->canFollowReference(m_gridModel->row(current), m_gridModel->column(current).name)) {
        Ui::addMenuItem(menu, m_followReference);
        menu->addSeparator();
    }
    m_copyActions->addTo(menu);
    // Row commands are offered on page rows alone; a staged new row is not in the table yet.
    if (!m_rowCommands.isEmpty() && current.isValid() && m_gridModel->isPageRow(current.row())) {
        menu->addSeparator();
        for (QAction* command : m_rowCommands)
            Ui::addMenuItem(menu, command);
    }
    // In a read-only table the editing commands are left out of the menu rather than shown
    // disabled.
    if (isEditable()) {
        menu->addSeparator();
        Ui::addMenuItem(menu, m_editAction);
        Ui::addMenuItem(menu, m_setNull);
        Ui::addMenuItem(menu, m_setEmpty);
        menu->addSeparator();
        Ui::addMenuItem(menu, m_deleteRows);
    }
    return menu;
}

void DataGridView::openContextMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    QMenu* menu = contextMenuFor(index);
    // popup returns at once, so the menu can't be deleted here. Without this attribute, each menu
    // opened would stay as a child of the grid until the grid itself is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

bool DataGridView::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_table->currentIndex();
        // Plain Return or Enter starts editing and is consumed even when the cell can't be edited.
        // With a modifier, or while an editor is open, the key goes on its usual way.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && !m_cells->openEditor()) {
            beginEditing(current);
            return true;
        }
        if (Ui::isContextMenuKey(*key) && current.isValid()) {
            // Scrolls first, because the menu is placed at the centre of the cell's visible
            // rectangle, which would lie outside the viewport for a cell scrolled out of sight.
            m_table->scrollTo(current);
            openContextMenu(current, m_table->viewport()->mapToGlobal(m_table->visualRect(current).center()));
            return true;
        }
    }
    if (object == m_table && event->type() == QEvent::ContextMenu) {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // Takes context menu events that come from the keyboard. Those from the mouse pass on and
        // are handled by customContextMenuRequested with the position of the pointer.
        if (menuEvent->reason() == QContextMenuEvent::Keyboard && m_table->currentIndex().isValid()) {
            const QModelIndex current = m_table->currentIndex();
            openContextMenu(current, m_table->viewport()->mapToGlobal(m_table->visualRect(current).center()));
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

// Gives the first page row awaiting confirmation. New rows waiting to be removed are not
// considered, so a request for those alone gives nothing.
std::optional<ResultRow> DataGridView::rowPendingDeletion() const
{
    if (m_rowsPendingDeletion.isEmpty())
        return std::nullopt;
    return m_rowsPendingDeletion.first();
}

void DataGridView::setBottomInset(int inset)
{
    QMargins margins = m_gridFrame->layout()->contentsMargins();
    // A small or negative inset is raised to the minimum, so the frame's bottom margin can grow
    // for the pager but not vanish.
    margins.setBottom(std::max(minimumBottomInset, inset));
    m_gridFrame->layout()->setContentsMargins(margins);
}

void DataGridView::setRowPendingDeletion(const std::optional<ResultRow>& row)
{
    // No row becomes an empty list, which withdraws an open confirmation.
    setRowsPendingDeletion(row ? QList<ResultRow>{*row} : QList<ResultRow>{});
}

void DataGridView::setRowsPendingDeletion(const QList<ResultRow>& rows, const QList<PendingChange>& newRows)
{
    // A table that can't be edited refuses new requests, but two empty lists are let through so
    // that an open confirmation can still be closed.
    if (!isEditable() && !(rows.isEmpty() && newRows.isEmpty()))
        return;
    m_rowsPendingDeletion = rows;
    m_newRowsPendingRemoval = newRows;
    const qsizetype count = rows.size() + newRows.size();
    if (count == 0) {
        // Closing the box runs its finished handler. By then both lists are empty, so nothing gets
        // staged.
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    // Rows only staged for insertion are taken off the list; nothing in the database changes for them.
    const bool onlyNew = rows.isEmpty();
    // One page row is enough for the delete wording: 2 page rows and 1 new row ask "Delete these 3
    // rows?".
    const QString question = onlyNew ? (count == 1 ? QStringLiteral("Remove this new row?")
                                                   : QStringLiteral("Remove these %1 new rows?").arg(count))
                                     : (count == 1 ? QStringLiteral("Delete this row?")
                                                   : QStringLiteral("Delete these %1 rows?").arg(count));
    const QString detail =
        onlyNew ? QStringLiteral("The values typed for it have not been applied and are dropped.")
                : QStringLiteral("The delete remains pending until you choose Apply.");
    const QString confirm = onlyNew ? QStringLiteral("Remove") : QStringLiteral("Stage Delete");

    // A confirmation that is still open is reused, and its texts and the lists are replaced, so
    // two boxes can't compete over the same pending rows.
    QMessageBox* box = m_confirmation;
    if (!box) {
        box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("deleteConfirmation"));
        box->setIcon(QMessageBox::Warning);
        QPushButton* stage = box->addButton(confirm, QMessageBox::DestructiveRole);
        stage->setObjectName(QStringLiteral("stageDeleteButton"));
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        // Cancel is the default and the Escape button, so pressing Return or Escape without
        // thinking stages nothing.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_confirmation = box;
        // Any way of closing lands here: a button, Escape or the window's close box.
        connect(box, &QMessageBox::finished, this, [this, box, stage] {
            const bool confirmed = box->clickedButton() == stage;
            // Both lists are emptied before anything is staged, and also on Cancel, so no later
            // answer can act on these rows again. Clearing m_confirmation makes the next request
            // build a new box, as this one deletes itself on closing.
            const QList<ResultRow> pending = std::exchange(m_rowsPendingDeletion, {});
            const QList<PendingChange> newRows = std::exchange(m_newRowsPendingRemoval, {});
            m_confirmation = nullptr;
            if (confirmed) {
                // New rows are removed together in one call by their ids; page rows are then
                // staged for deletion one by one.
                QSet<QUuid> unstaged;
                for (const PendingChange& change : newRows)
                    unstaged.insert(change.id());
                m_model->unstageChanges(unstaged);
                for (const ResultRow& row : pending)
                    m_model->stageDelete(row);
            }
            m_table->setFocus(Qt::OtherFocusReason);
        });
        // open doesn't wait for an answer, so the texts below are set on a box that is already
        // open, and the answer arrives in the handler above.
        box->open();
    }
    // The one open confirmation asks about the rows chosen last.
    box->setWindowTitle(question);
    box->setText(question);
    box->setInformativeText(detail);
    if (auto* stage = box->findChild<QPushButton*>(QStringLiteral("stageDeleteButton")))
        stage->setText(confirm);
}

} // namespace Tabulon
