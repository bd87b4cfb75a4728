#include "ostrel/scene/SceneElement.h"

#include "kernel/util/io/XmlExactText.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace scene {

namespace {

void writeMatrix(QXmlStreamWriter *writer, const QString &tag, const SceneElement::Matrix &m)
{
    writer->writeStartElement(tag);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            writer->writeStartElement(QStringLiteral("entry"));
            writer->writeAttribute(QStringLiteral("col"), QString::number(col));
            writer->writeAttribute(QStringLiteral("row"), QString::number(row));
            // The shortest text that reads back to the same double: placements survive
            // any number of save and load cycles unchanged.
            writer->writeCharacters(QString::number(m(row, col), 'g', QLocale::FloatingPointShortest));
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();
}

// Reads the entries up to the end tag; entries outside the 4 x 4 range are skipped and
// entries that are missing keep the matrix's value. Values are read in full precision.
void readMatrix(QXmlStreamReader *reader, const QString &tag, SceneElement::Matrix &m)
{
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == tag)
            break;
        if (!reader->isStartElement() || reader->name() != QLatin1String("entry"))
            continue;
        const QXmlStreamAttributes attributes = reader->attributes();
        const int col = attributes.value(QLatin1String("col")).toInt();
        const int row = attributes.value(QLatin1String("row")).toInt();
        const double value = reader->readElementText().toDouble();
        if (col >= 0 && col < 4 && row >= 0 && row < 4)
            m(row, col) = value;
    }
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void SceneElement::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *, const bool &)
{
    // The name comes back exactly: a carriage return or a character XML cannot hold is escaped.
    qel::io::writeExactTextElement(*writer, QStringLiteral("name"), m_Name);
    writer->writeTextElement(QStringLiteral("opacity"), QString::number(m_Opacity, 'g', 6));
    writer->writeTextElement(QStringLiteral("visible"), flag(m_Visible));
    writer->writeTextElement(QStringLiteral("boundingboxshown"), flag(m_BoundingBoxShown));
    // A move on a command thread may change the placement while a save writes it.
    writeMatrix(writer, QStringLiteral("transform"), transformMatrix());
    writeMatrix(writer, QStringLiteral("origin"), originMatrix());
}

void SceneElement::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *, Scene *, bool &)
{
    const QStringRef tag = reader->name();
    if (tag == QLatin1String("name")) {
        m_Name = qel::io::readExactText(*reader);
    } else if (tag == QLatin1String("opacity")) {
        m_Opacity = static_cast<double>(reader->readElementText().toFloat());
    } else if (tag == QLatin1String("visible")) {
        m_Visible = reader->readElementText().toInt() != 0;
    } else if (tag == QLatin1String("boundingboxshown")) {
        m_BoundingBoxShown = reader->readElementText().toInt() != 0;
    } else if (tag == QLatin1String("transform")) {
        readMatrix(reader, QStringLiteral("transform"), m_Transform);
        m_FutureTransform = m_Transform;
    } else if (tag == QLatin1String("origin")) {
        readMatrix(reader, QStringLiteral("origin"), m_Origin);
    }
}

} // namespace scene
} // namespace qel
