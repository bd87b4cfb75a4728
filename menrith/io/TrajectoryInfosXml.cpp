/*
 * Writes both trajectory results to a versioned XML entry, and reads that entry and two older
 * binary ones back. Writing works on snapshots of the results and puts the list sizes ahead of the
 * time steps, so that reading can check them and size its lists before the first step arrives. The
 * XML Reader is a single pass whose accepted tags depend on the version found at the root; it
 * fills the simple or the advanced part of a Document. The binary readers check their record count
 * against the entry's size first. Whatever the format, a failed read leaves its output empty.
 */
#include "menrith/io/TrajectoryInfosXml.h"

#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "kernel/util/io/XmlExactText.h"
#include "ostrel/scene/SceneElement.h"

#include <QBuffer>
#include <QDataStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace qel {
namespace trajectory {
namespace infos {

const char *const EntryName = "trajectory/infos.xml";
const char *const PointsEntryName = "trajectory/points.bin";
const char *const AdvancedEntryName = "trajectory/advanced.bin";
// The version that write() puts on the root. Reader::start() has to list it among the versions it
// knows, or a newly written entry would be read by the scan rules alone.
const char *const CurrentVersion = "0.6";

namespace {

// First index the corner, second the coordinate: Corners[1][2] is "z2". Writer and reader share
// the table, so the names cannot drift apart.
const char *const Corners[3][3] = {{"x1", "y1", "z1"}, {"x2", "y2", "z2"}, {"x3", "y3", "z3"}};
const char *const Axes[3] = {"x", "y", "z"};

// The smallest a written time step can be ("<timestep t="0"/>"): no document declares more
// steps than its size allows, so a count never sizes a list beyond the entry's own size.
constexpr int SmallestTimestep = 16;

// 17 significant digits are enough to bring a double back bit for bit, so coordinates survive
// writing and reading unchanged.
QString number(double value)
{
    return QString::number(value, 'g', 18);
}

// Writing ------------------------------------------------------------------------------------

void writeFlagAndMatrices(QXmlStreamWriter &w, size_t t, const ProperMotionFlags &flags, const MatrixMapList &maps)
{
    // Flags and matrices may be shorter than the list of steps; a step beyond either end is
    // written without that piece.
    if (t < flags.size()) {
        w.writeEmptyElement(QStringLiteral("propermotioninfo"));
        w.writeAttribute(QStringLiteral("haspm"), flags[t] ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (t < maps.size())
        XMLTools::writeElementMatrices(&w, &maps[t]);
}

// A null map is written like an empty one, with count 0. readDeltas goes by the end tag and does
// not use the count.
void writeDeltas(QXmlStreamWriter &w, const DeltaMap *deltas)
{
    w.writeStartElement(QStringLiteral("deltas"));
    w.writeAttribute(QStringLiteral("count"), QString::number(deltas ? deltas->size() : 0));
    if (deltas)
        for (const auto &entry : *deltas) {
            w.writeEmptyElement(QStringLiteral("delta"));
            qel::io::writeExactAttribute(w, QStringLiteral("elementname"), entry.first ? entry.first->getName() : QString());
            for (int i = 0; i < 3; ++i)
                w.writeAttribute(QLatin1String(Axes[i]), number(entry.second[i]));
        }
    w.writeEndElement();
}

void writeVisible(QXmlStreamWriter &w, int visible)
{
    // A negative value means the visibility is not known; the tag is then left out.
    if (visible >= 0)
        w.writeTextElement(QStringLiteral("visible"), visible ? QStringLiteral("1") : QStringLiteral("0"));
}

// Reading ------------------------------------------------------------------------------------

enum class Rules { Scan, Version03, Version456 };

// Pull parser for the XML entry. run() drives it and start() picks the work for each opening tag;
// readDeltas and readTimesteps take over the token stream until their own end tag. An error is
// noted in m_Error instead of thrown, and every loop stops once it is set.
class Reader
{
public:
    Reader(const QByteArray &bytes, Document *document) : m_Xml(bytes), m_Size(bytes.size()), mp_Doc(document) {}

    bool run(QString *error)
    {
        // atEnd() is also true after an XML error, so broken input leaves the loop and is reported
        // below.
        while (!m_Xml.atEnd() && m_Error.isEmpty()) {
            m_Xml.readNext();
            if (m_Xml.isStartElement())
                start();
            else if (m_Xml.isEndElement() && m_Rules == Rules::Version456)
                end();
        }
        if (m_Error.isEmpty() && m_Xml.hasError())
            fail(m_Xml.errorString());
        if (!m_Error.isEmpty() && error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(EntryName), m_Error);
        return m_Error.isEmpty();
    }

private:
    bool named(const char *name) const { return m_Xml.name() == QLatin1String(name); }

    // Keeps the first failure, since later ones may just follow from it. It does not leave the
    // calling method, which runs on until it tests m_Error.
    void fail(const QString &why)
    {
        if (m_Error.isEmpty())
            m_Error = QStringLiteral("line %1: %2").arg(m_Xml.lineNumber()).arg(why);
    }

    double coordinate(const QXmlStreamAttributes &a, const char *name)
    {
        // A missing or unreadable attribute gives 0 and passes. The check is for text such as
        // "nan", which converts without complaint.
        const double value = a.value(QLatin1String(name)).toDouble();
        if (!std::isfinite(value))
            fail(QStringLiteral("\"%1\" is not a finite number").arg(QLatin1String(name)));
        return value;
    }

    /// The text of the element the reader stands on; null when the next token is no text.
    QString nextText()
    {
        m_Xml.readNext();
        return m_Xml.isCharacters() ? m_Xml.text().toString() : QString();
    }

    // The part that values go to. Under the scan rules it is the simple one, whichever section the
    // tag stands in.
    Part &context() { return m_Advanced && m_Rules != Rules::Scan ? mp_Doc->advanced : mp_Doc->simple; }

    void start()
    {
        // The root decides the rules for all that follows. With an unknown or missing version they
        // stay at Scan and the document's version stays unset.
        if (named("trajectoryinfos")) {
            const QString version = m_Xml.attributes().value(QLatin1String("version")).toString();
            if (version == QLatin1String("0.3"))
                m_Rules = Rules::Version03;
            else if (version == QLatin1String("0.4") || version == QLatin1String("0.5") || version == QLatin1String("0.6"))
                m_Rules = Rules::Version456;
            else
                return;
            mp_Doc->version = version;
        } else if (named("lambda")) {
            // An empty tag leaves the part as it was. Text that is no number resets the step
            // length to 0 and marks it as not given.
            const QString text = nextText();
            if (text.isNull())
                return;
            bool ok = false;
            const double lambda = text.trimmed().toDouble(&ok);
            if (ok && !std::isfinite(lambda))
                fail(QStringLiteral("the step length is not a finite number"));
            context().hasLambda = ok;
            context().lambda = ok ? lambda : 0.0;
        } else if (named("activeelement") || (m_Rules != Rules::Scan && named("targetelement"))) {
            // The name exactly as written (escaped where XML cannot carry it).
            const QString text = qel::io::readExactText(m_Xml);
            if (text.isEmpty())
                return;
            context().hasElement = true;
            context().elementName = text;
        } else if (m_Rules == Rules::Scan) {
            // Scan rules end here: besides the root, the step length and the active element are
            // all that is taken.
            return;
        } else if (named("simpletrajectory") || named("advancedtrajectory")) {
            // Holds until the other section opens, so the tags in between reach the right part
            // through context().
            m_Advanced = named("advancedtrajectory");
        } else if (named("mode")) {
            mp_Doc->hasMode = true;
            // Text that is no number gives mode 0. A child element inside the tag is an XML error
            // and ends the reading.
            mp_Doc->mode = m_Xml.readElementText().trimmed().toInt();
        } else if (m_Rules == Rules::Version03) {
            // Version 0.3 gives the mode and each part's step length and element; visibility,
            // position, deltas and time steps are read from 0.4 on.
            return;
        } else if (named("visible")) {
            context().visible = m_Xml.readElementText().trimmed().toInt() == 1 ? 1 : 0;
        } else if (named("position")) {
            const QString text = m_Xml.readElementText().trimmed();
            bool ok = false;
            const qint64 step = text.toLongLong(&ok);
            // Just the sign and form are checked here. Whether the step lies within the lists is
            // not known yet, as they may come later in the document.
            if (!ok || step < 0)
                fail(QStringLiteral("the shown step \"%1\" is not a step number").arg(text));
            else
                context().position = step;
        } else if (named("deltas")) {
            readDeltas();
        } else if (named("timesteps")) {
            readTimesteps();
        }
    }

    void end()
    {
        // A part's lists count only once its end tag is reached.
        if (named("simpletrajectory"))
            mp_Doc->simple.present = true;
        else if (named("advancedtrajectory"))
            mp_Doc->advanced.present = true;
    }

    // Consumes everything up to the closing tag, so start() does not see the single entries.
    void readDeltas()
    {
        Part &part = context();
        while (!m_Xml.atEnd() && m_Error.isEmpty()) {
            m_Xml.readNext();
            if (m_Xml.isEndElement() && named("deltas"))
                return;
            if (!m_Xml.isStartElement() || !named("delta"))
                continue;
            const QXmlStreamAttributes a = m_Xml.attributes();
            Point delta;
            for (int i = 0; i < 3; ++i)
                delta[i] = coordinate(a, Axes[i]);
            // The fourth, homogeneous coordinate is not stored in the entry; the points below get
            // theirs the same way.
            delta[3] = 1.0;
            const QString name = qel::io::readExactAttribute(a, QStringLiteral("elementname"));
            bool known = false;
            // When a name occurs twice the first entry wins. The linear search keeps the entries
            // in document order.
            for (const auto &entry : part.deltas)
                known |= entry.first == name;
            if (!known)
                part.deltas.emplace_back(name, delta);
        }
    }

    /// A declared count: at least 0 and at most what the entry could hold.
    qint64 count(const QXmlStreamAttributes &a, const char *name)
    {
        // No attribute counts as 0. For an entry of 1600 bytes the limit is 1600 / 16 = 100 steps;
        // a count of 101 is refused before any list is sized by it.
        if (!a.hasAttribute(QLatin1String(name)))
            return 0;
        bool ok = false;
        const qint64 value = a.value(QLatin1String(name)).toLongLong(&ok);
        if (!ok || value < 0 || value > m_Size / SmallestTimestep)
            fail(QStringLiteral("the count \"%1\" (%2) does not fit the entry")
                     .arg(QLatin1String(name), a.value(QLatin1String(name)).toString()));
        return m_Error.isEmpty() ? value : 0;
    }

    // Sizes the part's lists by the declared counts, then fills them by each step's own index.
    // Steps may come in any order; one that is missing keeps its default value, and of two with
    // the same index the later one stays.
    void readTimesteps()
    {
        Part &part = context();
        // Compared by address, so the choice of lists and attribute names follows exactly what
        // context() returned.
        const bool advanced = &part == &mp_Doc->advanced;
        const QXmlStreamAttributes attributes = m_Xml.attributes();
        const qint64 steps = count(attributes, advanced ? "triangles" : "points");
        const qint64 maps = count(attributes, "elementmatrices");
        if (!m_Error.isEmpty())
            return;
        part.hasTimesteps = true;
        // Just one of the two lists is sized; the other is emptied, so the bounds tests below skip
        // it.
        part.points.assign(advanced ? 0 : size_t(steps), Point());
        part.triangles.assign(advanced ? size_t(steps) : 0, TriangleMatrix());
        part.matrices.assign(size_t(maps), XMLTools::NameMap());
        part.flags.assign(size_t(steps), false);

        // The step being read is collected in these locals and stored at its end tag. -1 marks a
        // step without a usable index, which is dropped.
        qint64 t = -1;
        Point point;
        TriangleMatrix triangle;
        XMLTools::NameMap matrices;
        bool flag = false;
        while (!m_Xml.atEnd() && m_Error.isEmpty()) {
            m_Xml.readNext();
            if (m_Xml.isEndElement() && named("timesteps"))
                return;
            if (m_Xml.isEndElement() && named("timestep")) {
                // Each list has its own bound, because the matrices have a separate count. With 5
                // points and 3 matrix maps, step 4 stores its point and flag but no map.
                if (t >= 0 && t < qint64(part.points.size()))
                    part.points[size_t(t)] = point;
                if (t >= 0 && t < qint64(part.triangles.size()))
                    part.triangles[size_t(t)] = triangle;
                if (t >= 0 && t < qint64(part.matrices.size()))
                    part.matrices[size_t(t)] = matrices;
                if (t >= 0 && t < qint64(part.flags.size()))
                    part.flags[size_t(t)] = flag;
                continue;
            }
            if (!m_Xml.isStartElement())
                continue;
            const QXmlStreamAttributes a = m_Xml.attributes();
            if (named("timestep")) {
                bool ok = false;
                t = a.value(QLatin1String("t")).toLongLong(&ok);
                if (!ok)
                    t = -1;
                // Start afresh, or a step lacking one of the pieces would inherit it from the step
                // before.
                point = Point();
                triangle = TriangleMatrix();
                matrices.clear();
                flag = false;
            } else if (named("point") && !advanced) {
                for (int i = 0; i < 3; ++i)
                    point[i] = coordinate(a, Axes[i]);
                point[3] = 1.0;
            } else if (named("triangle") && advanced) {
                for (int c = 0; c < 3; ++c) {
                    // Corner c takes four consecutive values from 4 * c on, the fourth being 1:
                    // "y2" goes to index 4 * 1 + 1 = 5. The writer uses the same formula.
                    for (int r = 0; r < 3; ++r)
                        triangle[4 * c + r] = coordinate(a, Corners[c][r]);
                    triangle[4 * c + 3] = 1.0;
                }
            } else if (named("propermotioninfo")) {
                flag = a.value(QLatin1String("haspm")) == QLatin1String("1");
            } else if (named("elementmatrices")) {
                QString why;
                matrices = XMLTools::readElementMatrices(&m_Xml, &why);
                // The reason alone tells of a failure; the matrices returned with it are dropped
                // with the rest of the document.
                if (!why.isEmpty())
                    fail(why);
            }
        }
    }

    QXmlStreamReader m_Xml;
    // Size of the entry in bytes, the basis for the limit on declared counts.
    const qint64 m_Size;
    // Belongs to the caller and must outlive the reader.
    Document *mp_Doc;
    Rules m_Rules = Rules::Scan;
    bool m_Advanced = false;
    // Empty as long as all went well; run() takes its result from it.
    QString m_Error;
};

/// Opens a legacy entry and reads its count: at least 0 and at most what the entry holds.
bool legacyCount(QDataStream &in, const QByteArray &bytes, qint64 recordSize, const char *entry, qint32 *count,
                 QString *error)
{
    in.setVersion(12);
    in >> *count;
    // The 4 bytes are the count itself. An entry of 100 bytes with records of 24 leaves 96 / 24 =
    // 4 records at most. The stream's status comes first, so an entry too short for its count is
    // refused as well. Bytes left over behind the records are accepted.
    if (in.status() != QDataStream::Ok || *count < 0 || *count > (bytes.size() - 4) / recordSize) {
        if (error)
            *error = QStringLiteral("%1: the count %2 does not fit the entry's %3 bytes")
                         .arg(QLatin1String(entry)).arg(*count).arg(bytes.size());
        return false;
    }
    return true;
}

// Tests n values that lie one behind the other in memory, which is why callers pass the address of
// the first.
bool finiteValues(const double *values, int n, const char *entry, qint32 record, QString *error)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) {
            if (error)
                *error = QStringLiteral("%1: record %2 holds a number that is not finite").arg(QLatin1String(entry)).arg(record);
            return false;
        }
    return true;
}

} // namespace

QByteArray write(int mode, const TrajectoryInfo &simple, const AdvancedTrajectoryInfo &advanced, int simpleVisible,
                 int advancedVisible)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The XML writer works on a device, so the bytes are filled through this buffer.
    buffer.open(QIODevice::ReadWrite);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD(QStringLiteral("<!DOCTYPE qeltrajectory>"));
    w.writeStartElement(QStringLiteral("trajectoryinfos"));
    w.writeAttribute(QStringLiteral("version"), QLatin1String(CurrentVersion));
    w.writeTextElement(QStringLiteral("mode"), QString::number(mode));

