/*
 * Shows a table's columns as two-line blocks in a read-only list. setColumns() turns each
 * ColumnInfo into a model item whose roles hold the name, the detail text and the key flag, and
 * the delegate paints from those roles alone, so a new visual element needs both a role and a
 * change in paint(). Block height is computed in sizeHint() and used up in paint() from the same
 * fonts and gaps, which have to stay in step.
 */
#include "ui/columnlistview.h"

#include "ui/uistyle.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace Tabulon {

namespace {

constexpr int lineGap = 2;   // between a column's name and its detail
constexpr int blockGap = 16; // between two columns
constexpr int badgeGap = 6;  // between the name and its "PK" capsule

QFont nameFont()
{
    QFont font = Ui::captionFont();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont badgeFont()
{
    QFont font = Ui::caption2Font();
    font.setBold(true);
    return font;
}

// Paints one column without child widgets: the name line with its optional capsule, then the
// detail line.
class ColumnBlockDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height adds up what paint() stacks: name line, gap, detail line and the space below the
    // block.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int height =
            QFontMetrics(nameFont()).height() + lineGap + QFontMetrics(Ui::captionFont()).height() + blockGap;
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // The gap to the next block is part of the item's rectangle, so it is taken off before
        // anything is placed.
        const QRect area = option.rect.adjusted(0, 0, 0, -blockGap);
        const QString name = index.data(Qt::DisplayRole).toString();
        const bool key = index.data(ColumnListView::PrimaryKeyRole).toBool();

        const QFont badge = badgeFont();
        const QFontMetrics badgeMetrics(badge);
        const QString badgeText = QStringLiteral("PK");
        // Holds the capsule and the gap before it: a text 14 pixels wide gives 14 + 10 + 6 = 30,
        // of which the capsule takes 24. Without a key nothing is reserved.
        const int badgeWidth = key ? badgeMetrics.horizontalAdvance(badgeText) + 10 + badgeGap : 0;

        const QFont nameLineFont = nameFont();
        const QFontMetrics nameMetrics(nameLineFont);
        const QRect nameRect(area.left(), area.top(), area.width(), nameMetrics.height());
        // The name is shortened first to leave room for the capsule; std::max keeps the width from
        // going negative in a very narrow list.
        const QString shownName =
            nameMetrics.elidedText(name, Qt::ElideRight, std::max(0, nameRect.width() - badgeWidth));
        painter->setFont(nameLineFont);
        painter->setPen(option.palette.color(QPalette::WindowText));
        // Not clipped to the line: an underscore (updated_at) sits below the descent in common fonts.
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                          shownName);

        if (key) {
            const int height = badgeMetrics.height() + 2;
            // Measured from the shortened name, so the capsule follows directly after the text
            // that is really drawn.
            const QRect capsule(nameRect.left() + nameMetrics.horizontalAdvance(shownName) + badgeGap,
                                nameRect.center().y() - height / 2, badgeWidth - badgeGap, height);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Ui::quaternaryFill(option.palette));
            painter->drawRoundedRect(capsule, height / 2.0, height / 2.0);
            painter->setFont(badge);
            painter->setPen(option.palette.color(QPalette::WindowText));
            painter->drawText(capsule, Qt::AlignCenter, badgeText);
        }

        const QFont detailFont = Ui::captionFont();
        const QFontMetrics detailMetrics(detailFont);
        const QRect detailRect(area.left(), nameRect.bottom() + 1 + lineGap, area.width(),
                               detailMetrics.height());
        painter->setFont(detailFont);
        painter->setPen(Ui::secondaryColor(option.palette));
        painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          detailMetrics.elidedText(index.data(ColumnListView::DetailRole).toString(),
                                                   Qt::ElideRight, detailRect.width()));
        // The view uses one painter for many items, so the font, pen, brush and render hint must
        // not leak into the next one.
        painter->restore();
    }
};

} // namespace

ColumnListView::ColumnListView(QWidget* parent)
    : QListView(parent)
    , m_columns(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("columnList"));
    setAccessibleName(QStringLiteral("Columns"));
    setModel(m_columns);
    setItemDelegate(new ColumnBlockDelegate(this));
    // Every row has the same height, so the list never measures more than one.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With both fills off, the surface behind the list shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// An empty type reads "unknown". The same text serves the painted detail line and the accessible
// text.
QString ColumnListView::detailText(const ColumnInfo& column)
{
    return (column.type.isEmpty() ? QStringLiteral("unknown") : column.type) + QStringLiteral(" \u00B7 ") +
           (column.isNullable ? QStringLiteral("nullable") : QStringLiteral("not null"));
}

// Replaces the whole list; an empty list of columns leaves the view empty.
void ColumnListView::setColumns(const QList<ColumnInfo>& columns)
{
    m_columns->clear();
    QList<QStandardItem*> items;
    items.reserve(columns.size());
    for (const ColumnInfo& column : columns) {
        auto* item = new QStandardItem(column.name);
        const QString detail = detailText(column);
        item->setData(detail, DetailRole);
        item->setData(column.isPrimaryKey, PrimaryKeyRole);
        // Screen readers don't see the painted capsule, so the key is spelled out here: "id,
        // primary key, " and then the detail.
        item->setData(column.name +
                          (column.isPrimaryKey ? QStringLiteral(", primary key, ") : QStringLiteral(", ")) +
                          detail,
                      Qt::AccessibleTextRole);
        // Enabled alone: the item is neither selectable nor editable.
        item->setFlags(Qt::ItemIsEnabled);
        items.append(item);
    }
    // One insertion for the whole list: one layout, however many columns.
    m_columns->invisibleRootItem()->appendRows(items);
}

} // namespace Tabulon
