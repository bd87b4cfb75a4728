#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementDiagram.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// A live diagram painted with its origin at the item's bottom-left corner; in mode 2 a clickable diagram takes double clicks.
class QUARROW_EXPORT GraphicsDiagram : public GraphicsElement
{
public:
    explicit GraphicsDiagram(const qel::util::VyrPointer<ElementDiagram> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    qel::util::VyrPointer<ElementDiagram> m_Diagram;
    static constexpr int RetryMilliseconds = 20;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
