/*
 * Builds vertex octrees from meshes, places them by matrix and searches pairs of them for vertices
 * that may lie within a set distance. The search may return too many vertices but must not miss a
 * close one, so its result is checked against a comparison of vertex pairs. Distance and placement
 * are set before a search, and the marks it leaves on the nodes stay until resetAllFlags. Most
 * checks walk the nodes in a fixed order, which lets two states of a tree, or two trees built
 * alike, be compared entry by entry.
 */
#include "kestovar/CollisionTestSupport.h"

#include "kestovar/octree/OctreeSphere.h"

#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <memory>
#include <random>
#include <tuple>

// The vertex octree: sampling, one leaf per vertex, the child geometry, placement by
// matrix and the overlap stage that must never lose a vertex the exact stage would find.

using namespace collisiontest;
using qel::collision::OctreeSphere;
using qel::collision::OctreeSphereNode;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

// Visits a node before its children and the children in list order. Callers depend on this order
// when they match nodes by position. A leaf may return a null list, but the entries of a list are
// taken to be non-null.
void forEachNode(const OctreeSphereNode *node, const std::function<void(const OctreeSphereNode *)> &f)
{
    f(node);
    if (const auto *childs = node->getChilds())
        for (const OctreeSphereNode *child : *childs)
            forEachNode(child, f);
}

double distance(const Vector4 &a, const qel::scene::Point3d &p)
{
    return std::sqrt((a[0] - p[0]) * (a[0] - p[0]) + (a[1] - p[1]) * (a[1] - p[1]) + (a[2] - p[2]) * (a[2] - p[2]));
}

// The fourth component is 1 so that the translation part of the matrix takes effect.
Vector4 placed(const Matrix &m, const CVertexO &v)
{
    return m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
}

/// Two facing jaw patches of n × n cells with their octrees at distance d, the first
/// placed by moved.
struct FacingPatches
{
    // The trees are built in the initialiser list from a and b, which works because the meshes are
    // declared before them. The second tree is placed by the identity, so the vertices of b can be
    // used in comparisons without a matrix.
    FacingPatches(int n, const Matrix &moved, double d)
        : a(jawPatch(n, 0.0, 1.0, 0.0)), b(jawPatch(n, 0.32, -1.0, 0.4)), ta(OctreeSphere::build(a, 7, -1)),
          tb(OctreeSphere::build(b, 7, -1))
    {
        ta->setDistance(d);
        tb->setDistance(d);
        *ta *= moved;
        *tb *= Matrix::identity();
    }
    // The trees hand out pointers to the vertices of these meshes. Declared first, the meshes are
    // destroyed last; their vertex arrays must not be reallocated while the trees are in use.
    CMeshO a, b;
    std::unique_ptr<OctreeSphere> ta, tb;
};

} // namespace

class TestOctreeSphere : public QObject
{
    Q_OBJECT
private slots:
    void sampling_data()
    {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<int>("expected");
        // 1200 live vertices (1210 with 10 deleted ones that must not count).
        QTest::newRow("100: all") << 100 << 1200;
        // The share is not exact: 50 percent of 1200 would be 600, but two of three vertices are
        // taken, giving 800. The counts are compared exactly, so the choice has to be regular, not
        // random.
        QTest::newRow("50: two of three") << 50 << 800;
        QTest::newRow("10: one of twelve") << 10 << 100;
        QTest::newRow("0: none") << 0 << 0;
    }
    void sampling()
    {
        QFETCH(int, percentage);
        QFETCH(int, expected);
        QVector<double> xyz;
        // x and y stay within -1 and 1, and z runs from 0 to 1.209.
        for (int i = 0; i < 1210; ++i)
            xyz << std::cos(i * 0.37) << std::sin(i * 0.21) << i * 0.001;
        CMeshO mesh = meshtest::build(xyz, {});
        // Deletes vertices 5, 105 and so on up to 905. They are spread out so that counting them
        // would disturb the sampling along the whole array.
        for (int i = 0; i < 10; ++i)
            mesh.deleteVertex(mesh.vert[std::size_t(i * 100 + 5)]);
        // No vertex can fall outside this sphere: the farthest possible one is sqrt(1 + 1 +
        // 0.609²), about 1.54, from the centre, and the radius is 2.
        OctreeSphere tree(7, Vector4(0, 0, 0.6, 1), 2.0, true);
        tree.fillUpOctreeLeafs(mesh, percentage);
        QCOMPARE(tree.size(), expected);
        // Vertices left out by the sampling do not count as dropped; even at 0 percent this stays
        // 0.
        QCOMPARE(tree.droppedPoints(), 0);
    }

