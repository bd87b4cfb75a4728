/*
 * Draws the line and its arrow heads in item coordinates and supplies a frame with handles on the
 * end points instead of a box.
 */
#include "quarrow/graphics/items/GraphicsLine.h"

#include "quarrow/graphics/GraphicsPointsSizeable.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsLine::GraphicsLine(const qel::util::VyrPointer<ElementLine> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Line(element)
{
}

QPolygonF GraphicsLine::arrowHead(const QPointF &tip, const QPointF &other, qreal size)
{
    const qreal dx = other.x() - tip.x();
    const qreal dy = other.y() - tip.y();
    const qreal length = std::sqrt(dx * dx + dy * dy);
    // A zero length gives no direction and would divide by zero below; paint() skips the empty
    // polygon.
    if (!(length > 0))
        return QPolygonF();
    // Rounding can push the quotient just past 1, where acos() gives no number.
    qreal a = std::acos(qBound<qreal>(-1, dx / length, 1));
    // acos() covers only half a turn, so the sign of dy selects the other half. For a tip at (0,
    // 0) and other at (10, 0), the corners land near (0.94, 0.34) and (0.94, -0.34) times size,
    // both on the side of other.
    if (dy >= 0)
        a = 2 * M_PI - a;
    const qreal spread = qDegreesToRadians(70.0);
    QPolygonF head;
    head << tip << tip + QPointF(std::sin(a + spread) * size, std::cos(a + spread) * size)
         << tip + QPointF(std::sin(a + M_PI - spread) * size, std::cos(a + M_PI - spread) * size);
    return head;
}

void GraphicsLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    const ElementLine &e = *m_Line;
    QPen pen(e.getLineColor(), e.getLineWidth(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QPointF p = pos();
    // The element keeps its points in page coordinates, while the painter works relative to the
    // item's position.
    const QPointF p1 = e.getP1() - p;
    const QPointF p2 = e.getP2() - p;
    painter->save();
    painter->setClipRect(m_Rect);
    painter->setPen(pen);
    painter->setBrush(pen.color());
    painter->drawLine(p1, p2);
    if (e.getLineEndP1() == ElementLine::ARROW) {
        const QPolygonF head = arrowHead(p1, p2, e.getArrowSize());
        if (!head.isEmpty())
            painter->drawPolygon(head, Qt::OddEvenFill);
    }
    if (e.getLineEndP2() == ElementLine::ARROW) {
        const QPolygonF head = arrowHead(p2, p1, e.getArrowSize());
        if (!head.isEmpty())
            painter->drawPolygon(head, Qt::OddEvenFill);
    }
    painter->restore();
}

QGraphicsItem *GraphicsLine::createSizeable()
{
    return new GraphicsLineSizeable(this);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
