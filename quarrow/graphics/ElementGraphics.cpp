// Each element kind names the item that draws it on a page scene.
#include "quarrow/graphics/items/GraphicsLine.h"
#include "quarrow/graphics/items/GraphicsDrawing.h"
#include "quarrow/graphics/items/GraphicsTriangle.h"
#include "quarrow/graphics/items/GraphicsText.h"
#include "quarrow/graphics/items/GraphicsImage.h"
#include "quarrow/graphics/items/GraphicsSvg.h"
#include "quarrow/graphics/items/GraphicsSvgDiagram.h"
#include "quarrow/graphics/items/GraphicsDiagram.h"
#include "quarrow/graphics/items/GraphicsGroup.h"

namespace qel {
namespace diagram {
namespace report {

// Makes a new item on every call and keeps no pointer to it here, so the caller has to take it
// over, for instance by giving it to a scene or a parent item. Calling twice for one element
// yields two items that both refer to that element.
graphics::GraphicsItem *ElementLine::createGraphics()
{
    // The pointer is built with the concrete element type, not the element base, because the item
    // works with that kind's own data: the line's sizing frame, for one, reads both end points
    // through getLine().
    return new graphics::GraphicsLine(qel::util::VyrPointer<ElementLine>(this));
}

graphics::GraphicsItem *ElementDrawing::createGraphics()
{
    return new graphics::GraphicsDrawing(qel::util::VyrPointer<ElementDrawing>(this));
}

graphics::GraphicsItem *ElementTriangle::createGraphics()
{
    // The same holds for the three corners, which the triangle's sizing frame reads and writes
    // through getTriangle().
    return new graphics::GraphicsTriangle(qel::util::VyrPointer<ElementTriangle>(this));
}

graphics::GraphicsItem *ElementText::createGraphics()
{
    return new graphics::GraphicsText(qel::util::VyrPointer<ElementText>(this));
}

graphics::GraphicsItem *ElementImage::createGraphics()
{
    return new graphics::GraphicsImage(qel::util::VyrPointer<ElementImage>(this));
}

graphics::GraphicsItem *ElementSvg::createGraphics()
{
    return new graphics::GraphicsSvg(qel::util::VyrPointer<ElementSvg>(this));
}

graphics::GraphicsItem *ElementSvgDiagram::createGraphics()
{
    return new graphics::GraphicsSvgDiagram(qel::util::VyrPointer<ElementSvgDiagram>(this));
}

graphics::GraphicsItem *ElementDiagram::createGraphics()
{
    return new graphics::GraphicsDiagram(qel::util::VyrPointer<ElementDiagram>(this));
}

graphics::GraphicsItem *ElementGroup::createGraphics()
{
    return new graphics::GraphicsGroup(qel::util::VyrPointer<ElementGroup>(this));
}

} // namespace report
} // namespace diagram
} // namespace qel
