#pragma once

#include <QString>

#include <optional>

namespace Tabulon {

// What a port field says when its text is not a port.
inline const QString invalidPortMessage = QStringLiteral("The port must be a number from 1 to 65535.");

// A TCP port typed as plain decimal digits (no sign, no group separators, no spaces) from 1 to 65535.
std::optional<int> parsedPortNumber(const QString& text);

} // namespace Tabulon
