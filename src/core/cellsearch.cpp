// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cellsearch.h"

namespace Tabulon {

CellSearch::CellSearch(QString text, Qt::CaseSensitivity caseSensitivity)
    : m_text(std::move(text))
    , m_caseSensitivity(caseSensitivity)
{}

bool CellSearch::matches(const DBValue& value) const
{
    if (m_text.isEmpty() || value.isNull() || value.kind() == DBValue::Kind::Blob)
        return false;
    return value.description().contains(m_text, m_caseSensitivity);
}

std::optional<CellSearch::Position> CellSearch::next(qsizetype rows, qsizetype columns,
                                                     const CellValue& value, std::optional<Position> from,
                                                     bool backward) const
{
    if (m_text.isEmpty() || rows <= 0 || columns <= 0)
        return std::nullopt;
    const qsizetype cells = rows * columns;
    // Cells numbered in reading order; the start is one step outside the grid without `from`.
    qsizetype at = backward ? cells : -1;
    // A position outside the grid, such as one kept from a larger result, counts as no position at
    // all.
    if (from && from->row >= 0 && from->row < rows && from->column >= 0 && from->column < columns)
        at = from->row * columns + from->column;
    const qsizetype step = backward ? -1 : 1;
    // Exactly as many steps as cells: each cell is looked at once, and a valid start comes up
    // again on the last step.
    for (qsizetype visited = 0; visited < cells; ++visited) {
        // The remainder of a negative number is negative in C++, hence the second round. In a grid
        // of 2 by 3, going back from cell 0 gives -1, then 5, which is row 1, column 2.
        at = ((at + step) % cells + cells) % cells;
        const Position position{at / columns, at % columns};
        if (matches(value(position.row, position.column)))
            return position;
    }
    return std::nullopt;
}

} // namespace Tabulon
