#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>

namespace qel {
namespace diagram {
namespace diagrams {

/// Whether a shape of the given bounds (in the painter's current coordinates) lies wholly
/// outside a raster device: there it would only be laid out and clipped away. Vector and
/// other devices (SVG, printers) always get everything.
inline bool outsideRaster(QPainter *painter, const QRectF &bounds)
{
    QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter->device())
        return false;
    const QRectF device(0, 0, painter->device()->width(), painter->device()->height());
    return !painter->combinedTransform().mapRect(bounds).intersects(device);
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
