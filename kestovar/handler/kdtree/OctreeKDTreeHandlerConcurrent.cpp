// Passes of the default handler that run on several threads at once, each with the state
// of its caller's context.

#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/GroupsStep.h"
#include "kestovar/handler/PartAccess.h"
#include "kestovar/handler/kdtree/QueryWorker.h"
#include "ostrel/mesh/CMeshO.h"

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::commands::collision::CalculateGlobalListGroups;

/// The octrees of every prepared part, placed and marked by this caller's passes only,
/// and the vertex marks of one pass.
class OctreeKDTreeHandlerThCPLIGL::PassContext : public ConcurrentDetection::Context
{
public:
    // Keyed by part and owned by the context. Placing a tree and intersecting it both change its
    // nodes, so passes running at once can't use the handler's m_Octrees for this.
    std::map<ElementHandle, std::unique_ptr<OctreeSphere>> octrees;
    QueryWorker::Marks marks;
};

// Builds what later passes share (octrees, point indexes and group trees) and remembers the model
// and units they were built for. With any method but GlobalGroups it returns false and leaves
// nothing prepared, so createPassContext then gives null.
bool OctreeKDTreeHandlerThCPLIGL::prepareConcurrentPasses(ElementHandle &model, GroupBindingMap &second,
                                                          const ElementMatrixMap &matrices)
{
    // The old preparation is dropped first and the new model is set last, so a return or exception
    // in between leaves the handler unprepared rather than half prepared.
    m_PreparedModel = ElementHandle();
    m_PreparedUnits.clear();
    if (getMethod() != GlobalGroups)
        return false;
    // A copy, because the build steps take the matrices by non-const reference while the caller's
    // map is const.
    ElementMatrixMap placed = matrices;
    checkPrerequisites(model, second);
    buildOctrees(second, placed, -1);
    initalizeKDTrees(model, second, placed, true);
    m_PreparedModel = model;
    m_PreparedUnits = second;
    return true;
}

std::unique_ptr<ConcurrentDetection::Context> OctreeKDTreeHandlerThCPLIGL::createPassContext()
{
    if (!m_PreparedModel)
        return nullptr;
    std::unique_ptr<PassContext> context(new PassContext);
    const double distance = getDistance();
    for (const auto &unit : m_PreparedUnits) {
        if (!unit.second)
            continue;
        // The model's own unit is not skipped here: a pass needs octrees for the moved parts as
        // well as for the partners. A part listed in two units gets one tree.
        for (const ElementHandle &part : *unit.second) {
            qel::scene::CMeshO *mesh = partMesh(part);
            // Only the parts the shared structures were built for take part.
            if (!mesh || !m_Octrees.count(part) || context->octrees.count(part))
                continue;
            std::unique_ptr<OctreeSphere> tree(OctreeSphere::build(*mesh, OctreeDepth, -1));
            tree->setDistance(distance);
            // Placed once as the shared trees are when built; a pass places it anew from
            // its construction coordinates whenever its part's matrix differs.
            *tree *= Matrix::identity();
            context->octrees[part] = std::move(tree);
        }
    }
    return context;
}

