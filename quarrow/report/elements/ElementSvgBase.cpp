#include "quarrow/report/elements/ElementSvgBase.h"

#include "kernel/util/Logger.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

ElementSvgBase::ElementSvgBase(const QString &tag, const QString &name)
    : Element(name, QString()), m_Tag(tag), mp_Renderer(new QSvgRenderer())
{
}

ElementSvgBase::ElementSvgBase(const ElementSvgBase &other)
    : Element(other), m_Tag(other.m_Tag), mp_Renderer(new QSvgRenderer())
{
    setSvgData(other.m_SvgData);
}

ElementSvgBase::~ElementSvgBase() = default;

bool ElementSvgBase::setSvgData(const QByteArray &data)
{
    m_SvgData.clear();
    if (!mp_Renderer->load(data)) {
        QEL_LOG(qel::log::Warning, "report", "Given data is not valid svg!");
        return false;
    }
    m_SvgData = data;
    adjustSize();
    return true;
}

void ElementSvgBase::adjustSize()
{
    if (!m_SvgData.isEmpty()) {
        const QSize size = mp_Renderer->defaultSize();
        sizeFromNatural(float(qMax(0, size.width())), float(qMax(0, size.height())));
    }
    informChanged();
}

bool ElementSvgBase::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    QString text;
    const bool ended = readText(reader, m_Tag, &text);
    if (!text.isEmpty())
        setSvgData(QByteArray::fromBase64(text.toLatin1()));
    return ended;
}

bool ElementSvgBase::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(m_Tag);
    saveDefaultAttributes(writer);
    writer.writeCharacters(QString::fromLatin1(m_SvgData.toBase64()));
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
