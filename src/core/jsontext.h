#pragma once

#include <QString>

namespace Tabulon {

// Appends `text` as a JSON string. Besides quotes, backslashes and control characters, U+2028 and
// U+2029 (line ends to JavaScript) and lone surrogates (the kept bytes of text that was not UTF-8) are
// written as \u escapes, so the output is valid wherever JSON is read; surrogate pairs stay as they are.
void appendJsonString(QString& out, const QString& text);
QString jsonString(const QString& text);

} // namespace Tabulon
