/*
 * Compares and hashes texts by their NFC form, skipping the normalisation where the text is plain
 * ASCII.
 */
#include "core/canonicaltext.h"

#include <QHashFunctions>

namespace Tabulon {

namespace {

bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString canonicalForm(const QString& text)
{
    if (isAscii(text))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // Two different ASCII texts are already in NFC, so normalising could not make them equal.
    if (isAscii(a) && isAscii(b))
        return false;
    return canonicalForm(a) == canonicalForm(b);
}

size_t canonicalHash(const QString& text, size_t seed)
{
    return qHash(canonicalForm(text), seed);
}

} // namespace Tabulon