    // Copies, each taken at once under its result's lock: the results change on other
    // threads (step deletions, a reset by a model added) while this writes.
    const TrajectoryInfo::Snapshot simpleCopy = simple.snapshot();
    const AdvancedTrajectoryInfo::Snapshot advancedCopy = advanced.snapshot();
    const PointList &points = simpleCopy.points;
    const MatrixMapList &maps = simpleCopy.maps;
    // A result without steps and matrices gets no section at all, and reading then leaves that
    // part marked as not present.
    if (!points.empty() || !maps.empty()) {
        w.writeStartElement(QStringLiteral("simpletrajectory"));
        // Six digits, unlike the coordinates: a step length of 0.123456789 comes back as 0.123457.
        w.writeTextElement(QStringLiteral("lambda"), QString::number(simpleCopy.lambda, 'g', 6));
        writeVisible(w, simpleVisible);
        // A position past the end is left out: with 5 points just 0 to 4 are written. The advanced
        // part measures against its matrix maps instead of its triangles.
        if (simpleCopy.position < points.size())
            w.writeTextElement(QStringLiteral("position"), QString::number(simpleCopy.position));
        if (simpleCopy.element)
            qel::io::writeExactTextElement(w, QStringLiteral("activeelement"), simpleCopy.element->getName());
        w.writeStartElement(QStringLiteral("timesteps"));
        // The counts have to be on the opening tag, since the reader sizes its lists from them
        // before it meets a step.
        w.writeAttribute(QStringLiteral("points"), QString::number(points.size()));
        w.writeAttribute(QStringLiteral("elementmatrices"), QString::number(maps.size()));
        for (size_t t = 0; t < points.size(); ++t) {
            w.writeStartElement(QStringLiteral("timestep"));
            w.writeAttribute(QStringLiteral("t"), QString::number(t));
            w.writeEmptyElement(QStringLiteral("point"));
            for (int i = 0; i < 3; ++i)
                w.writeAttribute(QLatin1String(Axes[i]), number(points[t][i]));
            writeFlagAndMatrices(w, t, simpleCopy.isProperMotion, maps);
            w.writeEndElement();
        }
        w.writeEndElement();
        writeDeltas(w, &simpleCopy.deltas);
        w.writeEndElement();
    }

