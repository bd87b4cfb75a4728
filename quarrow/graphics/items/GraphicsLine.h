#pragma once

#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/report/elements/ElementLine.h"
#include <QPolygonF>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// A line between the element's two points (page coordinates) with optional arrow heads.
class QUARROW_EXPORT GraphicsLine : public GraphicsElement
{
public:
    explicit GraphicsLine(const qel::util::VyrPointer<ElementLine> &element, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    QGraphicsItem *createSizeable() override;
    const qel::util::VyrPointer<ElementLine> &getLine() const { return m_Line; }

    /// The head at tip of a line from tip towards other: the tip and two corners at size s,
    /// 20 degrees off the line. Empty for a line of zero length.
    static QPolygonF arrowHead(const QPointF &tip, const QPointF &other, qreal size);

private:
    qel::util::VyrPointer<ElementLine> m_Line;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
