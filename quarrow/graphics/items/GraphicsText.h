#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementText.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// Rich text inside the borders; one text unit is 0.254 mm on every device.
class QUARROW_EXPORT GraphicsText : public GraphicsElement
{
public:
    explicit GraphicsText(const qel::util::VyrPointer<ElementText> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    /// Millimetres per text unit (1/100 inch).
    static constexpr qreal TextUnit = 0.254;

protected:
    /// Opens the rich-text editor on the text, in every mode.
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    qel::util::VyrPointer<ElementText> m_Text;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
