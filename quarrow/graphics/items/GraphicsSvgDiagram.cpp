/*
 * Paints the element's SVG on top of the base painting and, in mode 3, turns a double click into
 * an edit of the diagram behind it.
 */
#include "quarrow/graphics/items/GraphicsSvgDiagram.h"

#include <QPainter>
#include "quarrow/graphics/items/SvgPainting.h"
#include <QGraphicsSceneMouseEvent>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsSvgDiagram::GraphicsSvgDiagram(const qel::util::VyrPointer<ElementSvgDiagram> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_SvgDiagram(element)
{
    m_Proportional = true;
}

void GraphicsSvgDiagram::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    renderSvg(painter, m_SvgDiagram->getRenderer(), getContentRect());
}

void GraphicsSvgDiagram::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_Mode == 3 && m_SvgDiagram->getDiagram()) {
        event->accept();
        // The lambda captures its own handle to the element instead of this, so the edit doesn't
        // need the graphics item to exist when runEditor calls it.
        const qel::util::VyrPointer<ElementSvgDiagram> diagram = m_SvgDiagram;
        runEditor([diagram] { diagram->editDiagram(); });
        return;
    }
    GraphicsElement::mouseDoubleClickEvent(event);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
