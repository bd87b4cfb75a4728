#pragma once

#include "quarrow/QuarrowExport.h"

#include <QGraphicsItem>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// Base of the handles of sizing frames: a square of 10 × 10 screen pixels at every zoom,
/// one above its frame, movable; its index tells the frame which place it stands for.
class QUARROW_EXPORT GraphicsHandle : public QGraphicsItem
{
public:
    GraphicsHandle(int index, QGraphicsItem *frame);

    QRectF boundingRect() const override { return QRectF(-5, -5, 10, 10); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int getIndex() const { return m_Index; }

protected:
    virtual QColor colour() const;

private:
    int m_Index;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
