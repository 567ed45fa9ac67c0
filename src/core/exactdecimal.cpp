// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exactdecimal.h"

#include <algorithm>

namespace Tabulon {

namespace {

// Past this many places a written-out number would be absurdly long; a double needs 1074 at most.
constexpr int longestExponent = 4000;

// Compares two digit strings holding integers without leading zeros.
int compareMagnitudes(const QByteArray& a, const QByteArray& b)
{
    // With no leading zeros the longer string is the larger number, so "100" beats "99" on length
    // alone; at equal length, byte order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QByteArray addMagnitudes(const QByteArray& a, const QByteArray& b)
{
    QByteArray sum;
    sum.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    // Digits are produced from the last to the first and reversed afterwards. Testing the carry
    // gives the extra leading digit, as in 99 + 1 = 100. Two empty strings, meaning zero, give an
    // empty sum.
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0 || j >= 0 || carry; --i, --j) {
        const int digit = (i >= 0 ? a[i] - '0' : 0) + (j >= 0 ? b[j] - '0' : 0) + carry;
        sum.append(char('0' + digit % 10));
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

// a - b for a >= b.
QByteArray subtractMagnitudes(const QByteArray& a, const QByteArray& b)
{
    QByteArray difference;
    difference.reserve(a.size());
    int borrow = 0;
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0; --i, --j) {
        int digit = (a[i] - '0') - (j >= 0 ? b[j] - '0' : 0) - borrow;
        // For 12 - 7, 2 - 7 is -5, which borrows and writes 5; then 1 - 0 - 1 writes 0. The result
        // "05" keeps its leading zero, which the caller strips.
        borrow = digit < 0 ? 1 : 0;
        difference.append(char('0' + digit + borrow * 10));
    }
    std::reverse(difference.begin(), difference.end());
    return difference;
}

QByteArray withoutLeadingZeros(const QByteArray& digits)
{
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    // A string of zeros becomes empty, the form in which zero is held.
    return digits.mid(first);
}

} // namespace

// Collects the digits before and after the point in one string, and the scale says how many of
// them follow the point: "-12.50" becomes digits 1250 at scale 2. "5." and ".5" are both accepted,
// but at least one digit is required and spaces are not allowed.
std::optional<ExactDecimal> ExactDecimal::parse(QStringView text)
{
    qsizetype i = 0;
    ExactDecimal number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        number.m_negative = text[i] == u'-';
        ++i;
    }
    QByteArray digits;
    qsizetype whole = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        digits.append(char(text[i].unicode()));
        ++i;
        ++whole;
    }
    qsizetype fraction = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            digits.append(char(text[i].unicode()));
            ++i;
            ++fraction;
        }
    }
    if (whole + fraction == 0)
        return std::nullopt;
    qint64 exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            exponent = exponent * 10 + (text[i].unicode() - u'0');
            // Checked at each digit, so a long exponent cannot overflow, and the zeros appended
            // below stay bounded.
            if (exponent > longestExponent)
                return std::nullopt;
            ++i;
        }
        if (i == start)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // 1.5e3 has scale 1 - 3 = -2, so two zeros are appended and 1500 is kept at scale 0. 1.5e-3
    // has scale 4 and reads 0.0015.
    qint64 scale = fraction - exponent;
    if (scale < 0) {
        digits.append(QByteArray(scale * -1, '0'));
        scale = 0;
    }
    if (scale > longestExponent)
        return std::nullopt;
    number.m_digits = withoutLeadingZeros(digits);
    number.m_scale = int(scale);
    number.normalize();
    return number;
}

ExactDecimal ExactDecimal::fromInteger(qint64 value)
{
    ExactDecimal number;
    number.m_negative = value < 0;
    // Through unsigned arithmetic, so the smallest value has a magnitude too.
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    number.m_digits = magnitude == 0 ? QByteArray() : QByteArray::number(magnitude);
    number.normalize();
    return number;
}

// compare() relies on this: it decides by sign first, so a negative zero would sort below zero.
// Trailing zeros are left alone, which preserves the places as written.
void ExactDecimal::normalize()
{
    if (m_digits.isEmpty())
        m_negative = false; // zero has no sign
}

// `scale` must not be below m_scale. 1.5 at scale 3 gives "1500"; zero stays empty, because
// padding it would create the leading zeros compareMagnitudes() excludes.
QByteArray ExactDecimal::digitsAtScale(int scale) const
{
    if (m_digits.isEmpty())
        return {};
    return m_digits + QByteArray(scale - m_scale, '0');
}

