// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace Tabulon {

// A decimal number held digit by digit, so adding, comparing and averaging lose nothing: the sum of
// 0.1 and 0.2 is 0.3, and a NUMERIC of forty digits keeps all forty. Only finite values; a plain value.
class ExactDecimal {
public:
    ExactDecimal() = default; // zero

    // Reads "[+-]digits[.digits][e[+-]digits]" (either side of the point may be empty, not both). Absent
    // for anything else, and for an exponent so large the number could not be written out.
    static std::optional<ExactDecimal> parse(QStringView text);
    static ExactDecimal fromInteger(qint64 value);

    bool isZero() const { return m_digits.isEmpty(); }
    bool isNegative() const { return m_negative; }
    // Digits after the decimal point, as the values it came from wrote them (1.50 keeps two).
    int scale() const { return m_scale; }

    ExactDecimal plus(const ExactDecimal& other) const;
    // This divided by `divisor` (not 0), rounded half away from zero to `fractionDigits` places.
    ExactDecimal dividedBy(qint64 divisor, int fractionDigits) const;
    // The same number written with no more than `minimumScale` places where the places beyond are zeros.
    ExactDecimal trimmed(int minimumScale) const;

    // -1, 0 or 1 as this is below, equal to or above `other` (1.50 equals 1.5).
    int compare(const ExactDecimal& other) const;

    // Plain decimal text: a leading "-" when negative, never an exponent, `scale()` places.
    QString toString() const;

    friend bool operator==(const ExactDecimal& a, const ExactDecimal& b) { return a.compare(b) == 0; }

private:
    // The digits of the magnitude as an integer, most significant first, without leading zeros (empty
    // for zero); the value is that integer / 10^m_scale.
    QByteArray m_digits;
    int m_scale = 0;
    bool m_negative = false;

    void normalize();
    QByteArray digitsAtScale(int scale) const;
};

} // namespace Tabulon
