// The grid's XML element "grid": the writer and the checking readers. The readers never
// log: they hand their refusal (error) and what they read anyway (warnings) to the caller.

#include "dunmire/grid/Grid.h"
#include "dunmire/grid/XmlReading.h"

#include "kernel/util/Logger.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace qel {
namespace indentation {

using xml::fail;
using xml::number;
using xml::where;

namespace {

const QString GridTag = QStringLiteral("grid");
const QString SphereTag = QStringLiteral("sphere");
const QString ShieldTag = QStringLiteral("shield");
const QString VectorTag = QStringLiteral("vector");
// Leads the refusal of a reader whose document ended or broke before the closing tag; the element
// name, where given, and Qt's error text follow it.
const QString Truncated = QStringLiteral("If you read this, there must be an error!");

// The vector goes out as attributes of an empty element, which is the form readVector expects.
// number() keeps the digits and the sign of zero, so a saved component reads back unchanged.
void writeVector(QXmlStreamWriter *writer, const QString &tag, const Grid::Vector4 &v)
{
    writer->writeEmptyElement(tag);
    writer->writeAttribute(QStringLiteral("x"), number(v[0]));
    writer->writeAttribute(QStringLiteral("y"), number(v[1]));
    writer->writeAttribute(QStringLiteral("z"), number(v[2]));
    writer->writeAttribute(QStringLiteral("h"), number(v[3]));
}

// The count attribute is only a cross-check: loadSphereGrid compares it with the vectors it found
// and warns, but it sizes nothing by it.
void writeList(QXmlStreamWriter *writer, const QString &tag, const Grid::VectorList &list)
{
    writer->writeStartElement(tag);
    writer->writeAttribute(QStringLiteral("count"), QString::number(quint64(list.size())));
    for (const Grid::Vector4 *v : list)
        writeVector(writer, VectorTag, *v);
    writer->writeEndElement();
}

/// x, y, z, h of the element the reader stands on; missing ones are 0.
bool readVector(QXmlStreamReader *reader, Grid::Vector4 *v, QString *error)
{
    // The reader is not moved here, so after a success the caller must skip to the element's end
    // tag itself.
    const QXmlStreamAttributes attributes = reader->attributes();
    static const char *const names[4] = {"x", "y", "z", "h"};
    for (int i = 0; i < 4; ++i) {
        double value = 0.0;
        // A missing attribute gives empty text, which readFinite turns into 0, as it does for text
        // that is no number. Only a value such as "inf" or "nan" is refused.
        if (!xml::readFinite(attributes.value(QLatin1String(names[i])), &value))
            return fail(error, QStringLiteral("%1 %2 is not a finite number (%3)")
                                   .arg(reader->name().toString(), QLatin1String(names[i]), where(reader)));
        (*v)[i] = value;
    }
    return true;
}

bool readTextNumber(QXmlStreamReader *reader, double *value, QString *error)
{
    // Name and position are taken before the text, because elementText moves the reader on to the
    // end tag and the message should point at the start of the element.
    const QString name = reader->name().toString();
    const QString location = where(reader);
    if (!xml::readFinite(xml::elementText(reader), value))
        return fail(error, QStringLiteral("%1 is not a finite number (%2)").arg(name, location));
    return true;
}

} // namespace

// An unknown type still yields a closed "grid" element with its type attribute, so the surrounding
// document stays well formed. It has no "sphere" child, and load refuses it by its type.
void Grid::save(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(GridTag);
    writer->writeAttribute(QStringLiteral("type"), QString::number(m_Type));
    if (isKnownType(m_Type))
        saveSphereGrid(writer);
    else
        QEL_LOG(log::Error, "Indentation", "Save of this grid type is not yet implemented!");
    writer->writeEndElement();
}

// Both lists are dereferenced, so they must exist, though they may be empty. The self angles are
// not written: loadSphereGrid builds them again after reading the shield.
void Grid::saveSphereGrid(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(SphereTag);
    writer->writeTextElement(QStringLiteral("distance"), number(m_Distance));
    writer->writeTextElement(QStringLiteral("combinedRadius"), number(m_CombinedRadius));
    writer->writeTextElement(QStringLiteral("offset"), number(m_Offset));
    writer->writeTextElement(QStringLiteral("parallel"), QString::number(m_Parallel));
    writer->writeTextElement(QStringLiteral("indentationPlaneName"), m_IndentationPlaneName);
    writer->writeStartElement(ShieldTag);
    writer->writeTextElement(QStringLiteral("radianPolarStepping"), number(m_Shield.radianPolarStepping));
    writer->writeTextElement(QStringLiteral("radianAzimuthalStepping"), number(m_Shield.radianAzimuthalStepping));
    writer->writeTextElement(QStringLiteral("polarStart"), number(m_Shield.polarStart));
    writer->writeTextElement(QStringLiteral("polarEnd"), number(m_Shield.polarEnd));
    writer->writeTextElement(QStringLiteral("azimuthalStart"), number(m_Shield.azimuthalStart));
    writer->writeTextElement(QStringLiteral("azimuthalEnd"), number(m_Shield.azimuthalEnd));
    writer->writeTextElement(QStringLiteral("directionStepping"), number(m_Shield.directionStepping));
    writer->writeTextElement(QStringLiteral("directionSteppingStart"), number(m_Shield.directionSteppingStart));
    writer->writeTextElement(QStringLiteral("directionSteppingEnd"), number(m_Shield.directionSteppingEnd));
    writeVector(writer, QStringLiteral("sphereDirection"), m_Shield.sphereDirection);
    writer->writeEndElement();
    writeList(writer, QStringLiteral("positions"), *mp_Positions);
    writeList(writer, QStringLiteral("rotations"), *mp_Rotations);
    writer->writeEndElement();
}

// Expects the reader on the start tag of "grid" and leaves it on the matching end tag when it
// succeeds. The caller owns the returned grid; on refusal the result is null and error holds the
// reason.
Grid *Grid::load(QXmlStreamReader *reader, QString *error, QStringList *warnings)
{
    if (!reader->isStartElement() || reader->name() != GridTag) {
        fail(error, QStringLiteral("Current position is not a grid."));
        return nullptr;
    }
    // A missing or unreadable type attribute becomes 0 and is then judged by isKnownType like any
    // other value.
    const int type = reader->attributes().value(QLatin1String("type")).toInt();
    if (!isKnownType(type)) {
        fail(error, QStringLiteral("unknown grid type (%1)").arg(where(reader)));
        return nullptr;
    }
    // Passes over white space and comments to the next tag. An empty "grid" element stops at its
    // own end tag, which loadSphereGrid then refuses because it is not a "sphere" start.
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isStartElement() || reader->isEndElement())
            break;
    }
    if (reader->atEnd()) {
        fail(error, QStringLiteral("%1 (grid: %2)").arg(Truncated, reader->errorString()));
        return nullptr;
    }
    // Held by a unique_ptr so that a document that breaks off after "sphere" frees the grid
    // instead of returning it.
    std::unique_ptr<Grid> grid(loadSphereGrid(reader, error, warnings));
    if (!grid)
        return nullptr;
    // Set only now, since loadSphereGrid is not told the type; whatever runs inside it still sees
    // the type the constructor gave.
    grid->m_Type = type;
    // Up to the end tag of "grid"; elements after "sphere" are walked over.
    while (!reader->atEnd()) {
        reader->readNext();
        // Skipping a whole child consumes its end tag too, so the next end tag seen here can only
        // be that of "grid".
        if (reader->isStartElement())
            reader->skipCurrentElement();
        else if (reader->isEndElement())
            return grid.release();
    }
    fail(error, QStringLiteral("%1 (grid: %2)").arg(Truncated, reader->errorString()));
    return nullptr;
}

