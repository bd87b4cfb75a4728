#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementSvgDiagram.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// An SVG diagram rendered into the area inside the borders; in mode 3 a double click edits the diagram.
class QUARROW_EXPORT GraphicsSvgDiagram : public GraphicsElement
{
public:
    explicit GraphicsSvgDiagram(const qel::util::VyrPointer<ElementSvgDiagram> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    qel::util::VyrPointer<ElementSvgDiagram> m_SvgDiagram;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