    const TriangleList &triangles = advancedCopy.triangles;
    const MatrixMapList &advancedMaps = advancedCopy.maps;
    if (!triangles.empty() || !advancedMaps.empty()) {
        w.writeStartElement(QStringLiteral("advancedtrajectory"));
        w.writeTextElement(QStringLiteral("lambda"), QString::number(advancedCopy.lambda, 'g', 6));
        writeVisible(w, advancedVisible);
        if (advancedCopy.position < advancedMaps.size())
            w.writeTextElement(QStringLiteral("position"), QString::number(advancedCopy.position));
        w.writeStartElement(QStringLiteral("timesteps"));
        w.writeAttribute(QStringLiteral("triangles"), QString::number(triangles.size()));
        w.writeAttribute(QStringLiteral("elementmatrices"), QString::number(advancedMaps.size()));
        for (size_t t = 0; t < triangles.size(); ++t) {
            w.writeStartElement(QStringLiteral("timestep"));
            w.writeAttribute(QStringLiteral("t"), QString::number(t));
            w.writeEmptyElement(QStringLiteral("triangle"));
            // Just three values of each corner are written; the fourth is set to 1 again on
            // reading.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    w.writeAttribute(QLatin1String(Corners[c][r]), number(triangles[t][4 * c + r]));
            writeFlagAndMatrices(w, t, advancedCopy.isProperMotion, advancedMaps);
            w.writeEndElement();
        }
        w.writeEndElement();
        writeDeltas(w, &advancedCopy.deltas);
        w.writeEndElement();
    }

