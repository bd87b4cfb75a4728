/*
 * Passes calls on to the wrapped diagram while keeping this layer's own range, size cache and
 * option set in step with it. State changes reach the base part of this object first and then go
 * inward, so a chain updates from the outside in, while the lists and the saved sections are built
 * innermost first.
 */
#include "quarrow/diagrams/decorators/DiagramDecorator.h"

namespace qel {
namespace diagram {
namespace diagrams {

// The pointer must not be null, since its model is read at once. It is deleted with this object,
// so deleting the outermost decorator frees the whole chain.
DiagramDecorator::DiagramDecorator(Diagram *wrapped) : Diagram(wrapped->getModel()), mp_Wrapped(wrapped)
{
    // The same range as the diagram it wraps.
    m_RangeFrom = wrapped->getRangeFrom();
    m_RangeTo = wrapped->getRangeTo();
    m_RangeToEnd = wrapped->isRangeToEnd();
}

DiagramDecorator::~DiagramDecorator()
{
    delete mp_Wrapped;
}

void DiagramDecorator::calculatePaintBaseValues()
{
    Diagram::calculatePaintBaseValues();
    mp_Wrapped->calculatePaintBaseValues();
}

void DiagramDecorator::setRangeLimit(quint64 from, quint64 to)
{
    Diagram::setRangeLimit(from, to);
    mp_Wrapped->setRangeLimit(from, to);
}

void DiagramDecorator::updateRangeLimit()
{
    Diagram::updateRangeLimit();
    mp_Wrapped->updateRangeLimit();
}

void DiagramDecorator::updateParameters()
{
    Diagram::updateParameters();
    mp_Wrapped->updateParameters();
}

std::deque<qel::main::ParameterSet *> DiagramDecorator::getParameterSets()
{
    std::deque<qel::main::ParameterSet *> sets = mp_Wrapped->getParameterSets();
    sets.push_back(mp_Options);
    return sets;
}

std::list<const std::type_info *> DiagramDecorator::getTypeInfos()
{
    std::list<const std::type_info *> infos = mp_Wrapped->getTypeInfos();
    infos.push_back(mp_TypeInfo);
    return infos;
}

bool DiagramDecorator::loadSection(QXmlStreamReader &reader)
{
    return Diagram::loadSection(reader);
}

bool DiagramDecorator::saveSection(QXmlStreamWriter *writer)
{
    // Both calls run before their results are combined, so a failure further in does not skip this
    // layer's section.
    const bool wrapped = mp_Wrapped->saveSection(writer);
    const bool own = Diagram::saveSection(writer);
    return wrapped && own;
}

} // namespace diagrams
} // namespace diagram
} // namespace qel
