/*
 * Fills sphere octrees with the triangles of meshes, pairs up the overlapping nodes of two trees,
 * and passes the pairs to the test of the actual triangles. A triangle that crosses octants is
 * entered in several leaves, so the size of a tree counts entries, not faces. A pair list is
 * handed to recycleCollisionNodeList after use, and the node marks of a search stay until
 * resetAllFlags. The triangles' own spheres are kept in a table per mesh, which fills as faces
 * enter a tree and is emptied by forgetMesh.
 */
#include "kestovar/CollisionTestSupport.h"

#include "kestovar/octree/OctreeSphereTriangle.h"
#include "kestovar/octree/TriangleSphere.h"

#include <QThreadPool>
#include <QtTest>

// The triangle octree: lazy filling, pair order, placement, the parallel triangle test,
// and the per-mesh sphere cache with degenerate triangles.

using namespace collisiontest;
using qel::collision::OctreeSphereTriangle;
using qel::collision::OctreeSphereTriangleNode;
using qel::collision::TriangleSphere;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

/// The tree of a mesh as the trajectory engine makes it: root around the bounding box,
/// lazy, filled face by face.
std::unique_ptr<OctreeSphereTriangle> treeOf(CMeshO &mesh, unsigned int depth)
{
    // The limits start reversed so that the first vertex replaces them all. A mesh without
    // vertices would leave them so and give no usable sphere; callers pass at least one vertex.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const CVertexO &v : mesh.vert)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v.P()[i]);
            hi[i] = std::max(hi[i], v.P()[i]);
        }
    const Vector4 c((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2, 1);
    // Half the diagonal of the box, the smallest radius around its centre that holds all its
    // corners.
    const double r = 0.5 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
    std::unique_ptr<OctreeSphereTriangle> tree(new OctreeSphereTriangle(depth, c, r, true));
    // The tree refers to the faces by address, so the mesh has to outlive it and keep its face
    // array in place.
    for (const CFaceO &f : mesh.face)
        tree->addOptimizedFace(&f);
    return tree;
}

} // namespace

class TestOctreeSphereTriangle : public QObject
{
    Q_OBJECT
private slots:
    void depthZeroRootTakesEveryFace()
    {
        CMeshO mesh = cube(2);
        auto tree = treeOf(mesh, 0);
        QVERIFY(tree->getRootNode()->isLeaf());
        QCOMPARE(tree->size(), int(mesh.face.size()));
    }

    void facesAcrossOctantsSitInSeveralLeaves()
    {
        CMeshO mesh = cube(1); // big triangles, each spanning octants
        auto tree = treeOf(mesh, 2);
        QVERIFY(tree->size() > int(mesh.face.size()));
        // The caller owns the returned list. It repeats a face for each leaf that holds it; the
        // set below reduces it to distinct faces and shows that none is missing.
        std::unique_ptr<OctreeSphereTriangle::FaceList> all(tree->getRootNode()->getRecursiveFaces());
        QCOMPARE(int(all->size()), tree->size());
        QCOMPARE(std::set<const CFaceO *>(all->begin(), all->end()).size(), mesh.face.size());
    }

