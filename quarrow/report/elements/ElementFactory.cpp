#include "quarrow/report/elements/ElementFactory.h"

#include "kernel/util/Logger.h"

#include <QXmlStreamReader>

namespace qel {
namespace diagram {
namespace report {

ElementFactory *ElementFactory::getInstance()
{
    // Made on first use, also from the static registrations; never destroyed.
    static ElementFactory *instance = new ElementFactory();
    return instance;
}

bool ElementFactory::registerElement(const QString &tag, Creator creator)
{
    if (m_Creators.contains(tag)) {
        QEL_LOG(qel::log::Error, "report", "Element::registerElement  tag %s already registered!", qPrintable(tag));
        return false;
    }
    m_Creators.insert(tag, creator);
    return true;
}

Element *ElementFactory::createElement(const QXmlStreamReader &reader) const
{
    const auto found = m_Creators.constFind(reader.name().toString());
    return found == m_Creators.constEnd() ? nullptr : found.value()();
}

Element *ElementFactory::createElement(const QString &tag) const
{
    const auto found = m_Creators.constFind(tag);
    return found == m_Creators.constEnd() ? nullptr : found.value()();
}

QStringList ElementFactory::getTags() const
{
    return m_Creators.keys();
}

} // namespace report
} // namespace diagram
} // namespace qel