// Child elements are accepted in any order and may be absent, in which case the constructor's
// values remain. The grid belongs to the unique_ptr until the end tag is reached and the limits
// hold, so each early return frees it.
Grid *Grid::loadSphereGrid(QXmlStreamReader *reader, QString *error, QStringList *warnings)
{
    if (!reader->isStartElement() || reader->name() != SphereTag) {
        fail(error, QStringLiteral("Current position is not a fullsphere grid."));
        return nullptr;
    }
    std::unique_ptr<Grid> grid(new Grid());
    bool hasShield = false;
    while (!reader->atEnd()) {
        reader->readNext();
        // Each branch below leaves the reader on the end tag of its child. An end tag met here is
        // therefore the one of "sphere", and a new branch must keep to this.
        if (reader->isEndElement()) {
            // Checked once everything is read, because the elements come in any order and the
            // three sizes are judged together. An empty text means that they are within the
            // limits.
            const QString limits = checkLimits(double(grid->mp_Positions->size()), double(grid->mp_Rotations->size()),
                                               double(grid->m_SelfAngles.size()));
            if (!limits.isEmpty()) {
                fail(error, limits);
                return nullptr;
            }
            if (!hasShield && warnings)
                *warnings << QStringLiteral("Current position is not a shield");
            return grid.release();
        }
        if (!reader->isStartElement())
            continue;
        // This is a view into the reader's own storage and does not outlast the next read, so no
        // branch may use it after reading on.
        const QStringRef name = reader->name();
        if (name == QLatin1String("distance")) {
            if (!readTextNumber(reader, &grid->m_Distance, error))
                return nullptr;
        } else if (name == QLatin1String("combinedRadius")) {
            if (!readTextNumber(reader, &grid->m_CombinedRadius, error))
                return nullptr;
        } else if (name == QLatin1String("offset")) {
            if (!readTextNumber(reader, &grid->m_Offset, error))
                return nullptr;
        } else if (name == QLatin1String("parallel")) {
            // Text that is no integer reads as 0 rather than being refused.
            grid->m_Parallel = xml::elementText(reader).toInt();
        } else if (name == QLatin1String("indentationPlaneName")) {
            grid->m_IndentationPlaneName = xml::elementText(reader);
        } else if (name == ShieldTag) {
            bool ok = false;
            const ShieldInfo shield = loadShieldInfo(reader, &ok, error, warnings);
            if (!ok)
                return nullptr;
            // The number of angles is worked out before any are built, so a tiny stepping over a
            // wide range cannot fill the memory first. The negated comparison also refuses NaN,
            // which a plain "greater than" would let through.
            if (!(countSelfAngles(shield, true) <= double(MaxSelfAngles))) {
                fail(error, checkLimits(0.0, 0.0, countSelfAngles(shield, true)));
                return nullptr;
            }
            grid->m_Shield = shield;
            // The document holds only the shield's parameters, so the angles are made here, after
            // the new shield is in place.
            grid->buildSelfAngles(true);
            hasShield = true;
        } else if (name == QLatin1String("positions") || name == QLatin1String("rotations")) {
            const bool positions = name == QLatin1String("positions");
            // A real copy, since name becomes invalid as soon as loadPoints reads on, and the
            // warning below still needs it.
            const QString listName = name.toString();
            // Has to be read while the reader stands on the start tag. A missing or malformed
            // count gives 0, which draws the warning for a list that is not empty.
            const quint64 count = reader->attributes().value(QLatin1String("count")).toULongLong();
            VectorList *list = loadPoints(reader, listName, positions ? MaxPositions : MaxDirections, error);
            if (!list)
                return nullptr;
            // A mismatch does not refuse the grid: with count 3 and two vectors present, both are
            // kept and the caller gets a warning.
            if (count != list->size() && warnings)
                *warnings << QStringLiteral("There must be %1 %2 but only found %3.").arg(count).arg(listName).arg(list->size());
            // A reference to the member pointer, so the assignment below changes the grid itself.
            // The old list is freed first; a repeated "positions" or "rotations" element thus
            // replaces the earlier one.
            VectorList *&target = positions ? grid->mp_Positions : grid->mp_Rotations;
            deleteVectors(target);
            target = list;
        } else {
            // Unknown elements are passed over with all their content, so additions to the format
            // do not stop the reading.
            reader->skipCurrentElement();
        }
    }
    fail(error, QStringLiteral("%1 (sphere: %2)").arg(Truncated, reader->errorString()));
    return nullptr;
}

