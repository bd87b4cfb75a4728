#pragma once

#include "quarrow/QuarrowExport.h"

#include <QFont>
#include <QString>

class QPainter;

namespace qel {
namespace diagram {
namespace diagrams {

/// The value labels beside the bars: fixed-point text with the diagram's decimals,
/// running upwards from y along the bar's right edge.
class QUARROW_EXPORT ValueLabel
{
public:
    static QString text(double value, int decimals);
    static double getWidth(const QFont &font, double value, int decimals);
    /// The width in the application's default font.
    double getValueLabelSize(double value, int decimals) const;
    /// Whether labels in that font, drawn beside bars that stand `pitch` apart (bar width
    /// and gap), stay clear of the bar before: a label stands upright left of its bar's
    /// right edge and its digits reach half a line and their height to the left of it.
    /// Where they do not, a bar diagram draws no value labels (they would cover each other
    /// and the bars).
    static bool fitsBesideBars(const QFont &font, double pitch);
    void drawValueLabel(QPainter *painter, double value, double y, double x, double barWidth, int decimals) const;
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
