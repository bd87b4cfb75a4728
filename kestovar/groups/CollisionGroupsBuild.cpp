// Building a step's groups from offered faces in one pass over their adjacency.

#include "kestovar/groups/CollisionGroups.h"

#include "kestovar/ParallelTasks.h"
#include "kestovar/groups/AddressOrder.h"

#include "ostrel/mesh/CMeshO.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>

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
    /// firstAtCorner: one entry per vertex of the faces' mesh, all -1; left so again.
    Neighbours(const std::vector<const CFaceO *> &faces, const qel::scene::CMeshO &mesh, bool faceAdjacency,
               std::vector<int> &firstAtCorner)
        : m_Faces(faces), m_Mesh(mesh), m_FaceAdjacency(faceAdjacency), m_FirstAtCorner(firstAtCorner)
    {
    }
    ~Neighbours()
    {
        for (size_t v : m_Touched)
            m_FirstAtCorner[v] = -1;
    }

    template <class Fn> void before(int i, Fn &&found)
    {
        const CFaceO *f = m_Faces[size_t(i)];
        if (!m_FaceAdjacency) {
            // Every earlier face at a corner is joined with the first one there already.
            for (int j = 0; j < 3; ++j) {
                const CVertexO *v = f->V(j);
                if (!v)
                    continue;
                const size_t index = m_Mesh.index(v);
                int &first = m_FirstAtCorner[index];
                if (first < 0) {
                    first = i;
                    m_Touched.push_back(index);
                } else {
                    found(first);
                }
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
    const qel::scene::CMeshO &m_Mesh;
    bool m_FaceAdjacency;
    std::vector<int> &m_FirstAtCorner;
    std::vector<size_t> m_Touched;
};

} // namespace

void CollisionGroups::offerFaces(std::vector<const CFaceO *> run)
{
    // Each batch is put in order by the thread that offers it; the step's end only
    // merges the ordered runs.
    sortUniqueByAddress(run);
    QMutexLocker lock(&m_BuildMutex);
    m_OfferedRuns.push_back(m_Offered.size());
    m_Offered.insert(m_Offered.end(), run.begin(), run.end());
}

size_t CollisionGroups::offeredFaceCount()
{
    QMutexLocker lock(&m_BuildMutex);
    return m_Offered.size();
}

/// One store's build while its stages run: the offered faces in mesh order, each face's
/// precursor, the groups formed and their face sets.
struct CollisionGroups::OfferedBuild
{
    CollisionGroups *store = nullptr;
    /// Whether the stages after takeOffered have work (faces were offered into an empty
    /// step of a mesh).
    bool active = false;
    std::vector<const CFaceO *> faces;
    const qel::scene::CMeshO *mesh = nullptr;
    std::vector<CollisionGroup *> previous;
    std::vector<Forming> forming;
    std::vector<int> groupOf;
    /// The forming groups that stay open (in opening order) and their faces.
    std::vector<size_t> opened;
    std::vector<std::vector<const CFaceO *>> facesOf;
    std::vector<FaceSet> sets;
};

void CollisionGroups::buildOfferedFaces(int threads)
{
    if (mp_NewCollision)
        buildOfferedFaces({this}, threads);
}

void CollisionGroups::takeOffered(OfferedBuild &build)
{
    std::vector<const CFaceO *> &faces = build.faces;
    std::vector<size_t> runs;
    {
        QMutexLocker lock(&m_BuildMutex);
        faces.swap(m_Offered);
        runs.swap(m_OfferedRuns);
    }
    if (faces.empty())
        return;
    // Faces lie in one array: address order is mesh order. The runs are merged pairwise
    // until one is left.
    runs.push_back(faces.size());
    while (runs.size() > 2) {
        std::vector<size_t> merged;
        for (size_t k = 0; k < runs.size(); k += 2) {
            merged.push_back(runs[k]);
            if (k + 2 < runs.size())
                std::inplace_merge(faces.begin() + long(runs[k]), faces.begin() + long(runs[k + 1]),
                                   faces.begin() + long(runs[k + 2]));
        }
        if (merged.back() != faces.size())
            merged.push_back(faces.size());
        runs.swap(merged);
    }
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    build.mesh = faces.front()->container();
    if (!mp_NewCollision->empty() || !build.mesh) {
        // Faces were added one by one as well (or lie in no mesh): keep to that path.
        for (const CFaceO *f : faces)
            addNewCollisonFace(f);
        return;
    }
    build.previous.assign(faces.size(), nullptr);
    build.active = true;
}

void CollisionGroups::findPrecursors(OfferedBuild &build, size_t from, size_t to) const
{
    // Each range of faces asks the groups in their order, so the first holding a face wins
    // as in one walk.
    const std::vector<const CFaceO *> &faces = build.faces;
    const auto begin = faces.cbegin() + long(from), end = faces.cbegin() + long(to);
    for (CollisionGroup *g : *m_Collisions.back()) {
        // The group's faces are ordered too: each search starts where the last ended.
        const FaceSet &held = g->getFaces();
        auto at = begin;
        for (auto f = held.lower_bound(*begin); f != held.end() && at != end; ++f) {
            at = std::lower_bound(at, end, *f);
            if (at != end && *at == *f && !build.previous[size_t(at - faces.cbegin())])
                build.previous[size_t(at - faces.cbegin())] = g;
        }
    }
}

void CollisionGroups::joinOffered(OfferedBuild &build)
{
    // The rules of addNewCollisonFace, face by face: a face without earlier neighbours
    // opens a group (continuing its precursor's id and colour); otherwise it joins the
    // earliest group among its neighbours', which swallows the others and takes the
    // precursor's name and colour.
    const std::vector<const CFaceO *> &faces = build.faces;
    const bool faceAdjacency = isUseFaceAdjacency();
    std::vector<Forming> &forming = build.forming;
    std::vector<int> &groupOf = build.groupOf;
    groupOf.resize(faces.size());
    std::vector<int> met;
    if (!faceAdjacency && m_FirstAtCorner.size() != build.mesh->vert.size())
        m_FirstAtCorner.assign(build.mesh->vert.size(), -1);
    Neighbours neighbours(faces, *build.mesh, faceAdjacency, m_FirstAtCorner);
    for (int i = 0; i < int(faces.size()); ++i) {
        met.clear();
        neighbours.before(i, [&](int k) { met.push_back(root(forming, groupOf[size_t(k)])); });
        CollisionGroup *prev = build.previous[size_t(i)];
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

    build.facesOf.resize(forming.size());
    for (size_t i = 0; i < faces.size(); ++i)
        build.facesOf[size_t(root(forming, groupOf[i]))].push_back(faces[i]);
    for (size_t k = 0; k < forming.size(); ++k)
        if (forming[k].parent == int(k))
            build.opened.push_back(k);
    build.sets.resize(build.opened.size());
}

void CollisionGroups::addBuiltGroups(OfferedBuild &build)
{
    const bool faceAdjacency = isUseFaceAdjacency();
    for (size_t i = 0; i < build.opened.size(); ++i) {
        const Forming &g = build.forming[build.opened[i]];
        auto *group = new CollisionGroup(g.id, faceAdjacency);
        if (g.namedAfter)
            group->setName(g.namedAfter->getName());
        if (g.colouredAfter)
            group->setColor(g.colouredAfter->getColor());
        for (CollisionGroup *p : g.precursors)
            group->addGroupReference(p);
        group->takeFaces(std::move(build.sets[i]));
        mp_NewCollision->push_back(group);
    }
}

void CollisionGroups::buildOfferedFaces(const std::vector<CollisionGroups *> &stores, int threads)
{
    std::vector<OfferedBuild> builds(stores.size());
    parallelTasks(int(stores.size()), threads, [&](int i) {
        OfferedBuild &build = builds[size_t(i)];
        build.store = stores[size_t(i)];
        if (build.store->mp_NewCollision)
            build.store->takeOffered(build);
    });
    size_t faces = 0;
    for (const OfferedBuild &build : builds)
        if (build.active)
            faces += build.faces.size();
    if (faces == 0)
        return;
    // Few faces are done sooner than pool threads wake up for them (not sooner than a
    // pass team's running helpers take them).
    if (faces < BuildRangeFaces && !teamServesHere())
        threads = 1;

    // The precursor of each face: the first group of the previous step holding it, found
    // in ranges of every store's faces side by side.
    struct Range
    {
        OfferedBuild *build;
        size_t from, to;
    };
    std::vector<Range> ranges;
    if (isCalculatePredecessors())
        for (OfferedBuild &build : builds)
            if (build.active && !build.store->m_Collisions.empty())
                for (size_t from = 0; from < build.faces.size(); from += PrecursorRangeFaces)
                    ranges.push_back({&build, from, std::min(build.faces.size(), from + PrecursorRangeFaces)});
    parallelTasks(int(ranges.size()), threads, [&ranges](int r) {
        const Range &range = ranges[size_t(r)];
        range.build->store->findPrecursors(*range.build, range.from, range.to);
    });

    // Each store's faces joined in mesh order; the stores side by side.
    parallelTasks(int(builds.size()), threads, [&builds](int i) {
        if (builds[size_t(i)].active)
            builds[size_t(i)].store->joinOffered(builds[size_t(i)]);
    });

    // Sorted input: each set is built in linear time, every store's groups side by side.
    std::vector<std::pair<OfferedBuild *, size_t>> sets;
    for (OfferedBuild &build : builds)
        for (size_t k = 0; k < build.opened.size(); ++k)
            sets.emplace_back(&build, k);
    parallelTasks(int(sets.size()), threads, [&sets](int i) {
        OfferedBuild &build = *sets[size_t(i)].first;
        const size_t k = sets[size_t(i)].second;
        const std::vector<const CFaceO *> &own = build.facesOf[build.opened[k]];
        build.sets[k] = FaceSet(own.begin(), own.end());
    });
    for (OfferedBuild &build : builds)
        if (build.active)
            build.store->addBuiltGroups(build);
}

} // namespace collision
} // namespace qel
