/*
 * Keeps a set of mesh faces together with data derived from it: vertex distances, a normal, a box
 * and, in vertex mode, the corners used for adjacency. Face changes can end in resetGroupNormal,
 * which drops the cached normal and fires an event; getNormal fills the cache again on the next
 * request. Distances are picked from a larger field by ordering the group's corners by address and
 * walking both sequences together. Area, border and perimeter are computed anew on every call,
 * while the model-space box is kept and placed by a matrix per request.
 */
#include "kestovar/groups/CollisionGroup.h"

#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/groups/AddressOrder.h"
#include "ostrel/mesh/CMeshO.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {
namespace collision {

using qel::scene::CEdge;
using qel::scene::CFaceO;
using qel::scene::CVertexO;

namespace {

// The fourth component alone is the mark: getNormal sets it to 0, and inverting gives -0, which
// still differs from -1.
const CollisionGroup::Vector4 NotComputed(0.0, 0.0, 0.0, -1.0);

double distance(const CVertexO *a, const CVertexO *b)
{
    const double dx = a->P()[0] - b->P()[0];
    const double dy = a->P()[1] - b->P()[1];
    const double dz = a->P()[2] - b->P()[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// Heron's formula; rounding can make the product slightly negative for needle-thin
/// triangles, which count as area 0.
double faceArea(const CFaceO *f)
{
    if (!f->V(0) || !f->V(1) || !f->V(2))
        return 0.0;
    const double a = distance(f->V(0), f->V(1));
    const double b = distance(f->V(1), f->V(2));
    const double c = distance(f->V(2), f->V(0));
    // Half the perimeter: sides 3, 4 and 5 give s = 6 and the root of 6 * 3 * 2 * 1 = 36, an area
    // of 6.
    const double s = (a + b + c) / 2.0;
    return std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - c)));
}

/// The union of two containers into target: the larger one is kept and the smaller
/// inserted into it, so on equal keys the larger container's value wins (target's on a
/// tie). source ends empty.
template <class Container>
void unite(Container &target, Container &source)
{
    // Uniting a container with itself would end in clear() and lose everything.
    if (&target == &source)
        return;
    if (source.size() > target.size())
        std::swap(target, source);
    target.insert(source.begin(), source.end());
    source.clear();
}

} // namespace

CollisionGroup::CollisionGroup(long id, bool faceAdjacency)
    : m_Name(QString::number(id)), m_ID(id), m_FaceAdjacency(faceAdjacency), m_Normal(NotComputed)
{
}

CollisionGroup::CollisionGroup() : CollisionGroup(-1, false)
{
}

CollisionGroup::~CollisionGroup()
{
    fire(events::collision::COLLISIONGROUP_DELETED);
}

void CollisionGroup::fire(unsigned int id, void *data) const
{
    qel::main::EventManager::getInstance()->fireEvent(id, data, this);
}

CollisionGroup *CollisionGroup::clone() const
{
    // Members are copied directly rather than through the setters, so no rename or normal event
    // fires. Only the source's normal needs the lock, since nobody else knows the copy yet.
    auto *copy = new CollisionGroup();
    copy->m_Name = m_Name;
    copy->m_ID = m_ID;
    copy->m_Comment = m_Comment;
    copy->m_Faces = m_Faces;
    copy->m_Color = m_Color;
    copy->m_FaceAdjacency = m_FaceAdjacency;
    copy->m_VertexAdjacencySet = m_VertexAdjacencySet;
    copy->m_HighLighted = m_HighLighted;
    {
        std::lock_guard<std::mutex> normal(m_NormalMutex);
        copy->m_Normal = m_Normal;
        copy->m_NormalInverted = m_NormalInverted;
    }
    copy->m_RightAligned = m_RightAligned;
    if (mp_MinMax)
        copy->mp_MinMax.reset(new std::array<double, 6>(*mp_MinMax));
    copy->m_DistanceField = m_DistanceField;
    return copy;
}

void CollisionGroup::setName(const QString &name)
{
    if (name == m_Name)
        return;
    // Listeners get a pointer to this local, which is valid only until fire returns.
    QString previous = m_Name;
    m_Name = name;
    fire(events::collision::COLLISIONGROUP_RENAMED, &previous);
}

void CollisionGroup::renumber(long id)
{
    // The id is set first so that listeners of the rename already read the new one.
    m_ID = id;
    setName(QString::number(id));
}

