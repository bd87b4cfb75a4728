/*
 * Finds contacts by measuring the distance between vertices of parts in different entries of the
 * second map, with no search structure, so the cost grows with the product of the vertex counts. A
 * pass opens a new time step in the groups, collects the faces around each vertex in range, closes
 * the step and finally clears the marks. Marks live on the mesh vertices themselves, so two passes
 * over the same meshes must not overlap.
 */
#include "kestovar/handler/bruteforce/BruteForceHandler.h"

#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/PartAccess.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <cmath>

namespace qel {
namespace collision {
namespace handler {
namespace bruteforce {

using qel::math::flushed;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::SceneVCGModel;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

// The fourth coordinate 1 lets the matrix's translation take effect.
Vector4 placed(const qel::math::Matrix<double, 4, 4> &m, const CVertexO &v)
{
    return m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
}

// Null when there is no map or no entry for the part; addVertexFaces then marks the vertex without
// collecting faces.
CollisionGroups *groupsOf(CollisionGroupsMap *groups, const ElementHandle &part)
{
    if (!groups)
        return nullptr;
    auto found = groups->find(part.get());
    return found == groups->end() ? nullptr : found->second;
}

} // namespace

BruteForceHandler::BruteForceHandler() = default;
BruteForceHandler::~BruteForceHandler() = default;

void BruteForceHandler::addVertexFaces(CVertexO *v, CollisionGroups *groups)
{
    // Marking comes before the groups test, so vertices of a part without groups are marked too.
    if (!markVertex(v))
        return;
    if (!groups)
        return;
    qel::scene::mesh::forEachFaceAroundVertex(*v, [&](qel::scene::CFaceO &f, int) { groups->addNewCollisonFace(&f); });
}

// The model and the first map are ignored: what is tested depends on second and matrices alone.
void BruteForceHandler::calculateCollision(ElementHandle &, GroupBindingMap &, GroupBindingMap &second,
                                           CollisionGroupsMap *groups, ElementMatrixMap matrices)
{
    emit textUpdate(QStringLiteral("bruteforce calculation"));
    const double d = getDistance();
    if (groups)
        for (auto &entry : *groups)
            if (entry.second)
                entry.second->startNewCollisionForTimeT();

    // Ordered pairs are counted, so the total is twice the pairs visited.
    double total = 0.0;
    // With two entries of one part each, 100 and 50 vertices, total is 100 * 50 + 50 * 100 =
    // 10000. Below, each of the 100 outer vertices adds 2 * 50 to done, which also ends at 10000.
    for (auto e = second.begin(); e != second.end(); ++e)
        for (auto f = second.begin(); f != second.end(); ++f) {
            if (e == f || !e->second || !f->second)
                continue;
            for (const ElementHandle &a : *e->second)
                for (const ElementHandle &b : *f->second) {
                    const CMeshO *ma = partMesh(a);
                    const CMeshO *mb = partMesh(b);
                    if (ma && mb)
                        total += double(ma->vert.size()) * double(mb->vert.size());
                }
        }

    // Remembers what this pass marked, so the end can clear just those vertices.
    VertexList marked;
    double done = 0.0;
    for (auto e = second.begin(); e != second.end(); ++e) {
        if (!e->second)
            continue;
        for (const ElementHandle &a : *e->second) {
            CMeshO *meshA = partMesh(a);
            const auto *matrixA = partMatrix(matrices, a);
            if (!meshA)
                continue;
            // Tested after the mesh, so elements that are no mesh models are passed over without a
            // warning.
            if (!matrixA) {
                QEL_LOG(log::Warning, "Collision", "no matrix for part %s - left out of the pass", qPrintable(a->getName()));
                continue;
            }
            // Starting behind e visits each pair of entries once and leaves parts within one entry
            // untested against each other.
            for (auto f = std::next(e); f != second.end(); ++f) {
                if (!f->second)
                    continue;
                for (const ElementHandle &b : *f->second) {
                    CMeshO *meshB = partMesh(b);
                    const auto *matrixB = partMatrix(matrices, b);
                    if (!meshB)
                        continue;
                    if (!matrixB) {
                        QEL_LOG(log::Warning, "Collision", "no matrix for part %s - left out of the pass",
                                qPrintable(b->getName()));
                        continue;
                    }
                    CollisionGroups *groupsA = groupsOf(groups, a);
                    CollisionGroups *groupsB = groupsOf(groups, b);
                    for (CVertexO &va : meshA->vert) {
                        if (va.IsD())
                            continue;
                        const Vector4 pa = placed(*matrixA, va);
                        bool hit = false;
                        // Runs on after the first hit, since every vertex of the other mesh in
                        // range has to be marked, not just one.
                        for (CVertexO &vb : meshB->vert) {
                            if (vb.IsD())
                                continue;
                            const Vector4 pb = placed(*matrixB, vb);
                            double sum = 0.0;
                            // With affine matrices both fourth coordinates are 1, so the last
                            // delta is 0 and the sum is the squared distance in space.
                            for (int i = 0; i < 4; ++i) {
                                const double delta = flushed(pa[i] - pb[i]);
                                sum += delta * delta;
                            }
                            // The limit itself is no contact: deltas 3, 4, 0 give a distance of 5,
                            // which hits at d = 5.1 but not at d = 5. With d = 0 even coinciding
                            // vertices do not hit.
                            if (d > std::sqrt(sum)) {
                                hit = true;
                                // A vertex already flagged adds no faces and is not listed again,
                                // though it still counts as a hit for va.
                                if (!vb.testFlag(qel::scene::MeshElementFlags::SELECTED)) {
                                    addVertexFaces(&vb, groupsB);
                                    marked.push_back(&vb);
                                }
                            }
                        }
                        // Done after the inner loop, so va is handled once for this mesh however
                        // many vertices it touches.
                        if (hit && !va.testFlag(qel::scene::MeshElementFlags::SELECTED)) {
                            addVertexFaces(&va, groupsA);
                            marked.push_back(&va);
                        }
                        // Deleted outer vertices and parts without a matrix are counted in total
                        // but not here, so progress may end below 100.
                        done += 2.0 * double(meshB->vert.size());
                        if (total > 0.0)
                            emit process(int(done / total * 100.0));
                    }
                }
            }
        }
    }

    // Closes the step opened above once all faces have been added, with the same null entries
    // skipped.
    if (groups)
        for (auto &entry : *groups)
            if (entry.second)
                entry.second->finishNewCollisionForTimeT();
    emit textUpdate(QStringLiteral("cleaning up"));
    clearVertexList(marked);
}

} // namespace bruteforce
} // namespace handler
} // namespace collision
} // namespace qel
