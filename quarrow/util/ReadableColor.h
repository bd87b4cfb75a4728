#pragma once

#include "quarrow/QuarrowExport.h"

#include <QColor>

namespace qel {
namespace util {
namespace diagram {

/// The contrast texts on a white page keep at least (the ratio asked of body text).
constexpr double MinContrastOnWhite = 4.5;

/// The contrast ratio of the colour against white: (1.05) / (its relative luminance + 0.05).
QUARROW_EXPORT double contrastOnWhite(const QColor &color);

/// The colour, darkened (same hue) until it reads on white: light colours such as
/// yellow-green or light grey keep their hue but not their faintness.
QUARROW_EXPORT QColor readableOnWhite(const QColor &color);

} // namespace diagram
} // namespace util
} // namespace qel
