/*
 * Turns a database value into what can be shown of it: a short description, a hex dump, an
 * indented JSON form or the name of a picture format. The four functions share no state and do not
 * call one another; each reads its arguments and returns new text, or nothing when the value does
 * not qualify.
 */
#include "ui/valueinspection.h"

#include "core/cellpreview.h"
#include "core/jsonsyntax.h"

namespace Tabulon::ValueInspection {

QString kindDescription(const DBValue& value, std::optional<qint64> cutSize)
{
    // Only the start of the value is here: its characters are not counted, its bytes are known.
    if (cutSize)
        return (value.kind() == DBValue::Kind::Blob ? QStringLiteral("BLOB \u00B7 ")
                                                    : QStringLiteral("Text \u00B7 ")) +
               byteSizeText(*cutSize);
    // Reached only for a whole value, so sizes are measured on the value itself. A text of one
    // character reads "Text · 1 character".
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return QStringLiteral("NULL");
    case DBValue::Kind::Integer:
        return QStringLiteral("Integer");
    case DBValue::Kind::Double:
        return QStringLiteral("Real number");
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown: {
        const qsizetype size = value.textValue().size();
        if (size == 0)
            return QStringLiteral("Empty text");
        return QStringLiteral("Text \u00B7 %1 %2")
            .arg(size)
            .arg(size == 1 ? QStringLiteral("character") : QStringLiteral("characters"));
    }
    case DBValue::Kind::Blob:
        return QStringLiteral("BLOB \u00B7 ") + byteSizeText(value.blobValue().size());
    }
    return {};
}

QString hexDump(const QByteArray& bytes, qsizetype limit)
{
    // A limit above the size is harmless, and empty input gives an empty string.
    const qsizetype shown = std::min(bytes.size(), limit);
    QString out;
    // A full row takes 77 characters: 10 for the offset, 48 for the hex, 2 spaces, 16 of ASCII and
    // the line break. The extra 80 cover a partial last row: 20 bytes make two rows and reserve
    // 160.
    out.reserve(shown / 16 * 80 + 80);
    for (qsizetype offset = 0; offset < shown; offset += 16) {
        out += QStringLiteral("%1  ").arg(offset, 8, 16, QLatin1Char('0'));
        QString ascii;
        for (qsizetype i = 0; i < 16; ++i) {
            if (offset + i < shown) {
                // Where char is signed, a byte from 0x80 up would be negative and not print as two
                // hex digits.
                const auto byte = static_cast<unsigned char>(bytes.at(offset + i));
                out += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0'));
                ascii += (byte >= 0x20 && byte < 0x7f) ? QChar(byte) : QLatin1Char('.');
            } else {
                // Blanks as wide as a byte keep the ASCII column aligned in a short last row.
                out += QLatin1String("   ");
            }
            if (i == 7)
                out += QLatin1Char(' ');
        }
        out += QLatin1Char(' ') + ascii + QLatin1Char('\n');
    }
    return out;
}

std::optional<QString> imageFormat(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("PNG");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("JPEG");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("GIF");
    // RIFF also holds other formats, such as WAV, so the type at bytes 8 to 11 decides.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("WebP");
    // SVG is text without a signature, so leading whitespace is skipped. After an XML declaration,
    // "<svg" must occur within the first 512 bytes.
    const QByteArray head = bytes.left(512).trimmed();
    if (head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg")))
        return QStringLiteral("SVG");
    return std::nullopt;
}

std::optional<QString> prettyJson(const QString& text)
{
    // These cheap tests spare other text the parse. A bare 42 is valid JSON but yields nothing,
    // being neither object nor array.
    const QString trimmed = text.trimmed();
    if (trimmed.size() > largestJson ||
        !(trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))))
        return std::nullopt;
    // Read as written, not through a document: keys keep their order and numbers their digits.
    const JsonSyntax syntax = JsonSyntax::parse(trimmed);
    if (!syntax.isValid())
        return std::nullopt;
    return syntax.pretty(4);
}

} // namespace Tabulon::ValueInspection
