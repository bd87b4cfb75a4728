#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementDrawing.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// A rectangle or ellipse inside the borders, line and fill colours of its element.
class QUARROW_EXPORT GraphicsDrawing : public GraphicsElement
{
public:
    explicit GraphicsDrawing(const qel::util::VyrPointer<ElementDrawing> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    qel::util::VyrPointer<ElementDrawing> m_Drawing;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