    void everyVertexInOneLeafInsideItsSpheres()
    {
        CMeshO mesh = jawPatch(40, 0.0, 1.0, 0.3);
        // Splitting cannot separate two equal positions, so the depth limit has to end the descent
        // with both in one leaf.
        mesh.vert[7].P() = mesh.vert[8].P(); // two vertices at one place
        std::unique_ptr<OctreeSphere> tree(OctreeSphere::build(mesh, 7, -1));
        QCOMPARE(tree->getDepth(), 7u);
        QCOMPARE(tree->size(), int(mesh.vert.size()));
        std::map<const CVertexO *, const OctreeSphereNode *> leafOf;
        // A failing check inside the lambda returns from the lambda only. The failure is recorded
        // and the walk goes on with the next node.
        forEachNode(tree->getRootNode(), [&](const OctreeSphereNode *node) {
            if (node->getChilds())
                QVERIFY(node->getChilds()->size() <= 8);
            if (!node->isLeaf())
                return;
            // Leaves occur at the full depth only; a branch does not stop early because it holds
            // few vertices.
            QCOMPARE(node->getDepthLeft(), 0);
            for (const CVertexO *v : *node->getPoints()) {
                // emplace reports false for a vertex that is already in the map, so this catches a
                // second leaf as well as a repeat within one. The size comparison after the walk
                // catches vertices that are in no leaf.
                QVERIFY(leafOf.emplace(v, node).second);
                // Inside the leaf and every sphere above it, and inside their bounds.
                for (const OctreeSphereNode *n = node; n; n = n->getParent()) {
                    QVERIFY(distance(n->getBoundCenter(), v->P()) <= n->getRadius() + 1e-6);
                }
            }
        });
        QCOMPARE(leafOf.size(), mesh.vert.size());
        // operator[] would add a null entry for a missing vertex and make two missing ones look
        // equal; the size check before it rules that out.
        QCOMPARE(leafOf[&mesh.vert[7]], leafOf[&mesh.vert[8]]);
    }