    w.writeEndElement();
    w.writeEndDocument();
    return bytes;
}

// Resets the document before reading and once more on failure, so a caller does not get half-read
// parts. The document must not be null; the error may be.
bool read(const QByteArray &bytes, Document *document, QString *error)
{
    *document = Document();
    Reader reader(bytes, document);
    if (reader.run(error))
        return true;
    *document = Document();
    return false;
}

// Reads the older entry of simple path points: a count, then three doubles for each point.
bool readPoints(const QByteArray &bytes, PointList *points, QString *error)
{
    points->clear();
    QDataStream in(bytes);
    qint32 count = 0;
    // Once the count fits, the loop cannot run past the entry's end, so the stream's status is not
    // asked again for each record.
    if (!legacyCount(in, bytes, 3 * 8, PointsEntryName, &count, error))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        Point point;
        in >> point[0] >> point[1] >> point[2];
        point[3] = 1.0;
        if (!finiteValues(&point[0], 3, PointsEntryName, i, error)) {
            // One bad record discards the points already read, so the list is either complete or
            // empty.
            points->clear();
            return false;
        }
        points->push_back(point);
    }
    return true;
}

// Reads the older entry of the triangle path. Both lists grow together, so the same index gives
// the matrix and the triangle of one step.
bool readAdvanced(const QByteArray &bytes, std::deque<qel::math::Matrix<double, 4, 4>> *matrices,
                  TriangleList *triangles, QString *error)
{
    matrices->clear();
    triangles->clear();
    QDataStream in(bytes);
    qint32 count = 0;
    // A record has 16 matrix values and 12 triangle values, 28 doubles or 224 bytes. This has to
    // agree with the two loops below.
    if (!legacyCount(in, bytes, 28 * 8, AdvancedEntryName, &count, error))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        qel::math::Matrix<double, 4, 4> matrix;
        TriangleMatrix triangle;
        for (int k = 0; k < 16; ++k)
            in >> matrix[k];
        // All 12 values come from the entry, the fourth of each corner included, while the XML
        // reader sets that one itself.
        for (int k = 0; k < 12; ++k)
            in >> triangle[k];
        // Both are checked before either is stored, so the lists cannot differ in length.
        if (!finiteValues(&matrix[0], 16, AdvancedEntryName, i, error)
            || !finiteValues(&triangle[0], 12, AdvancedEntryName, i, error)) {
            matrices->clear();
            triangles->clear();
            return false;
        }
        matrices->push_back(matrix);
        triangles->push_back(triangle);
    }
    return true;
}

} // namespace infos
} // namespace trajectory
} // namespace qel