void CollisionGroup::setCollisionComment(const QString &comment)
{
    m_Comment = comment.trimmed();
}

void CollisionGroup::setNormalInverted(bool inverted)
{
    {
        std::lock_guard<std::mutex> normal(m_NormalMutex);
        if (inverted == m_NormalInverted)
            return;
        // An uncomputed normal must be left alone: negating its mark -1 would give 1, which reads
        // as computed. A computed one is turned in place, the same result getNormal reaches by
        // negating last.
        if (isComputed(m_Normal))
            for (int i = 0; i < 4; ++i)
                m_Normal[i] = -m_Normal[i];
        m_NormalInverted = inverted;
    }
    // Fired after the lock is released: the mutex is not recursive, so a listener asking for the
    // normal on this thread would otherwise deadlock.
    fire(events::collision::COLLISIONGROUP_NORMAL_CHANGED);
}

void CollisionGroup::setRightAligned(bool right)
{
    if (right == m_RightAligned)
        return;
    m_RightAligned = right;
    fire(events::collision::COLLISIONGROUP_NORMAL_CHANGED);
}

void CollisionGroup::changePreCursorIfNecessary(CollisionGroup *old, CollisionGroup *replacement)
{
    if (m_PreCursors.erase(old) == 0)
        return;
    if (replacement)
        m_PreCursors.insert(replacement);
}

void CollisionGroup::applyDistanceField(const DistanceField &field)
{
    std::vector<VertexDistance> found;
    distancesOfFaces(m_Faces.begin(), m_Faces.end(), field, found);
    takeDistances(found);
}

namespace {

/// The corners of the faces [from, to), each once, in address order.
std::vector<const CVertexO *> cornersOf(FaceSet::const_iterator from, FaceSet::const_iterator to)
{
    std::vector<const CVertexO *> corners;
    for (auto f = from; f != to; ++f)
        for (int j = 0; j < 3; ++j)
            if (const CVertexO *v = (*f)->V(j))
                corners.push_back(v);
    // Neighbouring faces share corners: two triangles with a common edge put in 6 pointers and
    // leave 4.
    sortUniqueByAddress(corners);
    return corners;
}

/// The entries of [entry, end) (address order, from the first one not below the first
/// corner) whose vertex is one of the ordered corners: both are walked once.
template <class Iterator>
void entriesOfCorners(const std::vector<const CVertexO *> &corners, Iterator entry, Iterator end,
                      std::vector<CollisionGroup::VertexDistance> &out)
{
    for (const CVertexO *v : corners) {
        // The entry only moves forward, which works because both sequences ascend. With corners A,
        // B, D and entries A, C, D the walk keeps A, moves on to C for B without a match, and then
        // reaches D.
        while (entry != end && entry->first < v)
            ++entry;
        if (entry == end)
            break;
        if (entry->first == v)
            out.push_back(*entry);
    }
}

} // namespace

void CollisionGroup::distancesOfFaces(FaceSet::const_iterator from, FaceSet::const_iterator to,
                                      const DistanceField &field, std::vector<VertexDistance> &out) const
{
    // Each corner once and in address order: the field is searched once and walked.
    out.clear();
    const std::vector<const CVertexO *> corners = cornersOf(from, to);
    if (!corners.empty())
        entriesOfCorners(corners, field.lower_bound(corners.front()), field.end(), out);
}

void CollisionGroup::distancesOfFaces(FaceSet::const_iterator from, FaceSet::const_iterator to,
                                      const OrderedDistances &field, std::vector<VertexDistance> &out) const
{
    out.clear();
    const std::vector<const CVertexO *> corners = cornersOf(from, to);
    if (corners.empty())
        return;
    // The binary search needs field to be sorted by vertex address.
    const auto first = std::lower_bound(field.begin(), field.end(), corners.front(),
                                        [](const VertexDistance &e, const CVertexO *v) { return e.first < v; });
    entriesOfCorners(corners, first, field.end(), out);
}

// The end hint affects speed alone. If the group already holds higher vertices, the entry still
// lands in its proper place, and a vertex already present keeps its old distance.
void CollisionGroup::takeDistances(const std::vector<VertexDistance> &ordered)
{
    // In order, each new entry goes after the last: the group's field is filled from its end.
    for (const VertexDistance &d : ordered)
        m_DistanceField.emplace_hint(m_DistanceField.end(), d);
}

