/*
 * Draws an image into the content rectangle, from a cached reduced copy on widgets and pixmaps and
 * from the full source elsewhere or in mode 1.
 */
#include "quarrow/graphics/items/GraphicsImage.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsImage::GraphicsImage(const qel::util::VyrPointer<ElementImage> &element, QGraphicsItem *parent)
    : GraphicsElement(Element::Handle(element.get()), parent), m_Image(element)
{
    m_Proportional = true;
}

QSize GraphicsImage::scaledSize(const QSize &source, const QSizeF &r, qreal dpi)
{
    const auto side = [dpi](qreal mm, int limit) {
        // Millimetres become pixels at twice the dpi: 50.8 mm at 96 dpi wants 384, so a side of
        // 1000 pixels shrinks to 384 and one of 300 stays.
        const qreal wanted = 2 * mm * dpi / 25.4;
        if (!(wanted < limit))
            return limit;
        return qMax(1, qRound(wanted));
    };
    return QSize(side(r.width(), source.width()), side(r.height(), source.height()));
}

void GraphicsImage::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    GraphicsElement::paint(painter, option, widget);
    const QImage &image = m_Image->getImage();
    // Both copies are dropped so that a removed image does not stay in memory.
    if (image.isNull()) {
        m_Source = QImage();
        m_Scaled = QImage();
        return;
    }
    const QRectF r = getContentRect();
    const QPaintDevice *device = painter->device();
    const bool screen = device && (device->devType() == QInternal::Widget || device->devType() == QInternal::Pixmap);
    if (m_Mode == 1 || !screen) {
        painter->drawImage(r, image);
        return;
    }
    // The copy is made again only when the image differs from the one it came from; unchanged
    // images share their data and compare quickly.
    if (image != m_Source) {
        const QSize size = scaledSize(image.size(), r.size(), device->logicalDpiX());
        m_Scaled = size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_Source = image;
    }
    painter->drawImage(r, m_Scaled);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
