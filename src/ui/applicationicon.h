#pragma once

#include <QIcon>
#include <QPixmap>

namespace Tabulon::Ui {

// Tabulon's own icon, drawn from the SVG built into the program (the small sizes from the drawing made on
// whole pixels), so windows and About show it also where it is not installed in the icon theme.
QIcon applicationIcon();
// The icon at `size` logical pixels, sharp on the screen's pixel ratio.
QPixmap applicationIconPixmap(int size, qreal devicePixelRatio);

} // namespace Tabulon::Ui
