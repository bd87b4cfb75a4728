#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/graphics/GraphicsHandle.h"

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

class GraphicsElement;

/// The sizing frame of a selected box element in the editor: a green outline with eight
/// handles (corners resize freely, edges keep the aspect ratio of proportional items).
/// Dragging the frame moves the element, dragging a handle resizes it; a change that
/// would leave the page or go below the element's border widths is refused. Top-level in
/// the scene; owned by its target item, which outlives it.
class QUARROW_EXPORT GraphicsSizeable : public QGraphicsItem
{
public:
    /// One handle: 10 × 10 screen pixels at every zoom.
    class QUARROW_EXPORT Item : public GraphicsHandle
    {
    public:
        Item(int index, GraphicsSizeable *frame);

    protected:
        QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
        QColor colour() const override;

    private:
        GraphicsSizeable *mp_Frame;
    };

    explicit GraphicsSizeable(GraphicsElement *target);

    QRectF boundingRect() const override { return m_Rect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    Item *getHandle(int index) const { return m_Handles.value(index); }
    GraphicsElement *getTarget() const { return mp_Target; }

    /// Where handle index lies on r.
    static QPointF handlePlace(const QRectF &r, int index);
    /// The move rule of every frame: the target follows a frame whose rectangle is
    /// frameRect to proposed (scene coordinates) when it stays on its page; answers the
    /// position the frame takes (current when refused).
    static QPointF moveTarget(GraphicsElement *target, const QRectF &frameRect, const QPointF &proposed,
                              const QPointF &current);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    /// The position a handle takes for the proposed n (o: where it is now).
    QPointF dragHandle(int index, QPointF n, const QPointF &o);

    GraphicsElement *mp_Target;
    QRectF m_Rect;
    QList<Item *> m_Handles;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
