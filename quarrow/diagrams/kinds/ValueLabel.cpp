#include "quarrow/diagrams/kinds/ValueLabel.h"

#include "quarrow/diagrams/Visibility.h"

#include <QFontMetrics>
#include <QPainter>

namespace qel {
namespace diagram {
namespace diagrams {

QString ValueLabel::text(double value, int decimals)
{
    return QStringLiteral("%1").arg(value, 0, 'f', decimals, QLatin1Char(' '));
}

double ValueLabel::getWidth(const QFont &font, double value, int decimals)
{
    return QFontMetrics(font).horizontalAdvance(text(value, decimals));
}

double ValueLabel::getValueLabelSize(double value, int decimals) const
{
    return getWidth(QFont(), value, decimals);
}

bool ValueLabel::fitsBesideBars(const QFont &font, double pitch)
{
    // Turned upright, the digits' ink runs from half a line left of the bar's right edge
    // over their height further left (see drawValueLabel).
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(QStringLiteral("0123456789."));
    return metrics.height() * 0.5 - ink.top() <= pitch;
}

void ValueLabel::drawValueLabel(QPainter *painter, double value, double y, double x, double barWidth,
                                int decimals) const
{
    const QFontMetrics metrics = painter->fontMetrics();
    const double h = metrics.height();
    // Culled by its column alone, before the text is laid out.
    if (outsideRaster(painter, QRectF(x + barWidth - h, y - 1e7, 2 * h, 2e7)))
        return;
    const QString label = text(value, decimals);
    const double w = metrics.horizontalAdvance(label);
    painter->save();
    painter->translate(x + barWidth, y + w * 0.5);
    painter->rotate(90);
    painter->scale(1, -1);
    painter->drawText(int(-w * 0.5), int(-h * 0.5), label);
    painter->restore();
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