void CollisionGroup::resetGroupNormal()
{
    {
        std::lock_guard<std::mutex> normal(m_NormalMutex);
        m_Normal = NotComputed;
    }
    fire(events::collision::COLLISIONGROUP_NORMAL_CHANGED);
}

void CollisionGroup::addFace(const CFaceO *face)
{
    m_Faces.insert(face);
    // Vertex mode remembers the corners so that isAdjacent needs only lookups; face mode follows
    // the mesh's own face links instead.
    if (!m_FaceAdjacency)
        for (int j = 0; j < 3; ++j)
            m_VertexAdjacencySet.insert(face->V(j));
    resetGroupNormal();
}

void CollisionGroup::initWithFaceSet(const FaceSet &faces)
{
    m_Faces = faces;
    if (!m_FaceAdjacency)
        for (const CFaceO *f : m_Faces)
            for (int j = 0; j < 3; ++j)
                m_VertexAdjacencySet.insert(f->V(j));
    resetGroupNormal();
}

void CollisionGroup::takeFaces(FaceSet &&faces)
{
    m_Faces = std::move(faces);
    resetGroupNormal();
}

void CollisionGroup::removeFace(const CFaceO *face, bool resetNormal)
{
    // The face is erased first so that it does not count as a user of its own corners. Each corner
    // is then looked for in the remaining faces: removing one of two triangles that share an edge
    // drops one corner's distance and keeps those of the shared two.
    if (m_Faces.erase(face) != 0) {
        for (int j = 0; j < 3; ++j) {
            const CVertexO *v = face->V(j);
            bool used = false;
            for (const CFaceO *f : m_Faces)
                if (f->V(0) == v || f->V(1) == v || f->V(2) == v) {
                    used = true;
                    break;
                }
            if (!used)
                m_DistanceField.erase(v);
        }
    }
    if (resetNormal)
        resetGroupNormal();
}

void CollisionGroup::removeFaces(const FaceSet &faces, bool resetNormal)
{
    // Resets are held back so that a batch fires at most one event. The argument must not be this
    // group's own face set, because removeFace erases from that set while the loop walks it.
    for (const CFaceO *f : faces)
        removeFace(f, false);
    if (resetNormal)
        resetGroupNormal();
}

void CollisionGroup::merge(CollisionGroup *other)
{
    if (other == this || !other)
        return;
    unite(m_PreCursors, other->m_PreCursors);
    unite(m_Faces, other->m_Faces);
    // Where both groups hold a distance for the same vertex, the larger field's value stays; on
    // equal sizes this group's does.
    unite(m_DistanceField, other->m_DistanceField);
    if (!m_FaceAdjacency)
        unite(m_VertexAdjacencySet, other->m_VertexAdjacencySet);
    resetGroupNormal();
}

bool CollisionGroup::isAdjacent(const CFaceO *face) const
{
    if (!m_FaceAdjacency) {
        for (int j = 0; j < 3; ++j)
            if (m_VertexAdjacencySet.count(face->V(j)))
                return true;
        return false;
    }
    // Face mode checks the link across each edge of each member, so it depends on the mesh's
    // face-to-face adjacency being up to date, and its cost grows with the group.
    for (const CFaceO *f : m_Faces)
        for (int j = 0; j < 3; ++j)
            if (f->FFp(j) == face)
                return true;
    return false;
}

bool CollisionGroup::isAdjacent(const CollisionGroup *other) const
{
    for (const CFaceO *f : other->m_Faces)
        if (isAdjacent(f))
            return true;
    return false;
}

double CollisionGroup::getArea() const
{
    double area = 0.0;
    for (const CFaceO *f : m_Faces)
        area += faceArea(f);
    return area;
}

double CollisionGroup::getAreaOfSelectedFaces() const
{
    double area = 0.0;
    for (const CFaceO *f : m_Faces)
        if (f->testFlag(CFaceO::FACESELECTION))
            area += faceArea(f);
    return area;
}

