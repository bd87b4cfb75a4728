#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/graphics/GraphicsHandle.h"

#include <functional>
#include <vector>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

class GraphicsElement;

/// The sizing frame of an element drawn through points (a line, a triangle): an outline,
/// a dark green band inside it of the given inset, and one handle on each point. Dragging
/// a handle moves that point (refused outside the page); dragging the frame moves the
/// element as a box frame does. Top-level in the scene; owned by its target item.
class QUARROW_EXPORT GraphicsPointsSizeable : public QGraphicsItem
{
public:
    /// One point handle: 10 × 10 screen pixels at every zoom.
    class QUARROW_EXPORT Item : public GraphicsHandle
    {
    public:
        Item(int index, GraphicsPointsSizeable *frame);

    protected:
        QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    private:
        GraphicsPointsSizeable *mp_Frame;
    };

    using PointSetter = std::function<bool(int index, const QPointF &pagePoint)>;

    /// points: the element's points in page coordinates; setPoint moves one (false: an
    /// index the element does not have); inset: the band's distance from the outline.
    GraphicsPointsSizeable(GraphicsElement *target, const std::vector<QPointF> &points, PointSetter setPoint,
                           std::function<qreal()> inset);

    QRectF boundingRect() const override { return m_Rect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    Item *getHandle(int index) const { return m_Handles.value(index); }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QPointF dragHandle(int index, const QPointF &n, const QPointF &o);

    GraphicsElement *mp_Target;
    QRectF m_Rect;
    QList<Item *> m_Handles;
    PointSetter m_SetPoint;
    std::function<qreal()> m_Inset;
};

/// The frame of a line: handles on P1 and P2.
class QUARROW_EXPORT GraphicsLineSizeable : public GraphicsPointsSizeable
{
public:
    explicit GraphicsLineSizeable(class GraphicsLine *target);
};

/// The frame of a triangle: handles on P1, P2 and P3.
class QUARROW_EXPORT GraphicsTriangleSizeable : public GraphicsPointsSizeable
{
public:
    explicit GraphicsTriangleSizeable(class GraphicsTriangle *target);
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
