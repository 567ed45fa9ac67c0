/*
 * Shows a connection's schemas and tables in a column and turns the user's input there into
 * requests to the browsing model. Input does not mark a row as open: it asks TableBrowsing for a
 * table, and the mark moves when BrowsedTable reports its change. Signals from the models lead to
 * the show methods, which copy the models' state into the widgets. m_shownTables runs parallel to
 * the list's rows, so a row number is enough to find its table. The open table is kept twice on
 * the items, as a role the delegate paints from and as the list's selection, and showTables
 * refreshes both.
 */
#include "ui/sidebarview.h"

#include "ui/elidedlabel.h"
#include "ui/uistyle.h"
#include "workspace/browsedtable.h"
#include "workspace/catalog.h"
#include "workspace/clipboardtext.h"
#include "workspace/openconnection.h"
#include "workspace/tablebrowsing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// paint and sizeHint share these pixel insets: the row inset lies outside the rounded box, the
// content inset inside it. A change to a vertical one alters both the row's height and the space
// drawn into.
constexpr int rowInsetX = 12;
constexpr int rowInsetY = 2;
constexpr int contentInsetX = 8;
constexpr int contentInsetY = 6;
constexpr int iconSize = 16;
constexpr int spacing = 8;

// IsSelectedRole marks the open table and is separate from Qt's own selection state, which the
// delegate does not read.
enum Role { IsViewRole = Qt::UserRole + 1, IsSelectedRole };

// Draws a table row as a chrome-less button: its symbol, its name and, on the selected table, an
// accent-filled rounded rectangle with a check mark.
class SidebarRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Nothing is passed to the base class, so the style adds no selection or hover drawing of its
    // own. The order matters: the fill comes first, then the focus ring, the icon and the text on
    // top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = index.data(IsSelectedRole).toBool();
        const QPalette& palette = option.palette;
        const QRect box = option.rect.adjusted(rowInsetX, rowInsetY, -rowInsetX, -rowInsetY);
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(box, 6, 6);
            painter->fillPath(path, palette.color(QPalette::Highlight));
        }
        if (option.state & QStyle::State_HasFocus) {
            // The keyboard's place in the list, apart from the open table's fill.
            QPen ring(selected ? palette.color(QPalette::HighlightedText)
                               : palette.color(QPalette::Highlight));
            ring.setWidth(2);
            painter->setPen(ring);
            painter->setBrush(Qt::NoBrush);
            // A pen 2 wide is centred on its path, so moving the path in by 1 keeps the whole
            // stroke inside the box. The radius shrinks from 6 to 5 to stay parallel to the fill's
            // corner.
            painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 5, 5);
        }
        const QColor textColor =
            selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
        const QColor iconColor =
            selected ? palette.color(QPalette::HighlightedText) : Ui::secondaryColor(palette);
        const QRect content = box.adjusted(contentInsetX, contentInsetY, -contentInsetX, -contentInsetY);
        const QString symbol =
            index.data(IsViewRole).toBool() ? QStringLiteral("eye") : QStringLiteral("tablecells");
        // QRect::center() rounds down, which the + 1 makes up for: content 16 high from y 0 has
        // its centre at 7, and 7 - 8 + 1 puts the icon at 0.
        const QRect iconBox(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        Ui::symbolIcon(symbol, iconColor, iconSize).paint(painter, iconBox);

        int right = content.right();
        if (selected) {
            QFont check = Ui::captionFont();
            check.setBold(true);
            const int size = QFontMetrics(check).height();
            // right() is the last pixel inside, so a mark of size 14 ending at 199 starts at 199 -
            // 14 + 1 = 186. The text's right edge then moves left by the mark and one gap.
            const QRect checkBox(right - size + 1, content.center().y() - size / 2 + 1, size, size);
            Ui::symbolIcon(QStringLiteral("checkmark"), textColor, size).paint(painter, checkBox);
            right -= size + spacing;
        }
        // The width counts both end pixels: with the icon ending at 35 and right at 199, the text
        // starts at 44 and is 199 - 35 - 8 = 156 wide, covering 44 to 199.
        const QRect textBox(iconBox.right() + 1 + spacing, content.top(), right - iconBox.right() - spacing,
                            content.height());
        painter->setFont(option.font);
        painter->setPen(textColor);
        painter->drawText(
            textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textBox.width()));
        painter->restore();
    }

    // The taller of text and icon sets the height, so the icon fits under a small font too: with a
    // font 15 high, 16 + 2 * 6 + 2 * 2 gives 32.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(),
                std::max(option.fontMetrics.height(), iconSize) + 2 * contentInsetY + 2 * rowInsetY};
    }
};

