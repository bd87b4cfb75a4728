/*
 * Draws the green frame around an element and turns drags into new rectangles for it. Qt reports
 * each proposed position through itemChange() before applying it; the value returned is the
 * position really taken, so returning the old one refuses the drag. Handle moves go to
 * dragHandle(), which works in frame coordinates, and frame moves go to moveTarget(), which starts
 * from scene coordinates. Both convert to page coordinates, check the page bounds and then call
 * setRect() on the target.
 */
#include "quarrow/graphics/GraphicsSizeable.h"

#include "quarrow/graphics/GraphicsElement.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

namespace {

// Handles are numbered clockwise from the top-left corner, so even indexes are corners and odd
// ones are edge middles.
bool isEdge(int index)
{
    return index % 2 == 1;
}

/// Moves an item without reporting the move to it.
void placeQuietly(QGraphicsItem *item, const QPointF &position)
{
    // With the flag on, setPos() would call the handle's itemChange() and start another
    // dragHandle() in the middle of the first.
    item->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
    item->setPos(position);
    item->setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
}

} // namespace

GraphicsSizeable::Item::Item(int index, GraphicsSizeable *frame) : GraphicsHandle(index, frame), mp_Frame(frame)
{
    static const Qt::CursorShape cursors[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    // The table follows the clockwise numbering, so index must lie between 0 and 7.
    setCursor(cursors[index]);
    const bool proportional = isEdge(index) && frame->getTarget()->isProportional();
    setToolTip(proportional ? QCoreApplication::translate("GraphicsSizeable", "Proportional resize")
                            : QCoreApplication::translate("GraphicsSizeable", "Resize"));
}

QColor GraphicsSizeable::Item::colour() const
{
    return isEdge(getIndex()) && mp_Frame->getTarget()->isProportional() ? QColor(Qt::darkBlue)
                                                                          : GraphicsHandle::colour();
}

QVariant GraphicsSizeable::Item::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionChange)
        return mp_Frame->dragHandle(getIndex(), value.toPointF(), pos());
    return QGraphicsItem::itemChange(change, value);
}

GraphicsSizeable::GraphicsSizeable(GraphicsElement *target) : mp_Target(target)
{
    // A high z value keeps the frame and its handles above items with lower values, where they can
    // be grabbed.
    setZValue(1100);
    setFlag(ItemIsMovable);
    m_Rect = target->boundingRect();
    setPos(target->scenePos());
    for (int i = 0; i < 8; ++i) {
        auto *handle = new Item(i, this);
        handle->setPos(handlePlace(m_Rect, i));
        // Switched on after the handle has its place, because from here on a setPos() counts as a
        // drag.
        handle->setFlag(ItemSendsGeometryChanges);
        m_Handles << handle;
    }
    // Left until last for the same reason: the setPos() above must not be taken for a move of the
    // target.
    setFlag(ItemSendsGeometryChanges);
}

QPointF GraphicsSizeable::handlePlace(const QRectF &r, int index)
{
    switch (index) {
    case 0: return r.topLeft();
    case 1: return QPointF(r.center().x(), r.top());
    case 2: return r.topRight();
    case 3: return QPointF(r.right(), r.center().y());
    case 4: return r.bottomRight();
    case 5: return QPointF(r.center().x(), r.bottom());
    case 6: return r.bottomLeft();
    default: return QPointF(r.left(), r.center().y());
    }
}

void GraphicsSizeable::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // A pen of width 0 is cosmetic and stays one pixel wide at every zoom.
    painter->setPen(QPen(Qt::green, 0));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_Rect);
}

QVariant GraphicsSizeable::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change != ItemPositionChange)
        return QGraphicsItem::itemChange(change, value);
    return moveTarget(mp_Target, m_Rect, value.toPointF(), pos());
}

QPointF GraphicsSizeable::moveTarget(GraphicsElement *target, const QRectF &frameRect, const QPointF &proposed,
                                     const QPointF &current)
{
    QGraphicsItem *page = target->parentItem();
    if (!page)
        return current;
    // The frame's rectangle need not start at its origin, since dragging a left or top handle
    // shifts m_Rect and not pos(). With frameRect starting at (5, 5) and the page at (0, 0), a
    // frame proposed at (40, 30) puts the target at (45, 35).
    const QPointF q = page->mapFromScene(proposed) + frameRect.topLeft();
    const QRectF r(q, target->boundingRect().size());
    // A move that would cross the page border is refused whole, not cut short at the border.
    if (!page->boundingRect().contains(r))
        return current;
    target->setRect(r);
    return proposed;
}

QPointF GraphicsSizeable::dragHandle(int index, QPointF n, const QPointF &o)
{
    QRectF r = m_Rect;
    const QRectF r0 = m_Rect;
    const qreal minW = mp_Target->getMinimumWidth();
    const qreal minH = mp_Target->getMinimumHeight();
    const bool proportional = mp_Target->isProportional();
    const bool left = index == 0 || index == 6 || index == 7;
    const bool top = index == 0 || index == 1 || index == 2;
    // setLeft() and its siblings move one side and leave the opposite one fixed, so the size
    // changes with the handle.
    const auto setX = [&](qreal x) { left ? r.setLeft(x) : r.setRight(x); };
    const auto setY = [&](qreal y) { top ? r.setTop(y) : r.setBottom(y); };

    if (!isEdge(index)) {
        setX(n.x());
        setY(n.y());
        // Each axis falls back on its own: a corner drag too narrow in x still follows the pointer
        // in y. A handle pulled past the opposite side gives a negative width and is caught here
        // as well.
        if (minW > r.width()) {
            n.setX(o.x());
            setX(o.x());
        }
        if (minH > r.height()) {
            n.setY(o.y());
            setY(o.y());
        }
    } else if (index == 1 || index == 5) {
        n.setX(o.x());
        setY(n.y());
        if (minH > r.height()) {
            n = o;
            setY(o.y());
        } else if (proportional) {
            // The width follows from the height by the ratio before the drag. For a 40 × 20 frame,
            // pulling the bottom handle to 30 gives a width of 60; the left side stays, and the
            // handle moves to the new middle at x = 30.
            const float w = float(r.height()) * float(r0.width() / r0.height());
            if (minW <= w) {
                r.setWidth(w);
                n.setX(r.center().x());
            } else {
                n = o;
                setY(o.y());
            }
        }
    } else {
        n.setY(o.y());
        setX(n.x());
        if (minW > r.width()) {
            n = o;
            setX(o.x());
        } else if (proportional) {
            // The same rule with the axes swapped: a 40 × 20 frame widened to 60 becomes 30 high,
            // growing downwards from its top side, and the handle goes to y = 15.
            const float h = float(r.width()) * float(r0.height() / r0.width());
            if (minH <= h) {
                r.setHeight(h);
                n.setY(r.center().y());
            } else {
                n = o;
                setX(o.x());
            }
        }
    }

    // Without a change of size there is nothing to pass on, and n already holds the position to
    // take.
    if (r == m_Rect)
        return n;
    QGraphicsItem *page = mp_Target->parentItem();
    if (!page)
        return o;
    const QRectF onPage = mapRectToItem(page, r);
    if (!page->boundingRect().contains(onPage))
        return o;
    // The dragged handle is left out because Qt places it from the value returned here.
    for (Item *handle : m_Handles) {
        if (handle->getIndex() != index)
            placeQuietly(handle, handlePlace(r, handle->getIndex()));
    }
    // boundingRect() returns m_Rect, so the scene has to be told before that value changes or its
    // index and repaint area go stale.
    prepareGeometryChange();
    m_Rect = r;
    mp_Target->setRect(onPage);
    return n;
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
