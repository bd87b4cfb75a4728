/*
 * Reads a project's scene in two passes over the same scenetree.xml. check() parses the document
 * without creating elements, verifies the settings, ids, model entries and parent links, and
 * collects in m_LeftOut what can be passed over; a fault that cannot be passed over ends it with
 * an error text. load() then parses the kept bytes again, creates the elements through the
 * factory, lets them read their children, and finally links them by attachTree(). The second pass
 * relies on the tables and guarantees of the first, so load() must follow a successful check() of
 * the same archive.
 */
#include "harrowby/io/SceneTreeReader.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/mesh/MeshEntry.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QtEndian>
#include <QXmlStreamReader>

#include <algorithm>
#include <set>

namespace qel {
namespace project {

using qel::scene::MeshEntry;
using qel::scene::SceneElement;

namespace {

constexpr const char *LogCategory = "Project";

// A missing, negative or non-numeric attribute gives false and sets id to 0, which is also the id
// of the root, so the result has to be looked at unless the id was verified before.
bool readId(const QXmlStreamAttributes &attributes, const char *name, unsigned int &id)
{
    bool ok = false;
    id = attributes.value(QLatin1String(name)).toUInt(&ok);
    return ok;
}

QString where(const QXmlStreamReader &reader)
{
    return QStringLiteral("line %1").arg(reader.lineNumber());
}

// Reads up to the end of the element the reader stands on.
void skipElement(QXmlStreamReader &reader)
{
    // Does nothing when the reader already stands on an end tag, as after a child was read
    // completely. Skipping from there would swallow the remaining children of the parent.
    if (reader.isStartElement())
        reader.skipCurrentElement();
}

// Moves to the next child named tag, passing over other children whole; false at the end
// of the parent.
bool nextChildNamed(QXmlStreamReader &reader, const char *tag)
{
    // False also comes back when the XML is broken, so callers look at hasError() after their loop
    // to tell that from the normal end.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String(tag))
            return true;
        reader.skipCurrentElement();
    }
    return false;
}

// The id of the element the reader stands on; what names it in the error.
bool requireId(const QXmlStreamReader &reader, const char *what, unsigned int &id, QString *error)
{
    if (readId(reader.attributes(), "id", id))
        return true;
    *error = QStringLiteral("scenetree.xml: %1 without a valid id (%2)").arg(QLatin1String(what), where(reader));
    return false;
}

} // namespace

const QString SceneTreeReader::SceneTreeEntry = QStringLiteral("scenetree.xml");

// Brings every table back to the empty state, so that nothing of an earlier project mixes with the
// next one. Afterwards load() fails, as there is no document left to parse.
void SceneTreeReader::clear()
{
    m_Xml.clear();
    m_Settings.clear();
    m_Declared.clear();
    m_Parents.clear();
    m_TreeOrder.clear();
    m_Elements.clear();
    m_Points.clear();
    m_LeftOut.clear();
    m_DeclaredCount = 0;
    m_ScaleMode = 1;
}

// The root is the element with id 0; an empty handle when no such element was created.
SceneTreeReader::ElementHandle SceneTreeReader::root() const
{
    const auto it = m_Elements.find(0);
    return it == m_Elements.end() ? ElementHandle() : it->second;
}

// The error pointer must be valid: it is written without a test, and cleared on the way.
bool SceneTreeReader::check(qel::io::VyrTarFile *archive, QString *error)
{
    clear();
    if (!archive || !archive->fileExists(SceneTreeEntry)) {
        *error = QStringLiteral("Not a valid project file (scenetree.xml not found!)");
        return false;
    }
    bool ok = false;
    // Kept as a member because load() parses these very bytes again.
    m_Xml = archive->getFileData(SceneTreeEntry, &ok);
    if (!ok) {
        *error = QStringLiteral("scenetree.xml could not be read: %1").arg(archive->errorString());
        return false;
    }
    // A project without this entry is accepted and keeps the cleared settings; an entry that
    // exists but cannot be read or decoded fails the check.
    if (archive->fileExists(ProjectSettings::EntryName)) {
        const QByteArray settings = archive->getFileData(ProjectSettings::EntryName, &ok);
        QString why;
        if (!ok || !ProjectSettings::deserialize(settings, m_Settings, &why)) {
            *error = QStringLiteral("projectsettings.bin: %1").arg(ok ? why : archive->errorString());
            return false;
        }
    }
    QXmlStreamReader reader(m_Xml);
    // Cleared so that its state after checkDocument() tells two failures apart: a text means a
    // specific fault was found, no text means the XML itself broke and the parser's message is
    // used below.
    error->clear();
    const bool document = checkDocument(reader, archive, error);
    if (!document && !error->isEmpty())
        return false;
    // The parser can also report an error after checkDocument() returned true, for instance for
    // stray content behind the project element.
    if (!document || reader.hasError()) {
        *error = QStringLiteral("scenetree.xml is damaged (%1: %2)").arg(where(reader), reader.errorString());
        return false;
    }
    return checkParents(error);
}

bool SceneTreeReader::checkDocument(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, QString *error)
{
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("project")) {
        *error = reader.hasError() ? QStringLiteral("scenetree.xml is damaged (%1: %2)").arg(where(reader), reader.errorString())
                                   : QStringLiteral("Not a valid scenetree.xml file found");
        return false;
    }
    // Only two versions are accepted: "0.1" gives scale mode 0 and "0.2" gives 1. A missing
    // attribute compares unequal to both and is refused like an unknown version.
    const QStringRef version = reader.attributes().value(QLatin1String("version"));
    if (version == QLatin1String("0.1"))
        m_ScaleMode = 0;
    else if (version == QLatin1String("0.2"))
        m_ScaleMode = 1;
    else {
        *error = QStringLiteral("scenetree version is not supported! (\"%1\")").arg(version.toString());
        return false;
    }
    bool sawElements = false;
    while (reader.readNextStartElement()) {
        const QStringRef name = reader.name();
        if (name == QLatin1String("sceneelements")) {
            // readElements() remembers the ids it has read per list, so a second list could bring
            // in an id again that the first one already used.
            if (sawElements) {
                *error = QStringLiteral("scenetree.xml holds two element lists (%1)").arg(where(reader));
                return false;
            }
            sawElements = true;
            if (!checkElements(reader, archive, error))
                return false;
        } else if (name == QLatin1String("scenetree")) {
            if (!checkTree(reader, error))
                return false;
        } else {
            skipElement(reader);
        }
    }
    // Whatever follows the project element is still checked for well-formedness.
    while (!reader.atEnd())
        reader.readNext();
    return true;
}

