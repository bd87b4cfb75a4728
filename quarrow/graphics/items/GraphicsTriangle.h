#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementTriangle.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// A filled triangle through the element's three points (page coordinates).
class QUARROW_EXPORT GraphicsTriangle : public GraphicsElement
{
public:
    explicit GraphicsTriangle(const qel::util::VyrPointer<ElementTriangle> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    QGraphicsItem *createSizeable() override;
    const qel::util::VyrPointer<ElementTriangle> &getTriangle() const { return m_Triangle; }

private:
    qel::util::VyrPointer<ElementTriangle> m_Triangle;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
