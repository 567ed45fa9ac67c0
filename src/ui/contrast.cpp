/*
 * Measures how far apart two colours are in brightness, and moves a colour towards black or white
 * until it reads on a background, testing each mix with the same ratio.
 */
#include "ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace Tabulon::Ui {

namespace {

double relativeLuminance(const QColor& color)
{
    // Undoes the sRGB curve, since the weighted sum below holds only for linear light.
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // The order of the colours makes no difference; white on black gives 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableOn(const QColor& color, const QColor& background, double minimum)
{
    if (contrastRatio(color, background) >= minimum)
        return color;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor target =
        contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
    constexpr int steps = 32;
    // Tries 1/32 to 31/32 of the way; full black or white is returned below even if it misses
    // `minimum`.
    for (int step = 1; step < steps; ++step) {
        const double t = double(step) / steps;
        const QColor mixed = QColor::fromRgbF(float(color.redF() * (1 - t) + target.redF() * t),
                                              float(color.greenF() * (1 - t) + target.greenF() * t),
                                              float(color.blueF() * (1 - t) + target.blueF() * t));
        if (contrastRatio(mixed, background) >= minimum)
            return mixed;
    }
    return target;
}

} // namespace Tabulon::Ui
