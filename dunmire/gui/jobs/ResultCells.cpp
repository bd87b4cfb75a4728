#include "dunmire/gui/jobs/ResultCells.h"

#include "ostrel/scene/MeasureSystem.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace qel {
namespace gui {
namespace indentation {

namespace {

/// Three numbers, "||", three numbers, "||", one number: the worker's info text. A number
/// is any run of digits, points, exponent letters and signs; whether it is one is decided
/// by the conversion.
const QRegularExpression &infoPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "([-+0-9.eE]+) ([-+0-9.eE]+) ([-+0-9.eE]+) \\|\\| ([-+0-9.eE]+) ([-+0-9.eE]+) ([-+0-9.eE]+) \\|\\| "
        "([-+0-9.eE]+)"));
    return pattern;
}

QString triple(double x, double y, double z)
{
    return QStringLiteral("(%1, %2, %3)").arg(shortNumber(x), shortNumber(y), shortNumber(z));
}

} // namespace

QString shortNumber(double value)
{
    // QString::number never uses the system locale.
    return QString::number(value, 'g', 6);
}

ResultCells resultCells(double area, const QString &info, double measuring, double scaling)
{
    ResultCells cells;
    const qel::util::MeasureSystem *measure = qel::util::MeasureSystem::getInstance();
    // An area is a length squared: the unit conversion applies twice.
    cells.area = shortNumber(measure->measure(measure->measure(measuring * area * measuring))) + QLatin1Char(' ')
                 + measure->getMeasureQuadricExtension();

    const QRegularExpressionMatch match = infoPattern().match(info);
    double values[7] = {};
    bool readable = match.hasMatch();
    for (int i = 0; readable && i < 7; ++i) {
        bool ok = false;
        values[i] = double(match.captured(i + 1).toFloat(&ok));
        readable = ok && std::isfinite(values[i]);
    }
    if (!readable) {
        cells.position = info;
        cells.direction = QCoreApplication::translate("qel::gui::indentation::GridJobWidget", "Parsing error");
        return cells;
    }
    const double factor = scaling != 0.0 ? measuring / scaling : measuring;
    double direction[3];
    for (int i = 0; i < 3; ++i)
        direction[i] = std::fabs(values[i]) < 1e-6 ? 0.0 : values[i];
    cells.direction = triple(direction[0], direction[1], direction[2]);
    cells.position = triple(values[3] * factor, values[4] * factor, values[5] * factor);
    cells.selfRotate = shortNumber(values[6] / M_PI * 180.0);
    cells.parsed = true;
    return cells;
}

} // namespace indentation
} // namespace gui
} // namespace qel
