#pragma once

#include "quarrow/graphics/GraphicsItem.h"
#include "quarrow/report/elements/Element.h"

namespace qel {
namespace main {
class Event;
}
namespace diagram {
namespace report {
namespace graphics {

/// Base of the element items: background and inner borders, geometry written back into
/// the element without echoing into the item, and in mode 3 the element's context menu
/// and editor panel. Holds a counted reference to its element and follows its
/// "ELEMENT_CHANGED".
class QUARROW_EXPORT GraphicsElement : public GraphicsItem
{
public:
    explicit GraphicsElement(const Element::Handle &element, QGraphicsItem *parent = nullptr);
    ~GraphicsElement() override;

    Element::Handle getElement() const { return m_Element; }
    qreal getMinimumHeight() const override;
    qreal getMinimumWidth() const override;
    void sizeChanged(const QSizeF &size) override;
    void positionChanged(const QPointF &position) override;
    QGraphicsItem *createSizeable() override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    /// The area inside the borders.
    QRectF getContentRect() const;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void elementChanged(const qel::main::Event *event);

    Element::Handle m_Element;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
