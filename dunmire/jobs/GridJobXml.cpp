// The job's XML element "job": the writer and the checking readers. The readers never log
// themselves; they hand their refusal (error) and what they read anyway (warnings) to the
// caller. Element matrices and collision groups are read by their own libraries' readers.

#include "dunmire/jobs/GridJob.h"

#include "kernel/util/io/XmlExactText.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/grid/XmlReading.h"

#include "kestovar/io/XMLCollisionTools.h"
#include "menrith/io/XMLTools.h"
#include "ostrel/scene/SceneElement.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace qel {
namespace indentation {

using xml::fail;
using xml::number;
using xml::where;
using qel::scene::SceneElement;

namespace {

// Opens the refusals for a stream that ends, or breaks with an XML error, before the awaited end
// tag.
const QString Truncated = QStringLiteral("If you read this, there must be an error!");

// Writes the sixteen entries row by row, each with its own col and row, so the reader does not
// depend on their order.
void writeTransform(QXmlStreamWriter *writer, const QString &tag, const GridJob::Matrix *matrix)
{
    if (!matrix)
        return; // a job read without it: nothing is made up
    writer->writeStartElement(tag);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            writer->writeStartElement(QStringLiteral("entry"));
            writer->writeAttribute(QStringLiteral("col"), QString::number(c));
            writer->writeAttribute(QStringLiteral("row"), QString::number(r));
            // All digits: the transform comes back bit for bit.
            writer->writeCharacters(number((*matrix)(r, c)));
            writer->writeEndElement();
        }
    writer->writeEndElement();
}

/// The matrix element the reader stands on: entries at (row, col) in 0..3, the rest 0.
std::unique_ptr<GridJob::Matrix> readTransform(QXmlStreamReader *reader, QString *error)
{
    std::unique_ptr<GridJob::Matrix> matrix(new GridJob::Matrix()); // all zero
    while (!reader->atEnd()) {
        reader->readNext();
        // This must be the matrix's own end tag, which holds only because each child is read or
        // skipped to its own end first.
        if (reader->isEndElement())
            return matrix;
        if (!reader->isStartElement())
            continue;
        if (reader->name() != QLatin1String("entry")) {
            reader->skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes attributes = reader->attributes();
        const int col = attributes.value(QLatin1String("col")).toInt();
        const int row = attributes.value(QLatin1String("row")).toInt();
        // Taken before the text is read, since reading moves the reader on and the message should
        // name the entry itself.
        const QString location = where(reader);
        double value = 0.0;
        if (!xml::readFinite(xml::elementText(reader), &value)) {
            fail(error, QStringLiteral("a transform entry is not a finite number (%1)").arg(location));
            return nullptr;
        }
        // An entry outside the 4 x 4 range, such as row 4, is dropped without a refusal; its value
        // still had to be finite.
        if (row >= 0 && row < 4 && col >= 0 && col < 4)
            (*matrix)(row, col) = value;
    }
    // atEnd() is also true after a parse error, so the reader's error text is added to tell the
    // cases apart.
    fail(error, QStringLiteral("%1 (transform: %2)").arg(Truncated, reader->errorString()));
    return nullptr;
}

SceneElement::Handle findElement(const SceneElement *root, const QString &name)
{
    // A null root or an empty name gives a null handle; the job is then loaded without that
    // element instead of being refused.
    return root && !name.isEmpty() ? root->findChildWithName(name, true) : SceneElement::Handle();
}

} // namespace

void GridJob::save(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(QStringLiteral("job"));
    writer->writeAttribute(QStringLiteral("name"), m_Name);
    // A missing element is written with an empty name, which findElement() turns back into a null
    // handle.
    qel::io::writeExactAttribute(*writer, QStringLiteral("sceneelement_moving"),
                                 mp_MovingElement ? mp_MovingElement->getName() : QString());
    qel::io::writeExactAttribute(*writer, QStringLiteral("sceneelement_static"),
                                 mp_StaticElement ? mp_StaticElement->getName() : QString());
    writer->writeStartElement(QStringLiteral("results"));
    // For checking only: load() compares it with the number of results it read and warns on a
    // difference.
    writer->writeAttribute(QStringLiteral("count"), QString::number(quint64(m_Results.size())));
    for (const GridResultEntry *entry : m_Results)
        saveResult(writer, entry);
    writer->writeEndElement();
    // The two tags differ in capitalisation, and load() compares them case-sensitively, so both
    // spellings belong to the format and must stay as they are.
    writeTransform(writer, QStringLiteral("statictransform"), mp_StaticTransform.get());
    writeTransform(writer, QStringLiteral("mobileTransform"), mp_MobileTransform.get());
    // The grid may follow the results that refer to it, because load() resolves the indices only
    // at the end of the job.
    if (mp_Grid)
        mp_Grid->save(writer);
    writer->writeEndElement();
}

void GridJob::saveResult(QXmlStreamWriter *writer, const GridResultEntry *entry)
{
    writer->writeStartElement(QStringLiteral("result"));
    writer->writeTextElement(QStringLiteral("info"), entry->info);
    writer->writeTextElement(QStringLiteral("area"), number(entry->area));
    // Only the indices are stored, never the vectors. Entries from addResult() need
    // acquireIndicies() before saving; otherwise the unknown index is written as
    // 18446744073709551615 and the link to the grid is lost.
    writer->writeTextElement(QStringLiteral("positionIndex"), QString::number(entry->positionIndex));
    writer->writeTextElement(QStringLiteral("directionIndex"), QString::number(entry->directionIndex));
    writer->writeTextElement(QStringLiteral("selfAngle"), number(entry->selfAngle));
    qel::trajectory::XMLTools::writeElementMatrices(writer, &entry->elementMatrices);
    qel::collision::XMLCollisionTools::writeCollisionGroups(writer, entry->collisionGroups);
    writer->writeEndElement();
}

GridJob *GridJob::load(QXmlStreamReader *reader, const SceneElement *root, QString *error, QStringList *warnings)
{
    if (!reader->isStartElement() || reader->name() != QLatin1String("job")) {
        fail(error, QStringLiteral("Current position is not a job."));
        return nullptr;
    }
    // Held by a unique_ptr until the end tag: a return on any refusal deletes the job together
    // with the grid and the entries read so far.
    std::unique_ptr<GridJob> job(new GridJob());
    const QXmlStreamAttributes attributes = reader->attributes();
    job->m_Name = attributes.value(QLatin1String("name")).toString();
    job->mp_MovingElement = findElement(root, qel::io::readExactAttribute(attributes, QStringLiteral("sceneelement_moving")));
    job->mp_StaticElement = findElement(root, qel::io::readExactAttribute(attributes, QStringLiteral("sceneelement_static")));

    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement()) {
            // Runs once everything is read, since the results come before the grid and the indices
            // mean nothing without it.
            job->resolveIndices();
            return job.release();
        }
        if (!reader->isStartElement())
            continue;
        const QStringRef name = reader->name();
        if (name == QLatin1String("results")) {
            // A missing or unreadable count becomes 0 and at worst causes a warning; it never
            // limits how many results are read.
            const quint64 count = reader->attributes().value(QLatin1String("count")).toULongLong();
            std::size_t read = 0;
            while (!reader->atEnd()) {
                reader->readNext();
                if (reader->isEndElement())
                    break;
                if (!reader->isStartElement())
                    continue;
                if (reader->name() != QLatin1String("result")) {
                    // A foreign element inside the results is reported and skipped as a whole, so
                    // its end tag cannot be mistaken for that of the list.
                    if (warnings)
                        *warnings << QStringLiteral("Current position is not a result. (%1)").arg(where(reader));
                    reader->skipCurrentElement();
                    continue;
                }
                // Checked before the next result is read: with 1000000 held, one more start tag
                // refuses the whole job instead of cutting the list short.
                if (job->m_Results.size() >= MaxResults) {
                    fail(error, QStringLiteral("the job holds more than %1 results (%2)").arg(MaxResults).arg(where(reader)));
                    return nullptr;
                }
                // On failure the reason is already in error, so null is simply passed on.
                GridResultEntry *entry = readResult(reader, root, error, warnings);
                if (!entry)
                    return nullptr;
                job->m_Results.push_back(entry);
                ++read;
            }
            // The inner loop ends either at the list's end tag or because the stream ran out. In
            // the second case this leaves the outer loop too, down to the refusal for truncated
            // input.
            if (reader->atEnd())
                break;
            // With a count of 5 and 4 results read, the job is still returned and the caller gets
            // one warning.
            if (count != read && warnings)
                *warnings << QStringLiteral("There must be %1 results, but read %2 from file!").arg(count).arg(read);
        } else if (name == QLatin1String("grid")) {
            // Collected separately so that the message can name the job the grid belongs to.
            QString gridError;
            Grid *grid = Grid::load(reader, &gridError, warnings);
            if (!grid) {
                fail(error, QStringLiteral("grid of job '%1': %2").arg(job->m_Name, gridError));
                return nullptr;
            }
            // A second grid element replaces the first. No entry points into the old one yet,
            // since addresses are assigned only at the end tag.
            delete job->mp_Grid;
            job->mp_Grid = grid;
        } else if (name == QLatin1String("statictransform") || name == QLatin1String("mobileTransform")) {
            // Decided before the matrix is read: name only refers to text inside the reader, which
            // need not survive its moving on.
            const bool isStatic = name == QLatin1String("statictransform");
            std::unique_ptr<Matrix> matrix = readTransform(reader, error);
            if (!matrix)
                return nullptr;
            (isStatic ? job->mp_StaticTransform : job->mp_MobileTransform) = std::move(matrix);
        } else {
            // Unknown elements are skipped without a warning. Without the skip their end tags
            // would be taken for the end of the job.
            reader->skipCurrentElement();
        }
    }
    fail(error, QStringLiteral("%1 (job: %2)").arg(Truncated, reader->errorString()));
    return nullptr;
}

