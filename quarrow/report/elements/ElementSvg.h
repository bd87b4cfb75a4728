#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/ElementSvgBase.h"

namespace qel {
namespace diagram {
namespace report {

/// Tag "svg": a vector picture kept in the form as its SVG bytes in base64; the frame
/// follows the picture's default size and keeps its aspect ratio when one side is set.
class QUARROW_EXPORT ElementSvg : public ElementSvgBase
{
public:
    ElementSvg();
    ElementSvg(const ElementSvg &other);
    ~ElementSvg() override;

    static Element *create();
    static bool m_Registered;

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;
};

} // namespace report
} // namespace diagram
} // namespace qel
