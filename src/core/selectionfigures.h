// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dbvalue.h"
#include "core/exactdecimal.h"

#include <QString>

#include <optional>

namespace Tabulon {

// The figures of a range of selected cells: how many there are and, over the cells that hold numbers,
// their sum, average, minimum and maximum.
//
// What counts as a number: an integer or a real value, and a text value of a numeric column (a
// DECIMAL/NUMERIC, or an integer beyond 64 bits) that reads as a decimal number. Text of other
// columns, NULL and binary values count only in the count, even where the text looks like digits.
// Every number is added as the exact decimal it shows, so decimals keep every digit and a real counts
// as its shown value (0.1 + 0.2 is 0.3). A real's infinities make the sum infinite; a NaN is no number.
class SelectionFigures {
public:
    // Places the average shows beyond the places of the values.
    static constexpr int averageExtraPlaces = 6;

    // Adds one selected cell; `columnType` is its column's type as the database declares it.
    void add(const DBValue& value, const QString& columnType);

    qint64 count() const { return m_count; }
    qint64 numberCount() const { return m_numbers; }

    // Absent while no cell holds a number.
    std::optional<QString> sum() const;
    std::optional<QString> average() const;
    // The smallest and largest number, as its cell shows it (1.50 stays 1.50).
    std::optional<QString> minimum() const;
    std::optional<QString> maximum() const;

    // One line for the status bar: "Count: 3" alone without numbers, else with "Sum:", "Average:",
    // "Min:" and "Max:", and "Numbers: n" when not every cell is one. Empty for no cells.
    QString summary() const;
    // How the figures were taken, for the line's tool tip.
    QString explanation() const;

    // Whether a column of this declared type holds numbers written as text (DECIMAL, NUMERIC, integers).
    static bool isNumericType(const QString& columnType);

private:
    struct Extreme {
        ExactDecimal value;
        QString text;
    };
    void addNumber(const ExactDecimal& number, const QString& text);
    void addInfinity(bool negative);

    qint64 m_count = 0;
    qint64 m_numbers = 0;
    ExactDecimal m_sum;
    std::optional<Extreme> m_minimum;
    std::optional<Extreme> m_maximum;
    bool m_positiveInfinity = false;
    bool m_negativeInfinity = false;
};

} // namespace Tabulon