    void pairsListTheDeeperTreeFirst()
    {
        CMeshO a = cube(3), b = cube(3, 1.0, 0.5);
        auto deep = treeOf(a, 3);
        auto shallow = treeOf(b, 2);
        deep->setDistance(0.1);
        shallow->setDistance(0.1);
        // Asking from either side has to give the same order, because the greater depth decides,
        // not the tree that was asked.
        for (bool fromShallow : {true, false}) {
            OctreeSphereTriangle::PairList *pairs =
                fromShallow ? shallow->getCollisions(*deep) : deep->getCollisions(*shallow);
            QVERIFY(!pairs->empty());
            for (const auto *p : *pairs) {
                // The first node of a pair has to be a leaf at full depth. The second is checked
                // only for its mark, so code that uses the pairs should not assume more about it
                // from this test.
                QVERIFY(p->first->isLeaf());
                QCOMPARE(p->first->getDepthLeft(), 0);
                QVERIFY(p->first->getFlags() & OctreeSphereTriangleNode::FirstLeafFlag);
                QVERIFY(p->second->getFlags() & OctreeSphereTriangleNode::SecondPartnerFlag);
            }
            // The leaf of the first entry belongs to the deeper tree.
            const OctreeSphereTriangleNode *root = pairs->front()->first;
            // A node does not name its tree, so the climb to the root shows which one it belongs
            // to.
            while (root->getParent())
                root = root->getParent();
            QCOMPARE(root, deep->getRootNode());
            OctreeSphereTriangle::recycleCollisionNodeList(pairs);
            // Without this, the marks of the first search would still be there in the second round
            // and its flag checks could pass on them.
            deep->resetAllFlags();
            shallow->resetAllFlags();
        }
        // Equal depths: the tree asked comes first.
        auto other = treeOf(b, 3);
        other->setDistance(0.1);
        OctreeSphereTriangle::PairList *pairs = other->getCollisions(*deep);
        const OctreeSphereTriangleNode *root = pairs->front()->first;
        while (root->getParent())
            root = root->getParent();
        QCOMPARE(root, other->getRootNode());
        OctreeSphereTriangle::recycleCollisionNodeList(pairs);
    }

    void touchingSpheresOverlapAtDistanceZero()
    {
        const Vector4 c(0, 0, 0, 1);
        // The spheres have radius 1 and centres 2 apart, so they touch in one point and the limit
        // counts as overlap. Moving one by 0.01 makes the gap 2.01 against a sum of 2. Neither
        // tree holds a face, so the pair comes from the spheres alone.
        OctreeSphereTriangle a(0, c, 1.0, false), b(0, Vector4(2, 0, 0, 1), 1.0, false);
        OctreeSphereTriangle::PairList *pairs = a.getCollisions(b);
        QCOMPARE(int(pairs->size()), 1);
        OctreeSphereTriangle::recycleCollisionNodeList(pairs);
        a.resetAllFlags();
        b *= translation(0.01, 0, 0);
        pairs = a.getCollisions(b);
        QCOMPARE(int(pairs->size()), 0);
        OctreeSphereTriangle::recycleCollisionNodeList(pairs);
    }

    void identityReturnsToTheBuiltPlace()
    {
        CMeshO mesh = jawPatch(10, 0, 1, 0);
        auto tree = treeOf(mesh, 3);
        std::vector<Vector4> built;
        // A std::function, because a lambda cannot call itself by name otherwise. Entries of a
        // child list can be null here and are skipped.
        std::function<void(const OctreeSphereTriangleNode *)> walk = [&](const OctreeSphereTriangleNode *n) {
            built.push_back(n->getCenter());
            if (n->getChilds())
                for (auto *c : *n->getChilds())
                    if (c)
                        walk(c);
        };
        walk(tree->getRootNode());
        *tree *= translation(5, 5, 5) * rotationZ(1.0);
        *tree *= Matrix(); // singular: no exception
        *tree *= Matrix::identity();
        std::vector<Vector4> after;
        // The walk appends to built, so the swap moves the original centres into after and leaves
        // built empty for the second walk. From here on after holds the earlier state and built
        // the later one.
        std::swap(after, built);
        walk(tree->getRootNode());
        QCOMPARE(built.size(), after.size());
        for (std::size_t i = 0; i < built.size(); ++i)
            QVERIFY(built[i] == after[i]);
    }