// Fills m_Declared, which checkParents() and load() depend on. Elements of unregistered types are
// entered as well, so tree items naming them are not taken for items without an element.
bool SceneTreeReader::checkElements(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, QString *error)
{
    const QStringRef countText = reader.attributes().value(QLatin1String("count"));
    if (!countText.isEmpty()) {
        bool ok = false;
        // The count is optional and is not compared with the elements found; readElements() uses
        // it for the progress figure.
        m_DeclaredCount = countText.toInt(&ok);
        if (!ok || m_DeclaredCount < 0) {
            *error = QStringLiteral("scenetree.xml: invalid element count \"%1\"").arg(countText.toString());
            return false;
        }
    }
    auto *factory = qel::scene::SceneElementFactory::getInstance();
    while (nextChildNamed(reader, "element")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        unsigned int id = 0;
        if (!requireId(reader, "an element", id, error))
            return false;
        Declared declared;
        declared.type = attributes.value(QLatin1String("type")).toString();
        declared.name = attributes.value(QLatin1String("name")).toString();
        const auto first = m_Declared.find(id);
        if (first != m_Declared.end()) {
            // The first element of an id is the one the tree and the other entries mean;
            // a later one is left out whole, its entries unread.
            m_LeftOut << QStringLiteral("Element \"%1\" (%2, scenetree.xml %3) was left out: its id %4 is taken by "
                                        "element \"%5\", which was loaded")
                             .arg(declared.name, declared.type, where(reader))
                             .arg(id)
                             .arg(first->second.name);
            reader.skipCurrentElement();
            continue;
        }
        // Decides whether the model entries are checked below: a type the factory does not know
        // may use a "filename" child for something else.
        declared.known = !declared.type.isEmpty() && factory->isRegistered(declared.type);
        if (id == 0 && declared.known && declared.type != qel::scene::SceneCoordinateSystem::TypeName) {
            *error = QStringLiteral("scenetree.xml: the root element 0 is of type %1, not a coordinate system").arg(declared.type);
            return false;
        }
        // Entered before the children are read, so that any later element with this id is
        // recognised as a duplicate.
        m_Declared.emplace(id, declared);
        // The entries an element refers to must be in the archive and complete.
        while (reader.readNextStartElement()) {
            if (declared.known && reader.name() == QLatin1String("filename")) {
                // Leaves the reader on the end tag of "filename", from where the loop goes on with
                // the next sibling.
                const QString entry = reader.readElementText(QXmlStreamReader::SkipChildElements);
                if (!checkModelEntry(entry, archive, error)) {
                    *error = QStringLiteral("element %1 (\"%2\"): %3").arg(id).arg(declared.name, *error);
                    return false;
                }
            } else {
                skipElement(reader);
            }
        }
    }
    // A broken document gives false without an error text, which check() turns into the parser's
    // message and line.
    return !reader.hasError();
}

