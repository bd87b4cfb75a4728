// Building a step's groups from offered faces in one pass over their adjacency.

#include "kestovar/groups/CollisionGroups.h"

#include "ostrel/mesh/CMeshO.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace qel {
namespace collision {

using qel::scene::CFaceO;
using qel::scene::CVertexO;

namespace {

/// A group while the step is built: what addNewCollisonFace would have made of it.
struct Forming
{
    long id = 0;
    int parent = 0;
    /// The precursor whose name the group took (null: named by its id) and whose colour
    /// it took (null: none yet, a random one at the end).
    const CollisionGroup *namedAfter = nullptr;
    const CollisionGroup *colouredAfter = nullptr;
    std::vector<CollisionGroup *> precursors;
};

int root(std::vector<Forming> &forming, int i)
{
    while (forming[size_t(i)].parent != i) {
        forming[size_t(i)].parent = forming[size_t(forming[size_t(i)].parent)].parent;
        i = forming[size_t(i)].parent;
    }
    return i;
}

/// Faces offered before face i that addNewCollisonFace counts as adjacent to it: a
/// shared corner, or with face adjacency a face whose edge neighbour it is.
class Neighbours
{
public:
    Neighbours(const std::vector<const CFaceO *> &faces, bool faceAdjacency)
        : m_Faces(faces), m_FaceAdjacency(faceAdjacency)
    {
        if (!faceAdjacency)
            m_FirstAtCorner.reserve(faces.size() * 2);
    }

    template <class Fn> void before(int i, Fn &&found)
    {
        const CFaceO *f = m_Faces[size_t(i)];
        if (!m_FaceAdjacency) {
            // Every earlier face at a corner is joined with the first one there already.
            for (int j = 0; j < 3; ++j) {
                auto entry = m_FirstAtCorner.emplace(f->V(j), i);
                if (!entry.second)
                    found(entry.first->second);
            }
            return;
        }
        // Every face around each edge (non-manifold edges chain more than two), taken
        // when one of its edge neighbours is f.
        for (int j = 0; j < 3; ++j) {
            const CFaceO *g = f->FFp(j);
            int gi = f->FFi(j);
            for (int guard = 0; g && g != f && guard < 64; ++guard) {
                if (g->FFp(0) == f || g->FFp(1) == f || g->FFp(2) == f) {
                    const int k = indexOf(g);
                    if (k >= 0 && k < i)
                        found(k);
                }
                const CFaceO *next = g->FFp(gi);
                gi = g->FFi(gi);
                g = next;
            }
        }
    }

private:
    int indexOf(const CFaceO *g) const
    {
        auto it = std::lower_bound(m_Faces.begin(), m_Faces.end(), g);
        return it != m_Faces.end() && *it == g ? int(it - m_Faces.begin()) : -1;
    }

    const std::vector<const CFaceO *> &m_Faces;
    bool m_FaceAdjacency;
    std::unordered_map<const CVertexO *, int> m_FirstAtCorner;
};

} // namespace

void CollisionGroups::offerFaces(const std::vector<const CFaceO *> &faces)
{
    QMutexLocker lock(&m_BuildMutex);
    m_Offered.insert(m_Offered.end(), faces.begin(), faces.end());
}

void CollisionGroups::buildOfferedFaces()
{
    std::vector<const CFaceO *> faces;
    {
        QMutexLocker lock(&m_BuildMutex);
        faces.swap(m_Offered);
    }
    if (faces.empty())
        return;
    // Faces lie in one array: address order is mesh order.
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    if (!mp_NewCollision->empty()) {
        // Faces were added one by one as well: keep to that path for the rest.
        for (const CFaceO *f : faces)
            addNewCollisonFace(f);
        return;
    }

    // Where each face of the previous step is (the first group holding it).
    std::unordered_map<const CFaceO *, CollisionGroup *> previous;
    if (isCalculatePredecessors() && !m_Collisions.empty())
        for (CollisionGroup *g : *m_Collisions.back())
            for (const CFaceO *f : g->getFaces())
                previous.emplace(f, g);
    auto previousOf = [&previous](const CFaceO *f) -> CollisionGroup * {
        auto found = previous.find(f);
        return found == previous.end() ? nullptr : found->second;
    };

    // The rules of addNewCollisonFace, face by face: a face without earlier neighbours
    // opens a group (continuing its precursor's id and colour); otherwise it joins the
    // earliest group among its neighbours', which swallows the others and takes the
    // precursor's name and colour.
    const bool faceAdjacency = isUseFaceAdjacency();
    std::vector<Forming> forming;
    std::vector<int> groupOf(faces.size());
    std::vector<int> met;
    Neighbours neighbours(faces, faceAdjacency);
    for (int i = 0; i < int(faces.size()); ++i) {
        met.clear();
        neighbours.before(i, [&](int k) { met.push_back(root(forming, groupOf[size_t(k)])); });
        CollisionGroup *prev = previousOf(faces[size_t(i)]);
        if (met.empty()) {
            Forming g;
            g.parent = int(forming.size());
            g.id = prev ? prev->getID() : m_GroupNameCounter;
            if (prev) {
                g.colouredAfter = prev;
                g.precursors.push_back(prev);
            }
            ++m_GroupNameCounter;
            groupOf[size_t(i)] = g.parent;
            forming.push_back(std::move(g));
            continue;
        }
        // Groups are numbered as they open, which is their place in the step's list.
        const int first = *std::min_element(met.begin(), met.end());
        for (int other : met)
            if (other != first && forming[size_t(other)].parent == other) {
                forming[size_t(other)].parent = first;
                auto &into = forming[size_t(first)].precursors;
                into.insert(into.end(), forming[size_t(other)].precursors.begin(),
                            forming[size_t(other)].precursors.end());
            }
        groupOf[size_t(i)] = first;
        if (prev) {
            Forming &g = forming[size_t(first)];
            g.precursors.push_back(prev);
            g.colouredAfter = prev;
            g.namedAfter = prev;
        }
    }

    std::vector<std::vector<const CFaceO *>> facesOf(forming.size());
    for (size_t i = 0; i < faces.size(); ++i)
        facesOf[size_t(root(forming, groupOf[i]))].push_back(faces[i]);
    for (size_t k = 0; k < forming.size(); ++k) {
        const Forming &g = forming[k];
        if (g.parent != int(k))
            continue;
        auto *group = new CollisionGroup(g.id, faceAdjacency);
        if (g.namedAfter)
            group->setName(g.namedAfter->getName());
        if (g.colouredAfter)
            group->setColor(g.colouredAfter->getColor());
        for (CollisionGroup *p : g.precursors)
            group->addGroupReference(p);
        // Sorted input: the set is built in linear time.
        group->takeFaces(FaceSet(facesOf[k].begin(), facesOf[k].end()));
        mp_NewCollision->push_back(group);
    }
}

} // namespace collision
} // namespace qel
