/*
 * Computes how strongly a colour stands out from white and lowers its HSL lightness in small steps
 * until that contrast suffices.
 */
#include "quarrow/util/ReadableColor.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace util {
namespace diagram {

namespace {
double relativeLuminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}
} // namespace

double contrastOnWhite(const QColor &color)
{
    return 1.05 / (relativeLuminance(color) + 0.05);
}

QColor readableOnWhite(const QColor &color)
{
    QColor text = color.toHsl();
    // Black gives 1.05 / 0.05 = 21; 100 steps of 0.01 span the whole lightness range.
    for (int step = 0; step < 100 && contrastOnWhite(text) < MinContrastOnWhite; ++step)
        text.setHslF(text.hslHueF(), text.hslSaturationF(), std::max(0.0, text.lightnessF() - 0.01));
    return text.toRgb();
}

} // namespace diagram
} // namespace util
} // namespace qel