// Compares the size of a mesh entry with the counts in its header and then tests the face corners.
// The message names only the entry; the caller puts the element's id and name in front.
bool SceneTreeReader::checkModelEntry(const QString &entryName, qel::io::VyrTarFile *archive, QString *error)
{
    if (!archive->fileExists(entryName)) {
        *error = QStringLiteral("the model entry \"%1\" is missing").arg(entryName);
        return false;
    }
    bool ok = false;
    const QByteArray data = archive->getFileData(entryName, &ok);
    const auto size = std::uint64_t(data.size());
    if (!ok || size < MeshEntry::HEADER_SIZE) {
        *error = QStringLiteral("the model entry \"%1\" is too short").arg(entryName);
        return false;
    }
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    // The counts are stored little-endian at bytes 0 and 4. They are widened to 64 bits because
    // the products below could wrap in 32 bits: 2147483648 vertices times any even record size
    // would come out as 0, and a damaged header could match a small entry.
    const std::uint64_t vertices = qFromLittleEndian<quint32>(bytes);
    const std::uint64_t faces = qFromLittleEndian<quint32>(bytes + 4);
    const std::uint64_t plain =
        MeshEntry::HEADER_SIZE + vertices * MeshEntry::VERTEX_RECORD_SIZE + faces * MeshEntry::FACE_RECORD_SIZE;
    // Two sizes are valid: header, vertices and faces alone, or the same followed by one colour
    // record per face. Anything between or beyond is refused, which also guarantees that the loop
    // below stays inside the data.
    if (size != plain && size != plain + faces * MeshEntry::COLOR_RECORD_SIZE) {
        *error = QStringLiteral("the model entry \"%1\" has %2 bytes, but its header announces %3 vertices and %4 faces")
                     .arg(entryName)
                     .arg(size)
                     .arg(vertices)
                     .arg(faces);
        return false;
    }
    // Every corner must name a stored vertex; checked here so that a damaged entry is
    // found before the open scene is given up.
    const uchar *face = bytes + MeshEntry::HEADER_SIZE + vertices * MeshEntry::VERTEX_RECORD_SIZE;
    for (std::uint64_t f = 0; f < faces; ++f, face += MeshEntry::FACE_RECORD_SIZE) {
        for (int corner = 0; corner < 3; ++corner) {
            // The three corners lie at bytes 0, 4 and 8 of the face record and are unsigned, so
            // one comparison is enough. With 3 vertices the indices 0 to 2 pass and 3 is refused;
            // with 0 vertices any face fails.
            if (qFromLittleEndian<quint32>(face + 4 * corner) >= vertices) {
                *error = QStringLiteral("the model entry \"%1\" is damaged: face %2 refers to a vertex that does not exist")
                             .arg(entryName)
                             .arg(f);
                return false;
            }
        }
    }
    return true;
}

