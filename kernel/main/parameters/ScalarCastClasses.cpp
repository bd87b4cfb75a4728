/*
 * Converts numbers, booleans and colours to text and back. Each castValue trims the text, checks
 * it fully and returns a new heap object, or null when the text is refused, so null is the only
 * error signal. Each castValueBack writes a form that the matching castValue can read again. The
 * two floating-point classes share the reading and writing helpers, and colour lists are split by
 * ParameterStringAnalyzer.
 */
#include "kernel/main/parameters/ScalarCastClasses.h"

#include "kernel/main/script/ParameterStringAnalyzer.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <limits>

namespace qel {
namespace main {

namespace {

// Shortest text that reads back to the same value.
template <class F>
QString shortestText(F value)
{
    char buffer[64];
    // Writes no terminating null, so the length is taken from the end pointer. The shortest form
    // of a double needs about 24 characters, well within the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// Doubles from this magnitude on round to infinity as floats: the midpoint between FLT_MAX
// (2^128 - 2^104) and 2^128 rounds to even, which is the overflow.
const double FloatRoundingLimit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);

bool readDouble(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

double *DoubleCastClass::castValue(const QString &text)
{
    double v = 0.0;
    return readDouble(text, &v) ? new double(v) : nullptr;
}

QString DoubleCastClass::castValueBack(const double &value)
{
    return shortestText(value);
}

float *FloatCastClass::castValue(const QString &text)
{
    double v = 0.0;
    // Accepts every value that rounds to a finite float, FLT_MAX's own shortest text
    // "3.4028235e+38" included (as a double it lies a little above FLT_MAX).
    if (!readDouble(text, &v) || std::fabs(v) >= FloatRoundingLimit)
        return nullptr;
    // The limit test above keeps this narrowing from producing infinity. Precision may still be
    // lost: "0.1" becomes the nearest float, which shortestText writes as "0.1" again.
    return new float(static_cast<float>(v));
}

QString FloatCastClass::castValueBack(const float &value)
{
    return shortestText(value);
}

int *IntegerCastClass::castValue(const QString &text)
{
    bool ok = false;
    // With base 10 fixed, "010" is ten and "0x10" is refused. Text outside the range, such as
    // "2147483648", fails as well.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? new int(v) : nullptr;
}

QString IntegerCastClass::castValueBack(const int &value)
{
    return QString::number(value);
}

unsigned int *UnsignedIntegerCastClass::castValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Tested before the conversion, so that even "-0" is refused.
    if (trimmed.startsWith(QLatin1Char('-')))
        return nullptr;
    bool ok = false;
    const uint v = trimmed.toUInt(&ok, 10);
    return ok ? new unsigned int(v) : nullptr;
}

QString UnsignedIntegerCastClass::castValueBack(const unsigned int &value)
{
    return QString::number(value);
}

bool *BoolCastClass::castValue(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true"))
        return new bool(true);
    if (t == QLatin1String("0") || t == QLatin1String("false"))
        return new bool(false);
    return nullptr;
}

QString BoolCastClass::castValueBack(const bool &value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QColor *QColorCastClass::castValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        if (!t.endsWith(QLatin1Char(']')))
            return nullptr;
        QStringList items;
        // Unbalanced brackets or quotes inside the list refuse the whole colour. For "[255, 0, 0]"
        // the items are "255", "0" and "0".
        if (!ParameterStringAnalyzer::findParameters(t.mid(1, t.size() - 2), &items))
            return nullptr;
        // Also keeps the index into the four components below within bounds.
        if (items.size() != 3 && items.size() != 4)
            return nullptr;
        // Alpha starts at 255, so a list of three gives an opaque colour.
        int components[4] = {0, 0, 0, 255};
        for (int i = 0; i < items.size(); ++i) {
            bool ok = false;
            components[i] = items.at(i).toInt(&ok, 10);
            if (!ok || components[i] < 0 || components[i] > 255)
                return nullptr;
        }
        return new QColor(components[0], components[1], components[2], components[3]);
    }
    // Checked first because QColor does not fail on an unknown name; it would yield an invalid
    // colour object.
    if (t.isEmpty() || !QColor::isValidColor(t))
        return nullptr;
    return new QColor(t);
}

QString QColorCastClass::castValueBack(const QColor &value)
{
    // The short form drops alpha, so it is used only at 255, the value a colour gets when none is
    // given. Half-transparent red, alpha 128, becomes "#80ff0000".
    return value.name(value.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

} // namespace main
} // namespace qel
