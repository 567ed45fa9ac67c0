/*
 * Compares, hashes and shows cell values, and converts between text and numbers or raw database
 * bytes. Bytes that are not valid UTF-8 live inside a QString as lone low surrogates:
 * textFromBytes() makes them, textBytes() turns them back, and escapedText() and unescapedText()
 * translate them to and from a readable spelling. Equality and hashing both start from the kind,
 * so the integer 1 and the double 1.0 are different values.
 */
#include "core/dbvalue.h"

#include <QHashFunctions>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace Tabulon {

const QString& DBValue::textValue() const
{
    // An unknown value wraps its text in a struct, so it sits at variant index 5 instead of 3. For
    // a kind without text, std::get throws std::bad_variant_access.
    if (kind() == Kind::Unknown)
        return std::get<5>(m_storage).text;
    return std::get<3>(m_storage);
}

namespace {

// The shortest digits that read back as `value`, written into `buffer`; `suffix` is ".0" where the
// digits alone would read as an integer.
std::string_view shortestDigits(double value, char (&buffer)[64], std::string_view& suffix)
{
    // Without a format or precision, to_chars writes the shortest form that round-trips. It adds
    // no terminator, so the length comes from the returned pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view digits(buffer, size_t(result.ptr - buffer));
    // 5 is written as "5" and needs the suffix, while 1e+22 already reads as a double. Infinity
    // has neither mark, hence the isfinite test below.
    const bool integral =
        digits.find('.') == std::string_view::npos && digits.find('e') == std::string_view::npos;
    suffix = std::isfinite(value) && integral ? std::string_view(".0") : std::string_view();
    return digits;
}

} // namespace

QString shortestDoubleText(double value)
{
    char buffer[64];
    std::string_view suffix;
    const std::string_view digits = shortestDigits(value, buffer, suffix);
    QString text = QString::fromLatin1(digits.data(), qsizetype(digits.size()));
    text += QLatin1String(suffix.data(), qsizetype(suffix.size()));
    return text;
}

void appendShortestDoubleText(QByteArray& out, double value)
{
    char buffer[64];
    std::string_view suffix;
    const std::string_view digits = shortestDigits(value, buffer, suffix);
    out.append(digits.data(), qsizetype(digits.size()));
    out.append(suffix.data(), qsizetype(suffix.size()));
}

std::optional<qint64> parseDecimalInteger(const QString& text)
{
    // Read in place: an import asks this of millions of fields.
    const QStringView view(text);
    const char16_t* begin = view.utf16();
    const char16_t* end = begin + view.size();
    if (begin == end)
        return std::nullopt;
    bool negative = false;
    if (*begin == u'+' || *begin == u'-') {
        negative = *begin == u'-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    // Accumulate as a negative number so the smallest value fits.
    qint64 value = 0;
    for (const char16_t* p = begin; p != end; ++p) {
        if (*p < u'0' || *p > u'9')
            return std::nullopt;
        const int digit = *p - u'0';
        // Tested before the multiplication, because signed overflow is undefined. At
        // -922337203685477580 a digit 8 still fits and gives exactly the smallest value; for a
        // digit 9 the limit becomes -922337203685477579, so the text is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus gets this far, but its positive value does not fit.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

namespace {

constexpr char16_t keptByteBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

bool isKeptByte(const QString& text, qsizetype index)
{
    const char16_t unit = text.at(index).unicode();
    if (unit < 0xDC80 || unit > 0xDCFF)
        return false;
    // A low surrogate after a high one is half of a real character.
    return index == 0 || !text.at(index - 1).isHighSurrogate();
}

// The length of the well-formed UTF-8 sequence at `p`, or 0 when there is none.
int sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    // Only the second byte's range depends on the lead byte; later bytes are always 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end is never read past it.
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

QString textFromBytes(const char* bytes, qsizetype size)
{
    if (QByteArrayView(bytes, size).isValidUtf8())
        return QString::fromUtf8(bytes, size);
    QString text;
    text.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + size;
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0) {
            // A length of 0 comes only from bytes of 0x80 and up, so the unit lands in
            // U+DC80..U+DCFF. Just one byte is consumed and decoding resumes at the next: C3 41
            // becomes U+DCC3 followed by "A".
            text.append(QChar(char16_t(keptByteBase + *p)));
            ++p;
            continue;
        }
        text.append(QString::fromUtf8(reinterpret_cast<const char*>(p), length));
        p += length;
    }
    return text;
}

QByteArray textBytes(const QString& text)
{
    bool kept = false;
    for (qsizetype i = 0; i < text.size() && !kept; ++i)
        kept = isKeptByte(text, i);
    if (!kept)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    // The first unit not yet written out.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isKeptByte(text, i))
            continue;
        // The stretch between two kept bytes is encoded in one piece, so surrogate pairs inside it
        // stay whole. The kept unit itself then goes back to its byte: U+DCC3 - 0xDC00 = 0xC3.
        bytes += QStringView(text).mid(start, i - start).toUtf8();
        bytes += char(text.at(i).unicode() - keptByteBase);
        start = i + 1;
    }
    bytes += QStringView(text).mid(start).toUtf8();
    return bytes;
}

bool holdsRawBytes(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() == 0 || isKeptByte(text, i))
            return true;
    }
    return false;
}

