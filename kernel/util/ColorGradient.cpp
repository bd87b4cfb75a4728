/*
 * Maps numbers to colours through stops kept sorted by position, and saves and restores such a
 * gradient through QDataStream. A value is first scaled by the interpolation range to a position,
 * which is then looked up between its two neighbouring stops. Reading checks every field before
 * use and builds a separate gradient, so the target changes only once all the data has proved
 * good.
 */
#include "kernel/util/ColorGradient.h"

#include <QDataStream>
#include <cmath>

namespace qel {
namespace util {

namespace {

constexpr quint8 StreamVersion = 1;
// More stops than any editor makes; a larger count means the data is damaged.
constexpr quint32 MaximumStops = 4096;

// Also keeps NaN out of the map, whose sorted order it would break as a key.
bool isPosition(double p)
{
    return std::isfinite(p) && p >= 0.0 && p <= 1.0;
}

// Rounds to the nearest integer: 100 to 200 at 0.25 gives 125, 0 to 255 at 0.5 gives 128.
int mix(int a, int b, double t)
{
    return static_cast<int>(std::lround(a + (b - a) * t));
}

} // namespace

void ColorGradient::addStop(double position, const QColor &color)
{
    if (isPosition(position))
        m_Stops.insert(position, color);
}

void ColorGradient::removeStop(double position)
{
    m_Stops.remove(position);
}

void ColorGradient::clearStops()
{
    m_Stops.clear();
}

bool ColorGradient::hasStop(double position) const
{
    return m_Stops.contains(position);
}

QColor ColorGradient::getStopColor(double position) const
{
    return m_Stops.value(position, QColor());
}

void ColorGradient::setInterpolationRange(double minimum, double maximum)
{
    m_Minimum = minimum;
    m_Maximum = maximum;
}

QColor ColorGradient::getColor(double value) const
{
    const double span = m_Maximum - m_Minimum;
    // Written negated so that a NaN span is caught along with an empty or reversed range, before
    // the division below.
    if (!(span > 0.0) || !std::isfinite(value))
        return getColorAt(0.0);
    return getColorAt((value - m_Minimum) / span);
}

QColor ColorGradient::getColorAt(double position) const
{
    if (m_Stops.isEmpty())
        return QColor();
    if (!(position > 0.0)) // also NaN
        position = 0.0;
    if (position > 1.0)
        position = 1.0;
    // The first stop at or after the position. With stops at 0.2 and 0.6, position 0.3 finds 0.6,
    // so t is 0.1 / 0.4 = 0.25. Keys are distinct, so the divisor is never zero.
    auto upper = m_Stops.lowerBound(position);
    if (upper == m_Stops.constEnd())
        return (m_Stops.constEnd() - 1).value();
    if (upper.key() == position || upper == m_Stops.constBegin())
        return upper.value();
    auto lower = upper - 1;
    const double t = (position - lower.key()) / (upper.key() - lower.key());
    // Stops may hold colours of other specs, such as HSV; both are brought to RGB before their
    // channels are mixed.
    const QColor a = lower.value().toRgb(), b = upper.value().toRgb();
    return QColor(mix(a.red(), b.red(), t), mix(a.green(), b.green(), t), mix(a.blue(), b.blue(), t),
                  mix(a.alpha(), b.alpha(), t));
}

bool ColorGradient::operator==(const ColorGradient &other) const
{
    return m_Minimum == other.m_Minimum && m_Maximum == other.m_Maximum && m_Stops == other.m_Stops;
}

QDataStream &operator<<(QDataStream &stream, const ColorGradient &gradient)
{
    stream << StreamVersion << gradient.getMinimum() << gradient.getMaximum()
           << static_cast<quint32>(gradient.getStops().size());
    for (auto it = gradient.getStops().constBegin(); it != gradient.getStops().constEnd(); ++it)
        stream << it.key() << it.value();
    return stream;
}

namespace {

// A colour as QDataStream writes it (a spec byte and five 16-bit fields), read only when
// the spec is one QColor knows: Qt copies the fields by the spec unchecked.
bool readColor(QDataStream &stream, QColor &color)
{
    constexpr int ColorBytes = 1 + 5 * 2;
    QByteArray bytes(ColorBytes, Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), ColorBytes) != ColorBytes)
        return false;
    const int spec = qint8(bytes.at(0));
    if (spec < QColor::Invalid || spec > QColor::ExtendedRgb)
        return false;
    // The copied bytes are decoded with the outer stream's version and byte order, since both
    // affect how the fields are read.
    QDataStream field(bytes);
    field.setVersion(stream.version());
    field.setByteOrder(stream.byteOrder());
    field >> color;
    return field.status() == QDataStream::Ok;
}

} // namespace

QDataStream &operator>>(QDataStream &stream, ColorGradient &gradient)
{
    quint8 version = 0;
    double minimum = 0.0, maximum = 0.0;
    quint32 count = 0;
    stream >> version >> minimum >> maximum >> count;
    // The count is checked before the loop, so damaged data cannot make it run for billions of
    // rounds.
    if (stream.status() != QDataStream::Ok || version != StreamVersion || count > MaximumStops
        || !std::isfinite(minimum) || !std::isfinite(maximum)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    ColorGradient read;
    read.setInterpolationRange(minimum, maximum);
    for (quint32 i = 0; i < count; ++i) {
        double position = 0.0;
        QColor color;
        stream >> position;
        if (stream.status() != QDataStream::Ok || !isPosition(position) || !readColor(stream, color)) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return stream;
        }
        read.addStop(position, color);
    }
    gradient = read;
    return stream;
}

} // namespace util
} // namespace qel