// Failure is told through ok alone, since the returned default shield looks like a valid one.
// Standing on another element is no failure: it gives a warning and the defaults, with ok still
// true.
ShieldInfo Grid::loadShieldInfo(QXmlStreamReader *reader, bool *ok, QString *error, QStringList *warnings)
{
    ShieldInfo shield;
    *ok = true;
    if (!reader->isStartElement() || reader->name() != ShieldTag) {
        if (warnings)
            *warnings << QStringLiteral("Current position is not a shield");
        return shield;
    }
    // Maps each element name to the field of the local shield it fills. A new number needs an
    // entry here and a line in saveSphereGrid.
    const std::pair<const char *, double *> values[] = {
        {"radianPolarStepping", &shield.radianPolarStepping},
        {"radianAzimuthalStepping", &shield.radianAzimuthalStepping},
        {"polarStart", &shield.polarStart},
        {"polarEnd", &shield.polarEnd},
        {"azimuthalStart", &shield.azimuthalStart},
        {"azimuthalEnd", &shield.azimuthalEnd},
        {"directionStepping", &shield.directionStepping},
        {"directionSteppingStart", &shield.directionSteppingStart},
        {"directionSteppingEnd", &shield.directionSteppingEnd}};
    while (!reader->atEnd()) {
        reader->readNext();
        // Children are consumed up to their end tags, so this one closes the shield. Fields whose
        // element was missing keep their defaults.
        if (reader->isEndElement())
            return shield;
        if (!reader->isStartElement())
            continue;
        bool known = false;
        for (const auto &value : values)
            if (reader->name() == QLatin1String(value.first)) {
                known = true;
                *ok = readTextNumber(reader, value.second, error);
                break;
            }
        if (!known && reader->name() == QLatin1String("sphereDirection")) {
            known = true;
            *ok = readVector(reader, &shield.sphereDirection, error);
            // readVector leaves the reader on the start tag. Without this step the end tag of
            // "sphereDirection" would be taken for that of the shield, and the remaining fields
            // would be lost.
            if (*ok)
                reader->skipCurrentElement();
        }
        if (!known)
            reader->skipCurrentElement();
        if (!*ok)
            return ShieldInfo();
    }
    *ok = fail(error, QStringLiteral("%1 (shield: %2)").arg(Truncated, reader->errorString()));
    return ShieldInfo();
}

