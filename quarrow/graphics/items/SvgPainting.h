#pragma once

#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

/// Renders an SVG picture into r; a missing or invalid renderer draws nothing.
inline void renderSvg(QPainter *painter, QSvgRenderer *renderer, const QRectF &r)
{
    if (renderer && renderer->isValid())
        renderer->render(painter, r);
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