    void triangleTestOfThePairs_data()
    {
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<bool>("contact");
        // The second cube starts at x = 1.1; moved by -0.5 it starts at 0.6, inside the first. The
        // shifts of 0.05 in y and z keep the side faces from lying in common planes.
        QTest::newRow("interpenetrating") << translation(-0.5, 0.05, 0.05) << true;
        // The gap of 0.1 is below the distance of 0.2 set on the trees, so the sphere stage can
        // still return pairs. The triangle test has to reject them.
        QTest::newRow("0.1 apart") << Matrix::identity() << false;
        // Turns the second cube by 0.5 about the point (1.1, 0.5). Its corner at (1.1, 1) goes to
        // about (0.86, 0.94), which is inside the first cube.
        QTest::newRow("turned into contact") << Matrix(translation(1.1, 0.5, 0) * rotationZ(0.5) * translation(-1.1, -0.5, 0)) << true;
    }
    void triangleTestOfThePairs()
    {
        QFETCH(Matrix, partner);
        QFETCH(bool, contact);
        ElementHandle a = model(QStringLiteral("a"), cube(4));
        ElementHandle b = model(QStringLiteral("b"), cube(4, 1.0, 1.1));
        auto ta = treeOf(meshOf(a), 2);
        auto tb = treeOf(meshOf(b), 2);
        ta->setDistance(0.2);
        tb->setDistance(0.2);
        *tb *= partner;
        OctreeSphereTriangle::PairList *pairs = ta->getCollisions(*tb);
        // The second model needs the same matrix here as its tree got above; otherwise the
        // triangles would be tested in another position than the one the pairs were found for.
        ElementMatrixMap matrices{{a, Matrix::identity()}, {b, partner}};
        QCOMPARE(OctreeSphereTriangle::hasCollision(pairs, &matrices), contact);
        OctreeSphereTriangle::recycleCollisionNodeList(pairs);
    }

    void everyPairIsTested_data()
    {
        QTest::addColumn<int>("extra");
        QTest::newRow("as many pairs as threads") << 0;
        QTest::newRow("one more") << 1;
    }
    void everyPairIsTested()
    {
        // Only the last pair holds the contact, so it is found only if every pair runs.
        QFETCH(int, extra);
        // The number of pairs follows the pool size. With 8 threads and one extra, eight distant
        // pairs come first and the contact is the ninth, which a share per thread rounded down
        // would leave out.
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        ElementHandle a = model(QStringLiteral("a"), cube(1));
        ElementHandle b = model(QStringLiteral("b"), cube(1, 1.0, 0.5));
        ElementHandle far = model(QStringLiteral("far"), cube(1, 1.0, 10.0));
        // Each root is a leaf of radius 1 around a unit cube, whose half diagonal is about 0.866,
        // so all of its faces fit and one pair covers a whole cube.
        OctreeSphereTriangle ta(0, Vector4(0.5, 0.5, 0.5, 1), 1.0, true), tb(0, Vector4(1, 0.5, 0.5, 1), 1.0, true),
            tf(0, Vector4(10.5, 0.5, 0.5, 1), 1.0, true);
        ta.fillUpOptimizedOctreeLeafs(&meshOf(a));
        tb.fillUpOptimizedOctreeLeafs(&meshOf(b));
        tf.fillUpOptimizedOctreeLeafs(&meshOf(far));
        // The pair type takes nodes that can be changed, while the tree gives out its root as
        // const.
        OctreeSphereTriangleNode *na = const_cast<OctreeSphereTriangleNode *>(ta.getRootNode());
        // Built by hand on the heap in the shape getCollisions returns, so that it can go to
        // recycleCollisionNodeList in the same way.
        auto *pairs = new OctreeSphereTriangle::PairList;
        for (int i = 0; i < threads + extra - 1; ++i)
            pairs->push_back(new OctreeSphereTriangleNode::sCollisionNodes(
                na, const_cast<OctreeSphereTriangleNode *>(tf.getRootNode())));
        pairs->push_back(new OctreeSphereTriangleNode::sCollisionNodes(na, const_cast<OctreeSphereTriangleNode *>(tb.getRootNode())));
        ElementMatrixMap matrices{{a, Matrix::identity()}, {b, Matrix::identity()}, {far, Matrix::identity()}};
        QVERIFY(OctreeSphereTriangle::hasCollision(pairs, &matrices));
        OctreeSphereTriangle::recycleCollisionNodeList(pairs);
        auto *empty = new OctreeSphereTriangle::PairList;
        QVERIFY(!OctreeSphereTriangle::hasCollision(empty, &matrices));
        OctreeSphereTriangle::recycleCollisionNodeList(empty);
    }

