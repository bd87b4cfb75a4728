#pragma once

#include "kernel/KernelExport.h"

#include <QColor>
#include <QMap>

class QDataStream;

namespace qel {
namespace util {

/// Colours along a range of values: stops at positions 0 to 1 (one colour each) and an
/// interpolation range [minimum, maximum] that maps values onto those positions.
/// Between stops the colour is interpolated linearly in RGBA; beyond the outer stops it
/// is the colour of the nearest stop.
class KERNEL_EXPORT ColorGradient
{
public:
    /// No stops, range 0 to 1.
    ColorGradient() = default;

    /// Adds a stop, or replaces the colour of the stop at that position. Positions
    /// outside [0, 1] (and NaN) are ignored.
    void addStop(double position, const QColor &color);
    void removeStop(double position);
    void clearStops();
    bool hasStop(double position) const;
    /// The colour of the stop at that position; an invalid colour when there is none.
    QColor getStopColor(double position) const;
    const QMap<double, QColor> &getStops() const { return m_Stops; }

    void setInterpolationRange(double minimum, double maximum);
    double getMinimum() const { return m_Minimum; }
    double getMaximum() const { return m_Maximum; }

    /// The colour of a value of the interpolation range (clamped to it). An empty range
    /// gives the colour of position 0; no stops give an invalid colour.
    QColor getColor(double value) const;
    /// The colour at a position between 0 and 1 (clamped).
    QColor getColorAt(double position) const;

    bool operator==(const ColorGradient &other) const;
    bool operator!=(const ColorGradient &other) const { return !(*this == other); }

private:
    QMap<double, QColor> m_Stops;
    double m_Minimum = 0.0;
    double m_Maximum = 1.0;
};

/// Stream form: a version, the range, the number of stops and the stops.
KERNEL_EXPORT QDataStream &operator<<(QDataStream &stream, const ColorGradient &gradient);
/// Leaves the gradient unchanged and marks the stream corrupt when the data does not
/// hold a sound gradient.
KERNEL_EXPORT QDataStream &operator>>(QDataStream &stream, ColorGradient &gradient);

} // namespace util
} // namespace qel
