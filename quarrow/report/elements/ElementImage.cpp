/*
 * Holds a raster picture for a form element and carries it between XML, pixels and the frame.
 * Loading takes the default attributes, then a picture from the file named by "src", then one
 * embedded as base64 text; both pass the same size check before they are decoded. An accepted
 * picture replaces m_Image and is followed by adjustSize, which derives the frame from it. Saving
 * embeds the pixels, so a picture that came from a file ends up inside the form.
 */
#include "quarrow/report/elements/ElementImage.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

bool ElementImage::m_Registered = ElementFactory::getInstance()->registerElement(QStringLiteral("img"), &ElementImage::create);

namespace {

/// Whole millimetres of a side at the given dots per metre; 0 when the resolution is not
/// known.
int wholeMillimetres(int pixels, int dotsPerMetre)
{
    if (dotsPerMetre <= 0)
        return 0;
    // Widened before multiplying, since pixels * 1000 leaves the int range above about 2.1 million
    // pixels. The division rounds down: 300 pixels at 11811 dots per metre are 25.4 mm and give
    // 25.
    return int(qint64(pixels) * 1000 / dotsPerMetre);
}

/// Reads an image through the reader after checking the size it announces.
QImage readChecked(QImageReader &reader)
{
    const QSize size = reader.size();
    // An image whose format does not announce a size is refused too. Counts four bytes per pixel
    // in 64 bits: 30000 x 20000 pixels make 2.4 billion bytes, more than an int holds.
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > xml::MaxImageBytes)
        return QImage();
    return reader.read();
}

/// The file named by "src" when it is a bare name in the folder of the report file being
/// read; empty otherwise.
QString allowedSource(const QString &source)
{
    const QString folder = xml::ReadContext::currentFolder();
    // With the folder "/forms", "logo.png" becomes "/forms/logo.png" and "img/logo.png" is
    // refused. "." and ".." contain no separator, so they need their own test.
    if (folder.isEmpty() || source.isEmpty() || source.contains(QLatin1Char('/')) ||
        source.contains(QLatin1Char('\\')) || source == QLatin1String(".") || source == QLatin1String(".."))
        return QString();
    return QDir(folder).filePath(source);
}

} // namespace

ElementImage::ElementImage() : Element(QStringLiteral("Image"), QString())
{
}

ElementImage::ElementImage(const ElementImage &other) : Element(other), m_Image(other.m_Image)
{
}

ElementImage::~ElementImage() = default;

Element *ElementImage::create()
{
    return new ElementImage();
}

Element *ElementImage::clone() const
{
    return new ElementImage(*this);
}

void ElementImage::setImage(const QImage &image)
{
    m_Image = image;
    adjustSize();
}

void ElementImage::adjustSize()
{
    // Without a picture the frame stays as it is, but the change is still announced.
    if (!m_Image.isNull()) {
        const int wmm = wholeMillimetres(m_Image.width(), m_Image.dotsPerMeterX());
        const int hmm = wholeMillimetres(m_Image.height(), m_Image.dotsPerMeterY());
        sizeFromNatural(float(wmm), float(hmm));
    }
    informChanged();
}

QImage ElementImage::decodeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    // No format is named, so Qt detects it from the bytes. The reader only points to the buffer,
    // which therefore has to be declared first and outlive it.
    QImageReader reader(&buffer);
    return readChecked(reader);
}

QByteArray ElementImage::encodeImage(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(image))
        return QByteArray();
    return png.toBase64();
}

bool ElementImage::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    if (reader.attributes().hasAttribute(QLatin1String("src"))) {
        const QString source = reader.attributes().value(QLatin1String("src")).toString();
        const QString path = allowedSource(source);
        if (path.isEmpty()) {
            QEL_LOG(qel::log::Warning, "report", "Could not load external image %s, %s", qPrintable(source),
                    "only a file name in the folder of the report file is read");
        } else {
            QImageReader file(path);
            const QImage image = readChecked(file);
            if (image.isNull()) {
                QEL_LOG(qel::log::Warning, "report", "Could not load external image %s, %s", qPrintable(path),
                        qPrintable(file.errorString()));
            } else {
                m_Image = image;
                adjustSize();
            }
        }
    }
    QString text;
    // Moves the reader past the start tag, so the attributes have to be read before this.
    const bool ended = readText(reader, QStringLiteral("img"), &text);
    if (!text.isEmpty()) {
        const QImage image = decodeImage(QByteArray::fromBase64(text.toLatin1()));
        if (image.isNull()) {
            QEL_LOG(qel::log::Warning, "report", "Could not load embedded image");
        } else {
            // Embedded data wins over a "src" picture; if it cannot be decoded, the one from "src"
            // stays.
            m_Image = image;
            adjustSize();
        }
    }
    // A picture that could not be loaded is only logged and does not make the load fail.
    return ended;
}

bool ElementImage::saveInternal(QXmlStreamWriter &writer) const
{
    // An element whose picture could not be read (the load said so) keeps its frame and
    // attributes without data, so the rest of its form can still be saved.
    QByteArray data;
    // Encoded before the first tag is written, so a failure leaves nothing half written in the
    // stream.
    if (!m_Image.isNull()) {
        data = encodeImage(m_Image);
        if (data.isEmpty())
            return false;
    }
    writer.writeStartElement(QStringLiteral("img"));
    saveDefaultAttributes(writer);
    if (!data.isEmpty())
        writer.writeCharacters(QString::fromLatin1(data));
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
