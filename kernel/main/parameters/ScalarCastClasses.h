#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/CastClassBase.h"

#include <QColor>

namespace qel {
namespace main {

/// Decimal numbers in the C locale ("1.5", "-2e-3"); blanks around the number are
/// allowed; "nan" and "inf" are refused. Written back at the shortest exact precision.
class KERNEL_EXPORT DoubleCastClass : public TypedCastClass<double>
{
public:
    DoubleCastClass() = default;
    double *castValue(const QString &text) override;
    QString castValueBack(const double &value) override;
};

/// As DoubleCastClass, single precision; values beyond the float range are refused.
class KERNEL_EXPORT FloatCastClass : public TypedCastClass<float>
{
public:
    FloatCastClass() = default;
    float *castValue(const QString &text) override;
    QString castValueBack(const float &value) override;
};

/// Decimal integers within the range of int ("-12", "+3").
class KERNEL_EXPORT IntegerCastClass : public TypedCastClass<int>
{
public:
    int *castValue(const QString &text) override;
    QString castValueBack(const int &value) override;
};

/// Decimal integers within the range of unsigned int; a minus sign is refused.
class KERNEL_EXPORT UnsignedIntegerCastClass : public TypedCastClass<unsigned int>
{
public:
    unsigned int *castValue(const QString &text) override;
    QString castValueBack(const unsigned int &value) override;
};

/// "1"/"0", "true"/"false" (any case); written back as "1" or "0".
class KERNEL_EXPORT BoolCastClass : public TypedCastClass<bool>
{
public:
    bool *castValue(const QString &text) override;
    QString castValueBack(const bool &value) override;
};

/// Colours as "#rrggbb", "#aarrggbb", an SVG colour name, or "[r,g,b]" / "[r,g,b,a]"
/// with components 0 to 255. Written back as "#rrggbb", or "#aarrggbb" when not opaque.
class KERNEL_EXPORT QColorCastClass : public TypedCastClass<QColor>
{
public:
    QColor *castValue(const QString &text) override;
    QString castValueBack(const QColor &value) override;
};

} // namespace main
} // namespace qel
