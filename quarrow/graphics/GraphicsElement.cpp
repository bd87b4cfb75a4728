/*
 * Keeps an item on the page scene and its report element in step in both directions. Moving or
 * resizing the item writes the geometry into the element, with the item's own change handler muted
 * meanwhile; a change made elsewhere arrives as an event and is taken over through setRect.
 * Painting fills the background and strokes the borders, leaving getContentRect for the content.
 */
#include "quarrow/graphics/GraphicsElement.h"

#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/graphics/GraphicsSizeable.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

namespace {

/// Suspends the item's own "ELEMENT_CHANGED" while it writes into its element.
class EchoGuard
{
public:
    EchoGuard(const void *item, const void *element) : mp_Item(item), mp_Element(element)
    {
        qel::main::EventManager::getInstance()->ignoreEvent(qel::events::diagram::ELEMENT_CHANGED, mp_Item, true,
                                                            mp_Element);
    }
    // Lifting the mute in the destructor covers every way out of the scope, so the item cannot
    // stay deaf to later changes.
    ~EchoGuard()
    {
        qel::main::EventManager::getInstance()->ignoreEvent(qel::events::diagram::ELEMENT_CHANGED, mp_Item, false,
                                                            mp_Element);
    }

private:
    const void *mp_Item;
    const void *mp_Element;
};

} // namespace

GraphicsElement::GraphicsElement(const Element::Handle &element, QGraphicsItem *parent)
    : GraphicsItem(parent), m_Element(element)
{
    setZValue(30);
    setFlag(ItemIsSelectable);
    // Set directly, not through setRect, so that building the item writes nothing back. The
    // element's position is not applied here.
    m_Rect = QRectF(QPointF(0, 0), m_Element->getSize());
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::diagram::ELEMENT_CHANGED, this,
                                                                  &GraphicsElement::elementChanged, m_Element.get());
}

GraphicsElement::~GraphicsElement()
{
    // The event manager holds this item's address and would otherwise call into a deleted object.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

// At this height the borders just meet and the content height is zero.
qreal GraphicsElement::getMinimumHeight() const
{
    return m_Element->getBorderTop() + m_Element->getBorderBottom();
}

qreal GraphicsElement::getMinimumWidth() const
{
    return m_Element->getBorderLeft() + m_Element->getBorderRight();
}

void GraphicsElement::sizeChanged(const QSizeF &size)
{
    EchoGuard guard(this, m_Element.get());
    m_Element->setSize(size);
}

void GraphicsElement::positionChanged(const QPointF &position)
{
    // setRect moves the item before it reports the new size. An unmuted change event at this point
    // would find the old size still in the element and set the item back to it.
    EchoGuard guard(this, m_Element.get());
    m_Element->setPosition(position);
}

QGraphicsItem *GraphicsElement::createSizeable()
{
    return new GraphicsSizeable(this);
}

void GraphicsElement::elementChanged(const qel::main::Event *)
{
    // Differing geometry alone goes through setRect; a change of colour or border style needs just
    // the repaint below.
    if (m_Element->getSize() != m_Rect.size() || m_Element->getPosition() != pos())
        setRect(QRectF(m_Element->getPosition(), m_Element->getSize()));
    update();
}

// In item coordinates: a 100 × 50 item with borders of 2 left, 3 right and 1 above and below gives
// (2, 1, 95, 48). Below the minimum size the width or height turns negative.
QRectF GraphicsElement::getContentRect() const
{
    const Element &e = *m_Element;
    return QRectF(e.getBorderLeft(), e.getBorderTop(), m_Rect.width() - e.getBorderLeft() - e.getBorderRight(),
                  m_Rect.height() - e.getBorderTop() - e.getBorderBottom());
}

void GraphicsElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Element &e = *m_Element;
    painter->save();
    painter->setClipRect(m_Rect);
    if (e.getBackgroundColor().isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(e.getBackgroundColor());
        painter->drawRect(m_Rect);
    }
    QPen pen(Qt::black);
    pen.setStyle(e.getBorderStyle());
    if (e.getBorderColor().isValid())
        pen.setColor(e.getBorderColor());
    const QRectF &r = m_Rect;
    struct Side
    {
        float width;
        QPointF from, to, inwards;
    };
    const Side sides[] = {
        {e.getBorderTop(), r.topLeft(), r.topRight(), QPointF(0, 1)},
        {e.getBorderRight(), r.topRight(), r.bottomRight(), QPointF(-1, 0)},
        {e.getBorderBottom(), r.bottomRight(), r.bottomLeft(), QPointF(0, -1)},
        {e.getBorderLeft(), r.topLeft(), r.bottomLeft(), QPointF(1, 0)},
    };
    for (const Side &side : sides) {
        // Zero has to be skipped, as Qt draws a pen of width 0 as a hairline one pixel wide.
        if (!(side.width > 0))
            continue;
        pen.setWidthF(side.width);
        painter->setPen(pen);
        // Half the width inwards puts the whole stroke inside the item: a top border of 2 is
        // centred on y = 1 and covers 0 to 2. Unshifted, the clip would cut off its outer half.
        const QPointF shift = side.inwards * (side.width / 2.0);
        painter->drawLine(side.from + shift, side.to + shift);
    }
    painter->restore();
}

void GraphicsElement::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    if (m_Mode != 3) {
        // Ignored, the event goes on to whatever lies beneath the item.
        event->ignore();
        return;
    }
    m_Element->showContextMenu(event->screenPos());
    event->accept();
}

void GraphicsElement::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_Mode == 3) {
        m_Element->showEditorPanel();
        event->accept();
    } else {
        QGraphicsItem::mouseDoubleClickEvent(event);
    }
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
