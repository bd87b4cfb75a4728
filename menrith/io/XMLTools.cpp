/*
 * Converts between a map of scene elements with their transforms and an XML block that knows the
 * elements by name only. Writing takes the names from the elements; reading first collects names
 * and matrices without any scene, and a second overload then looks the names up below a tree. The
 * caller's stream reader is the shared state: it must stand on the block's start tag and is moved
 * forward through the block.
 */
#include "menrith/io/XMLTools.h"

#include "kernel/util/io/XmlExactText.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/SceneElement.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace qel {
namespace trajectory {

namespace {
const char *const Rows[4] = {"x", "y", "z", "h"};
}

void XMLTools::writeElementMatrices(QXmlStreamWriter *writer, const qel::collision::ElementMatrixMap *matrices)
{
    writer->writeStartElement(QStringLiteral("elementmatrices"));
    for (const auto &entry : *matrices) {
        writer->writeStartElement(QStringLiteral("elementmatrix"));
        qel::io::writeExactAttribute(*writer, QStringLiteral("referencename"), entry.first ? entry.first->getName() : QString());
        for (int c = 0; c < 4; ++c) {
            writer->writeEmptyElement(QStringLiteral("column"));
            writer->writeAttribute(QStringLiteral("c"), QString::number(c));
            // The matrix is stored column by column: column 3, row "x" is index 4 * 3 + 0 = 12.
            // The reader uses the same formula, so both must change together.
            for (int r = 0; r < 4; ++r)
                writer->writeAttribute(QLatin1String(Rows[r]), QString::number(entry.second[4 * c + r], 'g', 18));
        }
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

// Malformed XML ends the loop through atEnd() with the names read so far and error unset; the
// reader's own error state tells of it. After a refusal the reader stands on the offending column,
// not on the end tag.
XMLTools::NameMap XMLTools::readElementMatrices(QXmlStreamReader *reader, QString *error)
{
    NameMap names;
    if (reader->name() != QLatin1String("elementmatrices")) {
        QEL_LOG(qel::log::Warning, "Trajectory", "Could not read elementmatrices (not found)!");
        return names;
    }
    QString name;
    Matrix matrix = Matrix::identity();
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("elementmatrices"))
            break;
        if (reader->isStartElement() && reader->name() == QLatin1String("elementmatrix")) {
            // Reset for each element, or a column left out would keep the values of the element
            // before.
            matrix = Matrix::identity();
            const QXmlStreamAttributes a = reader->attributes();
            name = a.hasAttribute(QLatin1String("name")) ? a.value(QLatin1String("name")).toString()
                                                         : qel::io::readExactAttribute(a, QStringLiteral("referencename"));
        } else if (reader->isEndElement() && reader->name() == QLatin1String("elementmatrix")) {
            // Stored at the end tag, when the columns have been read; insert() leaves an existing
            // name alone, which is how the first block wins.
            names.insert(std::make_pair(name, matrix));
        } else if (reader->isStartElement() && reader->name() == QLatin1String("column")) {
            const QXmlStreamAttributes a = reader->attributes();
            const int c = a.value(QLatin1String("c")).toInt();
            if (c < 0 || c > 3) {
                if (error)
                    *error = QStringLiteral("column %1 outside 0..3 (line %2)").arg(c).arg(reader->lineNumber());
                return NameMap();
            }
            for (int r = 0; r < 4; ++r) {
                const double value = a.value(QLatin1String(Rows[r])).toDouble();
                if (!std::isfinite(value)) {
                    if (error)
                        *error = QStringLiteral("\"%1\" of column %2 is not a finite number (line %3)")
                                     .arg(QLatin1String(Rows[r])).arg(c).arg(reader->lineNumber());
                    return NameMap();
                }
                matrix[4 * c + r] = value;
            }
        }
    }
    return names;
}

qel::collision::ElementMatrixMap XMLTools::readElementMatrices(QXmlStreamReader *reader,
                                                              const qel::scene::SceneElement *tree, QString *error)
{
    qel::collision::ElementMatrixMap matrices;
    // A refused block arrives here as an empty map, so only error tells it from a block without
    // elements. With a null tree each name is logged and left out.
    for (const auto &entry : readElementMatrices(reader, error)) {
        const qel::scene::SceneElement::Handle element = tree ? tree->findChildWithName(entry.first, true)
                                                              : qel::scene::SceneElement::Handle();
        if (element)
            matrices.emplace(element, entry.second);
        else
            QEL_LOG(qel::log::Warning, "Trajectory", "Element (%s) is not part of the given tree",
                    entry.first.toLocal8Bit().constData());
    }
    return matrices;
}

} // namespace trajectory
} // namespace qel
