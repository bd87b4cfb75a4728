#include "quarrow/report/elements/ElementSvg.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ElementFactory.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

bool ElementSvg::m_Registered = ElementFactory::getInstance()->registerElement(QStringLiteral("svg"), &ElementSvg::create);

ElementSvg::ElementSvg() : Element(QStringLiteral("SVG"), QString()), mp_Renderer(new QSvgRenderer())
{
}

ElementSvg::ElementSvg(const ElementSvg &other) : Element(other), mp_Renderer(new QSvgRenderer())
{
    setSvgData(other.m_SvgData);
}

ElementSvg::~ElementSvg() = default;

Element *ElementSvg::create()
{
    return new ElementSvg();
}

Element *ElementSvg::clone() const
{
    return new ElementSvg(*this);
}

bool ElementSvg::loadSvg(QSvgRenderer *renderer, QByteArray *target, const QByteArray &data)
{
    target->clear();
    if (!renderer->load(data)) {
        QEL_LOG(qel::log::Warning, "report", "Given data is not valid svg!");
        return false;
    }
    *target = data;
    return true;
}

QSizeF ElementSvg::naturalSize(const QSvgRenderer *renderer)
{
    const QSize size = renderer->defaultSize();
    return QSizeF(qMax(0, size.width()), qMax(0, size.height()));
}

bool ElementSvg::setSvgData(const QByteArray &data)
{
    if (!loadSvg(mp_Renderer.get(), &m_SvgData, data))
        return false;
    adjustSize();
    return true;
}

void ElementSvg::adjustSize()
{
    if (!m_SvgData.isEmpty()) {
        const QSizeF size = naturalSize(mp_Renderer.get());
        sizeFromNatural(float(size.width()), float(size.height()));
    }
    informChanged();
}

bool ElementSvg::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    QString text;
    const bool ended = readText(reader, QStringLiteral("svg"), &text);
    if (!text.isEmpty())
        setSvgData(QByteArray::fromBase64(text.toLatin1()));
    return ended;
}

bool ElementSvg::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("svg"));
    saveDefaultAttributes(writer);
    writer.writeCharacters(QString::fromLatin1(m_SvgData.toBase64()));
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
