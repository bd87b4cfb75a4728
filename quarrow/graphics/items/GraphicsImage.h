#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementImage.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// An image stretched into the area inside the borders. For screens it keeps a copy scaled to twice the device resolution (never larger than the source), made once per image; other devices get the source.
class QUARROW_EXPORT GraphicsImage : public GraphicsElement
{
public:
    explicit GraphicsImage(const qel::util::VyrPointer<ElementImage> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    /// The size of the screen copy for a content rectangle of r millimetres at dpi: twice
    /// the device resolution, never above the source's size, at least one pixel.
    static QSize scaledSize(const QSize &source, const QSizeF &r, qreal dpi);
    const QImage &getScaledCopy() const { return m_Scaled; }

private:
    QImage m_Source;
    QImage m_Scaled;
    qel::util::VyrPointer<ElementImage> m_Image;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
