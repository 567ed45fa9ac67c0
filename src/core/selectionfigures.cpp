// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/selectionfigures.h"

#include <QRegularExpression>

#include <cmath>

namespace Tabulon {

namespace {

// Fixed spellings for results, whichever form the cell used.
const QString positiveInfinityText = QStringLiteral("Infinity");
const QString negativeInfinityText = QStringLiteral("-Infinity");

// The infinities as the databases write them in a numeric column's text (PostgreSQL's numeric has them).
std::optional<bool> infinityIn(const QString& text)
{
    // The result tells the sign: true for negative infinity, false for positive, nullopt when the
    // text is neither.
    const QString lower = text.toLower();
    if (lower == QLatin1String("infinity") || lower == QLatin1String("+infinity") ||
        lower == QLatin1String("inf"))
        return false;
    if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf"))
        return true;
    return std::nullopt;
}

} // namespace

bool SelectionFigures::isNumericType(const QString& columnType)
{
    // Compiled once and matched at the start of the type name. The closing \b accepts "int(11)"
    // and "numeric(10,2)" but refuses "interval", where letters follow "int".
    static const QRegularExpression numeric(
        QStringLiteral(
            "^\\s*(unsigned\\s+)?((big|small|tiny|medium)?(int|integer|serial)|int[248]|serial[248]|"
            "numeric|decimal|dec|number|fixed|real|double|float[48]?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return numeric.match(columnType).hasMatch();
}

// Each cell raises m_count, and those that yield a number or an infinity also raise m_numbers.
// NaN, NULL, blobs and text that does not parse stop at m_count.
void SelectionFigures::add(const DBValue& value, const QString& columnType)
{
    ++m_count;
    switch (value.kind()) {
    case DBValue::Kind::Integer:
        addNumber(ExactDecimal::fromInteger(value.integerValue()), value.description());
        return;
    case DBValue::Kind::Double: {
        const double real = value.doubleValue();
        if (std::isnan(real))
            return;
        if (std::isinf(real)) {
            addInfinity(real < 0);
            return;
        }
        // The shortest text that reads back as the double: the value the grid shows.
        if (const auto number = ExactDecimal::parse(shortestDoubleText(real)))
            addNumber(*number, value.description());
        return;
    }
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown: {
        // Text that looks like a number is not enough: "42" in a varchar column is only counted,
        // while "42" in a numeric column is added.
        if (!isNumericType(columnType))
            return;
        const QString& text = value.textValue();
        // Tested before parsing, because an infinity goes into a flag rather than into the exact
        // sum.
        if (const auto infinity = infinityIn(text)) {
            addInfinity(*infinity);
            return;
        }
        if (const auto number = ExactDecimal::parse(text))
            addNumber(*number, text);
        return;
    }
    case DBValue::Kind::Null:
    case DBValue::Kind::Blob:
        return;
    }
}

// The strict comparisons keep the text of the first among equal numbers, so a later equal one
// written differently does not change what is shown.
void SelectionFigures::addNumber(const ExactDecimal& number, const QString& text)
{
    ++m_numbers;
    m_sum = m_sum.plus(number);
    if (!m_minimum || number.compare(m_minimum->value) < 0)
        m_minimum = Extreme{number, text};
    if (!m_maximum || number.compare(m_maximum->value) > 0)
        m_maximum = Extreme{number, text};
}

// Infinities count as numbers but stay out of m_sum and the finite extremes; the results consult
// the two flags instead.
void SelectionFigures::addInfinity(bool negative)
{
    ++m_numbers;
    (negative ? m_negativeInfinity : m_positiveInfinity) = true;
}

std::optional<QString> SelectionFigures::sum() const
{
    if (m_numbers == 0)
        return std::nullopt;
    if (m_positiveInfinity && m_negativeInfinity)
        return QStringLiteral("NaN"); // infinity minus infinity has no value
    if (m_positiveInfinity)
        return positiveInfinityText;
    if (m_negativeInfinity)
        return negativeInfinityText;
    return m_sum.toString();
}

std::optional<QString> SelectionFigures::average() const
{
    // Dividing by a finite count leaves an infinity, or NaN, as it is, so sum() already has the
    // answer. Past this point no infinity was added, and m_numbers is exactly the count of numbers
    // in m_sum.
    if (m_positiveInfinity || m_negativeInfinity)
        return sum();
    if (m_numbers == 0)
        return std::nullopt;
    // Divides with averageExtraPlaces more decimal places than the sum has, then trims with the
    // sum's own scale as the limit.
    return m_sum.dividedBy(m_numbers, m_sum.scale() + averageExtraPlaces).trimmed(m_sum.scale()).toString();
}

// Negative infinity lies below every finite number, and positive infinity is the minimum only when
// nothing finite was added: Infinity and 3 give 3, Infinity alone gives Infinity. maximum()
// mirrors this.
std::optional<QString> SelectionFigures::minimum() const
{
    if (m_negativeInfinity)
        return negativeInfinityText;
    if (m_minimum)
        return m_minimum->text;
    return m_positiveInfinity ? std::optional(positiveInfinityText) : std::nullopt;
}

std::optional<QString> SelectionFigures::maximum() const
{
    if (m_positiveInfinity)
        return positiveInfinityText;
    if (m_maximum)
        return m_maximum->text;
    return m_negativeInfinity ? std::optional(negativeInfinityText) : std::nullopt;
}

QString SelectionFigures::summary() const
{
    if (m_count == 0)
        return {};
    QStringList parts{QStringLiteral("Count: %1").arg(m_count)};
    if (m_numbers == 0)
        return parts.front();
    // Shown only when some cells were not numbers: five cells with three numbers read "Count: 5
    // Numbers: 3" before the sum.
    if (m_numbers != m_count)
        parts << QStringLiteral("Numbers: %1").arg(m_numbers);
    // With m_numbers above zero, a finite extreme or an infinity flag is set, so all four results
    // hold a value and can be dereferenced.
    parts << QStringLiteral("Sum: ") + *sum() << QStringLiteral("Average: ") + *average()
          << QStringLiteral("Min: ") + *minimum() << QStringLiteral("Max: ") + *maximum();
    return parts.join(QStringLiteral("   "));
}

QString SelectionFigures::explanation() const
{
    return QStringLiteral("Count is every selected cell. Sum, average, minimum and maximum are of the cells "
                          "that hold numbers: integers, reals, and the decimals of numeric columns, added "
                          "exactly as they are shown. Text, NULL and binary cells count only in Count.");
}

} // namespace Tabulon
