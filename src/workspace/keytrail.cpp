/*
 * Keeps a last-in, first-out stack of grid positions, one cell focus and the list of rows
 * referring to the selection. Starting or forgetting a lookup raises a shared generation number.
 * Callers must check theirs with isCurrentLookup before setCount, which checks only the index.
 */
#include "workspace/keytrail.h"

#include "workspace/assignnotifying.h"

namespace Tabulon {

void KeyTrail::push(BrowsePosition position)
{
    m_backStack.append(std::move(position));
    Q_EMIT backStackChanged();
}

std::optional<KeyTrail::BrowsePosition> KeyTrail::pop()
{
    if (m_backStack.isEmpty())
        return std::nullopt;
    BrowsePosition position = m_backStack.takeLast();
    Q_EMIT backStackChanged();
    return position;
}

void KeyTrail::setGridFocus(const std::optional<GridFocus>& focus)
{
    assignNotifying(*this, m_gridFocus, focus, &KeyTrail::gridFocusChanged);
}

std::optional<quint64> KeyTrail::lookUp(const QList<ReferencingRows>& entries)
{
    // Only the key values are compared, never the whole row, which may hold huge values.
    if (m_lookedUpKeys == entries && m_lookup > 0)
        return std::nullopt;
    // Kept apart from the shown list because setCount changes that one, and entries with counts
    // would no longer equal the same keys without them.
    m_lookedUpKeys = entries;
    ++m_lookup;
    assignNotifying(*this, m_referencingRows, entries, &KeyTrail::referencingRowsChanged);
    return m_lookup;
}

void KeyTrail::setCount(qsizetype index, std::optional<qint64> count)
{
    if (index < 0 || index >= m_referencingRows.size() || m_referencingRows.at(index).count == count)
        return;
    m_referencingRows[index].count = count;
    Q_EMIT referencingRowsChanged();
}

void KeyTrail::forgetReferencingRows()
{
    // Raised even when the list is empty, so a lookup handed out as 3 is stale once this makes it
    // 4.
    ++m_lookup;
    // Without this, selecting the same row again would match the old keys and start no lookup.
    m_lookedUpKeys.reset();
    if (m_referencingRows.isEmpty())
        return;
    m_referencingRows.clear();
    Q_EMIT referencingRowsChanged();
}

void KeyTrail::clear()
{
    if (!m_backStack.isEmpty()) {
        m_backStack.clear();
        Q_EMIT backStackChanged();
    }
    setGridFocus(std::nullopt);
    forgetReferencingRows();
}

} // namespace Tabulon
