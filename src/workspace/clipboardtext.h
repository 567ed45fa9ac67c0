// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace Tabulon {

// Replaces what the system clipboard holds with one plain-text entry.
void copyPlainText(const QString& text);

} // namespace Tabulon
