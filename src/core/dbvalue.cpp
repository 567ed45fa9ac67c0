#include "core/dbvalue.h"

#include "core/canonicaltext.h"

#include <QHashFunctions>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace Tabulon {

const QString& DBValue::textValue() const
{
    if (kind() == Kind::Unknown)
        return std::get<5>(m_storage).text;
    return std::get<3>(m_storage);
}

QString shortestDoubleText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

std::optional<qint64> parseDecimalInteger(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (text.isEmpty() || latin.size() != text.size())
        return std::nullopt;
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    // Accumulate as a negative number so the smallest value fits.
    qint64 value = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        const int digit = *p - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString DBValue::description() const
{
    switch (kind()) {
    case Kind::Null:
        return QStringLiteral("NULL");
    case Kind::Integer:
        return QString::number(integerValue());
    case Kind::Double:
        return shortestDoubleText(doubleValue());
    case Kind::Text:
    case Kind::Unknown:
        return textValue();
    case Kind::Blob:
        return QStringLiteral("BLOB %1 bytes").arg(blobValue().size());
    }
    return {};
}

bool operator==(const DBValue& a, const DBValue& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case DBValue::Kind::Null:
        return true;
    case DBValue::Kind::Integer:
        return a.integerValue() == b.integerValue();
    case DBValue::Kind::Double:
        return a.doubleValue() == b.doubleValue();
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return canonicallyEqual(a.textValue(), b.textValue());
    case DBValue::Kind::Blob:
        return a.blobValue() == b.blobValue();
    }
    return false;
}

size_t qHash(const DBValue& value, size_t seed)
{
    const auto discriminator = static_cast<quint8>(value.kind());
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return qHashMulti(seed, discriminator);
    case DBValue::Kind::Integer:
        return qHashMulti(seed, discriminator, value.integerValue());
    case DBValue::Kind::Double: {
        // 0.0 and -0.0 are equal, so they must hash alike.
        const double d = value.doubleValue() == 0.0 ? 0.0 : value.doubleValue();
        return qHashMulti(seed, discriminator, d);
    }
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return canonicalHash(value.textValue(), qHashMulti(seed, discriminator));
    case DBValue::Kind::Blob:
        return qHashMulti(seed, discriminator, value.blobValue());
    }
    return seed;
}

} // namespace Tabulon
