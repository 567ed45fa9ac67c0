#pragma once

#include <QIcon>

namespace Tabulon {

// The icon for one of the program's symbol names: the nearest freedesktop theme icon, or, when the theme
// has none, one of the style's standard pixmaps, so something is always drawn.
QIcon symbolIcon(const char* symbol);

} // namespace Tabulon
