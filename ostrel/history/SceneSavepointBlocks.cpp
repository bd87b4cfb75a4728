/*
 * Turns element matrices and face selections into XML blocks and reads them back. A writer and its
 * reader share tag and attribute names, so both must change together. The readers fill one current
 * entry from the start tags and store it at the closing tag. They report no error: a damaged block
 * gives the entries closed before the damage. Element names pass through the exact attribute
 * functions in both directions.
 */
#include "ostrel/history/SceneSavepointBlocks.h"

#include "kernel/util/io/XmlExactText.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace qel {
namespace scene {
namespace savepointblocks {

using Matrix = qel::math::Matrix<double, 4, 4>;

QByteArray writePositions(const std::vector<ElementMatrix> &elements)
{
    QByteArray block;
    QXmlStreamWriter writer(&block);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("matricies"));
    for (const ElementMatrix &element : elements) {
        writer.writeStartElement(QStringLiteral("elementmatrix"));
        qel::io::writeExactAttribute(writer, QStringLiteral("referencename"), element.name);
        // One tag per column with one attribute per row: matrix(1, 3) becomes the "y" attribute of
        // the column whose "c" is 3.
        for (int c = 0; c < 4; ++c) {
            writer.writeStartElement(QStringLiteral("column"));
            writer.writeAttribute(QStringLiteral("c"), QString::number(c));
            const char *rows[4] = {"x", "y", "z", "h"};
            for (int r = 0; r < 4; ++r)
                writer.writeAttribute(QLatin1String(rows[r]), QString::number(element.matrix(r, c), 'g', 18));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return block;
}

std::vector<ElementMatrix> readPositions(const QByteArray &block)
{
    std::vector<ElementMatrix> elements;
    if (block.isEmpty())
        return elements;
    QXmlStreamReader reader(block);
    QString name;
    // Begins as the identity and returns to it after every entry, so a column missing from the
    // block keeps its identity values instead of those of the previous element.
    Matrix matrix = Matrix::identity();
    // atEnd() is also true after a parse error, so the loop stops at broken XML.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("elementmatrix")) {
                name = qel::io::readExactAttribute(reader.attributes(), QStringLiteral("referencename"));
            } else if (reader.name() == QLatin1String("column")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                const int c = attributes.value(QLatin1String("c")).toInt();
                // Keeps the matrix index in range: a column numbered 4 is skipped.
                if (c < 0 || c > 3)
                    continue;
                const char *rows[4] = {"x", "y", "z", "h"};
                for (int r = 0; r < 4; ++r)
                    matrix(r, c) = double(attributes.value(QLatin1String(rows[r])).toFloat());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("elementmatrix")) {
            // Stored at the end tag, when the columns inside have been read.
            elements.push_back({name, matrix});
            matrix = Matrix::identity();
            name.clear();
        }
    }
    return elements;
}

QByteArray writeSelection(const std::vector<FaceSelection> &selections)
{
    QByteArray block;
    QXmlStreamWriter writer(&block);
    // Without line breaks and indentation a face costs 13 bytes of tags plus its digits, so face
    // 120 takes 16 bytes.
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("selections"));
    for (const FaceSelection &selection : selections) {
        writer.writeStartElement(QStringLiteral("selection"));
        qel::io::writeExactAttribute(writer, QStringLiteral("ref"), selection.name);
        writer.writeAttribute(QStringLiteral("count"), QString::number(selection.count));
        for (unsigned int face : selection.faces)
            writer.writeTextElement(QStringLiteral("face"), QString::number(face));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return block;
}

std::vector<FaceSelection> readSelection(const QByteArray &block)
{
    // The shortest entry a face can have: "<face>0</face>".
    constexpr qint64 MinimalFaceBytes = 14;
    std::vector<FaceSelection> selections;
    if (block.isEmpty())
        return selections;
    QXmlStreamReader reader(block);
    FaceSelection current;
    // The counts are only hints. All reservations of one block together stay within the
    // faces the whole block can hold, so damaged counts in many selections cannot add up
    // to more memory than the block itself (each bounded alone, they grew with the square
    // of the block); faces beyond a reservation simply grow the vector.
    qint64 reservable = block.size() / MinimalFaceBytes;
    // A selection still open when the XML breaks off is dropped; those closed before it are
    // returned.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("selection")) {
                current.name = qel::io::readExactAttribute(reader.attributes(), QStringLiteral("ref"));
                current.count = reader.attributes().value(QLatin1String("count")).toUInt();
                const qint64 left = qMax<qint64>(0, block.size() - reader.characterOffset());
                // For a block of 1400 bytes, reservable starts at 100. A selection claiming 5000
                // faces with 1260 bytes left gets min(5000, 90, 100) = 90, which leaves 10 for the
                // selections after it.
                const qint64 reserved = std::min({qint64(current.count), left / MinimalFaceBytes, reservable});
                current.faces.reserve(std::size_t(reserved));
                reservable -= reserved;
            } else if (reader.name() == QLatin1String("face")) {
                bool ok = false;
                // readElementText() reads past the closing face tag, so the loop goes on with
                // whatever follows. Text that is no unsigned number clears ok and the face is left
                // out.
                const unsigned int face = reader.readElementText().toUInt(&ok);
                if (ok)
                    current.faces.push_back(face);
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("selection")) {
            selections.push_back(std::move(current));
            // The vector has just been moved away; a fresh object gives the next selection a
            // defined, empty start.
            current = FaceSelection();
        }
    }
    return selections;
}

} // namespace savepointblocks
} // namespace scene
} // namespace qel