std::list<CEdge> CollisionGroup::getBorder() const
{
    std::list<CEdge> border;
    for (const CFaceO *f : m_Faces)
        for (int j = 0; j < 3; ++j) {
            const CFaceO *across = f->FFp(j);
            // An edge is border when nothing lies across it (a link to the face itself, or null)
            // or when the neighbour is outside the group. An inner edge is passed over from both
            // sides: two triangles forming a lone unit square give 6 edge visits and 4 border
            // edges, so the perimeter is 4.
            if (across == f || across == nullptr || m_Faces.count(across) == 0)
                border.emplace_back(f->V(j), f->V((j + 1) % 3));
        }
    return border;
}

double CollisionGroup::getPerimeter() const
{
    double perimeter = 0.0;
    for (const CEdge &e : getBorder())
        if (e.V(0) && e.V(1))
            perimeter += distance(e.V(0), e.V(1));
    return perimeter;
}

bool CollisionGroup::isNormalComputed() const
{
    return isComputed(cachedNormal());
}

bool CollisionGroup::isComputed(const Vector4 &normal)
{
    return normal[3] != NotComputed[3];
}

CollisionGroup::Vector4 CollisionGroup::cachedNormal() const
{
    std::lock_guard<std::mutex> normal(m_NormalMutex);
    return m_Normal;
}

CollisionGroup::Vector4 CollisionGroup::getNormal()
{
    // Computed under the lock: a second reader waits for the first one's value instead of
    // writing the cache beside it.
    std::lock_guard<std::mutex> normal(m_NormalMutex);
    if (isComputed(m_Normal))
        return m_Normal;
    Vector4 sum(0.0, 0.0, 0.0, 0.0);
    for (const CFaceO *f : m_Faces)
        for (int i = 0; i < 3; ++i)
            sum[i] += f->N()[i];
    // The mean is not weighted by area, so a small face counts as much as a large one. Normals (1,
    // 0, 0) and (0, 1, 0) average to (0.5, 0.5, 0) with length 0.707, which ends as about (0.707,
    // 0.707, 0).
    if (!m_Faces.empty())
        for (int i = 0; i < 3; ++i)
            sum[i] /= double(m_Faces.size());
    sum[3] = 0.0;
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Normals that cancel out, or an empty group, have length 0 and keep the zero vector, which is
    // still cached as computed.
    if (length > 0.0)
        for (int i = 0; i < 4; ++i)
            sum[i] /= length;
    m_Normal = sum;
    if (m_NormalInverted)
        for (int i = 0; i < 4; ++i)
            m_Normal[i] = -m_Normal[i];
    return m_Normal;
}

const std::array<double, 6> &CollisionGroup::modelBox()
{
    if (!mp_MinMax) {
        const double big = std::numeric_limits<double>::max();
        // Starts inside out so that the first corner replaces all six limits; with no corner the
        // minimum stays above the maximum, which placedBox takes as empty.
        std::array<double, 6> box{big, big, big, -big, -big, -big};
        for (const CFaceO *f : m_Faces)
            for (int j = 0; j < 3; ++j) {
                const CVertexO *v = f->V(j);
                if (!v)
                    continue;
                for (int i = 0; i < 3; ++i) {
                    box[i] = std::min(box[i], v->P()[i]);
                    box[3 + i] = std::max(box[3 + i], v->P()[i]);
                }
            }
        mp_MinMax.reset(new std::array<double, 6>(box));
    }
    return *mp_MinMax;
}

std::array<double, 6> CollisionGroup::boxUnder(const Matrix &m)
{
    return placedBox(modelBox(), m);
}

std::array<double, 6> CollisionGroup::placedBox(const std::array<double, 6> &box, const Matrix &m)
{
    const double big = std::numeric_limits<double>::max();
    std::array<double, 6> placed{big, big, big, -big, -big, -big};
    if (box[0] > box[3])
        return placed; // no faces: the empty box, which meets nothing
    // The bits of corner choose minimum or maximum per axis: 5 is binary 101, so maximum x,
    // minimum y, maximum z. All eight are needed since a rotation can make any of them outermost:
    // the box from 0 to 1 on each axis, turned 45 degrees about z, spans -0.707 to 0.707 in x and
    // 0 to 1.414 in y.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector4 p(box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 4) ? 5 : 2], 1.0);
        const Vector4 q = m * p;
        for (int i = 0; i < 3; ++i) {
            placed[i] = std::min(placed[i], q[i]);
            placed[3 + i] = std::max(placed[3 + i], q[i]);
        }
    }
    return placed;
}

} // namespace collision
} // namespace qel
