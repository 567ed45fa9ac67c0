/*
 * Places items in wrapping rows, with those past one stored position pushed against the right
 * edge. The private pass arrange() sorts the item list into rows; heightForWidth() runs it just to
 * measure, setGeometry() runs it to move the items as well. Because both share that pass, the
 * height reported for a width agrees with the layout applied at it. The layout owns its items
 * until takeAt() hands one over.
 */
#include "ui/flowlayout.h"

#include <QWidget>

namespace Tabulon {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop; what it returns belongs
    // to the caller, hence the delete.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addStretch()
{
    m_stretchAt = int(m_items.size());
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Keeps the split between the same neighbours: with the stretch at 2, taking item 0 moves it
    // to 1, while taking item 2 leaves it alone.
    if (m_stretchAt > index)
        --m_stretchAt;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width() + m_horizontalSpacing;
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Rows of items first, then each row placed: leading items from the left, items after the stretch
    // against the right edge, all vertically centred in their row.
    struct Row {
        QList<QLayoutItem*> items;
        // Index within this row of the first right-aligned item, or -1 when the whole row runs
        // from the left.
        int stretchFrom = -1;
        int height = 0;
    };
    QList<Row> rows(1);
    int x = 0;
    for (int index = 0; index < m_items.size(); ++index) {
        QLayoutItem* item = m_items.at(index);
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // A row's first item is accepted at any width, since wrapping it would gain nothing. With
        // width 100 and spacing 10, items of 40 bring x to 50, then 100, so a third one wraps.
        if (!rows.last().items.isEmpty() && x + hint.width() > area.width()) {
            rows.append(Row());
            x = 0;
        }
        Row& row = rows.last();
        // The index counts hidden items too, as addStretch() did. On rows below the one with the
        // stretch this yields 0, so they are right-aligned as a whole.
        if (index >= m_stretchAt && m_stretchAt >= 0 && row.stretchFrom < 0)
            row.stretchFrom = int(row.items.size());
        row.items.append(item);
        row.height = std::max(row.height, hint.height());
        x += hint.width() + m_horizontalSpacing;
    }
    int y = area.top();
    for (const Row& row : rows) {
        if (row.items.isEmpty())
            continue;
        if (apply) {
            int left = area.left();
            // QRect::right() is the last pixel inside, so one is added: in an area from 0 to 99, a
            // 30 wide item starts at 100 - 30 = 70.
            int right = area.right() + 1;
            const int split = row.stretchFrom < 0 ? int(row.items.size()) : row.stretchFrom;
            for (int i = 0; i < split; ++i) {
                const QSize hint = row.items.at(i)->sizeHint();
                const int width = std::min(hint.width(), area.width());
                row.items.at(i)->setGeometry(
                    QRect(left, y + (row.height - hint.height()) / 2, width, hint.height()));
                left += width + m_horizontalSpacing;
            }
            for (int i = int(row.items.size()) - 1; i >= split; --i) {
                const QSize hint = row.items.at(i)->sizeHint();
                const int width = std::min(hint.width(), area.width());
                right -= width;
                row.items.at(i)->setGeometry(
                    QRect(right, y + (row.height - hint.height()) / 2, width, hint.height()));
                right -= m_horizontalSpacing;
            }
        }
        y += row.height + m_verticalSpacing;
    }
    const QMargins margins = contentsMargins();
    // Takes back the spacing added after the last row: rows of 24 and 30 with spacing 8 give 32 +
    // 38 - 8 = 62, plus the margins.
    return y - m_verticalSpacing - area.top() + margins.top() + margins.bottom();
}

} // namespace Tabulon
