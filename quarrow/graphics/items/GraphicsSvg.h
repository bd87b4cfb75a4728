#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementSvg.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// An SVG picture rendered into the area inside the borders.
class QUARROW_EXPORT GraphicsSvg : public GraphicsElement
{
public:
    explicit GraphicsSvg(const qel::util::VyrPointer<ElementSvg> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    qel::util::VyrPointer<ElementSvg> m_Svg;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
