/*
 * Writes text as a quoted JSON string in one pass over its UTF-16 units, appending to the caller's
 * buffer; jsonString runs the same pass into a fresh one.
 */
#include "core/jsontext.h"

namespace Tabulon {

void appendJsonString(QString& out, const QString& text)
{
    // No reserve here: an exact reserve on a growing buffer would reallocate it on every call.
    out += QLatin1Char('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            continue;
        case '\\':
            out += QLatin1String("\\\\");
            continue;
        case '\n':
            out += QLatin1String("\\n");
            continue;
        case '\r':
            out += QLatin1String("\\r");
            continue;
        case '\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        // Both halves of a pair are copied at once and i steps past the second, which would
        // otherwise be met alone and escaped. A high surrogate at the very end has no partner and
        // falls through to the escape.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.unicode() < 0x20 || c.isSurrogate() || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
}

QString jsonString(const QString& text)
{
    QString out;
    // Room for the text and its two quotes; escapes still make it grow.
    out.reserve(text.size() + 2);
    appendJsonString(out, text);
    return out;
}

} // namespace Tabulon
