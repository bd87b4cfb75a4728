/*
 * Paints the element's shape over the base drawing, with the whole outline kept inside the content
 * rectangle.
 */
#include "quarrow/graphics/items/GraphicsDrawing.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsDrawing::GraphicsDrawing(const qel::util::VyrPointer<ElementDrawing> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Drawing(element)
{
    m_Proportional = true;
}

void GraphicsDrawing::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    const ElementDrawing &e = *m_Drawing;
    const qreal w = e.getLineWidth();
    QPen pen(e.getLineColor(), w);
    pen.setJoinStyle(Qt::MiterJoin);
    const QRectF content = getContentRect();
    painter->save();
    painter->setPen(pen);
    painter->setBrush(e.getFillColor());
    // Intersecting keeps a clip that is already set on the painter, so the shape cannot spread
    // beyond it.
    painter->setClipRect(content, Qt::IntersectClip);
    // A stroke lies half on each side of its path, hence the inset: a 4 mm line in a 100 × 50 area
    // is drawn along a 96 × 46 shape.
    const QRectF shape = content.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    if (e.getDrawingType() == ElementDrawing::ELLIPSE)
        painter->drawEllipse(shape);
    else
        painter->drawRect(shape);
    painter->restore();
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
