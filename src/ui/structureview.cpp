/*
 * Shows the structure read for the browsed table as six lists and a DDL page, or one line of
 * status text in their place. The constructor builds the widgets once; after that showStructure()
 * is the single path from data to screen. It runs at the end of construction and again whenever
 * the structure reader or the browsed table signals a change. It compares the table the structure
 * belongs to with the selected one, so a structure left from an earlier selection is not shown
 * under the new one. Both sources are read through const pointers, and a new read is started
 * through the callback passed in.
 */
#include "ui/structureview.h"

#include "ui/sqleditor.h"
#include "ui/uistyle.h"
#include "workspace/browsedtable.h"
#include "workspace/clipboardtext.h"
#include "workspace/structurebrowser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Builds an empty, read-only list. The number of headers fixes the column count, which fill()
// later relies on, so a column is added by extending both the headers and the row built in
// showStructure(), in the same order.
QTableWidget* listTable(const QString& name, const QStringList& headers)
{
    auto* table = new QTableWidget(0, int(headers.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // Long definitions and expressions are cut short in their cell instead of wrapping.
    table->setWordWrap(false);
    return table;
}

// Replaces the table's contents. Setting the row count first drops surplus rows and makes room for
// new ones; setItem() then hands each item to the table, which deletes the one it replaces. A row
// shorter than the table gives blank cells, because value() returns an empty string past the end,
// and cells beyond the last header are ignored.
void fill(QTableWidget* table, const QList<QStringList>& rows)
{
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column)
            table->setItem(row, column, new QTableWidgetItem(rows.at(row).value(column)));
    }
    // Widths depend on the text, so they are measured after the cells are filled; the last column
    // still stretches over the space left.
    table->resizeColumnsToContents();
}

// Names a table as seen from `home`, leaving out the schema when it is the same or unknown. With
// home in "sales", sales.orders reads "orders" and hr.people reads "hr.people".
QString tableName(const TableRef& table, const TableRef& home)
{
    return table.schema == home.schema || table.schema.isEmpty()
               ? table.name
               : table.schema + QLatin1Char('.') + table.name;
}

// False gives a blank cell rather than "No", so the set flags stand out in the list.
QString yes(bool value)
{
    return value ? QStringLiteral("Yes") : QString();
}

} // namespace

// Neither `structure` nor `browsed` is owned here, and both are used from the signal handlers
// below. `reload` is called without a check when the button is clicked, so it must hold a
// callable. The widgets start without a parent and get one when they are added to a layout or to
// the tabs.
StructureView::StructureView(const StructureBrowser* structure, const BrowsedTable* browsed, Reload reload,
                             QWidget* parent)
    : QWidget(parent)
    , m_structure(structure)
    , m_browsed(browsed)
    , m_reloadStructure(std::move(reload))
    , m_status(new QLabel)
    , m_tabs(new QTabWidget)
    , m_columns(
          listTable(QStringLiteral("structureColumns"),
                    {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Nullable"),
                     QStringLiteral("Default"), QStringLiteral("Primary Key"), QStringLiteral("Generated"),
                     QStringLiteral("Collation"), QStringLiteral("Comment")}))
    , m_indexes(
          listTable(QStringLiteral("structureIndexes"),
                    {QStringLiteral("Name"), QStringLiteral("Columns"), QStringLiteral("Unique"),
                     QStringLiteral("Primary"), QStringLiteral("Condition"), QStringLiteral("Definition")}))
    , m_foreignKeys(
          listTable(QStringLiteral("structureForeignKeys"),
                    {QStringLiteral("Name"), QStringLiteral("Columns"), QStringLiteral("References"),
                     QStringLiteral("On Update"), QStringLiteral("On Delete")}))
    , m_referencedBy(listTable(QStringLiteral("structureReferencedBy"),
                               {QStringLiteral("Table"), QStringLiteral("Name"), QStringLiteral("Columns"),
                                QStringLiteral("Referenced Columns"), QStringLiteral("On Update"),
                                QStringLiteral("On Delete")}))
    , m_checks(listTable(QStringLiteral("structureChecks"),
                         {QStringLiteral("Name"), QStringLiteral("Expression")}))
    , m_triggers(listTable(QStringLiteral("structureTriggers"),
                           {QStringLiteral("Name"), QStringLiteral("Timing"), QStringLiteral("Event"),
                            QStringLiteral("Definition")}))
    , m_ddl(new SqlEditor)
    , m_copy(new QPushButton(QStringLiteral("Copy")))
    , m_reload(new QPushButton(QStringLiteral("Reload")))
{
    setObjectName(QStringLiteral("structureView"));
    // The workspaces share a stack whose smallest width is its widest page's: seven tabs must not make
    // the smallest window wider.
    setMinimumSize(200, 120);
    // With scroll buttons the tab bar can be narrower than its seven tabs together, which the
    // small minimum size above needs.
    m_tabs->setUsesScrollButtons(true);
    m_status->setObjectName(QStringLiteral("structureStatus"));
    // The label also shows error messages, so a "<" in one must appear as typed and not be read as
    // markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    Ui::makeSecondary(m_status);
    m_ddl->setObjectName(QStringLiteral("structureDDL"));
    m_ddl->setReadOnly(true);
    m_ddl->setCompleter(nullptr);
    m_copy->setObjectName(QStringLiteral("structureCopyDDL"));
    m_reload->setObjectName(QStringLiteral("structureReload"));

    auto* ddlPage = new QWidget;
    auto* ddlLayout = new QVBoxLayout(ddlPage);
    ddlLayout->setContentsMargins(0, 0, 0, 0);
    auto* ddlBar = new QHBoxLayout;
    ddlBar->addStretch(1);
    ddlBar->addWidget(m_copy);
    ddlLayout->addLayout(ddlBar);
    ddlLayout->addWidget(m_ddl, 1);

    m_tabs->addTab(m_columns, QStringLiteral("Columns"));
    m_tabs->addTab(m_indexes, QStringLiteral("Indexes"));
    m_tabs->addTab(m_foreignKeys, QStringLiteral("Foreign Keys"));
    m_tabs->addTab(m_referencedBy, QStringLiteral("Referenced By"));
    m_tabs->addTab(m_checks, QStringLiteral("Checks"));
    m_tabs->addTab(m_triggers, QStringLiteral("Triggers"));
    m_tabs->addTab(ddlPage, QStringLiteral("DDL"));
    // Each list is named after its tab, the DDL too, so a screen reader says which one it is in.
    for (int tab = 0; tab < m_tabs->count(); ++tab)
        m_tabs->widget(tab)->setAccessibleName(m_tabs->tabText(tab));
    // The last tab's page is a plain container, so the loop above names that and not the editor
    // inside it.
    m_ddl->setAccessibleName(QStringLiteral("DDL"));
    m_tabs->setCornerWidget(m_reload, Qt::TopRightCorner);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // The status and the tabs have the same stretch, but showStructure() shows one and hides the
    // other, so the visible one fills the view.
    layout->addWidget(m_status, 1);
    layout->addWidget(m_tabs, 1);

    connect(m_copy, &QPushButton::clicked, this, [this] { copyPlainText(m_ddl->text()); });
    connect(m_reload, &QPushButton::clicked, this, [this] { Ui::start(m_reloadStructure()); });
    connect(m_structure, &StructureBrowser::changed, this, &StructureView::showStructure);
    connect(m_browsed, &BrowsedTable::tableChanged, this, &StructureView::showStructure);
    // The sources may already hold a table and its structure, and no signal would announce that;
    // this call also settles which of the status and the tabs is visible at first.
    showStructure();
}

