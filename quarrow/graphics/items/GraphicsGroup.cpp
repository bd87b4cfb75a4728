/*
 * Adds no drawing of its own to the base element's, since the group's members are painted by
 * separate items.
 */
#include "quarrow/graphics/items/GraphicsGroup.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsGroup::GraphicsGroup(const qel::util::VyrPointer<ElementGroup> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Group(element)
{
    // Dragging an edge handle of the frame then keeps the aspect ratio.
    m_Proportional = true;
}

void GraphicsGroup::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
