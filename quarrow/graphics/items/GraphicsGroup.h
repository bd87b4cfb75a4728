#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementGroup.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// A group: background and borders only; its members have items of their own on the page.
class QUARROW_EXPORT GraphicsGroup : public GraphicsElement
{
public:
    explicit GraphicsGroup(const qel::util::VyrPointer<ElementGroup> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    qel::util::VyrPointer<ElementGroup> m_Group;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