    void degenerateTrianglesGetAFiniteSphere_data()
    {
        QTest::addColumn<QVector<double>>("corners");
        // This row and the next two have zero area, where a circumscribed circle does not exist or
        // is not unique, so a formula dividing by the area would give infinity or NaN. The right
        // triangle is the ordinary case beside them.
        QTest::newRow("collinear") << QVector<double>{0, 0, 0, 1, 0, 0, 3, 0, 0};
        QTest::newRow("two equal corners") << QVector<double>{0, 0, 0, 0, 0, 0, 0, 2, 0};
        QTest::newRow("a point") << QVector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("right triangle") << QVector<double>{0, 0, 0, 2, 0, 0, 0, 2, 0};
    }
    void degenerateTrianglesGetAFiniteSphere()
    {
        QFETCH(QVector<double>, corners);
        CMeshO mesh = meshtest::build(corners, {0, 1, 2});
        std::unique_ptr<TriangleSphere::TriangleSphereInfo> s(TriangleSphere::createInfo(&mesh.face[0]));
        // Checked apart from the containment below, which an infinite radius would pass for any
        // corner.
        QVERIFY(std::isfinite(s->radius));
        for (int k = 0; k < 3; ++k) {
            QVERIFY(std::isfinite(s->center[k]));
            const auto &p = mesh.vert[std::size_t(k)].P();
            const double d = std::sqrt((p[0] - s->center[0]) * (p[0] - s->center[0]) +
                                       (p[1] - s->center[1]) * (p[1] - s->center[1]) +
                                       (p[2] - s->center[2]) * (p[2] - s->center[2]));
            QVERIFY(d <= s->radius + 1e-12);
        }
    }

    void spheresAreCachedPerMesh()
    {
        CMeshO a = cube(2), b = cube(2, 1.0, 0.5);
        // The table is asked for by mesh address, and a local mesh of an earlier test may have had
        // the same one.
        TriangleSphere::forgetMesh(&a);
        QCOMPARE(TriangleSphere::cachedSpheres(&a), std::size_t(0));
        // A face never put into a tree is computed, not assumed to overlap.
        QVERIFY(TriangleSphere::spheresInterlap(&a.face[0], &a.face[0]));
        CMeshO far = cube(2, 1.0, 50.0);
        QVERIFY(!TriangleSphere::spheresInterlap(&a.face[0], &far.face[0]));
        auto tree = treeOf(a, 2);
        // One sphere per face, although a face may have been entered in several leaves.
        QCOMPARE(TriangleSphere::cachedSpheres(&a), a.face.size());
        // An edit that moves the arrays makes the table stale; it is rebuilt on use.
        a.vert.reserve(a.vert.capacity() * 2 + 16);
        // The size asked for exceeds the capacity even when that is 0, so the vertices are certain
        // to move. The old entries must then no longer be counted.
        QCOMPARE(TriangleSphere::cachedSpheres(&a), std::size_t(0));
        // Done before the meshes go out of scope, so that a later mesh at the same address does
        // not meet their entries.
        TriangleSphere::forgetMesh(&a);
        TriangleSphere::forgetMesh(&b);
        TriangleSphere::forgetMesh(&far);
    }

    void memoryEstimate()
    {
        // A full tree has 1 node at depth 0, 1 + 8 = 9 at depth 1 and 1 + 8 + 64 = 73 at depth 2,
        // each counted with the same size.
        QCOMPARE(OctreeSphereTriangle::calculateMemory(0), 112);
        QCOMPARE(OctreeSphereTriangle::calculateMemory(1), 112 * 9);
        QCOMPARE(OctreeSphereTriangle::calculateMemory(2), 112 * 73);
    }

    void optimizeAndShrink()
    {
        CMeshO mesh = cube(3);
        // Unlike treeOf, this makes a tree that is not lazy. The radius 0.87 is just above the
        // half diagonal of the unit cube, 0.866.
        OctreeSphereTriangle tree(3, Vector4(0.5, 0.5, 0.5, 1), 0.87, false);
        tree.fillUpOctreeLeafs(&mesh);
        const int entries = tree.size();
        tree.optimize();
        QCOMPARE(tree.size(), entries);
        tree.shrink(2);
        QCOMPARE(tree.getDepth(), 2u);
        // Faces move up when the lowest level goes, but a face that was in two leaves still counts
        // twice: the entries are moved, not merged.
        QCOMPARE(tree.size(), entries);
        tree.shrink(5); // deeper than it is: refused
        QCOMPARE(tree.getDepth(), 2u);
    }
};

QTEST_MAIN(TestOctreeSphereTriangle)
#include "tst_octreespheretriangle.moc"