// Rebuilds the whole view from the current state, so it can be called at any time and in any order
// of signals. When nothing fits the selection it sets the status and returns early; the old rows
// stay in the hidden lists until the next matching structure overwrites them.
void StructureView::showStructure()
{
    const StructureBrowser& browser = *m_structure;
    const std::optional<TableInfo>& selected = m_browsed->table();
    const std::optional<TableStructure>& structure = browser.structure();
    // If the selection moves from table A to B while A's structure is still held, the two
    // references differ and the status shows until a structure for B is there.
    const bool shown = selected && structure && structure->table == tableRef(*selected);
    m_tabs->setVisible(shown);
    m_status->setVisible(!shown);
    m_copy->setEnabled(shown && structure && !structure->ddl.isEmpty());
    if (!shown) {
        // The first match wins: a missing selection comes before loading, and loading before an
        // error, so a message from an earlier read doesn't cover a running one. With none of them
        // the text is empty.
        m_status->setText(!selected             ? QStringLiteral("Choose a table from the sidebar")
                          : browser.isLoading() ? QStringLiteral("Reading the structure\u2026")
                          : !browser.errorMessage().isEmpty() ? browser.errorMessage()
                                                              : QString());
        return;
    }
    const TableRef home = structure->table;

    // The cells must follow the header order given in the constructor. A key over two columns
    // shows 1 and 2 as their positions in it; a position of 0 leaves the cell blank, as does a
    // missing default.
    QList<QStringList> columns;
    for (const TableStructure::Column& column : structure->columns)
        columns << QStringList{column.name,
                               column.type,
                               yes(column.isNullable),
                               column.defaultValue.value_or(QString()),
                               column.primaryKeyPosition > 0 ? QString::number(column.primaryKeyPosition)
                                                             : QString(),
                               column.generated,
                               column.collation,
                               column.comment};
    fill(m_columns, columns);

    QList<QStringList> indexes;
    for (const TableStructure::Index& index : structure->indexes)
        indexes << QStringList{index.name,          index.columns.join(QStringLiteral(", ")),
                               yes(index.isUnique), yes(index.isPrimary),
                               index.predicate,     index.definition};
    fill(m_indexes, indexes);

    // The target is one cell, such as "customers (id)", or "hr.people (id)" when it lies in
    // another schema.
    QList<QStringList> keys;
    for (const TableStructure::ForeignKey& key : structure->foreignKeys)
        keys << QStringList{key.name, key.columns.join(QStringLiteral(", ")),
                            tableName(key.referencedTable, home) + QStringLiteral(" (") +
                                key.referencedColumns.join(QStringLiteral(", ")) + QLatin1Char(')'),
                            key.onUpdate, key.onDelete};
    fill(m_foreignKeys, keys);

    // The opposite direction: key.table is the other table, which holds the key, and the
    // referenced columns belong to the table on show.
    QList<QStringList> referencing;
    for (const TableStructure::ForeignKey& key : structure->referencedBy)
        referencing << QStringList{tableName(key.table, home),
                                   key.name,
                                   key.columns.join(QStringLiteral(", ")),
                                   key.referencedColumns.join(QStringLiteral(", ")),
                                   key.onUpdate,
                                   key.onDelete};
    fill(m_referencedBy, referencing);

    QList<QStringList> checks;
    for (const TableStructure::Check& check : structure->checks)
        checks << QStringList{check.name, check.expression};
    fill(m_checks, checks);

    QList<QStringList> triggers;
    for (const TableStructure::Trigger& trigger : structure->triggers)
        triggers << QStringList{trigger.name, trigger.timing, trigger.event, trigger.definition};
    fill(m_triggers, triggers);

    // A refresh that brings the same DDL leaves the editor untouched, and with it the reader's
    // selection and scroll position.
    if (m_ddl->text() != structure->ddl)
        m_ddl->setText(structure->ddl);
}

} // namespace Tabulon
