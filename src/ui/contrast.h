#pragma once

#include <QColor>

namespace Tabulon::Ui {

// Text contrast as the web's accessibility guidelines measure it (WCAG 2): from 1 (none) to 21.
double contrastRatio(const QColor& a, const QColor& b);

// The least a text colour needs against its background (WCAG AA for body text).
constexpr double readableContrast = 4.5;

// `color`, or the nearest mix of it towards black or white (whichever the background favours) that
// reads on `background`: a theme's own colours can't make a designed colour illegible.
QColor readableOn(const QColor& color, const QColor& background, double minimum = readableContrast);

} // namespace Tabulon::Ui