// The list of tables. Its selection is the open table and follows the model; a click, Return, Enter or
// Space opens a table, and the arrow keys only move the keyboard's place. Assistive technology that
// selects a row (AT-SPI's toggle) opens that table too, through the selection.
class TableList : public QListWidget {
public:
    explicit TableList(std::function<void(int row)> open)
        : m_open(std::move(open))
    {}

protected:
    // The view asks this what a click or a key should do to the selection. NoUpdate lets the
    // current row move while the selection stays on the open table.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override
    {
        return QItemSelectionModel::NoUpdate;
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool opens =
            event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
        // currentRow() is -1 while no row is current. A key used to open a table stops here; the
        // others go on to the base class, which moves the current row for the arrows.
        if (opens && event->modifiers() == Qt::NoModifier && currentRow() >= 0) {
            m_open(currentRow());
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    std::function<void(int row)> m_open;
};

// The layout makes the new box the parent of the content; the box itself has no parent until the
// caller adds it to a layout.
QWidget* padded(QWidget* content, int left, int top, int right, int bottom)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(content);
    return box;
}

} // namespace

SidebarView::SidebarView(Catalog* catalog, const OpenConnection* connection, const BrowsedTable* browsed,
                         TableBrowsing* browsing, QWidget* parent)
    : QWidget(parent)
    , m_catalog(catalog)
    , m_connection(connection)
    , m_browsed(browsed)
    , m_browsing(browsing)
    , m_connectionName(new ElidedLabel(Qt::ElideMiddle))
    , m_databasePath(new ElidedLabel(Qt::ElideMiddle))
    , m_filter(new QLineEdit)
    , m_schemaRow(new QWidget)
    , m_schemaBox(new QComboBox)
    , m_list(new TableList([this](int row) { openRow(row); }))
{
    m_connectionName->setFont(Ui::headlineFont());
    m_databasePath->setFont(Ui::captionFont());
    Ui::makeSecondary(m_databasePath);
    auto* connectionBlock = new QWidget;
    connectionBlock->setObjectName(QStringLiteral("connectionBlock"));
    auto* connectionLayout = new QVBoxLayout(connectionBlock);
    connectionLayout->setContentsMargins(18, 16, 18, 12);
    connectionLayout->setSpacing(8);
    connectionLayout->addWidget(m_connectionName);
    connectionLayout->addWidget(m_databasePath);

    m_filter->setPlaceholderText(QStringLiteral("Filter tables"));
    m_filter->setAccessibleName(QStringLiteral("Filter tables"));
    m_filter->setClearButtonEnabled(true);

    auto* schemaLayout = new QHBoxLayout(m_schemaRow);
    schemaLayout->setContentsMargins(18, 0, 18, 12);
    schemaLayout->addWidget(new QLabel(QStringLiteral("Schema")));
    schemaLayout->addWidget(m_schemaBox, 1);
    m_schemaRow->setObjectName(QStringLiteral("schemaPicker"));

    m_list->setObjectName(QStringLiteral("tableList"));
    m_list->setItemDelegate(new SidebarRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAccessibleName(QStringLiteral("Tables"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view may measure one row and use its height for the rest, which fits since sizeHint does
    // not depend on the row.
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    // The list shares the column's background, as a sidebar does.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(connectionBlock);
    layout->addWidget(padded(m_filter, 18, 0, 18, 12));
    layout->addWidget(m_schemaRow);
    layout->addWidget(m_list, 1);

    // textEdited comes only from the user's typing, so the setText calls below do not send the
    // text back to the catalog.
    connect(m_filter, &QLineEdit::textEdited, m_catalog, &Catalog::setFilterText);
    // activated is likewise emitted only for a choice by the user, not when showSchemas refills
    // the box.
    connect(m_schemaBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_catalog->schemas().size())
            Ui::start(m_browsing->selectSchema(m_catalog->schemas().at(index)));
    });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openRow(m_list->row(item)); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_showingSelection)
            return;
        // Only assistive technology changes the selection (the list's own input does not).
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // A newly selected row is opened. If the selection was emptied or is already on the open
        // table, showSelection puts it back in line with the model.
        if (!rows.isEmpty() && !isRowSelected(rows.first().row()))
            openRow(rows.first().row());
        else
            showSelection();
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = contextMenuFor(index.row());
        // popup() returns at once, so the menu has to delete itself on closing; otherwise it would
        // live on as a child of the view.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });

    connect(m_connection, &OpenConnection::nameChanged, this, &SidebarView::showConnection);
    connect(m_connection, &OpenConnection::locationChanged, this, &SidebarView::showConnection);
    connect(m_catalog, &Catalog::filterTextChanged, this, [this] {
        // Setting the same text again would move the cursor to the end while the user types in the
        // middle.
        if (m_filter->text() != m_catalog->filterText())
            m_filter->setText(m_catalog->filterText());
        showTables();
    });
    connect(m_catalog, &Catalog::schemasChanged, this, &SidebarView::showSchemas);
    connect(m_catalog, &Catalog::selectedSchemaChanged, this, &SidebarView::showSchemas);
    connect(m_catalog, &Catalog::tablesChanged, this, &SidebarView::showTables);
    connect(m_browsed, &BrowsedTable::tableChanged, this, &SidebarView::showTables);
    m_filter->setText(m_catalog->filterText());
    showConnection();
    showSchemas();
    showTables();
}

