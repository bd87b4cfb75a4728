#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
namespace report {

/// Tag "diagram": a live diagram painted directly by its graphics item. Only the frame is
/// stored in the form; the diagram (not owned) lives as long as its owner keeps it, and a
/// form read back holds an empty frame. Scripts cannot see or create it.
class QUARROW_EXPORT ElementDiagram : public Element
{
public:
    ElementDiagram();
    ElementDiagram(const ElementDiagram &other);
    ~ElementDiagram() override;

    static Element *create();
    static bool m_Registered;

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;
    QObject *createScriptObject() override { return nullptr; }
    /// Takes the diagram's size, times getScale(), as explicit width and height.
    void adjustSize() override;
    /// What the diagram is drawn at, millimetres a diagram unit: 1, or less for a diagram
    /// that would be larger than the largest page (xml::MaxPageSize a side), which is then
    /// drawn whole at the largest size a page takes (a trajectory of many steps).
    double getScale() const;

    void setDiagram(qel::diagram::diagrams::Diagram *diagram);
    qel::diagram::diagrams::Diagram *getDiagram() const { return mp_Diagram; }

    bool loadInternal(QXmlStreamReader &reader) override;
    /// Writes the frame only (logged "Not yet implemented"); always true.
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    qel::diagram::diagrams::Diagram *mp_Diagram = nullptr;
};

} // namespace report
} // namespace diagram
} // namespace qel
