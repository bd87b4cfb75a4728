/*
 * Provides a sizing frame whose handles stand for the defining points of a line or triangle
 * instead of the corners of a rectangle. A dragged handle passes its place on the page to a setter
 * given by the derived frame; then the item and the frame's outline are fitted to the element
 * again. Dragging the frame itself moves the whole target.
 */
#include "quarrow/graphics/GraphicsPointsSizeable.h"

#include "kernel/util/Logger.h"
#include "quarrow/graphics/GraphicsSizeable.h"
#include "quarrow/graphics/items/GraphicsLine.h"
#include "quarrow/graphics/items/GraphicsTriangle.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsPointsSizeable::Item::Item(int index, GraphicsPointsSizeable *frame)
    : GraphicsHandle(index, frame), mp_Frame(frame)
{
}

QVariant GraphicsPointsSizeable::Item::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Qt takes the returned value as the new position, so dragHandle can refuse a move by
    // returning the old one; pos() is still the old position here.
    if (change == ItemPositionChange)
        return mp_Frame->dragHandle(getIndex(), value.toPointF(), pos());
    return QGraphicsItem::itemChange(change, value);
}

GraphicsPointsSizeable::GraphicsPointsSizeable(GraphicsElement *target, const std::vector<QPointF> &points,
                                               PointSetter setPoint, std::function<qreal()> inset)
    : mp_Target(target), m_SetPoint(std::move(setPoint)), m_Inset(std::move(inset))
{
    setZValue(1100);
    setFlag(ItemIsMovable);
    m_Rect = target->boundingRect();
    setPos(target->scenePos());
    for (size_t i = 0; i < points.size(); ++i) {
        auto *handle = new Item(int(i), this);
        // Points are in page coordinates, handles relative to the frame, which sits on the
        // target's origin: point (30, 40) with the target at (20, 25) puts the handle at (10, 15).
        handle->setPos(points[i] - target->pos());
        // Set after placing the handle, or the placement itself would run dragHandle and write the
        // point back.
        handle->setFlag(ItemSendsGeometryChanges);
        m_Handles << handle;
    }
    setFlag(ItemSendsGeometryChanges);
}

void GraphicsPointsSizeable::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::green, 0));
    painter->drawRect(m_Rect);
    // Asked for at each painting, so a changed line width shows at once.
    const qreal inset = m_Inset();
    painter->setPen(QPen(Qt::darkGreen, 0));
    painter->drawRect(m_Rect.adjusted(inset, inset, -inset, -inset));
}

QVariant GraphicsPointsSizeable::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change != ItemPositionChange)
        return QGraphicsItem::itemChange(change, value);
    // The handles are children and travel along with unchanged positions, so no dragHandle call
    // follows.
    return GraphicsSizeable::moveTarget(mp_Target, m_Rect, value.toPointF(), pos());
}

QPointF GraphicsPointsSizeable::dragHandle(int index, const QPointF &n, const QPointF &o)
{
    if (n == o)
        return n;
    QGraphicsItem *page = mp_Target->parentItem();
    if (!page)
        return o;
    const QPointF onPage = mapToItem(page, n);
    // Off the page the handle stays where it was and the element is untouched.
    if (!page->boundingRect().contains(onPage))
        return o;
    if (!m_SetPoint(index, onPage))
        return n;
    // The setter changed the element, so its position and size are read back into the item.
    mp_Target->setRect(QRectF(mp_Target->getElement()->getPosition(), mp_Target->getElement()->getSize()));
    prepareGeometryChange();
    // The frame keeps its position, since moving it would drag every handle along. The outline
    // shifts instead, and its left edge becomes -10 when the item now starts 10 further left.
    m_Rect = mapRectFromItem(mp_Target, mp_Target->boundingRect());
    return n;
}

GraphicsLineSizeable::GraphicsLineSizeable(GraphicsLine *target)
    : GraphicsPointsSizeable(
          target, {target->getLine()->getP1(), target->getLine()->getP2()},
          [line = target->getLine()](int index, const QPointF &point) {
              if (index == 0)
                  line->setP1(point);
              else
                  line->setP2(point);
              return true;
          },
          [line = target->getLine()]() { return (line->getArrowSize() + line->getLineWidth()) / 2.0; })
{
}

GraphicsTriangleSizeable::GraphicsTriangleSizeable(GraphicsTriangle *target)
    : GraphicsPointsSizeable(
          target, {target->getTriangle()->getP1(), target->getTriangle()->getP2(), target->getTriangle()->getP3()},
          [triangle = target->getTriangle()](int index, const QPointF &point) {
              // False makes dragHandle leave the item and outline as they are.
              if (index < 0 || index > 2) {
                  QEL_LOG(qel::log::Error, "report", "Unknown Pointer Type");
                  return false;
              }
              if (index == 0)
                  triangle->setP1(point);
              else if (index == 1)
                  triangle->setP2(point);
              else
                  triangle->setP3(point);
              return true;
          },
          [triangle = target->getTriangle()]() { return triangle->getLineWidth() / 2.0; })
{
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
