/*
 * Paints the base element first and then has renderSvg() draw the element's renderer into the
 * content rectangle.
 */
#include "quarrow/graphics/items/GraphicsSvg.h"

#include <QPainter>
#include "quarrow/graphics/items/SvgPainting.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsSvg::GraphicsSvg(const qel::util::VyrPointer<ElementSvg> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Svg(element)
{
    // Edge handles of the sizing frame then change width and height together, so the drawing's
    // proportions are kept.
    m_Proportional = true;
}

void GraphicsSvg::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    renderSvg(painter, m_Svg->getRenderer(), getContentRect());
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
