#pragma once

#include "quarrow/graphics/GraphicsItem.h"
#include "quarrow/report/form/Page.h"

namespace qel {
namespace main {
class Event;
}
namespace diagram {
namespace report {
namespace graphics {

/// The item of one report page: paper and outline (modes 2 and 3), the 10 mm grid and
/// shaded margins (mode 3), the page's background image (every mode). Holds a counted
/// reference to its page and follows its "PAGE_CHANGED".
class QUARROW_EXPORT GraphicsPage : public GraphicsItem
{
public:
    explicit GraphicsPage(const Page::Handle &page, QGraphicsItem *parent = nullptr);
    ~GraphicsPage() override;

    Page::Handle getPage() const { return m_Page; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    virtual void drawBackground(QPainter *painter);

    /// Where a background image of that size lies on a page of that size.
    static QRectF backgroundTarget(const QSizeF &page, const QSize &image);

private:
    void pageChanged(const qel::main::Event *event);

    Page::Handle m_Page;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