// The caller takes over the list and its vectors, and must free them with deleteVectors. Null
// means refusal, while an element without vectors gives an empty list.
Grid::VectorList *Grid::loadPoints(QXmlStreamReader *reader, const QString &name, std::size_t limit, QString *error)
{
    if (!reader->isStartElement() || reader->name() != name) {
        fail(error, QStringLiteral("Current position is not a ") + name);
        return nullptr;
    }
    // The custom deleter frees the vectors along with the list, which holds plain pointers, on
    // every early return.
    std::unique_ptr<VectorList, void (*)(VectorList *)> list(new VectorList, &Grid::deleteVectors);
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement())
            return list.release();
        if (!reader->isStartElement())
            continue;
        if (reader->name() == VectorTag) {
            // Tested before the vector is read or allocated: with a limit of 3 the fourth vector
            // ends the reading, whatever the count attribute claims.
            if (list->size() >= limit) {
                fail(error, QStringLiteral("%1 holds more than %2 vectors (%3)").arg(name).arg(limit).arg(where(reader)));
                return nullptr;
            }
            Vector4 v;
            if (!readVector(reader, &v, error))
                return nullptr;
            list->push_back(new Vector4(v));
        }
        // Serves vectors and unknown elements alike: both leave the reader on a start tag, and its
        // end tag must not be mistaken for the end of the list.
        reader->skipCurrentElement();
    }
    fail(error, QStringLiteral("%1 (%2)").arg(Truncated, reader->errorString()));
    return nullptr;
}

} // namespace indentation
} // namespace qel
