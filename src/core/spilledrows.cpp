// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/spilledrows.h"

#include <algorithm>

namespace Tabulon {

SpilledRows::~SpilledRows() = default;

namespace {

std::mutex policyMutex;
ResultSpill::Policy installedPolicy; // guarded by policyMutex

} // namespace

void ResultSpill::install(qint64 boundBytes, Factory factory)
{
    std::lock_guard lock(policyMutex);
    installedPolicy = Policy{boundBytes, std::move(factory)};
}

void ResultSpill::uninstall()
{
    std::lock_guard lock(policyMutex);
    installedPolicy = Policy{};
}

// Hands out a copy, so a caller can run the factory without holding the mutex, and a later
// uninstall() doesn't take it away mid-use.
ResultSpill::Policy ResultSpill::policy()
{
    std::lock_guard lock(policyMutex);
    return installedPolicy;
}

namespace detail {

// The row count is read once, through m_rows because `rows` has been moved from by then, so the
// store has to be complete before the view is made.
SpilledView::SpilledView(std::unique_ptr<SpilledRows> rows)
    : m_rows(std::move(rows))
    , m_rowCount(m_rows->rowCount())
{}

std::pair<std::shared_ptr<const RowStorage>, qsizetype> SpilledView::locate(qsizetype row) const
{
    // Row 10000 is in block 2, whose first row is 8192, so its index there is 1808.
    const qsizetype block = row / blockRows;
    std::lock_guard lock(m_mutex);
    const auto kept =
        std::find_if(m_kept.begin(), m_kept.end(), [&](const auto& entry) { return entry.first == block; });
    if (kept != m_kept.end()) {
        std::rotate(m_kept.begin(), kept, kept + 1);
        return {m_kept.front().second, row - block * blockRows};
    }
    const qsizetype first = block * blockRows;
    std::shared_ptr<const RowStorage> rows = m_rows->rowsAt(first, std::min(blockRows, m_rowCount - first));
    m_kept.insert(m_kept.begin(), {block, rows});
    size_t bytes = 0;
    // The newest block, at index 0, stays even if it alone exceeds keptBytes; the first older one
    // past either limit goes, with all after it.
    for (size_t index = 0; index < m_kept.size(); ++index) {
        bytes += m_kept[index].second->heapBytes();
        if (index > 0 && (index >= size_t(keptBlocks) || bytes > keptBytes)) {
            m_kept.resize(index);
            break;
        }
    }
    return {rows, row - first};
}

size_t SpilledView::heapBytes() const
{
    std::lock_guard lock(m_mutex);
    size_t bytes = 0;
    for (const auto& [block, rows] : m_kept)
        bytes += rows->heapBytes();
    return bytes;
}

} // namespace detail

} // namespace Tabulon
