#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/ElementSvgBase.h"

#include <functional>
#include <memory>

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
namespace report {

/// Tag "svgdiagram": a diagram rendered once into SVG, which the form keeps; the element
/// owns the diagram it was given (deleted with it) so the user can edit it again while the
/// program holds it. A form read back, and a clone, show the picture without a diagram.
/// Rendered on the application thread while a run holds the diagram's collision results,
/// it is rendered once they are free, and is not saved meanwhile; a clone made meanwhile
/// waits with it and then takes the picture drawn.
class QUARROW_EXPORT ElementSvgDiagram : public ElementSvgBase
{
public:
    /// Runs the diagram dialog on the held diagram: the diagram to show afterwards (the
    /// same one or another the user chose), or null when the user cancelled or the dialog
    /// cannot open. The diagram part of the module installs it.
    using DiagramEditor = std::function<qel::diagram::diagrams::Diagram *(qel::diagram::diagrams::Diagram *)>;

    ElementSvgDiagram();
    ElementSvgDiagram(const ElementSvgDiagram &other);
    ~ElementSvgDiagram() override;

    static Element *create();
    static bool m_Registered;
    static void setDiagramEditor(DiagramEditor editor);

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;

    /// Holds the diagram (a different one than now; the one held before is not deleted)
    /// and renders it; null is held without rendering.
    void setDiagram(qel::diagram::diagrams::Diagram *diagram);
    qel::diagram::diagrams::Diagram *getDiagram() const { return mp_Diagram; }
    /// The diagram dialog on the held diagram; nothing without one. An accepted dialog's
    /// diagram is rendered with its natural width.
    void editDiagram();

    /// The picture waits to be drawn (or, for a clone, to be taken from the element it was
    /// cloned from): it is not the diagram's yet.
    bool isPending() const { return m_Pending; }
    /// Refused (logged) while the picture is pending.
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    /// Draws the held diagram into the element's SVG (measured first when measure is set);
    /// while a run holds the results on the application thread, again shortly after.
    void render(bool measure = false);
    void renderLater();
    /// A pending clone: takes the picture of the element it was cloned from once that one
    /// is no longer pending; until then asks again shortly after.
    void takeDrawnLater();
    static constexpr int RetryMilliseconds = 20;

    qel::diagram::diagrams::Diagram *mp_Diagram = nullptr;
    /// The last drawing was refused and is tried again: the picture is not the diagram's.
    bool m_Pending = false;
    /// A clone made while its source was pending: the element whose drawing it waits for
    /// (kept alive until then); null once taken, or when the clone holds a diagram itself.
    qel::util::VyrPointer<const ElementSvgDiagram> mp_DrawnBy;
};

} // namespace report
} // namespace diagram
} // namespace qel