ExactDecimal ExactDecimal::plus(const ExactDecimal& other) const
{
    const int scale = std::max(m_scale, other.m_scale);
    const QByteArray a = digitsAtScale(scale);
    const QByteArray b = other.digitsAtScale(scale);
    ExactDecimal sum;
    sum.m_scale = scale;
    if (m_negative == other.m_negative) {
        sum.m_digits = addMagnitudes(a, b);
        sum.m_negative = m_negative;
    } else {
        const int order = compareMagnitudes(a, b);
        if (order == 0)
            return sum.trimmed(scale); // zero, at the places of the values
        // With opposite signs the smaller magnitude is taken from the larger, whose sign wins: 0.5
        // + -0.75 becomes 75 - 50 at scale 2, so -0.25.
        sum.m_digits = withoutLeadingZeros(order > 0 ? subtractMagnitudes(a, b) : subtractMagnitudes(b, a));
        sum.m_negative = order > 0 ? m_negative : other.m_negative;
    }
    sum.normalize();
    return sum;
}

// Long division, one digit at a time, rounding halves away from zero. 1 / 8 to 2 places divides
// 1000 by 8, giving 0125; the last digit 5 is dropped and lifts 12 to 13, so 0.13. The divisor
// must not be zero.
ExactDecimal ExactDecimal::dividedBy(qint64 divisor, int fractionDigits) const
{
    Q_ASSERT(divisor != 0);
    const bool negative = m_negative != (divisor < 0);
    const quint64 by = divisor < 0 ? 0 - quint64(divisor) : quint64(divisor);
    // One place more than asked for decides the rounding.
    const int places = fractionDigits + 1;
    // Places below the rounding place can't change the digits kept: floor(floor(a / b) / c) = floor(a / bc).
    QByteArray dividend;
    // Pads to the places needed or cuts the surplus ones. When every digit lies below the rounding
    // place the dividend stays empty, and the result is zero.
    if (places >= m_scale)
        dividend = digitsAtScale(places);
    else if (m_scale - places < m_digits.size())
        dividend = m_digits.left(m_digits.size() - (m_scale - places));
    QByteArray quotient;
    quotient.reserve(dividend.size());
    // remainder < by, so remainder * 10 + 9 fits 64 bits for any divisor below 2^60 (counts of cells).
    quint64 remainder = 0;
    for (const char digit : dividend) {
        remainder = remainder * 10 + quint64(digit - '0');
        quotient.append(char('0' + remainder / by));
        remainder %= by;
    }
    QByteArray digits = withoutLeadingZeros(quotient);
    const bool roundUp = !digits.isEmpty() && digits.back() >= '5';
    digits.chop(1);
    digits = withoutLeadingZeros(digits);
    if (roundUp)
        digits = addMagnitudes(digits.isEmpty() ? QByteArray("0") : digits, "1");
    ExactDecimal result;
    result.m_digits = withoutLeadingZeros(digits);
    result.m_scale = fractionDigits;
    result.m_negative = negative;
    // A negative quotient that rounds to zero loses its sign here.
    result.normalize();
    return result;
}

// Drops trailing zeros after the point, but never below `minimumScale` and never adding places:
// 1.500 with a minimum of 0 becomes 1.5, and 2.000 becomes 2. Zero has no digits to drop, so only
// its scale shrinks.
ExactDecimal ExactDecimal::trimmed(int minimumScale) const
{
    ExactDecimal result = *this;
    while (result.m_scale > minimumScale && (result.m_digits.isEmpty() || result.m_digits.back() == '0')) {
        if (!result.m_digits.isEmpty())
            result.m_digits.chop(1);
        --result.m_scale;
    }
    result.normalize();
    return result;
}

int ExactDecimal::compare(const ExactDecimal& other) const
{
    if (m_negative != other.m_negative)
        return m_negative ? -1 : 1;
    // At a common scale the digit strings compare as integers, so 1.5 and 1.50 are equal. Among
    // negative numbers the larger magnitude is the smaller value, hence the flipped order.
    const int scale = std::max(m_scale, other.m_scale);
    const int order = compareMagnitudes(digitsAtScale(scale), other.digitsAtScale(scale));
    return m_negative ? -order : order;
}

QString ExactDecimal::toString() const
{
    QByteArray digits = m_digits;
    // Makes sure a digit stands before the point: digits 5 at scale 3 become 0005, then 0.005.
    // Zero at scale 0 gains its single "0" here too.
    if (digits.size() <= m_scale)
        digits.prepend(QByteArray(m_scale - digits.size() + 1, '0'));
    if (m_scale > 0)
        digits.insert(digits.size() - m_scale, '.');
    if (m_negative)
        digits.prepend('-');
    return QString::fromLatin1(digits);
}

} // namespace Tabulon
