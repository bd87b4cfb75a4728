/*
 * Writes a collision group as XML and builds one from it, exchanging pointers into a mesh for
 * indices and back. save() names the model, and load() must find that model in the tree before it
 * reads the child elements, since their indices mean something only on its mesh. Precursors are
 * stored by ID and looked up among the groups the caller passes in, so those have to be loaded
 * first. What cannot be resolved is logged or noted as a doubt and left out; load() still returns
 * a group.
 */
#include "kestovar/groups/CollisionGroup.h"

#include "kernel/util/io/XmlExactText.h"
#include "kestovar/io/PreReadLists.h"
#include "kestovar/io/ReadDoubts.h"
#include "kestovar/io/XmlReading.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"

#include <QXmlStreamWriter>

// The "collisiongroup" element: one group with its faces, vertices and distances as
// indices into the mesh of the model named by "referencename".

namespace qel {
namespace collision {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

// The result points into the model and is valid only as long as its mesh model is. It is null
// without a model or mesh model, so callers test it before they use an index.
const CMeshO *meshOf(const SceneVCGModel *model)
{
    return (model && model->getMeshModel()) ? &model->getMeshModel()->m_LoadedMesh : nullptr;
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
// A double needs 17 significant digits to come back unchanged from text, so 18 are enough.
QString real(double value) { return QString::number(value, 'g', 18); }

/// The element at index in a container, null (with the message) when outside.
template <class Container>
const typename Container::value_type *elementAt(const Container &container, long index, const char *function)
{
    // The sign is tested before the cast, since -1 would turn into a huge unsigned number. In a
    // container of 8, index 7 gives an element, while 8 and -1 give null. The function name comes
    // from the caller, so the log shows which loader met the bad index.
    if (index < 0 || static_cast<unsigned long>(index) >= container.size()) {
        qel::log::Logger::log(log::Error, __FILE__, __LINE__, function, "Collision", "Index %ld exceeds size of %zu",
                              index, container.size());
        xml::ReadDoubts::note(QStringLiteral("Index %1 exceeds size of %2").arg(index).arg(container.size()));
        return nullptr;
    }
    return &container[std::size_t(index)];
}

/// A list's "modelCount" is the size of the mesh its indices were taken from: indices
/// counted on another mesh name other faces or vertices, whether they are in range or not.
template <class Container>
void checkModelCount(const QXmlStreamReader *reader, const Container &container, const char *what)
{
    // Must run while the reader still stands on the list's start tag, because the attributes are
    // gone once the items are read. A list without the attribute is not checked. A difference only
    // adds a doubt and the items are still read: index 5 of a list counted on 1000 faces is in
    // range on a mesh of 1200, yet may name another face.
    const QStringRef counted = reader->attributes().value(QLatin1String("modelCount"));
    if (!counted.isEmpty() && counted.toULongLong() != container.size())
        xml::ReadDoubts::note(QStringLiteral("The %1 were counted on a mesh of %2, this one has %3")
                                  .arg(QLatin1String(what), counted.toString())
                                  .arg(container.size()));
}

/// The "idx" of every item of the list the reader stands on, in the document's order:
/// first those read ahead (a marked list), then those the reader meets.
template <class Take>
void readIndexItems(QXmlStreamReader *reader, const char *function, QLatin1String item, Take take)
{
    // The marked list is looked up before readItems() moves the reader away from the list's start
    // tag.
    const xml::PreReadLists::List list = xml::PreReadLists::marked(reader);
    for (std::size_t i = 0; i < list.size; ++i)
        take(list.indices[i]);
    xml::readItems(reader, function, item,
                   [&](const QXmlStreamAttributes &a) { take(a.value(QLatin1String("idx")).toLong()); });
}

} // namespace

// The group's faces and vertices must belong to the mesh of the given model, because they are
// written as positions in its containers. Element and attribute names, odd spellings included, are
// the ones load() compares, so a change here needs the same change there.
bool CollisionGroup::save(QXmlStreamWriter *writer, const SceneVCGModel *model) const
{
    const CMeshO *mesh = meshOf(model);
    writer->writeStartElement(QStringLiteral("collisiongroup"));
    writer->writeAttribute(QStringLiteral("id"), QString::number(m_ID));
    // Written with writeExactAttribute() and read with readExactAttribute(); the two have to be
    // used as a pair, here and for the reference name.
    qel::io::writeExactAttribute(*writer, QStringLiteral("name"), m_Name);
    // QColor::name() gives the form #rrggbb, without alpha, which setNamedColor() reads back in
    // load().
    writer->writeAttribute(QStringLiteral("color"), m_Color.name());
    writer->writeAttribute(QStringLiteral("faceadjacencyenabled"), flag(m_FaceAdjacency));
    writer->writeAttribute(QStringLiteral("rightaligned"), flag(m_RightAligned));
    qel::io::writeExactAttribute(*writer, QStringLiteral("referencename"), model ? model->getName() : QString());
    if (model)
        if (const SceneElement *shown = model->findFirstChildOfType(QStringLiteral("Collision"), false))
            writer->writeAttribute(QStringLiteral("hidden"), flag(shown->isVisible()));

    if (!m_Comment.isEmpty()) {
        writer->writeStartElement(QStringLiteral("comment"));
        // Qt splits a text containing "]]>" over several CDATA sections, and readElementText() in
        // load() joins them again, so a comment may hold any markup.
        writer->writeCDATA(m_Comment);
        writer->writeEndElement();
    }
    const Vector4 normal = cachedNormal();
    // The element appears only for a computed normal; without it, load() leaves the new group's
    // normal as constructed. The inverted flag is stored as an attribute of the same element.
    if (isComputed(normal)) {
        writer->writeStartElement(QStringLiteral("normal"));
        writer->writeAttribute(QStringLiteral("inverted"), flag(m_NormalInverted));
        writer->writeAttribute(QStringLiteral("x"), real(normal[0]));
        writer->writeAttribute(QStringLiteral("y"), real(normal[1]));
        writer->writeAttribute(QStringLiteral("z"), real(normal[2]));
        writer->writeAttribute(QStringLiteral("h"), real(normal[3]));
        writer->writeEndElement();
    }
    if (!m_PreCursors.empty()) {
        writer->writeStartElement(QStringLiteral("precurors"));
        writer->writeAttribute(QStringLiteral("count"), QString::number(m_PreCursors.size()));
        // Only the ID of a precursor is written, not its content. The precursor must therefore be
        // saved as a group of its own, and be loaded before this one, for the reference to
        // resolve.
        for (const CollisionGroup *p : m_PreCursors) {
            writer->writeEmptyElement(QStringLiteral("collisiongroup"));
            writer->writeAttribute(QStringLiteral("ref"), QString::number(p->getID()));
        }
        writer->writeEndElement();
    }
    // These sizes go into "modelCount", which checkModelCount() compares with the mesh found on
    // loading. They are the sizes of the whole mesh, not of the group's lists.
    const QString faceCount = QString::number(mesh ? mesh->face.size() : 0);
    const QString vertexCount = QString::number(mesh ? mesh->vert.size() : 0);
    writer->writeStartElement(QStringLiteral("faces"));
    writer->writeAttribute(QStringLiteral("count"), QString::number(m_Faces.size()));
    writer->writeAttribute(QStringLiteral("modelCount"), faceCount);
    if (mesh)
        for (const CFaceO *f : m_Faces) {
            // Attributes may follow writeEmptyElement(); Qt closes the tag with the next thing
            // that is written.
            writer->writeEmptyElement(QStringLiteral("face"));
            writer->writeAttribute(QStringLiteral("idx"), QString::number(mesh->index(f)));
        }
    writer->writeEndElement();
    if (!m_DistanceField.empty()) {
        writer->writeStartElement(QStringLiteral("distancefield"));
        writer->writeAttribute(QStringLiteral("count"), QString::number(m_DistanceField.size()));
        writer->writeAttribute(QStringLiteral("modelCount"), vertexCount);
        if (mesh)
            for (const auto &entry : m_DistanceField) {
                writer->writeEmptyElement(QStringLiteral("vertex"));
                writer->writeAttribute(QStringLiteral("idx"), QString::number(mesh->index(entry.first)));
                writer->writeAttribute(QStringLiteral("distance"), real(entry.second));
            }
        writer->writeEndElement();
    }
    // The vertex set is stored only for a group that does not use face adjacency. load() does not
    // look at the flag for this and reads the element wherever it occurs.
    if (!m_FaceAdjacency) {
        writer->writeStartElement(QStringLiteral("vertexadjacency"));
        writer->writeAttribute(QStringLiteral("count"), QString::number(m_VertexAdjacencySet.size()));
        writer->writeAttribute(QStringLiteral("modelCount"), vertexCount);
        if (mesh)
            for (const CVertexO *v : m_VertexAdjacencySet) {
                // A null entry has no position in the mesh, so it is passed over before index() is
                // asked.
                if (!v)
                    continue;
                writer->writeEmptyElement(QStringLiteral("vertex"));
                writer->writeAttribute(QStringLiteral("idx"), QString::number(mesh->index(v)));
            }
        writer->writeEndElement();
    }
    writer->writeEndElement();
    return true;
}

// Returns a group made with new, never null, which the caller has to take over. When the model is
// not found, the group has its name, ID, colour and flags but no comment, normal, precursors or
// lists, so a returned group is no proof that the element was read in full.
CollisionGroup *CollisionGroup::load(QXmlStreamReader *reader, const SceneElement *root,
                                     const std::map<long, CollisionGroup *> &idMap)
{
    auto *group = new CollisionGroup();
    // Here the reader is not moved and the group is as constructed; the failures further down skip
    // the element instead.
    if (!xml::standsOn(reader, QStringLiteral("collisiongroup"))) {
        QEL_LOG(log::Warning, "Collision", "Current position is not a collisiongroup.");
        return group;
    }
    group->m_Name = qel::io::readExactAttribute(reader->attributes(), QStringLiteral("name"));
    group->m_ID = long(reader->attributes().value(QStringLiteral("id")).toString().toUInt());
    group->m_Color.setNamedColor(reader->attributes().value(QStringLiteral("color")).toString());
    group->m_FaceAdjacency = xml::attributeFlag(reader, QStringLiteral("faceadjacencyenabled"));
    group->m_RightAligned = xml::attributeFlag(reader, QStringLiteral("rightaligned"));
    const QString reference = qel::io::readExactAttribute(reader->attributes(), QStringLiteral("referencename"));
    // An element is needed before the children are read: without its mesh the indices in the lists
    // cannot be turned into pointers.
    SceneElement::Handle element = root ? root->findChildWithName(reference, true) : SceneElement::Handle();
    if (!element) {
        QEL_LOG(log::Error, "Collision", "Element with name %s is not part of tree", qPrintable(reference));
        xml::ReadDoubts::note(QStringLiteral("Element with name %1 is not part of tree").arg(reference));
        // Moves the reader to the end tag of this group, so that the caller can go on with the
        // next element and does not meet this group's children.
        reader->skipCurrentElement();
        return group;
    }
    // The cast below is unchecked, so the type has to be settled here; an element of another kind
    // may well carry the same name.
    if (element->getTypeName() != SceneVCGModel::TypeName) {
        QEL_LOG(log::Error, "Collision", "Element with name %s is not a SceneVCGModel", qPrintable(reference));
        xml::ReadDoubts::note(QStringLiteral("Element with name %1 is not a SceneVCGModel").arg(reference));
        reader->skipCurrentElement();
        return group;
    }
    const auto *model = static_cast<const SceneVCGModel *>(element.get());

    // The callback returns true for a child it has read through to its end, and false for one from
    // which it took only attributes or which it does not know. A new branch has to keep to this
    // distinction, or the reader's position is misjudged.
    xml::readElement(reader, __func__, [&](const QString &name) {
        if (name == QLatin1String("comment")) {
            group->m_Comment = reader->readElementText(QXmlStreamReader::IncludeChildElements);
            return true;
        }
        if (name == QLatin1String("normal")) {
            group->m_NormalInverted = xml::attributeFlag(reader, QStringLiteral("inverted"));
            const QXmlStreamAttributes a = reader->attributes();
            group->m_Normal = Vector4(double(a.value(QStringLiteral("x")).toString().toFloat()),
                                      double(a.value(QStringLiteral("y")).toString().toFloat()),
                                      double(a.value(QStringLiteral("z")).toString().toFloat()),
                                      double(a.value(QStringLiteral("h")).toString().toFloat()));
            return false;
        }
        if (name == QLatin1String("precurors"))
            return loadPrecursors(reader, group, idMap);
        if (name == QLatin1String("faces"))
            return loadFaces(reader, group, model);
        if (name == QLatin1String("vertexadjacency"))
            return loadVertexAdjacency(reader, group, model);
        if (name == QLatin1String("distancefield"))
            return loadDistanceField(reader, group, model);
        return false;
    });
    return group;
}

bool CollisionGroup::loadPrecursors(QXmlStreamReader *reader, CollisionGroup *group,
                                    const std::map<long, CollisionGroup *> &idMap)
{
    PreCursorSet read;
    xml::readElement(reader, __func__, [&](const QString &name) {
        if (name == QLatin1String("collisiongroup")) {
            // An ID missing from idMap costs only that one precursor: it is logged and noted, and
            // the others are still collected.
            const long id = xml::attributeLong(reader, QStringLiteral("ref"));
            auto found = idMap.find(id);
            if (found != idMap.end())
                read.insert(found->second);
            else
            {
                QEL_LOG(log::Error, "Collision", "Precursor-CollisionGroup with ID %ld is not loaded!", id);
                xml::ReadDoubts::note(QStringLiteral("Precursor-CollisionGroup with ID %1 is not loaded!").arg(id));
            }
        }
        return false;
    });
    // Replaces the whole set, so a second such element would discard the result of the first. The
    // loaders below do the same with their lists.
    group->m_PreCursors = read;
    return true;
}

bool CollisionGroup::loadFaces(QXmlStreamReader *reader, CollisionGroup *group, const SceneVCGModel *model)
{
    const CMeshO *mesh = meshOf(model);
    if (mesh)
        checkModelCount(reader, mesh->face, "faces");
    FaceSet read;
    // The items are read even without a mesh, so that the reader gets past them; the group then
    // ends up with an empty face set.
    readIndexItems(reader, __func__, QLatin1String("face"), [&](long index) {
        if (mesh)
            if (const CFaceO *f = elementAt(mesh->face, index, __func__))
                read.insert(read.end(), f); // written in index order: each goes last
    });
    group->m_Faces = std::move(read);
    return true;
}

bool CollisionGroup::loadVertexAdjacency(QXmlStreamReader *reader, CollisionGroup *group, const SceneVCGModel *model)
{
    const CMeshO *mesh = meshOf(model);
    if (mesh)
        checkModelCount(reader, mesh->vert, "adjacent vertices");
    VertexSet read;
    readIndexItems(reader, __func__, QLatin1String("vertex"), [&](long index) {
        // An index outside the mesh has already been reported by elementAt() and is dropped, while
        // the remaining vertices are kept.
        if (mesh)
            if (const CVertexO *v = elementAt(mesh->vert, index, __func__))
                read.insert(read.end(), v);
    });
    group->m_VertexAdjacencySet = std::move(read);
    return true;
}

bool CollisionGroup::loadDistanceField(QXmlStreamReader *reader, CollisionGroup *group, const SceneVCGModel *model)
{
    const CMeshO *mesh = meshOf(model);
    if (mesh)
        checkModelCount(reader, mesh->vert, "distance field's vertices");
    DistanceField read;
    // Shared by both sources of items below, so that a pair read ahead and one met in the document
    // are checked and inserted alike. readIndexItems() does not serve here, as it hands over the
    // index alone.
    const auto take = [&](long index, double distance) {
        if (mesh)
            if (const CVertexO *v = elementAt(mesh->vert, index, __func__))
                read.insert(read.end(), {v, distance});
    };
    const xml::PreReadLists::List list = xml::PreReadLists::marked(reader);
    // A list read ahead without distances is passed over as a whole, since an index without its
    // distance makes no entry. With distances, entry i pairs indices[i] with distances[i].
    for (std::size_t i = 0; list.distances && i < list.size; ++i)
        take(list.indices[i], list.distances[i]);
    xml::readItems(reader, __func__, QLatin1String("vertex"), [&](const QXmlStreamAttributes &a) {
        take(a.value(QLatin1String("idx")).toLong(), a.value(QLatin1String("distance")).toDouble());
    });
    group->m_DistanceField = std::move(read);
    return true;
}

} // namespace collision
} // namespace qel
