/*
 * Keeps the SVG bytes together with a renderer loaded from them. Loading from XML and copying both
 * go through setSvgData, which checks the links, loads the renderer, and only then stores the
 * bytes and sizes the frame. Empty bytes therefore mean that there is no picture, and saving
 * writes the stored bytes back unchanged as base64.
 */
#include "quarrow/report/elements/ElementSvgBase.h"

#include "kernel/util/Logger.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

namespace {

/// Whether the picture refers to nothing outside itself: every link ("href" in any
/// namespace) is empty, points into the picture ("#…") or carries its data ("data:").
/// Qt's renderer reads the files an <image> names, which would let a received form show
/// local files.
bool isSelfContained(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    reader.setEntityExpansionLimit(4096);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            // Compares the local name, so "xlink:href" is covered as well as plain "href".
            if (attribute.name() != QLatin1String("href"))
                continue;
            const QStringRef link = attribute.value().trimmed();
            if (!link.isEmpty() && !link.startsWith(QLatin1Char('#')) &&
                !link.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                return false;
        }
    }
    return true;
}

} // namespace

ElementSvgBase::ElementSvgBase(const QString &tag, const QString &name)
    : Element(name, QString()), m_Tag(tag), mp_Renderer(new QSvgRenderer())
{
}

ElementSvgBase::ElementSvgBase(const ElementSvgBase &other)
    : Element(other), m_Tag(other.m_Tag), mp_Renderer(new QSvgRenderer())
{
    // A QSvgRenderer cannot be copied, so the new one loads the bytes again. During construction
    // adjustSize resolves to this class's version.
    setSvgData(other.m_SvgData);
}

ElementSvgBase::~ElementSvgBase() = default;

bool ElementSvgBase::setSvgData(const QByteArray &data)
{
    // Cleared first, so either failure below leaves no bytes behind; the frame then stays as it
    // was.
    m_SvgData.clear();
    if (!isSelfContained(data)) {
        QEL_LOG(qel::log::Warning, "report", "SVG data that refers to other files is not shown");
        // Makes the renderer drop the picture it held before.
        mp_Renderer->load(QByteArray());
        return false;
    }
    if (!mp_Renderer->load(data)) {
        QEL_LOG(qel::log::Warning, "report", "Given data is not valid svg!");
        return false;
    }
    // Has to be set before adjustSize, which skips the sizing while the bytes are empty.
    m_SvgData = data;
    adjustSize();
    return true;
}

void ElementSvgBase::adjustSize()
{
    if (!m_SvgData.isEmpty()) {
        const QSize size = mp_Renderer->defaultSize();
        // An invalid QSize is -1 x -1; its sides are passed on as 0.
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
    // A refused picture does not fail the load.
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
