/*
 * Draws the element's three points as an outlined, filled polygon over the base painting.
 */
#include "quarrow/graphics/items/GraphicsTriangle.h"

#include "quarrow/graphics/GraphicsPointsSizeable.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsTriangle::GraphicsTriangle(const qel::util::VyrPointer<ElementTriangle> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Triangle(element)
{
}

void GraphicsTriangle::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    const ElementTriangle &e = *m_Triangle;
    QPen pen(e.getLineColor(), e.getLineWidth(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QPointF p = pos();
    // The points are page coordinates but the painter works in item coordinates: with pos() at
    // (10, 20), a point at (15, 50) is drawn at (5, 30).
    const QPointF corners[3] = {e.getP1() - p, e.getP2() - p, e.getP3() - p};
    painter->save();
    // Mitred joins reach out past the corner points, and the clip cuts off what would fall outside
    // m_Rect.
    painter->setClipRect(m_Rect);
    painter->setPen(pen);
    painter->setBrush(e.getFillColor());
    painter->drawPolygon(corners, 3, Qt::WindingFill);
    painter->restore();
}

QGraphicsItem *GraphicsTriangle::createSizeable()
{
    return new GraphicsTriangleSizeable(this);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
