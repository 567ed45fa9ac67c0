// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dbvalue.h"

#include <QString>

#include <functional>
#include <optional>

namespace Tabulon {

// Finds a text in the cells of a grid, in reading order: row by row, each row left to right, going round
// from the last cell to the first (and back, searching backwards). A cell matches when its display text
// contains the text; NULL and binary values hold no text and never match.
class CellSearch {
public:
    struct Position {
        qsizetype row = 0;
        qsizetype column = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    // The value of a cell, as the grid shows it.
    using CellValue = std::function<DBValue(qsizetype row, qsizetype column)>;

    CellSearch(QString text, Qt::CaseSensitivity caseSensitivity);

    bool isEmpty() const { return m_text.isEmpty(); }
    bool matches(const DBValue& value) const;

    // The first matching cell after `from` (before it, `backward`), going round the grid once; `from`
    // itself is looked at last. Without `from` the search starts before the first cell (after the last,
    // backward). Absent when no cell matches or the text is empty.
    std::optional<Position> next(qsizetype rows, qsizetype columns, const CellValue& value,
                                 std::optional<Position> from, bool backward = false) const;

private:
    QString m_text;
    Qt::CaseSensitivity m_caseSensitivity;
};

} // namespace Tabulon
