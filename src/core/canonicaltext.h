#pragma once

#include <QString>

namespace Tabulon {

// Texts in the records compare by canonical Unicode equivalence: a precomposed accented letter equals
// its decomposed spelling. These two helpers keep equality and hashing consistent with each other.
bool canonicallyEqual(const QString& a, const QString& b);
size_t canonicalHash(const QString& text, size_t seed = 0);

// The canonical (NFC) spelling; ASCII text is returned as it is without normalising.
QString canonicalForm(const QString& text);

} // namespace Tabulon
