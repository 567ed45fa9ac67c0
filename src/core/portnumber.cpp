#include "core/portnumber.h"

namespace Tabulon {

std::optional<int> parsedPortNumber(const QString& text)
{
    // Five digits at most, so the value is read without overflow; leading zeros count as digits.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int value = 0;
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (character.unicode() - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace Tabulon