// Accepts the children in any order. One that is missing leaves its default: area and self angle
// 0, indices unknown, no matrices and no groups.
GridJob::GridResultEntry *GridJob::readResult(QXmlStreamReader *reader, const SceneElement *root, QString *error,
                                              QStringList *warnings)
{
    if (!reader->isStartElement() || reader->name() != QLatin1String("result")) {
        fail(error, QStringLiteral("Current position is not a result."));
        return nullptr;
    }
    // Frees a half-read entry on every refusal, including collision groups already taken over.
    std::unique_ptr<GridResultEntry> entry(new GridResultEntry);
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement())
            return entry.release();
        if (!reader->isStartElement())
            continue;
        const QStringRef name = reader->name();
        const QString location = where(reader);
        if (name == QLatin1String("info")) {
            entry->info = xml::elementText(reader);
        } else if (name == QLatin1String("area") || name == QLatin1String("selfAngle")) {
            // The target is chosen before the text is read, because the reader's name is not
            // reliable afterwards.
            double *target = name == QLatin1String("area") ? &entry->area : &entry->selfAngle;
            if (!xml::readFinite(xml::elementText(reader), target)) {
                fail(error, QStringLiteral("a result's number is not finite (%1)").arg(location));
                return nullptr;
            }
        } else if (name == QLatin1String("positionIndex")) {
            // Not checked against the grid, which may not be read yet; resolveIndices() leaves the
            // position null if the index lies outside.
            entry->positionIndex = xml::readIndex(xml::elementText(reader));
        } else if (name == QLatin1String("directionIndex")) {
            entry->directionIndex = xml::readIndex(xml::elementText(reader));
        } else if (name == QLatin1String("elementmatrices")) {
            QString matrixError;
            qel::collision::ElementMatrixMap matrices = qel::trajectory::XMLTools::readElementMatrices(reader, root, &matrixError);
            // The message decides between success and failure, so an empty map without a message
            // is accepted.
            if (!matrixError.isEmpty()) {
                fail(error, QStringLiteral("element matrices of a result (%1): %2").arg(location, matrixError));
                return nullptr;
            }
            entry->elementMatrices = std::move(matrices);
        } else if (name == QLatin1String("allcollisiongroups")) {
            qel::collision::CollisionGroupsMap *groups = qel::collision::XMLCollisionTools::readCollisionGroups(reader, root);
            // Here a null result is the only sign of failure, and the reason given to the caller
            // is written by this function.
            if (!groups) {
                fail(error, QStringLiteral("the collision groups of a result cannot be read (%1)").arg(location));
                return nullptr;
            }
            // If the element occurs twice, the last one counts. The earlier groups have to be
            // released here, because the entry's destructor frees only the pointer it holds at the
            // end.
            qel::collision::XMLCollisionTools::deleteCollisionGroups(entry->collisionGroups);
            entry->collisionGroups = groups;
        } else {
            reader->skipCurrentElement();
        }
    }
    // Reached only when the input stops inside the result; the entry read so far is discarded
    // rather than returned incomplete.
    fail(error, QStringLiteral("%1 (result: %2)").arg(Truncated, reader->errorString()));
    return nullptr;
}

} // namespace indentation
} // namespace qel