// NUL shows as \x00 and U+DCC3 as \xc3. Backslashes are doubled only in a text that holds raw
// bytes, so an ordinary text with a single backslash is shown unchanged.
QString escapedText(const QString& text)
{
    if (!holdsRawBytes(text))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit == u'\\')
            shown += QLatin1String("\\\\");
        else if (unit == 0 || isKeptByte(text, i))
            shown +=
                QStringLiteral("\\x%1").arg(unit == 0 ? 0 : unit - keptByteBase, 2, 16, QLatin1Char('0'));
        else
            shown += text.at(i);
    }
    return shown;
}

std::optional<QString> unescapedText(const QString& shown)
{
    if (!shown.contains(QLatin1Char('\\')))
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) != QLatin1Char('\\')) {
            // Encodes everything up to the next backslash at once, which keeps surrogate pairs
            // together; `i` stops one short because the loop adds one.
            qsizetype next = i;
            while (next < shown.size() && shown.at(next) != QLatin1Char('\\'))
                ++next;
            bytes += QStringView(shown).mid(i, next - i).toUtf8();
            i = next - 1;
            continue;
        }
        if (i + 1 < shown.size() && shown.at(i + 1) == QLatin1Char('\\')) {
            bytes += '\\';
            ++i;
            continue;
        }
        bool ok = false;
        // Reading ahead of the bounds test is harmless: mid() past the end gives a short or empty
        // text, and the next line refuses an incomplete escape.
        const int byte = shown.mid(i + 2, 2).toInt(&ok, 16);
        if (i + 3 >= shown.size() || shown.at(i + 1) != QLatin1Char('x') || !ok)
            return std::nullopt;
        bytes += char(byte);
        // An escape such as \xc3 takes four characters, three skipped here and one by the loop.
        i += 3;
    }
    // All bytes are decoded together, so neighbouring escapes can join up: \xc3\xa9 makes an
    // ordinary é. That text holds no raw bytes, escapedText() would never spell it this way, and
    // the result is nullopt.
    QString text = textFromBytes(bytes.constData(), bytes.size());
    if (!holdsRawBytes(text))
        return std::nullopt;
    return text;
}

QString DBValue::description() const
{
    switch (kind()) {
    case Kind::Null:
        return QStringLiteral("NULL");
    case Kind::Integer:
        return QString::number(integerValue());
    case Kind::Double:
        // A negative zero keeps its sign where it is shown.
        if (doubleValue() == 0 && std::signbit(doubleValue()))
            return QStringLiteral("-0");
        return shortestDoubleText(doubleValue());
    case Kind::Text:
    case Kind::Unknown:
        return escapedText(textValue());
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
        // Plain floating-point comparison: 0.0 equals -0.0, and NaN equals nothing, not even
        // itself.
        return a.doubleValue() == b.doubleValue();
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        return a.textValue() == b.textValue();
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
        // The kind goes into the seed, since a text and an unknown value with the same characters
        // are not equal.
        return qHash(value.textValue(), qHashMulti(seed, discriminator));
    case DBValue::Kind::Blob:
        return qHashMulti(seed, discriminator, value.blobValue());
    }
    return seed;
}

} // namespace Tabulon