// Records the parent links without asking whether the ids exist, because the tree may stand before
// the element list in the document. checkParents() tests them once both are read.
bool SceneTreeReader::checkTree(QXmlStreamReader &reader, QString *error)
{
    std::set<unsigned int> seen;
    while (nextChildNamed(reader, "item")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        unsigned int id = 0;
        if (!requireId(reader, "a tree item", id, error))
            return false;
        // A second item for an id could give it another parent, and the element would be added to
        // the tree twice.
        if (!seen.insert(id).second) {
            *error = QStringLiteral("scenetree.xml: element %1 appears twice in the tree").arg(id);
            return false;
        }
        const QStringRef parentText = attributes.value(QLatin1String("parent"));
        // An item with no parent, or an empty one, is the top of a tree and gets no link.
        if (!parentText.isEmpty()) {
            bool ok = false;
            const unsigned int parent = parentText.toUInt(&ok);
            if (!ok) {
                *error = QStringLiteral("scenetree.xml: element %1 has an invalid parent \"%2\"").arg(id).arg(parentText.toString());
                return false;
            }
            // Each link is stored twice: m_Parents finds the parent of an id for the walk in
            // checkParents(), while m_TreeOrder keeps the document order for attachTree().
            m_Parents[id] = parent;
            m_TreeOrder.emplace_back(id, parent);
        }
        skipElement(reader);
    }
    return !reader.hasError();
}

bool SceneTreeReader::checkParents(QString *error)
{
    // An item naming no element (a later element of a taken id is left out, and its item
    // with it) loses nothing; an element whose parent does not exist stays out of the scene
    // with everything below it. Both are told and the load goes on.
    std::set<unsigned int> passedOver;
    for (const auto &link : m_Parents) {
        if (!m_Declared.count(link.first)) {
            m_LeftOut << QStringLiteral("scenetree.xml: the tree names element %1, which does not exist; "
                                        "that item was passed over")
                             .arg(link.first);
            // Only noted here, since erasing the link now would invalidate the iterator of the
            // running loop.
            passedOver.insert(link.first);
            continue;
        }
        if (!m_Declared.count(link.second)) {
            const Declared &child = m_Declared.at(link.first);
            m_LeftOut << QStringLiteral("Element \"%1\" (%2) stays out of the scene with what hangs below it: its "
                                        "parent %3 does not exist")
                             .arg(child.name, child.type)
                             .arg(link.second);
            // The link stays in m_TreeOrder; attachTree() finds no such parent and leaves the
            // element unattached.
            continue;
        }
        // Walking up from every element must end at an element without parent.
        unsigned int at = link.first;
        size_t steps = 0;
        for (auto up = m_Parents.find(at); up != m_Parents.end(); up = m_Parents.find(at)) {
            at = up->second;
            // A chain without a loop follows each link at most once, so more steps than links
            // prove a cycle. With 1 below 2 and 2 below 1 there are two links, and the walk from 1
            // goes to 2, 1, 2: the third step exceeds 2 and the check fails. With 3 below 2 and 2
            // below 0 it stops at 0 after two steps.
            if (++steps > m_Parents.size()) {
                *error = QStringLiteral("scenetree.xml: element %1 is its own ancestor").arg(link.first);
                return false;
            }
        }
    }
    for (unsigned int id : passedOver)
        m_Parents.erase(id);
    // Keeps m_TreeOrder in step with m_Parents without changing the order of the links that
    // remain.
    m_TreeOrder.erase(std::remove_if(m_TreeOrder.begin(), m_TreeOrder.end(),
                                     [&passedOver](const std::pair<unsigned int, unsigned int> &link) {
                                         return passedOver.count(link.first) > 0;
                                     }),
                      m_TreeOrder.end());
    return true;
}

// Returns false when aborted or when there is no document, and true otherwise; elements that could
// not be created do not make it fail. After false no parent links have been made, though elements
// read so far remain in m_Elements until the next load() or clear().
bool SceneTreeReader::load(qel::io::VyrTarFile *archive, qel::scene::Scene *scene, bool &abort,
                           const Progress &progress, const WindowReader &windows)
{
    m_Elements.clear();
    m_Points.clear();
    QXmlStreamReader reader(m_Xml);
    if (!reader.readNextStartElement())
        return false;
    while (!abort && reader.readNextStartElement()) {
        const QStringRef name = reader.name();
        if (name == QLatin1String("sceneelements")) {
            if (!readElements(reader, archive, scene, abort, progress))
                return false;
        } else if (name == QLatin1String("points")) {
            readPoints(reader, scene);
        } else if (name == QLatin1String("scenewindows") && windows) {
            windows(reader);
            // The callback may have read the section to its end or not touched it; skipElement()
            // copes with both.
            skipElement(reader);
        } else {
            skipElement(reader);
        }
    }
    if (abort)
        return false;
    // The tree is built once every element exists, whatever the order of the document.
    attachTree();
    return true;
}