// Runs one whole pass on the calling thread: opens the step, places this context's octrees,
// intersects the moved parts with each other unit's parts, and queries the vertices found. Results
// reach the groups in the destructor of EndOfPass. The context must come from createPassContext,
// since it is cast without a check.
void OctreeKDTreeHandlerThCPLIGL::detectInContext(Context &base, ElementHandle &model, GroupBindingMap &second,
                                                  CollisionGroupsMap *groups, const ElementMatrixMap &matrices)
{
    auto &context = static_cast<PassContext &>(base);
    if (groups)
        for (auto &entry : *groups)
            if (entry.second)
                entry.second->startNewCollisionForTimeT();
    // A context serves many passes, so marks left by the previous one must go before the worker
    // starts.
    context.marks.clear();
    // Declared before the EndOfPass object and therefore destroyed after it, whose destructor
    // still uses the worker.
    QueryWorker worker(this, &context.marks);
    // Every way out closes the step the pass opened, with what was found so far.
    struct EndOfPass
    {
        QueryWorker &worker;
        CollisionGroupsMap *groups;
        ~EndOfPass()
        {
            worker.finish();
            std::unique_ptr<ElementVertexLists> lists(worker.takeLists());
            for (auto &entry : lists ? *lists : ElementVertexLists()) {
                // Takes ownership of the raw list, so it is freed at the end of this iteration,
                // also when the entry is skipped below.
                std::unique_ptr<VertexList> vertices(entry.second);
                // Without groups the iterator is only a placeholder; the test of groups below
                // comes first, so it is never compared or dereferenced.
                auto store = groups ? groups->find(entry.first.get()) : CollisionGroupsMap::iterator();
                if (vertices->empty())
                    continue;
                if (!groups || store == groups->end() || !store->second) {
                    QEL_LOG(log::Warning, "Collision", "no collision groups for %s", qPrintable(entry.first->getName()));
                    continue;
                }
                CalculateGlobalListGroups::processEntry(GlobalQueueEntry{vertices.get(), store->second});
            }
            finishGroupsStep(groups, 1);
            applyDistanceField(groups, worker.localField(), 1);
        }
    } end{worker, groups};

    // Checked only after the end object exists, so even a refused pass closes its step.
    if (model != m_PreparedModel) {
        QEL_LOG(log::Misuse, "Collision", "a concurrent pass of a model that was not prepared");
        return;
    }
    auto own = second.find(model);
    if (own == second.end() || !own->second) {
        QEL_LOG(log::Warning, "Collision", "There is no part set for a sceneElement?");
        return;
    }
    // Looks in the context's trees, not in m_Octrees. Null means the part had no tree when the
    // context was made, and the pass leaves it out.
    const OctreeOf octreeOf = [&context](const ElementHandle &part) -> OctreeSphere * {
        auto found = context.octrees.find(part);
        return found == context.octrees.end() ? nullptr : found->second.get();
    };
    for (auto &entry : second) {
        if (!entry.second)
            continue;
        for (const ElementHandle &part : *entry.second) {
            // The comparison is exact: a part whose matrix is unchanged since this context's last
            // pass keeps its placement and costs nothing here.
            OctreeSphere *octree = octreeOf(part);
            const Matrix *m = partMatrix(matrices, part);
            if (octree && m && *octree->getLastTransform() != *m)
                octree->place(*m, 1);
        }
    }
    const std::vector<ElementHandle> la = partsWithOctree(*own->second, matrices, octreeOf);
    QueryScratch scratch;
    std::vector<QueueInfoObject> items;
    for (auto &entry : second) {
        // The moved unit is not tested against itself.
        if (entry.first == model || !entry.second)
            continue;
        KDTreeType *tree = groupTree(entry.first.get());
        if (!tree) {
            QEL_LOG(log::Warning, "Collision", "could not find kdtree for vcg model!?");
            return;
        }
        // Pairs in the order the handler's own pass makes them (moved part outer).
        const std::vector<ElementHandle> lb = partsWithOctree(*entry.second, matrices, octreeOf);
        std::vector<OctreePair> pairs;
        pairs.reserve(la.size() * lb.size());
        for (const ElementHandle &a : la)
            for (const ElementHandle &b : lb) {
                // The intersection resets the flags of both trees before the next pair, which
                // often shares one of them.
                pairs.push_back(OctreePair{a, b, octreeOf(a), octreeOf(b), {}});
                intersect(pairs.back());
            }
        // Items are appended, so those of the previous unit would be queried a second time without
        // this.
        items.clear();
        unsigned long vertices = 0;
        // Every partner part maps to the unit's one tree, so pairs merge per moved part: 2 moved
        // and 3 partner parts make 6 pairs but at most 2 items, each leaf listed once per item.
        if (!itemsFromPairs(pairs, matrices, [tree](const ElementHandle &) { return tree; }, log::Warning, items,
                            vertices))
            return;
        // With perPartner false, a vertex's hits in all partner parts of this unit are gathered
        // before it is judged.
        for (QueueInfoObject &item : items)
            queryItem(worker, item, false, scratch);
    }
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
