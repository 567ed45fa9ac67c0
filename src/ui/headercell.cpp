#include "ui/headercell.h"

#include "persistence/apppreferences.h"
#include "ui/contrast.h"
#include "ui/uistyle.h"
#include "ui/valuecell.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>

#include <algorithm>

namespace Tabulon {

namespace {
constexpr int horizontalInset = 10;
constexpr int verticalInset = 8;
constexpr int chevronSpacing = 6;

QFont titleFont()
{
    QFont font = Ui::captionFont();
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

std::optional<SortDirection> HeaderCell::chevron() const
{
    // The sort is matched by column title, so the title must be exactly the name held in the sort
    // state; a prettified title would lose its chevron.
    if (sortState && sortState->column == title)
        return sortState->direction;
    return std::nullopt;
}

int HeaderCell::height()
{
    // Depends on the font alone, so one fixed height serves the whole header: a 15 pixel line
    // gives 15 + 2 * 8 = 31.
    return QFontMetrics(titleFont()).height() + 2 * verticalInset;
}

void HeaderCell::paint(QPainter* painter, const QRect& rect, const QPalette& palette) const
{
    painter->save();
    painter->fillRect(rect, palette.color(QPalette::Button));
    painter->setPen(Ui::separatorColor(palette));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const QRect content = rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    // A column that can't be sorted (a query's result) reads as well as one that can: only the click
    // differs, never the legibility of its name.
    const QColor color = Ui::readableOn(Ui::secondaryColor(palette), palette.color(QPalette::Button));
    const std::optional<SortDirection> direction = chevron();
    const int chevronSize = QFontMetrics(Ui::caption2Font()).height();
    const int titleWidth = content.width() - (direction ? chevronSize + chevronSpacing : 0);
    const QString text = metrics.elidedText(title, Qt::ElideRight, std::max(0, titleWidth));
    painter->setFont(font);
    painter->setPen(color);
    // Centred in the whole height: a rectangle of exactly the line's height clips what some fonts draw
    // below their descent, such as the underscore of updated_at.
    const QRect textRect(content.left(), rect.top(), content.width(), rect.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (direction) {
        const int x = content.left() + metrics.horizontalAdvance(text) + chevronSpacing;
        const QRect box(x, content.center().y() - chevronSize / 2, chevronSize, chevronSize);
        const QIcon icon =
            Ui::symbolIcon(*direction == SortDirection::ascending ? QStringLiteral("chevron.up")
                                                                  : QStringLiteral("chevron.down"),
                           color, chevronSize);
        icon.paint(painter, box);
    }
    painter->restore();
}

HeaderCellView::HeaderCellView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    // Dragged by the edge; a double click on the edge fits the column to its content (the grid's part).
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultSectionSize(148);
    setMinimumSectionSize(minimumWidth);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(HeaderCell::height());
    connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
        // With Ctrl a click selects the column; without, it is the cell's own action (sorting).
        if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
            Q_EMIT columnSelectionRequested(section);
            return;
        }
        // A local copy, so the action stays alive while it runs even if it replaces the provider
        // or changes the sort.
        const HeaderCell clicked = cell(section);
        if (clicked.isSortable && clicked.action)
            clicked.action();
    });
}

int HeaderCellView::titleWidth(int section) const
{
    const HeaderCell header = cell(section);
    // The chevron is counted even when the column is unsorted, so that sorting a fitted column
    // does not cut its title. An 80 pixel title with a 12 pixel chevron gives 80 + 20 + 18 + 2 =
    // 120.
    const int chevron = QFontMetrics(Ui::caption2Font()).height() + chevronSpacing;
    return QFontMetrics(titleFont()).horizontalAdvance(header.title) + 2 * horizontalInset + chevron + 2;
}

HeaderCell HeaderCellView::cell(int section) const
{
    if (m_provider)
        return m_provider(section);
    // The fallback keeps isSortable false and has no action, so a plain click on it does nothing.
    HeaderCell fallback;
    if (model())
        fallback.title = model()->headerData(section, Qt::Horizontal).toString();
    return fallback;
}

void HeaderCellView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    cell(logicalIndex).paint(painter, rect, palette());
}

QSize HeaderCellView::sectionSizeFromContents(int logicalIndex) const
{
    // Qt asks for this size when it fits a section to its contents, which keeps that fit in step
    // with titleWidth().
    return {titleWidth(logicalIndex), HeaderCell::height()};
}

void setUpGridTable(QTableView* table, HeaderCellView* header, QAbstractItemModel* model,
                    QAbstractItemDelegate* cells)
{
    table->setModel(model);
    table->setHorizontalHeader(header);
    table->setItemDelegate(cells);
    // Row numbers in a row header; a click on one selects the row.
    QHeaderView* rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(ValueCell::compactHeight);
    rows->setDefaultSectionSize(ValueCell::compactHeight);
    rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->setHighlightSections(true);
    QFont numbers = Ui::captionFont();
    rows->setFont(numbers);
    // The row numbers' column is as wide as the last row's number with its staged-work mark: the
    // header's own measure leaves it a few pixels wide and cuts the digits.
    const auto fitRowNumbers = [table, rows] {
        const int count = table->model() ? table->model()->rowCount() : 0;
        QString widest =
            count > 0 ? table->model()->headerData(count - 1, Qt::Vertical).toString() : QString();
        widest.fill(QLatin1Char('0'), std::max<qsizetype>(widest.size(), 1));
        const int width =
            QFontMetrics(rows->font()).horizontalAdvance(QStringLiteral("\u2212 ") + widest) + 16;
        rows->setMinimumWidth(width);
    };
    QObject::connect(model, &QAbstractItemModel::modelReset, rows, fitRowNumbers);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, rows, fitRowNumbers);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, rows, fitRowNumbers);
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, rows, fitRowNumbers);
    fitRowNumbers();
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setTabKeyNavigation(false);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setCornerButtonEnabled(true);
    // The corner button selects every cell; it is the view's own child, named here for screen readers.
    for (QAbstractButton* corner : table->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        corner->setAccessibleName(QStringLiteral("Select All"));
    table->setWordWrap(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A plain header click sorts; only a Ctrl click selects the column.
    QObject::disconnect(header, &QHeaderView::sectionPressed, table, nullptr);
    QObject::disconnect(header, &QHeaderView::sectionEntered, table, nullptr);
    QObject::connect(header, &HeaderCellView::columnSelectionRequested, table, [table](int column) {
        const QModelIndex top = table->model()->index(0, column);
        if (!top.isValid())
            return;
        table->selectionModel()->select(
            QItemSelection(top, table->model()->index(table->model()->rowCount() - 1, column)),
            QItemSelectionModel::Toggle);
        table->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
    });
}

void followRowDensity(QTableView* table, const AppPreferences* preferences)
{
    if (!preferences)
        return;
    const auto apply = [table, preferences] {
        const int height = preferences->compactRows() ? ValueCell::compactHeight : ValueCell::height;
        table->verticalHeader()->setMinimumSectionSize(std::min(height, ValueCell::compactHeight));
        table->verticalHeader()->setDefaultSectionSize(height);
    };
    QObject::connect(preferences, &AppPreferences::compactRowsChanged, table, apply);
    apply();
}

} // namespace Tabulon