    void childrenCoverTheParentBall()
    {
        const Vector4 c(1, -2, 3, 1);
        const double r = 2.0;
        double radius = 0;
        Vector4 centre;
        OctreeSphereNode::childGeometry(c, r, 0, centre, radius);
        // With r = 2 the child centres lie 0.577 from c on each axis. The hardest points to cover
        // are the poles, such as c + (2, 0, 0), at sqrt(1.423² + 2 · 0.577²), about 1.640, from
        // the nearest centres. That is 0.820 of r, so a noticeably smaller child radius would
        // leave gaps there.
        QVERIFY(std::abs(radius / r - 0.8202) < 1e-3);
        QCOMPARE(centre[0] - c[0], std::sqrt(r * r / 3.0) * 0.5);
        // The fixed seed repeats the same points on each run, so a failure can be reproduced.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (int i = 0; i < 5000; ++i) {
            double p[3];
            // Draws from the cube until the point falls within the unit ball, which spreads the
            // points evenly over the volume.
            do {
                for (double &x : p)
                    x = unit(random);
            } while (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > 1.0);
            bool covered = false;
            for (int octant = 0; octant < 8 && !covered; ++octant) {
                // Overwrites centre and radius for each octant; one child that contains the point
                // is enough.
                OctreeSphereNode::childGeometry(c, r, octant, centre, radius);
                const double dx = c[0] + r * p[0] - centre[0], dy = c[1] + r * p[1] - centre[1],
                             dz = c[2] + r * p[2] - centre[2];
                covered = std::sqrt(dx * dx + dy * dy + dz * dz) <= radius + 1e-12;
            }
            QVERIFY(covered);
        }
    }

    void placementIsAbsolute()
    {
        CMeshO mesh = cube(5);
        std::unique_ptr<OctreeSphere> tree(OctreeSphere::build(mesh, 4, 100));
        // Taken before any placement, so these are the centres that every later placement has to
        // start from.
        std::vector<Vector4> built;
        forEachNode(tree->getRootNode(), [&](const OctreeSphereNode *n) { built.push_back(n->getCenter()); });
        const Matrix m = translation(3, -1, 2) * rotationZ(0.7);
        *tree *= rotationZ(0.2);
        *tree *= m;
        std::size_t i = 0;
        forEachNode(tree->getRootNode(), [&](const OctreeSphereNode *n) {
            // The expected centre is m times the built one. If placements added up, the earlier
            // rotation by 0.2 would show up here.
            const Vector4 expected = m * built[i++];
            for (int k = 0; k < 3; ++k)
                QVERIFY(std::abs(n->getCenter()[k] - expected[k]) < 1e-12);
        });
        // A singular matrix neither throws nor spoils the next placement.
        *tree *= Matrix();
        *tree *= Matrix::identity();
        i = 0;
        // Compared exactly, not within a tolerance: the identity has to bring back the stored
        // values, which would fail if centres were computed back from the previous placement.
        forEachNode(tree->getRootNode(), [&](const OctreeSphereNode *n) { QCOMPARE(n->getCenter(), built[i++]); });
    }

    // Large parts' trees are placed with their subtrees on pool threads: every node ends
    // where the one-thread placement puts it, whatever placement came before.
    void placementOnSeveralThreadsIsTheSame_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("2 threads") << 2;
        QTest::newRow("4 threads") << 4;
        QTest::newRow("8 threads") << 8;
    }
    void placementOnSeveralThreadsIsTheSame()
    {
        QFETCH(int, threads);
        CMeshO mesh = jawPatch(40, 0.0, 1.0, 0.0);
        std::unique_ptr<OctreeSphere> alone(OctreeSphere::build(mesh, 7, -1));
        std::unique_ptr<OctreeSphere> shared(OctreeSphere::build(mesh, 7, -1));
        // A uniform scale changes the radii too, so the identity placement after it shows whether
        // both trees return to the built radii.
        Matrix scaled = Matrix::identity();
        scaled(0, 0) = scaled(1, 1) = scaled(2, 2) = 1.5;
        // The same two trees go through all three placements, so leftovers of an earlier one would
        // show in the next.
        for (const Matrix &m : {Matrix(translation(3, -1, 2) * rotationZ(0.7)), Matrix(scaled * rotationZ(-0.2)),
                                Matrix::identity()}) {
            *alone *= m;
            shared->place(m, threads);
            std::vector<std::tuple<Vector4, double>> expected, got;
            forEachNode(alone->getRootNode(),
                        [&](const OctreeSphereNode *n) { expected.emplace_back(n->getCenter(), n->getRadius()); });
            forEachNode(shared->getRootNode(),
                        [&](const OctreeSphereNode *n) { got.emplace_back(n->getCenter(), n->getRadius()); });
            // A tree of a few nodes would leave hardly anything to share between threads, and the
            // comparison would prove little.
            QVERIFY(expected.size() > 64);
            // Exact equality of centres and radii; dividing the work must not change even the
            // rounding.
            QVERIFY(got == expected);
            QCOMPARE(shared->getCenter(), alone->getCenter());
            QVERIFY(*shared->getLastTransform() == m);
        }
    }

    void scalingGrowsTheSpheres()
    {
        CMeshO mesh = cube(3);
        std::unique_ptr<OctreeSphere> tree(OctreeSphere::build(mesh, 3, 100));
        const double r = tree->getRootNode()->getRadius();
        Matrix s = Matrix::identity();
        s(0, 0) = s(1, 1) = s(2, 2) = 2.5;
        *tree *= s;
        // The radius has to follow the scale of the matrix, or the spheres would no longer contain
        // the enlarged mesh.
        QVERIFY(std::abs(tree->getRootNode()->getRadius() - 2.5 * r) < 1e-12);
    }

    void overlapKeepsEveryCloseVertex_data()
    {
        // The third row moves the first patch by 3 in z, far beyond d, and has to give an empty
        // result. The rows also serve the test of the shared traversal.
        QTest::addColumn<Matrix>("moved");
        QTest::addColumn<double>("d");
        QTest::newRow("grazing") << Matrix::identity() << 0.2;
        QTest::newRow("turned") << Matrix(translation(0.1, 0.2, 0.05) * rotationZ(0.4)) << 0.15;
        QTest::newRow("apart") << translation(0, 0, 3) << 0.2;
        QTest::newRow("small d") << Matrix::identity() << 0.02;
    }
    void overlapKeepsEveryCloseVertex()
    {
        QFETCH(Matrix, moved);
        QFETCH(double, d);
        FacingPatches patches(30, moved, d);
        CMeshO &a = patches.a, &b = patches.b;
        OctreeSphere *ta = patches.ta.get(), *tb = patches.tb.get();
        std::deque<OctreeSphere::PointList *> near;
        ta->getCollisionPoints(*tb, near);
        // Collects the vertices of the leaves reached in the first tree. Some may be farther away
        // than d, and the test accepts that; only a missing one is an error.
        std::set<const CVertexO *> reached;
        for (auto *list : near)
            reached.insert(list->begin(), list->end());
        int close = 0;
        // Compares the placed vertices of a with those of b. One partner nearer than d settles a
        // vertex, hence the break.
        for (const CVertexO &v : a.vert)
            for (const CVertexO &w : b.vert) {
                const Vector4 p = placed(moved, v);
                if (distance(p, w.P()) < d) {
                    QVERIFY(reached.count(&v));
                    ++close;
                    break;
                }
            }
        // Far apart, nothing passes the coarse stage.
        if (moved(2, 3) > 1.0)
            QVERIFY(reached.empty());
        // Marks stay until cleared.
        QVERIFY(close == 0 || ta->getRootNode()->isCollision());
        ta->resetAllFlags();
        // A reset may leave the lowest bit set, but no higher one.
        forEachNode(ta->getRootNode(), [](const OctreeSphereNode *n) { QVERIFY(n->getFlags() <= 1u); });
    }

    // The traversal shared out over threads marks the same nodes of both trees and reaches
    // the same leaves in the same order as the one-thread walk (the order decides which
    // vertex the exact stage meets first).
    void sharedTraversalMarksTheSame_data() { overlapKeepsEveryCloseVertex_data(); }
    void sharedTraversalMarksTheSame()
    {
        QFETCH(Matrix, moved);
        QFETCH(double, d);
        // Uses a larger patch than the test above, which gives the threads more nodes to divide.
        FacingPatches patches(40, moved, d);
        OctreeSphere *ta = patches.ta.get(), *tb = patches.tb.get();
        auto flagsOf = [](const OctreeSphere &t) {
            std::vector<std::uint32_t> flags;
            forEachNode(t.getRootNode(), [&flags](const OctreeSphereNode *n) { flags.push_back(n->getFlags()); });
            return flags;
        };
        std::deque<OctreeSphere::PointList *> alone;
        ta->getCollisionPoints(*tb, alone);
        // The marks are copied before the reset, since both searches run on the same two trees.
        // That also makes the leaf list pointers of both results comparable.
        const auto aloneA = flagsOf(*ta), aloneB = flagsOf(*tb);
        ta->resetAllFlags();
        tb->resetAllFlags();
        // A pool of its own makes the thread count independent of the machine and of other users
        // of the global pool.
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        std::deque<OctreeSphere::PointList *> shared;
        ta->getCollisionPoints(*tb, shared, &pool, 4);
        QVERIFY(shared == alone);
        QVERIFY(flagsOf(*ta) == aloneA);
        QVERIFY(flagsOf(*tb) == aloneB);
        // The z shift is 0, 0.05 or 3 in the rows. Where the patches are near, an empty result
        // would make the comparisons above meaningless.
        if (moved(2, 3) < 1.0)
            QVERIFY(!alone.empty());
    }

    void emptyMeshGivesARootOnly()
    {
        CMeshO mesh;
        std::unique_ptr<OctreeSphere> tree(OctreeSphere::build(mesh, 7, -1));
        // Depth 7 is asked for, but without vertices no level is created and the depth reported is
        // 0.
        QCOMPARE(tree->getDepth(), 0u);
        QCOMPARE(tree->getRootNode()->getNumberOfNodes(), 1);
        QCOMPARE(tree->size(), 0);
    }
};

QTEST_MAIN(TestOctreeSphere)
#include "tst_octreesphere.moc"
