#include "ui/inspectorview.h"

#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

QLabel* semibold(QLabel* label, QFont font)
{
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The "PK" capsule beside a primary-key column's name.
QLabel* primaryKeyBadge()
{
    auto* badge = new QLabel(QStringLiteral("PK"));
    badge->setObjectName(QStringLiteral("primaryKeyBadge"));
    QFont font = Ui::caption2Font();
    font.setBold(true);
    badge->setFont(font);
    const int radius = (QFontMetrics(font).height() + 2) / 2;
    const QColor fill = Ui::quaternaryFill(badge->palette());
    badge->setStyleSheet(QStringLiteral("QLabel#primaryKeyBadge { background: rgba(%1,%2,%3,%4); "
                                        "border-radius: %5px; padding: 1px 5px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha())
                             .arg(radius));
    return badge;
}

} // namespace

InspectorView::InspectorView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_faces(new QStackedWidget)
    , m_cellFace(new QWidget)
    , m_cellColumn(new QLabel)
    , m_cellValue(new QPlainTextEdit)
    , m_tableFace(new QWidget)
    , m_tableName(new QLabel)
    , m_tableRows(new QLabel)
    , m_columns(new QWidget)
    , m_columnsLayout(new QVBoxLayout(m_columns))
    , m_hint(new QLabel(QStringLiteral("Select a cell to inspect its full value.")))
{
    auto* title = new QLabel(QStringLiteral("Inspector"));
    title->setFont(Ui::headlineFont());

    semibold(m_cellColumn, Ui::subheadlineFont());
    m_cellColumn->setObjectName(QStringLiteral("cellColumn"));
    m_cellValue->setObjectName(QStringLiteral("cellValue"));
    m_cellValue->setReadOnly(true);
    m_cellValue->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_cellValue->setFont(Ui::monospacedBodyFont());
    m_cellValue->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_cellValue->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_cellValue->setFrameShape(QFrame::NoFrame);
    m_cellValue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cellValue->viewport()->setAutoFillBackground(false);
    m_cellValue->document()->setDocumentMargin(0);
    auto* cellLayout = new QVBoxLayout(m_cellFace);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(8);
    cellLayout->addWidget(m_cellColumn);
    cellLayout->addWidget(m_cellValue, 1);

    semibold(m_tableName, Ui::subheadlineFont());
    m_tableName->setObjectName(QStringLiteral("tableName"));
    m_tableName->setWordWrap(true);
    Ui::makeSecondary(m_tableRows);
    m_columnsLayout->setContentsMargins(0, 0, 0, 0);
    m_columnsLayout->setSpacing(16);
    auto* columnsScroll = new QScrollArea;
    columnsScroll->setWidget(m_columns);
    columnsScroll->setWidgetResizable(true);
    columnsScroll->setFrameShape(QFrame::NoFrame);
    columnsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnsScroll->viewport()->setAutoFillBackground(false);
    m_columns->setAutoFillBackground(false);
    auto* tableLayout = new QVBoxLayout(m_tableFace);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(16);
    tableLayout->addWidget(m_tableName);
    tableLayout->addWidget(m_tableRows);
    tableLayout->addWidget(columnsScroll, 1);

    Ui::makeSecondary(m_hint);
    m_hint->setWordWrap(true);
    auto* hintFace = new QWidget;
    auto* hintLayout = new QVBoxLayout(hintFace);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->addWidget(m_hint);
    hintLayout->addStretch(1);

    m_faces->addWidget(m_cellFace);
    m_faces->addWidget(m_tableFace);
    m_faces->addWidget(hintFace);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(m_faces, 1);

    connect(m_model, &AppModel::selectedCellChanged, this, &InspectorView::showSelection);
    connect(m_model, &AppModel::selectedTableChanged, this, &InspectorView::showTable);
    connect(m_model, &AppModel::tableColumnsChanged, this, &InspectorView::showTable);
    connect(m_model, &AppModel::totalRowsChanged, this, &InspectorView::showTable);
    showTable();
}

QList<QWidget*> InspectorView::columnBlocks() const
{
    return m_columns->findChildren<QWidget*>(QStringLiteral("columnBlock"), Qt::FindDirectChildrenOnly);
}

void InspectorView::showSelection()
{
    if (const std::optional<CellSelection>& cell = m_model->selectedCell()) {
        m_cellColumn->setText(cell->column);
        m_cellValue->setPlainText(cell->value.description());
        m_faces->setCurrentWidget(m_cellFace);
    } else if (m_model->selectedTable()) {
        m_faces->setCurrentWidget(m_tableFace);
    } else {
        m_faces->setCurrentIndex(2);
    }
}

void InspectorView::showTable()
{
    if (const std::optional<TableInfo>& table = m_model->selectedTable())
        m_tableName->setText(table->name);
    const std::optional<qint64>& total = m_model->totalRows();
    m_tableRows->setVisible(total.has_value());
    if (total)
        m_tableRows->setText(QString::number(*total) + QStringLiteral(" rows"));

    // Blocks are few (one per column) and rebuilt only when the columns or the table change.
    while (QLayoutItem* item = m_columnsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_model->selectedTable()) {
        for (const ColumnInfo& column : m_model->tableColumns()) {
            auto* block = new QWidget;
            block->setObjectName(QStringLiteral("columnBlock"));
            auto* blockLayout = new QVBoxLayout(block);
            blockLayout->setContentsMargins(0, 0, 0, 0);
            blockLayout->setSpacing(2);
            auto* nameRow = new QHBoxLayout;
            nameRow->setSpacing(6);
            auto* name = semibold(new QLabel(column.name), Ui::captionFont());
            name->setObjectName(QStringLiteral("columnName"));
            nameRow->addWidget(name);
            if (column.isPrimaryKey)
                nameRow->addWidget(primaryKeyBadge());
            nameRow->addStretch(1);
            auto* detail =
                new QLabel((column.type.isEmpty() ? QStringLiteral("unknown") : column.type) +
                           QStringLiteral(" \u00B7 ") +
                           (column.isNullable ? QStringLiteral("nullable") : QStringLiteral("not null")));
            detail->setObjectName(QStringLiteral("columnDetail"));
            detail->setFont(Ui::captionFont());
            Ui::makeSecondary(detail);
            blockLayout->addLayout(nameRow);
            blockLayout->addWidget(detail);
            m_columnsLayout->addWidget(block);
        }
        auto* readOnly = new QLabel(QStringLiteral("Read-only grid"));
        readOnly->setObjectName(QStringLiteral("readOnlyNote"));
        Ui::makeSecondary(readOnly);
        m_columnsLayout->addWidget(readOnly);
    }
    m_columnsLayout->addStretch(1);
    showSelection();
}

} // namespace Tabulon
