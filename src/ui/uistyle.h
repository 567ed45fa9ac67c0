#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <qcoro/qcorotask.h>

class QPalette;
class QWidget;

namespace Tabulon::Ui {

// An icon for one of the program's symbol names ("tablecells", "chevron.up", ...): the nearest
// freedesktop theme icon, recoloured to `color` so symbolic icons stay visible on dark palettes, or a
// drawn glyph when the theme has none. Never a null icon.
QIcon symbolIcon(const QString& symbol, const QColor& color, int size = 16);

// The muted tone of secondary text, the selection accent and the hairline between cells, in the
// widget palette's own colours so light and dark palettes both read well.
QColor secondaryColor(const QPalette& palette);
QColor separatorColor(const QPalette& palette);
// The faint fill behind badges.
QColor quaternaryFill(const QPalette& palette);

// Text styles, relative to the application font so a larger system font scales them all.
QFont headlineFont();
QFont subheadlineFont();
QFont calloutFont();
QFont captionFont();
QFont caption2Font();
QFont monospacedBodyFont();

// Draws a label's text in the secondary colour.
void makeSecondary(QWidget* widget);

// Starts a model operation on the interface thread and returns at once; the operation reports its own
// failures through the model.
void start(QCoro::Task<> task);

} // namespace Tabulon::Ui
