/*
 * Registers the tag "svg" and hands the shared SVG base its tag and display name; a clone goes
 * through the base's copy constructor, which gives it a renderer of its own.
 */
#include "quarrow/report/elements/ElementSvg.h"

#include "quarrow/report/elements/ElementFactory.h"

namespace qel {
namespace diagram {
namespace report {

bool ElementSvg::m_Registered = ElementFactory::getInstance()->registerElement(QStringLiteral("svg"), &ElementSvg::create);

ElementSvg::ElementSvg() : ElementSvgBase(QStringLiteral("svg"), QStringLiteral("SVG"))
{
}

ElementSvg::ElementSvg(const ElementSvg &other) = default;

ElementSvg::~ElementSvg() = default;

Element *ElementSvg::create()
{
    return new ElementSvg();
}

Element *ElementSvg::clone() const
{
    return new ElementSvg(*this);
}

} // namespace report
} // namespace diagram
} // namespace qel
