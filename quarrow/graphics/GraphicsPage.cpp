/*
 * Paints a report page as the backdrop of its elements and follows size changes of the page. How
 * much is painted depends on the mode: printing gets the background image alone, viewing adds the
 * paper, and editing puts a grid and shaded margins on top.
 */
#include "quarrow/graphics/GraphicsPage.h"

#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"

#include <QPainter>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

GraphicsPage::GraphicsPage(const Page::Handle &page, QGraphicsItem *parent) : GraphicsItem(parent), m_Page(page)
{
    setZValue(10);
    m_Rect = QRectF(QPointF(0, 0), m_Page->getPageSize());
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::diagram::PAGE_CHANGED, this,
                                                                  &GraphicsPage::pageChanged, m_Page.get());
}

GraphicsPage::~GraphicsPage()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void GraphicsPage::pageChanged(const qel::main::Event *)
{
    // Passing pos() keeps the item where it is, so only the size changes.
    if (m_Page->getPageSize() != m_Rect.size())
        setRect(QRectF(pos(), m_Page->getPageSize()));
    update();
}

// One image pixel counts as one page unit. A narrower image is centred unscaled: 100 × 50 on a 210
// × 297 page lands at (55, 123.5). Others shrink to the page width: 420 × 200 becomes 210 × 100 at
// (0, 98.5). Only the widths decide, so a tall image can start at a negative y.
QRectF GraphicsPage::backgroundTarget(const QSizeF &page, const QSize &image)
{
    if (page.width() > image.width())
        return QRectF((page.width() - image.width()) / 2, (page.height() - image.height()) / 2, image.width(),
                      image.height());
    const float height = float(page.width()) * float(image.height()) / float(image.width());
    return QRectF(0, (page.height() - height) / 2, page.width(), height);
}

void GraphicsPage::drawBackground(QPainter *painter)
{
    const QImage &image = m_Page->getBackgroundImage();
    if (image.isNull())
        return;
    painter->drawImage(backgroundTarget(m_Rect.size(), image.size()), image, QRectF(image.rect()));
}

void GraphicsPage::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_Mode == 1) {
        drawBackground(painter);
        return;
    }
    painter->setPen(Qt::black);
    painter->setBrush(Qt::white);
    painter->drawRect(m_Rect);
    drawBackground(painter);
    if (m_Mode != 3)
        return;

    const int width = int(m_Rect.width());
    const int height = int(m_Rect.height());
    // Width 0 keeps the grid lines one pixel thick at every zoom.
    painter->setPen(QPen(Qt::gray, 0, Qt::DashLine));
    for (int x = 0; x <= m_Rect.width(); x += 10)
        painter->drawLine(x, 0, x, height);
    for (int y = 0; y <= m_Rect.height(); y += 10)
        painter->drawLine(0, y, width, y);
    // Drawn again because the grid's first lines cover the outline.
    painter->setPen(Qt::black);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_Rect);

    const QRectF c = m_Page->getContentRect();
    const QRectF &r = m_Rect;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(180, 180, 180, 180));
    // The strips above and below span the full width, those at the sides only the content height.
    // Overlapping corners would come out darker, as the grey is translucent.
    painter->drawRect(QRect(0, 0, int(r.width()), int(c.top())));
    painter->drawRect(QRect(int(c.right()), int(c.top()), int(r.right() - c.right()), int(c.height())));
    painter->drawRect(QRect(0, int(c.bottom()), int(r.width()), int(r.bottom() - c.bottom())));
    painter->drawRect(QRect(0, int(c.top()), int(c.left()), int(c.height())));
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
