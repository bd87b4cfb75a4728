// One detection pass between two bumpy jaw patches, by the kd-tree handler and, as the
// plain reference, by the brute-force handler on the same scene; the colliding faces of
// both must agree. A second kd-tree pass at the same placement shows the cached trees.
//
// Usage: collision_bench [grid]   (grid x grid squares per patch, default 120)

#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <set>

using namespace qel::collision;
using qel::scene::CMeshO;
using Matrix = qel::math::Matrix<double, 4, 4>;

namespace {

ElementHandle patch(const QString &name, int n, double base, double sign, double phase)
{
    auto *mesh = new qel::scene::MeshModel();
    CMeshO &m = mesh->m_LoadedMesh;
    m.reserveVertices(std::size_t((n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double x = 2.0 * i / n, y = 2.0 * j / n;
            const double bump = 0.15 * std::sin(3.0 * x + phase) * std::cos(2.5 * y - phase) + 0.05 * std::sin(7.0 * x * y);
            m.addVertex(qel::scene::Point3d(x, y, base + sign * bump));
        }
    m.reserveFaces(std::size_t(2 * n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::size_t a = std::size_t(i * (n + 1) + j), b = a + 1, c = a + std::size_t(n) + 2, d = a + std::size_t(n) + 1;
            m.addFace(a, d, c);
            m.addFace(a, c, b);
        }
    qel::scene::mesh::updateFaceFaceTopology(m);
    qel::scene::mesh::updateVertexFaceTopology(m);
    return ElementHandle(new qel::scene::SceneVCGModel(mesh, name));
}

std::size_t facesOf(CollisionGroups *g)
{
    std::size_t n = 0;
    for (CollisionGroup *group : *g->getCollisionGroupTimeT(g->getCollisionTimes() - 1))
        n += std::size_t(group->getNumberOfFaces());
    return n;
}

double pass(CollisionHandler &handler, ElementHandle &moved, GroupBindingMap &first, GroupBindingMap &second,
            CollisionGroupsMap &groups, const ElementMatrixMap &matrices)
{
    QElapsedTimer timer;
    timer.start();
    handler.calculateCollision(moved, first, second, &groups, matrices);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(4, std::atoi(argv[1])) : 120;
    ElementHandle lower = patch(QStringLiteral("lower"), n, 0.0, 1.0, 0.0);
    ElementHandle upper = patch(QStringLiteral("upper"), n, 0.32, -1.0, 0.4);
    GroupBindingMap first, second;
    for (const ElementHandle &e : {lower, upper}) {
        ElementSetPtr set(new ElementSet{e});
        first[e] = set;
        second[e] = set;
    }
    const ElementMatrixMap matrices{{upper, Matrix::identity()}, {lower, Matrix::identity()}};
    auto *kdLower = new CollisionGroups(static_cast<qel::scene::SceneVCGModel *>(lower.get()));
    auto *kdUpper = new CollisionGroups(static_cast<qel::scene::SceneVCGModel *>(upper.get()));
    auto *bfLower = new CollisionGroups(static_cast<qel::scene::SceneVCGModel *>(lower.get()));
    auto *bfUpper = new CollisionGroups(static_cast<qel::scene::SceneVCGModel *>(upper.get()));
    CollisionGroupsMap kdGroups{{lower.get(), kdLower}, {upper.get(), kdUpper}};
    CollisionGroupsMap bfGroups{{lower.get(), bfLower}, {upper.get(), bfUpper}};

    handler::kdtree::KDTreeHandlerThCPLIGL kd;
    handler::bruteforce::BruteForceHandler bruteForce;
    const double first_ms = pass(kd, upper, first, second, kdGroups, matrices);
    const double cached_ms = pass(kd, upper, first, second, kdGroups, matrices);
    kd.stopAnyGlobalCollisionTools();
    const double brute_ms = pass(bruteForce, upper, first, second, bfGroups, matrices);

    const std::size_t vertices = (std::size_t(n) + 1) * (std::size_t(n) + 1);
    std::printf("two patches of %zu vertices and %d faces, d = %.2f\n", vertices, 2 * n * n, kd.getDistance());
    std::printf("colliding faces: kd-tree %zu + %zu, brute force %zu + %zu\n", facesOf(kdLower), facesOf(kdUpper),
                facesOf(bfLower), facesOf(bfUpper));
    std::printf("kd-tree pass, trees built: %10.1f ms\n", first_ms);
    std::printf("kd-tree pass, trees cached: %9.1f ms\n", cached_ms);
    std::printf("brute-force pass:           %9.1f ms (%.1f x the cached kd-tree pass)\n", brute_ms, brute_ms / cached_ms);
    const bool same = facesOf(kdLower) == facesOf(bfLower) && facesOf(kdUpper) == facesOf(bfUpper);
    for (auto &entry : kdGroups)
        delete entry.second;
    for (auto &entry : bfGroups)
        delete entry.second;
    return same ? 0 : 1;
}
