#include "ui/datagridview.h"

#include "ui/headercell.h"
#include "ui/placeholderview.h"
#include "ui/resulttablemodel.h"
#include "ui/uistyle.h"
#include "ui/valuecell.h"
#include "workspace/appmodel.h"

#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace Tabulon {

DataGridView::DataGridView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_faces(new QStackedWidget)
    , m_noTable(new PlaceholderView(QStringLiteral("tablecells"), QStringLiteral("Select a table"),
                                    QStringLiteral("Tables appear in the sidebar after connecting.")))
    , m_noColumns(new PlaceholderView(QStringLiteral("rectangle.split.3x1"), QStringLiteral("No columns")))
    , m_gridFrame(new QWidget)
    , m_table(new QTableView)
    , m_header(new HeaderCellView)
    , m_gridModel(new ResultTableModel(this))
    , m_cells(new EditableValueCell(
          [this](const QModelIndex& index, const QString& text) { commitEdit(index, text); }, this))
{
    m_table->setObjectName(QStringLiteral("dataGrid"));
    setUpGridTable(m_table, m_header, m_gridModel, m_cells);
    m_header->setCellProvider([this](int section) {
        HeaderCell cell;
        cell.title = m_gridModel->result().columns().value(section).name;
        cell.sortState = m_model->sortState();
        cell.isSortable = m_model->workspaceMode() == WorkspaceMode::table;
        cell.action = [model = m_model, name = cell.title] { Ui::start(model->toggleSort(name)); };
        return cell;
    });

    // The grid sits on the text background, inset from the area's edges; the bottom inset leaves room
    // for the pager floating over it.
    m_gridFrame->setObjectName(QStringLiteral("gridFrame"));
    m_gridFrame->setBackgroundRole(QPalette::Base);
    m_gridFrame->setAutoFillBackground(true);
    auto* frameLayout = new QVBoxLayout(m_gridFrame);
    frameLayout->setContentsMargins(16, 14, 16, 64);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_table);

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

    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        m_model->selectCell(m_gridModel->row(index), m_gridModel->column(index));
    });
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { beginEditing(index); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_table->indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = contextMenuFor(index);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_table->viewport()->mapToGlobal(position));
    });

    connect(m_model, &AppModel::resultSetChanged, this, &DataGridView::showResult);
    connect(m_model, &AppModel::selectedTableChanged, this, &DataGridView::showFace);
    connect(m_model, &AppModel::selectedTableChanged, this, &DataGridView::showEditability);
    connect(m_model, &AppModel::tableColumnsChanged, this, &DataGridView::showEditability);
    connect(m_model, &AppModel::sortStateChanged, m_header->viewport(), qOverload<>(&QWidget::update));
    connect(m_model, &AppModel::workspaceModeChanged, m_header->viewport(), qOverload<>(&QWidget::update));
    showResult();
    showEditability();
}

QWidget* DataGridView::currentFace() const
{
    return m_faces->currentWidget();
}

bool DataGridView::isEditable() const
{
    return m_model->selectedTable().has_value() && !m_model->tableReadOnlyReason().has_value();
}

void DataGridView::showFace()
{
    if (!m_model->selectedTable())
        m_faces->setCurrentWidget(m_noTable);
    else if (m_gridModel->result().columns().isEmpty())
        m_faces->setCurrentWidget(m_noColumns);
    else
        m_faces->setCurrentWidget(m_gridFrame);
}

void DataGridView::showResult()
{
    // A new result is a new grid: open editors close, and the grid starts at its top-leading corner.
    m_gridModel->setResult(m_model->resultSet());
    m_table->scrollToTop();
    m_table->horizontalScrollBar()->setValue(0);
    showFace();
}

void DataGridView::showEditability()
{
    const bool editable = isEditable();
    if (editable == m_gridModel->isEditable())
        return;
    m_gridModel->setEditable(editable);
    if (!editable) {
        // A table that turned read-only keeps no editor open.
        m_gridModel->setResult(m_gridModel->result());
    }
}

bool DataGridView::beginEditing(const QModelIndex& index)
{
    if (!index.isValid() || !isEditable())
        return false;
    m_table->openPersistentEditor(index);
    // A double click is a request to type, so the field takes the keyboard at once.
    if (QWidget* editor = m_table->indexWidget(index))
        editor->setFocus(Qt::MouseFocusReason);
    return true;
}

void DataGridView::commitEdit(const QModelIndex& index, const QString& text)
{
    const ResultRow row = m_gridModel->row(index);
    const ColumnInfo column = m_gridModel->column(index);
    m_table->closePersistentEditor(index);
    m_model->stageEdit(row, column, text);
}

QMenu* DataGridView::contextMenuFor(const QModelIndex& index)
{
    auto* menu = new QMenu(this);
    const ResultRow row = m_gridModel->row(index);
    const QString text = m_gridModel->value(index).description();
    menu->addAction(QStringLiteral("Copy Cell"), this, [text] { copyPlainText(text); });
    menu->addAction(QStringLiteral("Copy Row"), this, [this, row] { m_model->copyRow(row); });
    if (isEditable()) {
        menu->addSeparator();
        QAction* remove =
            menu->addAction(Ui::symbolIcon(QStringLiteral("trash"), QColor(0xd7, 0x3a, 0x2f)),
                            QStringLiteral("Delete Row"), this, [this, row] { setRowPendingDeletion(row); });
        remove->setObjectName(QStringLiteral("deleteRowAction"));
    }
    return menu;
}

void DataGridView::setRowPendingDeletion(const std::optional<ResultRow>& row)
{
    m_rowPendingDeletion = row;
    if (!row) {
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    if (m_confirmation)
        return; // the one open confirmation now asks about this row

    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setWindowTitle(QStringLiteral("Delete this row?"));
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Delete this row?"));
    box->setInformativeText(QStringLiteral("The delete remains pending until you choose Apply."));
    QPushButton* stage = box->addButton(QStringLiteral("Stage Delete"), QMessageBox::DestructiveRole);
    stage->setObjectName(QStringLiteral("stageDeleteButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    // Any way of closing lands here: a button, Escape or the window's close box.
    connect(box, &QMessageBox::finished, this, [this, box, stage] {
        const bool confirmed = box->clickedButton() == stage;
        const std::optional<ResultRow> pending = std::exchange(m_rowPendingDeletion, std::nullopt);
        m_confirmation = nullptr;
        if (confirmed && pending)
            m_model->stageDelete(*pending);
    });
    box->open();
}

} // namespace Tabulon
