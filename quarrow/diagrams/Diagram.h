#pragma once

#include "quarrow/QuarrowExport.h"

#include <QSizeF>

class QPainter;

namespace qel {
namespace diagram {
namespace diagrams {

/// What the report's diagram elements need of a diagram over collision data: its size in
/// diagram units (one unit is one millimetre on a page) and painting itself. The diagram
/// kinds of the module implement it; the report elements only ask for the size and let
/// the diagram paint, the caller having translated the painter to the element's
/// bottom-left corner (the diagram paints with y pointing up).
class QUARROW_EXPORT Diagram
{
public:
    virtual ~Diagram();

    /// Left margin + plot width + right margin by bottom margin + plot height + top margin.
    virtual QSizeF getSize() = 0;
    /// Saves the painter, paints the diagram and restores the painter.
    virtual void paint(QPainter *painter) = 0;
    /// Recomputes the values the diagram paints from.
    virtual void calculatePaintBaseValues() {}
    /// Clamps the shown range of time steps to the data model's step count.
    virtual void updateRangeLimit() {}
    virtual bool isClickable() const { return false; }
    /// A click in diagram coordinates, y measured upwards from the bottom edge.
    virtual void clickedAt(double x, double y) {}
};

} // namespace diagrams
} // namespace diagram
} // namespace qel