// A row out of range yields a default-constructed TableInfo.
TableInfo SidebarView::tableAt(int row) const
{
    return m_shownTables.value(row);
}

bool SidebarView::isRowSelected(int row) const
{
    return row >= 0 && row < m_shownTables.size() && m_browsed->table() == m_shownTables.at(row);
}

QMenu* SidebarView::contextMenuFor(int row)
{
    auto* menu = new QMenu(this);
    // The actions capture the table by value, not the row, so they still act on the table that was
    // clicked if the list is refilled while the menu is open.
    const TableInfo table = tableAt(row);
    menu->addAction(QStringLiteral("Open Data"), this,
                    [this, table] { Ui::start(m_browsing->select(table)); });
    menu->addAction(QStringLiteral("Count Rows"), this,
                    [this, table] { Ui::start(m_browsing->countRows(table)); });
    menu->addAction(QStringLiteral("Copy Name"), this, [name = table.name] { copyPlainText(name); });
    return menu;
}

void SidebarView::showConnection()
{
    m_connectionName->setText(m_connection->name());
    m_databasePath->setText(m_connection->location());
}

void SidebarView::showSchemas()
{
    const QList<SchemaInfo>& schemas = m_catalog->schemas();
    m_schemaRow->setVisible(schemas.size() >= 2);
    // The selected schema is shown, else the first one. With no schemas, "main" stands in, is not
    // found below, and the index becomes -1, which shows no choice.
    const SchemaInfo shown = m_catalog->selectedSchema() ? *m_catalog->selectedSchema()
                             : !schemas.isEmpty()        ? schemas.first()
                                                         : SchemaInfo{QStringLiteral("main")};
    const QSignalBlocker blocker(m_schemaBox);
    m_schemaBox->clear();
    for (const SchemaInfo& schema : schemas)
        m_schemaBox->addItem(schema.name);
    // Set last, because adding the first item to an empty box makes that item current.
    m_schemaBox->setCurrentIndex(int(schemas.indexOf(shown)));
}

void SidebarView::showTables()
{
    const QList<TableInfo> tables = m_catalog->filteredTables();
    // The items are rebuilt only when the tables differ, so opening another table keeps the scroll
    // position and the keyboard's place.
    if (tables != m_shownTables) {
        m_shownTables = tables;
        m_list->clear();
        for (const TableInfo& table : tables) {
            auto* item = new QListWidgetItem(table.name, m_list);
            item->setData(IsViewRole, table.kind == TableInfo::Kind::view);
            item->setToolTip(table.name);
        }
    }
    // This runs even when the items were kept, as the open table may have changed without the list
    // changing.
    for (int row = 0; row < m_list->count(); ++row)
        m_list->item(row)->setData(IsSelectedRole, isRowSelected(row));
    showSelection();
}

void SidebarView::showSelection()
{
    // The flag makes the selectionChanged handler ignore the changes made here, which would
    // otherwise lead back into this method. The rollback restores it on the early return too.
    const QScopedValueRollback showing(m_showingSelection, true);
    for (int row = 0; row < m_list->count(); ++row) {
        if (isRowSelected(row)) {
            // Selecting through the selection model, rather than setting the current row, leaves
            // the keyboard's place alone.
            m_list->selectionModel()->select(m_list->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    // No row matches when, for example, the filter hides the open table.
    m_list->selectionModel()->clearSelection();
}

void SidebarView::openRow(int row)
{
    if (row >= 0 && row < m_shownTables.size())
        Ui::start(m_browsing->select(m_shownTables.at(row)));
}

} // namespace Tabulon
