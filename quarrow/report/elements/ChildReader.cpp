/*
 * Walks the XML stream of a container and hands each direct child to a script handler or to the
 * element factory. A counter tells whether the reader is directly inside the container or still
 * within a child that nobody read to its end.
 */
#include "quarrow/report/elements/ChildReader.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/Element.h"
#include "quarrow/report/elements/ElementFactory.h"

#include <QXmlStreamReader>

namespace qel {
namespace diagram {
namespace report {

ChildReader::ChildReader(const QString &ownTag, const char *levelMessage, const char *levelCategory)
    : m_OwnTag(ownTag), m_LevelMessage(levelMessage), m_LevelCategory(levelCategory)
{
}

bool ChildReader::read(QXmlStreamReader &reader, const ElementFound &found) const
{
    // Tags open below the container: one for an element that is being skipped.
    int open = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const qint64 start = reader.characterOffset();
            if (open > 0) {
                QEL_LOG(qel::log::Warning, m_LevelCategory, "%s", m_LevelMessage);
                reader.skipCurrentElement();
                continue;
            }
            // Counts this child as open until its end tag is consumed. A successful load or script
            // handler has read that tag already and takes the count back; otherwise the loop meets
            // the tag later and does so.
            ++open;
            if (m_Script && reader.name() == QLatin1String("script")) {
                if (m_Script(start))
                    --open;
                continue;
            }
            Element *element = ElementFactory::getInstance()->createElement(reader);
            if (!element)
                continue;
            // Holds a reference during load, so an element that fails is released here and one
            // that loads lives on through the callee's reference.
            const Element::Handle handle(element);
            if (handle->load(reader)) {
                --open;
                found(element, start);
            }
        } else if (reader.isEndElement()) {
            if (open == 0) {
                if (reader.name() == m_OwnTag)
                    return true;
                QEL_LOG(qel::log::Warning, "report", "Invalid tag found: %s", qPrintable(reader.name().toString()));
                return false;
            }
            --open;
        }
    }
    // A parse error also makes atEnd true; the error stays in the reader for the caller to check.
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
