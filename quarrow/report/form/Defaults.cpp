#include "quarrow/report/form/Defaults.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/Visitor.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

Defaults::Defaults() = default;

Defaults::Defaults(const Defaults &other) : VyrMemoryManaged<Defaults>(other), Scriptable(other)
{
    for (const Element::Handle &element : other.m_Elements)
        addElement(element->clone());
}

Defaults &Defaults::operator=(const Defaults &other)
{
    Scriptable::operator=(other);
    m_Elements = other.m_Elements;
    return *this;
}

Defaults::~Defaults() = default;

Defaults *Defaults::clone() const
{
    return new Defaults(*this);
}

void Defaults::addElement(Element *element)
{
    if (!element)
        return;
    if (!m_Elements.insert(Element::Handle(element)))
        QEL_LOG(qel::log::Warning, "", "Duplicate element detected");
}

Defaults *Defaults::load(QXmlStreamReader &reader, LoadVisitor *visitor)
{
    auto *defaults = new Defaults();
    std::vector<QString> stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const qint64 start = reader.characterOffset();
            stack.push_back(reader.name().toString());
            if (stack.size() > 1) {
                QEL_LOG(qel::log::Warning, "report", "Wrong stack size, tag must be on level 1");
                reader.skipCurrentElement();
                stack.pop_back();
                continue;
            }
            Element *element = ElementFactory::getInstance()->createElement(reader);
            if (!element)
                continue;
            const Element::Handle handle(element);
            if (handle->load(reader)) {
                defaults->addElement(element);
                stack.pop_back();
                if (visitor)
                    visitor->informLoaded(element, start, reader.characterOffset());
            }
        } else if (reader.isEndElement()) {
            if (stack.empty()) {
                if (reader.name() != QLatin1String("defaults")) {
                    QEL_LOG(qel::log::Warning, "report", "Invalid tag found: %s", qPrintable(reader.name().toString()));
                    delete defaults;
                    return nullptr;
                }
                break;
            }
            stack.pop_back();
        }
    }
    return defaults;
}

bool Defaults::save(QXmlStreamWriter &writer, SaveVisitor *visitor) const
{
    if (m_Elements.empty())
        return true;
    QIODevice *device = writer.device();
    const qint64 start = device ? device->pos() : 0;
    writer.writeStartElement(QStringLiteral("defaults"));
    for (const Element::Handle &element : m_Elements) {
        if (!element->save(writer))
            return false;
    }
    writer.writeEndElement();
    if (visitor)
        visitor->informSaved(this, start, device ? device->pos() : 0);
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
