/*
 * Paints a diagram into its element's area and maps double clicks back to diagram coordinates.
 * Both directions share the element's height and scale, so a change to the transform in paint()
 * needs the matching change in mouseDoubleClickEvent().
 */
#include "quarrow/graphics/items/GraphicsDiagram.h"

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/models/CollisionReading.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTimer>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsDiagram::GraphicsDiagram(const qel::util::VyrPointer<ElementDiagram> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Diagram(element)
{
}

void GraphicsDiagram::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    qel::diagram::diagrams::Diagram *diagram = m_Diagram->getDiagram();
    if (!diagram)
        return;
    // Painted under one reading of the collision results; while a run holds them the item
    // is painted again shortly after (the application thread never waits for the run).
    const qel::diagram::model::CollisionReading reading(diagram->getModel().get());
    if (!reading.granted()) {
        // An item without a scene has nothing to repaint, so no retry is set up.
        if (reading.retryable() && scene()) {
            QGraphicsScene *owner = scene();
            const QRectF area = sceneBoundingRect();
            // The timer captures the scene and the area, not the item, which a rebuild may delete
            // in the meantime. With the scene as context, the call is dropped if the scene goes
            // first.
            QTimer::singleShot(RetryMilliseconds, owner, [owner, area] { owner->update(area); });
        }
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0, m_Diagram->getHeight());
    const double scale = m_Diagram->getScale();
    painter->scale(scale, scale);
    diagram->paint(painter);
    painter->restore();
}

void GraphicsDiagram::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    qel::diagram::diagrams::Diagram *diagram = m_Diagram->getDiagram();
    if (m_Mode == 2 && diagram && diagram->isClickable()) {
        const double scale = m_Diagram->getScale();
        const QPointF p = event->pos();
        // Undoes the paint transform and counts y upwards from the bottom edge. At height 100 and
        // scale 2, a click at (30, 40) becomes (15, 30); fractions are cut off.
        diagram->clickedAt(int(p.x() / scale), int((m_Diagram->getHeight() - p.y()) / scale));
        event->accept();
        return;
    }
    GraphicsElement::mouseDoubleClickEvent(event);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
