#include "core/sqlerrorposition.h"

#include <QRegularExpression>

#include <algorithm>

namespace Tabulon {

std::optional<qsizetype> mysqlErrorPosition(const QString& statement, const QString& message)
{
    // The quoted text may itself hold quotes, so the match runs to the last "' at line".
    static const QRegularExpression pattern(QStringLiteral("near '(.*)' at line (\\d+)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    const QString near = match.captured(1);
    const int line = match.captured(2).toInt();
    qsizetype lineStart = 0;
    for (int i = 1; i < line; ++i) {
        const qsizetype lineEnd = statement.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            return std::nullopt;
        lineStart = lineEnd + 1;
    }
    if (near.isEmpty())
        return statement.size();
    // The server cuts the text after 80 characters, and it may run on into what the driver appended (a
    // row limit): a shorter head still finds the place.
    for (qsizetype length = std::min<qsizetype>(near.size(), 40); length > 0; length /= 2) {
        const qsizetype found = statement.indexOf(near.left(length), lineStart);
        if (found >= 0)
            return found;
    }
    return std::nullopt;
}

} // namespace Tabulon
