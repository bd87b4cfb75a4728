/*
 * Draws a handle as a single thick point at its own origin, which Qt keeps at constant size on
 * screen.
 */
#include "quarrow/graphics/GraphicsHandle.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsHandle::GraphicsHandle(int index, QGraphicsItem *frame) : QGraphicsItem(frame), m_Index(index)
{
    setZValue(frame->zValue() + 1);
    setFlags(ItemIgnoresTransformations | ItemIsMovable);
}

QColor GraphicsHandle::colour() const
{
    return Qt::darkGray;
}

void GraphicsHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    QPen pen(colour(), 10);
    // Cosmetic makes the 10 count in pixels; the default square cap then fills -5 to 5, the
    // bounding rectangle.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawPoint(QPointF(0, 0));
    painter->restore();
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
