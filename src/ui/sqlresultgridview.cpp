/*
 * Shows a query result in a table, or a placeholder while the result has no columns, by switching
 * between two pages of a stack. Data comes one way: the model's shown result signals a change,
 * showResult copies it into the grid model, fits the column widths and picks the page. The user's
 * moves go the other way, as the current or clicked cell is passed to the model's selectCell. A
 * cell's context menu comes from contextMenuFor, whether asked for by mouse or by keyboard.
 */
#include "ui/sqlresultgridview.h"

#include "ui/columnfit.h"
#include "ui/gridcopyactions.h"
#include "ui/headercell.h"
#include "ui/placeholderview.h"
#include "ui/resulttablemodel.h"
#include "ui/uistyle.h"
#include "ui/valuecell.h"
#include "workspace/appmodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace Tabulon {

SQLResultGridView::SQLResultGridView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_faces(new QStackedWidget)
    , m_placeholder(new PlaceholderView(QStringLiteral("terminal"), QStringLiteral("Run SQL"),
                                        QStringLiteral("SELECT results appear here.")))
    , m_gridFrame(new QWidget)
    , m_table(new QTableView)
    , m_header(new HeaderCellView)
    , m_gridModel(new ResultTableModel(this))
    , m_copyActions(nullptr)
{
    m_table->setObjectName(QStringLiteral("sqlResultGrid"));
    m_table->setAccessibleName(QStringLiteral("Query results"));
    // This has to come before the connection to the selection model below: a table view has no
    // selection model until it has a model, and setting another model later would replace it and
    // leave that connection behind.
    setUpGridTable(m_table, m_header, m_gridModel, new ValueCell(this));
    followRowDensity(m_table, m_model->preferences().get());
    m_copyActions = new GridCopyActions(m_table, m_gridModel);
    m_table->installEventFilter(this);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_model->selectCell(m_gridModel->row(current), m_gridModel->column(current));
            });
    // Free results are shown as they came: headers neither sort nor act.
    m_header->setCellProvider([this](int section) {
        HeaderCell cell;
        cell.title = m_gridModel->result().columns().value(section).name;
        cell.action = [] {};
        return cell;
    });

    m_gridFrame->setBackgroundRole(QPalette::Base);
    m_gridFrame->setAutoFillBackground(true);
    auto* frameLayout = new QVBoxLayout(m_gridFrame);
    frameLayout->setContentsMargins(16, 14, 16, 0);
    frameLayout->addWidget(m_table);
    m_placeholder->setBackgroundRole(QPalette::Base);
    m_placeholder->setAutoFillBackground(true);
    m_faces->addWidget(m_placeholder);
    m_faces->addWidget(m_gridFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_faces);

    // A click on the cell that is already current changes nothing in the selection model's current
    // index, so currentChanged stays silent; this connection reports that click as well.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        m_model->selectCell(m_gridModel->row(index), m_gridModel->column(index));
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_table->indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = contextMenuFor(index);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup() returns at once, so the menu cannot live on the stack; it deletes itself when it
        // closes.
        menu->popup(m_table->viewport()->mapToGlobal(position));
    });
    connect(&model->shownResult(), &ShownResult::rowsChanged, this, &SQLResultGridView::showResult);
    showResult();
}

QWidget* SQLResultGridView::currentFace() const
{
    return m_faces->currentWidget();
}

// A cell inside the selection leaves the selection alone, so a menu opened over a block of cells
// still acts on the block. A cell outside it becomes the only one selected. The caller shows the
// menu and sees to its deletion.
QMenu* SQLResultGridView::contextMenuFor(const QModelIndex& index)
{
    if (index.isValid() && !m_table->selectionModel()->isSelected(index))
        m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    auto* menu = new QMenu(this);
    m_copyActions->addTo(menu);
    return menu;
}

// Opens the menu at the current cell when it is asked for by keyboard, since the mouse may be
// anywhere. The cell is scrolled into view first, because visualRect would otherwise give a place
// outside the viewport. Returning true keeps the table from handling the same event; without a
// current cell the event goes on as usual.
bool SQLResultGridView::eventFilter(QObject* object, QEvent* event)
{
    const bool menuKey =
        event->type() == QEvent::KeyPress && Ui::isContextMenuKey(*static_cast<QKeyEvent*>(event));
    const bool keyboardMenu = event->type() == QEvent::ContextMenu &&
                              static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (object == m_table && (menuKey || keyboardMenu) && m_table->currentIndex().isValid()) {
        const QModelIndex current = m_table->currentIndex();
        m_table->scrollTo(current);
        QMenu* menu = contextMenuFor(current);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_table->viewport()->mapToGlobal(m_table->visualRect(current).center()));
        return true;
    }
    return QWidget::eventFilter(object, event);
}

void SQLResultGridView::showResult()
{
    // The grid shows only what the SQL workspace produced; the table workspace has its own grid. A big
    // result arrives in slices; the first slice is what the widths are fitted to.
    const ResultSet& result = m_model->shownResult().rows();
    m_gridModel->setResult(result, true);
    for (int column = 0; column < m_gridModel->columnCount(); ++column)
        m_table->setColumnWidth(
            column, ColumnFit::fittedWidth(*m_gridModel, *m_header, column, ColumnFit::initialSampleRows,
                                           HeaderCellView::minimumWidth, HeaderCellView::maximumFittedWidth));
    // The test is on columns, not rows: a SELECT that found nothing still shows the grid with its
    // headers.
    m_faces->setCurrentWidget(result.columns().isEmpty() ? static_cast<QWidget*>(m_placeholder)
                                                         : m_gridFrame);
}

} // namespace Tabulon