bool SceneTreeReader::readElements(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, qel::scene::Scene *scene,
                                   bool &abort, const Progress &progress)
{
    auto *factory = qel::scene::SceneElementFactory::getInstance();
    int handled = 0;
    // The larger number wins, so a declared count that is too low cannot push the progress beyond
    // its range.
    const int count = std::max<int>(m_DeclaredCount, int(m_Declared.size()));
    std::set<unsigned int> read;
    while (nextChildNamed(reader, "element")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        unsigned int id = 0;
        // The result is not needed, as check() has refused documents with an invalid element id.
        readId(attributes, "id", id);
        // A later element of an id the check found taken (told in leftOut()).
        if (!read.insert(id).second) {
            skipElement(reader);
            continue;
        }
        const QString type = attributes.value(QLatin1String("type")).toString();
        const QString name = attributes.value(QLatin1String("name")).toString();
        // Elements take up the first 50 percent of the progress. With 30 of 120 handled, 30 / 120
        // * 50 = 12.5 is reported as 12.
        if (progress)
            progress(count > 0 ? std::min(50, int(double(handled) / double(count) * 50.0)) : 0,
                     QStringLiteral("Loading %1 of type %2").arg(name, type));
        // Counted before creation, so an element that cannot be created still moves the progress
        // on.
        ++handled;
        ElementHandle element(factory->createElement(type));
        // Such an element gets no entry in m_Elements; attachTree() then passes over its own link
        // and leaves its children out of the tree.
        if (!element) {
            QEL_LOG(qel::log::Warning, LogCategory, "Couldn't create element of type %s", qPrintable(type));
            skipElement(reader);
            continue;
        }
        element->setName(name);
        m_Elements.emplace(id, element);
        // An element that is not serializable still exists with its name and takes its place in
        // the tree; only its children in the document are ignored.
        if (element->isSerializable())
            readElement(reader, archive, element.get(), scene, abort);
        else
            skipElement(reader);
        if (abort)
            return false;
    }
    return true;
}

// Offers the children to the element one at a time, with the reader on the child's start tag,
// until the closing "element" tag is reached.
void SceneTreeReader::readElement(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, SceneElement *element,
                                  qel::scene::Scene *scene, bool &abort)
{
    // atEnd() is also true after a parser error, so a broken document cannot keep this loop
    // running.
    while (!abort && !reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("element"))
            return;
        if (!reader.isStartElement())
            continue;
        // An unchanged offset, with the reader still on a start tag, shows that loadFrom() did not
        // consume the child.
        const qint64 before = reader.characterOffset();
        element->loadFrom(&reader, archive, scene, abort);
        // A child the element did not read is passed over as a whole, so that its inner
        // tags never reach the element as its own.
        if (reader.isStartElement() && reader.characterOffset() == before)
            reader.skipCurrentElement();
    }
}

void SceneTreeReader::attachTree()
{
    // Goes through the links in document order, so that children are added to their parent in the
    // order in which the tree lists them.
    for (const auto &link : m_TreeOrder) {
        const auto element = m_Elements.find(link.first);
        if (element == m_Elements.end())
            continue; // its type is unknown here; it was reported when it was read
        const auto parent = m_Elements.find(link.second);
        if (parent == m_Elements.end()) {
            QEL_LOG(qel::log::Warning, LogCategory,
                    "Element %u stays out of the scene: its parent %u could not be created", link.first, link.second);
            // Reached both for a parent that was never declared and for one the factory could not
            // create. Links further down are still made, so the subtree holds together below the
            // unattached element.
            continue;
        }
        parent->second->addChild(element->second, true);
    }
}

void SceneTreeReader::readPoints(QXmlStreamReader &reader, qel::scene::Scene *scene)
{
    while (reader.readNextStartElement()) {
        // A null result means that no point could be made from this child; the loop goes on with
        // the next one.
        if (qel::scene::SelectedPoint *point = qel::scene::SelectedPoint::loadFrom(&reader, scene))
            m_Points.emplace_back(point);
        // Passes over what loadFrom() left unread, and does nothing if it stopped on the end tag.
        skipElement(reader);
    }
}

} // namespace project
} // namespace qel
