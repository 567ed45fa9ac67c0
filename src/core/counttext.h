#pragma once

#include <QString>

namespace Tabulon {

// "1 row", "225,000 rows": a count in the user's locale's digit grouping, followed by the singular for
// exactly one and the plural otherwise. Every count the program shows goes through it, so counts read
// alike everywhere.
QString countText(qint64 count, const QString& singular, const QString& plural);
// The same for rows, the program's most frequent count.
QString rowCountText(qint64 count);

} // namespace Tabulon
