/*
 * Converts XML attributes to numbers for the fitting elements, separating text that is no number,
 * which becomes 0, from a number that is not finite, which ends in an exception. Colour parts
 * never throw; they are clamped instead.
 */
#include "fennick/scene/XmlNumbers.h"

#include "kernel/util/Exception.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace qel {
namespace scene {
namespace fittingtools {

namespace {

[[noreturn]] void refuseNumber(const QXmlStreamReader &reader, const char *name, const char *kind)
{
    QEL_THROW(QStringLiteral("%1: \"%2\" is not a finite number (line %3)")
                  .arg(QLatin1String(kind), QLatin1String(name))
                  .arg(reader.lineNumber()));
}

} // namespace

double finiteDouble(const QXmlStreamReader &reader, const QXmlStreamAttributes &attributes, const char *name,
                    const char *kind)
{
    bool ok = false;
    const double value = attributes.value(QLatin1String(name)).toDouble(&ok);
    // Words such as "nan" and "inf" convert successfully, so they pass this test and are caught by
    // the next one.
    if (!ok)
        return 0.0;
    if (!std::isfinite(value))
        refuseNumber(reader, name, kind);
    return value;
}

float finiteFloat(const QXmlStreamReader &reader, const QXmlStreamAttributes &attributes, const char *name,
                  const char *kind)
{
    bool ok = false;
    const float value = attributes.value(QLatin1String(name)).toFloat(&ok);
    // For example, "1e39" is refused, while "abc" fails both conversions and gives 0.
    if (!ok) {
        // toFloat also fails on a finite double beyond the float range: that is no finite
        // single-precision number either.
        attributes.value(QLatin1String(name)).toDouble(&ok);
        if (ok)
            refuseNumber(reader, name, kind);
        return 0.0f;
    }
    if (!std::isfinite(value))
        refuseNumber(reader, name, kind);
    return value;
}

int colourPart(const QXmlStreamAttributes &attributes, const char *name)
{
    // So "300" gives 255, "-5" gives 0, and "12.5", not an integer, gives 0.
    return std::clamp(attributes.value(QLatin1String(name)).toInt(nullptr, 10), 0, 255);
}

} // namespace fittingtools
} // namespace scene
} // namespace qel
