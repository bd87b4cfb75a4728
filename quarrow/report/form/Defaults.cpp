#include "quarrow/report/form/Defaults.h"
#include "quarrow/report/scripts/ScriptDefaults.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ChildReader.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/xml/Visitor.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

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

QObject *Defaults::createScriptObject()
{
    return new ScriptDefaults(this);
}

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
    const ChildReader children(QStringLiteral("defaults"), "Wrong stack size, tag must be on level 1", "report");
    const bool closed = children.read(reader, [&reader, defaults, visitor](Element *element, qint64 start) {
        defaults->addElement(element);
        if (visitor)
            visitor->informLoaded(element, start, reader.characterOffset());
    });
    if (!closed) {
        delete defaults;
        return nullptr;
    }
    return defaults;
}

bool Defaults::save(QXmlStreamWriter &writer, SaveVisitor *visitor) const
{
    // Like a group, defaults of nothing but empty groups are not written: empty groups are
    // not written, and the wrapper alone would read back as defaults of nothing, which a
    // second save leaves out (one save and the next must write the same bytes).
    const bool anything = std::any_of(m_Elements.begin(), m_Elements.end(), [](const Element::Handle &element) {
        return !element->isGroup() || static_cast<const ElementGroup *>(element.get())->hasContent();
    });
    if (!anything)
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
