/*
 * Shows a diagram owned elsewhere by keeping a plain pointer to it and sizing the element's frame
 * to match. setDiagram stores the pointer and runs adjustSize, which takes the diagram's size,
 * reduces it by getScale and passes it to the base setters. Reading and writing handle only the
 * frame attributes, so the diagram has to be set again after a load.
 */
#include "quarrow/report/elements/ElementDiagram.h"

#include "kernel/util/Logger.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace qel {
namespace diagram {
namespace report {

bool ElementDiagram::m_Registered =
    ElementFactory::getInstance()->registerElement(QStringLiteral("diagram"), &ElementDiagram::create);

ElementDiagram::ElementDiagram() : Element(QStringLiteral("Diagram"), QString())
{
}

// The copy points at the same diagram as the source, so both depend on its owner.
ElementDiagram::ElementDiagram(const ElementDiagram &other) : Element(other), mp_Diagram(other.mp_Diagram)
{
}

ElementDiagram::~ElementDiagram() = default;

Element *ElementDiagram::create()
{
    return new ElementDiagram();
}

Element *ElementDiagram::clone() const
{
    return new ElementDiagram(*this);
}

void ElementDiagram::setDiagram(qel::diagram::diagrams::Diagram *diagram)
{
    mp_Diagram = diagram;
    adjustSize();
}

double ElementDiagram::getScale() const
{
    if (!mp_Diagram)
        return 1.0;
    const QSizeF size = mp_Diagram->getSize();
    // The smaller of the two ratios wins, so the proportions stay. With a limit of 1000, a 2000 by
    // 4000 diagram gives 0.5, then 0.25, and is drawn 500 by 1000.
    double scale = 1.0;
    if (size.width() > xml::MaxPageSize)
        scale = std::min(scale, double(xml::MaxPageSize) / size.width());
    if (size.height() > xml::MaxPageSize)
        scale = std::min(scale, double(xml::MaxPageSize) / size.height());
    return scale;
}

void ElementDiagram::adjustSize()
{
    // Without a diagram the frame keeps its size, but the change is still reported.
    if (mp_Diagram) {
        const QSizeF size = mp_Diagram->getSize() * getScale();
        // Whole units; setWidth and setHeight come back here once and then change nothing.
        setWidth(float(std::trunc(size.width())));
        setHeight(float(std::trunc(size.height())));
    }
    informChanged();
}

bool ElementDiagram::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    return readEndTag(reader, QStringLiteral("diagram"));
}

bool ElementDiagram::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("diagram"));
    saveDefaultAttributes(writer);
    QEL_LOG(qel::log::Warning, "report", "Not yet implemented");
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
