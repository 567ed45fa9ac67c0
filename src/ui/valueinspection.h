#pragma once

#include "core/dbvalue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tabulon::ValueInspection {

// How much of a value the inspector lays out: beyond it the value shows its first part, its size and
// the way to save it whole. A text view's layout of one long unbroken line grows faster than its length
// (64 K characters held the window for a third of a second, 16 K for under 30 ms).
constexpr qsizetype shownTextCharacters = 16 * 1024;
constexpr qsizetype shownHexBytes = 16 * 1024;
// Values up to these sizes are read as JSON or decoded as pictures (off the interface thread).
constexpr qsizetype largestJson = 2 * 1024 * 1024;
constexpr qsizetype largestImage = 64 * 1024 * 1024;

// What the value is, in words: "NULL", "Empty text", "Text · 12 characters", "BLOB · 3 bytes", ...
// `cutSize`: the whole value's size when `value` is only its start.
QString kindDescription(const DBValue& value, std::optional<qint64> cutSize = std::nullopt);

// The classic dump of the first `limit` bytes: offset, sixteen bytes in hex, their printable ASCII.
QString hexDump(const QByteArray& bytes, qsizetype limit = shownHexBytes);

// "PNG", "JPEG", "GIF", "WebP" or "SVG" when the bytes start like one; nothing otherwise.
std::optional<QString> imageFormat(const QByteArray& bytes);

// The indented form of a text that parses as a JSON object or array, its keys in their order and its
// numbers and strings as written; nothing otherwise.
std::optional<QString> prettyJson(const QString& text);

} // namespace Tabulon::ValueInspection
