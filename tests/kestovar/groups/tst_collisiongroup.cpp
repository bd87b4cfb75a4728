/*
 * Exercises a collision group as a set of pointers into a mesh's faces: its cached measures,
 * normal and box, its vertex distances, the events it sends, and its face tests against a second
 * group. Groups are built by hand over small meshes whose areas, edges and contacts can be worked
 * out on paper. The face tests take one placement matrix per group, and their results are compared
 * with a test of every pair. They run both outside and inside the allocate and deallocate bracket,
 * because the bracket and the group's size decide which thread does the work.
 */
#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"
#include "ostrel/SceneTestSupport.h"
#include "tests/Meeting.h"

#include "kestovar/CollisionEvents.h"

#include <QtTest>

#include <cmath>
#include <thread>

using namespace collisiontest;
namespace cevents = qel::events::collision;

namespace {

/// A group holding every live face of the mesh.
CollisionGroup *groupOf(CMeshO &mesh, bool faceAdjacency, long id = 7)
{
    // The caller owns the returned group. It keeps the addresses of elements of mesh.face, so the
    // mesh has to outlive it and its face vector must not be reallocated meanwhile.
    auto *g = new CollisionGroup(id, faceAdjacency);
    for (CFaceO &f : mesh.face)
        if (!f.IsD())
            g->addFace(&f);
    return g;
}

// Meshes that skip this step have no neighbour links, and the perimeter test uses that for its
// second row. Call it after the last face is added, since the links describe the faces present at
// that moment.
void withTopology(CMeshO &m)
{
    qel::scene::mesh::updateFaceFaceTopology(m);
    qel::scene::mesh::updateVertexFaceTopology(m);
}

} // namespace

// The slots share no members, but the face-collision threads are static state of CollisionGroup. A
// slot that allocates them has to release them as often, or later slots that expect no running
// threads would fail.
class TestCollisionGroup : public QObject
{
    Q_OBJECT
private slots:
    void newGroupIsNamedByItsId()
    {
        CollisionGroup g(12, false);
        QCOMPARE(g.getName(), QStringLiteral("12"));
        // An invalid colour is how a new group says that none has been assigned. The normal is
        // likewise not computed until somebody asks for it.
        QVERIFY(!g.getColor().isValid());
        QVERIFY(!g.isNormalComputed());
    }

    void measures_data()
    {
        QTest::addColumn<bool>("adjacency");
        QTest::addColumn<double>("perimeter");
        QTest::newRow("with face-face adjacency") << true << 4.0;
        // Without adjacency every edge is a border edge, the shared diagonal twice.
        QTest::newRow("without adjacency") << false << 4.0 + 2.0 * std::sqrt(2.0);
    }
    void measures()
    {
        QFETCH(bool, adjacency);
        QFETCH(double, perimeter);
        CMeshO m = meshtest::quad();
        if (adjacency)
            withTopology(m);
        // The group's own adjacency flag is false in both rows, so the difference in the border
        // comes from the mesh's links alone. The unit square has 4 outer edges; unlinked, its two
        // triangles give 6 edges, and the diagonal of length sqrt(2) counts twice: 4 + 2.83 =
        // 6.83.
        std::unique_ptr<CollisionGroup> g(groupOf(m, false));
        QCOMPARE(g->getArea(), 1.0);
        QVERIFY(std::abs(g->getPerimeter() - perimeter) < 1e-12);
        QCOMPARE(int(g->getBorder().size()), adjacency ? 4 : 6);
        // Selection is read from the face flags at the time of the call. One of the two triangles
        // of the unit square is half its area.
        m.face[0].SetFaceSelected();
        QCOMPARE(g->getAreaOfSelectedFaces(), 0.5);
    }

    void needleTriangleHasNoArea()
    {
        // Three collinear corners for which rounding makes Heron's product negative.
        CMeshO m = meshtest::build({0, 0, 0, 1.0794390019018745, 2.11073364960716, 0, 1.5067156753004491, 2.946229912615603, 0},
                                   {0, 1, 2});
        // The square root of a negative product would be NaN, and one such face would turn the sum
        // for the whole group into NaN. The result has to be exactly zero, not merely small.
        CollisionGroup g(1, false);
        g.addFace(&m.face[0]);
        QVERIFY(!std::isnan(g.getArea()));
        QCOMPARE(g.getArea(), 0.0);
        CollisionGroup empty(2, false);
        QCOMPARE(empty.getArea(), 0.0);
        QCOMPARE(empty.getPerimeter(), 0.0);
    }

    void normalInversionNegatesTheCache()
    {
        CMeshO m = meshtest::quad();
        for (CFaceO &f : m.face)
            f.N() = qel::scene::Point3d(0, 0, 1);
        std::unique_ptr<CollisionGroup> g(groupOf(m, false));
        // The inversion is set before the normal is first requested, so it must also apply to a
        // value computed later. The fourth component stays 0 because the normal is a direction,
        // which translations must not move.
        g->setNormalInverted(true);
        QCOMPARE(g->getNormal()[2], -1.0);
        QCOMPARE(g->getNormal()[3], 0.0);
        // Changing the faces' normals behind its back shows the cache is kept.
        for (CFaceO &f : m.face)
            f.N() = qel::scene::Point3d(1, 0, 0);
        // Flipping back negates the stored (0, 0, -1) to (0, 0, 1). A fresh computation would give
        // (1, 0, 0), which appears only after the explicit reset below. Code that changes face
        // normals therefore has to call resetGroupNormal itself.
        g->setNormalInverted(false);
        QCOMPARE(g->getNormal()[2], 1.0);
        g->resetGroupNormal();
        QCOMPARE(g->getNormal()[0], 1.0);
    }

    void twoReadersComputeTheNormalOnce()
    {
        // A report on its thread and the drawing on the application thread ask for the
        // normal of the same new group at once: both get the computed value and the cache
        // holds it.
        CMeshO m = meshtest::quad();
        for (CFaceO &f : m.face)
            f.N() = qel::scene::Point3d(0, 0, 1);
        std::unique_ptr<CollisionGroup> g(groupOf(m, false));
        for (int round = 0; round < 50; ++round) {
            // The cache is emptied before the threads meet, so both can find it missing. A single
            // round could easily miss the overlap, hence the repetition.
            g->resetGroupNormal();
            testsupport::Meeting start(2);
            CollisionGroup::Vector4 there;
            bool met = false;
            std::thread reader([&] {
                met = start.arriveAndWait();
                there = g->getNormal();
            });
            const bool metHere = start.arriveAndWait();
            const CollisionGroup::Vector4 here = g->getNormal();
            // The join comes before any check: a failing check returns from the slot, and
            // destroying a thread that is still joinable ends the program. It also makes the
            // reader's writes to met and there visible here.
            reader.join();
            QVERIFY(met && metHere);
            QCOMPARE(here, CollisionGroup::Vector4(0, 0, 1, 0));
            QCOMPARE(there, here);
            QVERIFY(g->isNormalComputed());
        }
    }

    void eventsFireOnlyOnChange()
    {
        scenetest::EventRecorder recorder;
        recorder.listen(cevents::COLLISIONGROUP_RENAMED, scenetest::EventRecorder::Text);
        recorder.listen(cevents::COLLISIONGROUP_NORMAL_CHANGED);
        // The recorder is already listening when the group is made, so the zero count below covers
        // the constructor as well as the two setters that change nothing.
        CollisionGroup g(3, false);
        g.setName(QStringLiteral("3"));
        g.setLeftAligned(true); // already left aligned
        QCOMPARE(int(recorder.records.size()), 0);
        g.setName(QStringLiteral("molar"));
        QCOMPARE(recorder.count(cevents::COLLISIONGROUP_RENAMED), 1);
        // The rename event carries the previous name, so a listener can find what it stored under
        // it; the new name is available from the group.
        QCOMPARE(recorder.of(cevents::COLLISIONGROUP_RENAMED).front().text, QStringLiteral("3"));
        g.setLeftAligned(false);
        QVERIFY(g.isRightAligned());
        // Switching the alignment is reported as a change of the normal. The total stays at one
        // because neither the redundant setLeftAligned nor the renames add to it.
        QCOMPARE(recorder.count(cevents::COLLISIONGROUP_NORMAL_CHANGED), 1);
    }

    void deletionIsAnnounced()
    {
        scenetest::EventRecorder recorder;
        recorder.listen(cevents::COLLISIONGROUP_DELETED);
        auto *g = new CollisionGroup(1, false);
        delete g;
        QCOMPARE(recorder.count(cevents::COLLISIONGROUP_DELETED), 1);
        // The group is gone by now, so only its address is compared. The recorded sender must not
        // be dereferenced.
        QCOMPARE(recorder.records.front().sender, static_cast<const void *>(g));
    }

    void removeFaceKeepsSharedVertexDistances()
    {
        CMeshO m = meshtest::quad();
        std::unique_ptr<CollisionGroup> g(groupOf(m, false));
        for (CVertexO &v : m.vert)
            g->setDistance(&v, 0.1);
        // With true as second argument, distances of corners that no remaining face uses are
        // dropped. Of the four entries only that of vertex 3 goes, because face 0 still needs 0
        // and 2.
        g->removeFace(&m.face[1], true); // corners 0, 2, 3; 0 and 2 stay in face 0
        QCOMPARE(int(g->getDistanceField()->size()), 3);
        QVERIFY(!g->getDistanceField()->count(&m.vert[3]));
    }

    void cloneHasNoPrecursors()
    {
        CMeshO m = meshtest::quad();
        std::unique_ptr<CollisionGroup> g(groupOf(m, false));
        CollisionGroup p(1, false);
        g->addGroupReference(&p);
        g->setCollisionComment(QStringLiteral("  worn cusp \n"));
        // Asking for the box makes the group compute and keep it, so the check at the end can show
        // that the clone takes it over without a request of its own.
        g->boxUnder(Matrix::identity());
        std::unique_ptr<CollisionGroup> copy(g->clone());
        QVERIFY(copy->getPreCursors().empty());
        QCOMPARE(copy->getFaces(), g->getFaces());
        QCOMPARE(copy->getCollisionComment(), QStringLiteral("worn cusp"));
        QVERIFY(copy->hasModelBox());
    }

    void mergeKeepsTheLargerMapsValues()
    {
        CMeshO m = meshtest::quad();
        CollisionGroup a(1, false), b(2, false);
        a.addFace(&m.face[0]);
        b.addFace(&m.face[1]);
        a.setDistance(&m.vert[0], 0.5);
        b.setDistance(&m.vert[0], 0.1);
        b.setDistance(&m.vert[3], 0.1);
        // Vertex 0 has a distance in both groups. The map of b has two entries against one in a,
        // so its 0.1 replaces 0.5 even though a is the target. The target keeps its name, and the
        // source is left without faces or distances.
        a.merge(&b);
        QCOMPARE(a.getNumberOfFaces(), 2);
        QCOMPARE(a.getDistanceField()->at(&m.vert[0]), 0.1);
        QCOMPARE(a.getName(), QStringLiteral("1"));
        QCOMPARE(b.getNumberOfFaces(), 0);
        QVERIFY(b.getDistanceField()->empty());
    }

    void adjacencyRules()
    {
        // Faces 0 and 2 of the fan share the edge 0-1; a lone triangle touches vertex 2.
        CMeshO m = meshtest::build({0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 2, 2, 0, 3, 2, 0},
                                   {0, 1, 2, 1, 0, 3, 2, 4, 5});
        withTopology(m);
        // The second constructor argument selects the rule: false accepts a common vertex, true
        // demands a common edge. face[1] shares the edge between vertices 0 and 1 with face[0] and
        // passes both; face[2] shares only vertex 2 and passes just the first.
        CollisionGroup byVertex(1, false), byEdge(2, true);
        byVertex.addFace(&m.face[0]);
        byEdge.addFace(&m.face[0]);
        QVERIFY(byVertex.isAdjacent(&m.face[1]));
        QVERIFY(byVertex.isAdjacent(&m.face[2]));
        QVERIFY(byEdge.isAdjacent(&m.face[1]));
        QVERIFY(!byEdge.isAdjacent(&m.face[2]));
        CollisionGroup other(3, true);
        other.addFace(&m.face[1]);
        QVERIFY(byEdge.isAdjacent(&other));
    }

    void boxFollowsEveryMatrix()
    {
        // The box is kept in model coordinates, so a second request under another
        // placement sees the group where that placement puts it.
        CMeshO m = meshtest::quad();
        std::unique_ptr<CollisionGroup> g(groupOf(m, false));
        const auto atOrigin = g->boxUnder(Matrix::identity());
        // Index 0 is the smallest x and index 3 the largest, so the square from 0 to 1 becomes 5
        // to 6. If the first result were kept in world coordinates, this request would still
        // return 0.
        const auto moved = g->boxUnder(translation(5, 0, 0));
        QCOMPARE(atOrigin[0], 0.0);
        QCOMPARE(moved[0], 5.0);
        QCOMPARE(moved[3], 6.0);
        // A quarter turn takes (x, y) to (-y, x), so the smallest x becomes -1. The tolerance is
        // needed because the cosine of M_PI / 2 is not exactly zero.
        const auto turned = g->boxUnder(rotationZ(M_PI / 2));
        QVERIFY(std::abs(turned[0] + 1.0) < 1e-12);
    }

    void faceCollisionUnderPlacements_data()
    {
        QTest::addColumn<Matrix>("other");
        QTest::addColumn<bool>("collide");
        // The upright square then stands at x = 0.5, with y from 0.5 to 1.5 and z from -0.5 to
        // 0.5, and cuts the flat one along y from 0.5 to 1. The next two rows put it on the edge x
        // = 1 and just beyond: contact counts as a collision, and a gap of 1e-9 does not.
        QTest::newRow("crossing") << translation(0.5, 0.5, -0.5) << true;
        QTest::newRow("boxes touch in a plane") << translation(1.0, 0.0, 0.0) << true;
        QTest::newRow("a hair apart") << translation(1.0 + 1e-9, 0.0, 0.0) << false;
        QTest::newRow("far") << translation(10.0, 0.0, 0.0) << false;
    }
    void faceCollisionUnderPlacements()
    {
        QFETCH(Matrix, other);
        QFETCH(bool, collide);
        // A flat square against an upright square (x = 0 plane of the second mesh).
        CMeshO flat = meshtest::quad();
        CMeshO upright = meshtest::build({0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 2, 0, 2, 3});
        std::unique_ptr<CollisionGroup> a(groupOf(flat, false));
        std::unique_ptr<CollisionGroup> b(groupOf(upright, false));
        for (int threads = 0; threads < 2; ++threads) {
            if (threads)
                CollisionGroup::allocateFaceCollisionThreads();
            // Both pointers start as null, so a pair that was not found can be told from one that
            // was.
            CollisionGroup::MeetingFaces met{nullptr, nullptr};
            QCOMPARE(a->hasFaceCollision(b.get(), Matrix::identity(), other, false, &met), collide);
            // Tested on this thread (a small group), the pair found is told, and the single
            // pair passes the groups' own test.
            QCOMPARE(met.first != nullptr, collide);
            if (collide) {
                QVERIFY(a->getFaces().count(met.first) && b->getFaces().count(met.second));
                QVERIFY(CollisionGroup::facesMeetInGroups(met.first, met.second, Matrix::identity(), other));
            }
            FaceSet target;
            a->calculateTargetCollidingFaces(b.get(), Matrix::identity(), other, target);
            QCOMPARE(target.empty(), !collide);
            CollisionGroup::ElementFaceMap perModel;
            // The addresses of two local integers stand in for scene elements. This works only as
            // long as the called method uses them as map keys and never dereferences them.
            int keyA = 0, keyB = 0;
            a->calculateCollidingFacesPerModel(b.get(), Matrix::identity(), other,
                                               reinterpret_cast<qel::scene::SceneElement *>(&keyA),
                                               reinterpret_cast<qel::scene::SceneElement *>(&keyB), perModel);
            QCOMPARE(perModel.empty(), !collide);
            if (threads)
                CollisionGroup::deAllocateFaceCollisionThreads();
        }
    }

    void faceTestsFindWhatEveryPairFinds_data()
    {
        QTest::addColumn<Matrix>("other");
        QTest::addColumn<bool>("meet");
        QTest::newRow("cusps into each other") << translation(0.0, 0.0, -0.2) << true;
        QTest::newRow("turned and shifted") << Matrix(translation(0.3, -0.2, -0.25) * rotationZ(0.3)) << true;
        QTest::newRow("apart") << translation(0.0, 0.0, 1.0) << false;
    }
    void faceTestsFindWhatEveryPairFinds()
    {
        // The face tests look only at pairs whose boxes overlap: they must find exactly
        // the pairs the test of every pair finds.
        QFETCH(Matrix, other);
        QFETCH(bool, meet);
        CMeshO lower = jawPatch(16, 0.0, 1.0, 0.0);
        CMeshO upper = jawPatch(16, 0.25, -1.0, 0.4);
        std::unique_ptr<CollisionGroup> a(groupOf(lower, false));
        std::unique_ptr<CollisionGroup> b(groupOf(upper, false));
        const Matrix mine = Matrix::identity();
        FaceSet expectedTarget, expectedA, expectedB;
        // The reference result tests every face of one group against every face of the other,
        // without any box check in front. A pair wrongly skipped by the faster search then shows
        // up as a missing face.
        for (const CFaceO *f : a->getFaces())
            for (const CFaceO *g : b->getFaces())
                if (CollisionGroup::faceCollides(f, g, mine, other)) {
                    expectedTarget.insert(g);
                    expectedA.insert(f);
                    expectedB.insert(g);
                }
        // Guards the data row itself: a "meet" row whose patches did not touch would compare empty
        // sets and prove nothing.
        QCOMPARE(!expectedTarget.empty(), meet);
        int keyA = 0, keyB = 0;
        auto *elementA = reinterpret_cast<qel::scene::SceneElement *>(&keyA);
        auto *elementB = reinterpret_cast<qel::scene::SceneElement *>(&keyB);
        for (int threads = 0; threads < 2; ++threads) {
            if (threads)
                CollisionGroup::allocateFaceCollisionThreads();
            QCOMPARE(a->hasFaceCollision(b.get(), mine, other, false), !expectedTarget.empty());
            FaceSet target;
            a->calculateTargetCollidingFaces(b.get(), mine, other, target);
            QCOMPARE(target, expectedTarget);
            CollisionGroup::ElementFaceMap perModel;
            a->calculateCollidingFacesPerModel(b.get(), mine, other, elementA, elementB, perModel);
            QCOMPARE(perModel[elementA], expectedA);
            QCOMPARE(perModel[elementB], expectedB);
            if (threads) {
                // Groups this small are tested on the calling thread: the bracket (a
                // trajectory run's) started no thread for them.
                QVERIFY(!CollisionGroup::faceCollisionThreadsRunning());
                CollisionGroup::deAllocateFaceCollisionThreads();
            }
        }
    }

    // Small groups are face-tested on the calling thread even while the face-collision
    // threads run; from SharedFaceTestMinimum faces on they go to the threads, with the
    // same answer.
    void largeGroupsGoToTheThreadsWithTheSameAnswer_data() { faceTestsFindWhatEveryPairFinds_data(); }
    void largeGroupsGoToTheThreadsWithTheSameAnswer()
    {
        QFETCH(Matrix, other);
        QFETCH(bool, meet);
        // Solves 2 * n * n >= SharedFaceTestMinimum for n, rounded up. Were the minimum 1000, the
        // root of 500 would be about 22.4, giving n = 23 and 1058 faces. The check on the face
        // count below confirms that the patch is really large enough.
        const int n = int(std::ceil(std::sqrt(CollisionGroup::SharedFaceTestMinimum / 2.0)));
        CMeshO lower = jawPatch(n, 0.0, 1.0, 0.0);
        CMeshO upper = jawPatch(n, 0.25, -1.0, 0.4);
        std::unique_ptr<CollisionGroup> a(groupOf(lower, false));
        std::unique_ptr<CollisionGroup> b(groupOf(upper, false));
        QVERIFY(a->getFaces().size() >= CollisionGroup::SharedFaceTestMinimum);
        // Outside a bracket even this large group is tested on the calling thread, which gives the
        // answer that the threaded call has to repeat.
        const bool alone = a->hasFaceCollision(b.get(), Matrix::identity(), other, false);
        QCOMPARE(alone, meet);
        CollisionGroup::allocateFaceCollisionThreads();
        QCOMPARE(a->hasFaceCollision(b.get(), Matrix::identity(), other, false), meet);
        CollisionGroup::deAllocateFaceCollisionThreads();
    }

    void nestedServiceBracketsKeepTheThreads()
    {
        testsupport::CapturedLog log;
        const int n = int(std::ceil(std::sqrt(CollisionGroup::SharedFaceTestMinimum / 2.0)));
        CMeshO lower = jawPatch(n, 0.0, 1.0, 0.0);
        CMeshO upper = jawPatch(n, 0.25, -1.0, 0.4);
        std::unique_ptr<CollisionGroup> large(groupOf(lower, false));
        std::unique_ptr<CollisionGroup> partner(groupOf(upper, false));
        QVERIFY(!CollisionGroup::faceCollisionThreadsRunning());
        CollisionGroup::allocateFaceCollisionThreads(); // the controller
        CollisionGroup::allocateFaceCollisionThreads(); // a trajectory run inside it
        // The threads start with the first group large enough for them.
        QVERIFY(!CollisionGroup::faceCollisionThreadsRunning());
        QVERIFY(large->hasFaceCollision(partner.get(), Matrix::identity(), translation(0.0, 0.0, -0.2), false));
        QVERIFY(CollisionGroup::faceCollisionThreadsRunning());
        // Brackets are counted: the inner release leaves one open, so the threads stay for the
        // controller. Only the second release stops them, and a third has nothing to release and
        // is logged as an error.
        CollisionGroup::deAllocateFaceCollisionThreads();
        QVERIFY(CollisionGroup::faceCollisionThreadsRunning());
        CMeshO flat = meshtest::quad();
        std::unique_ptr<CollisionGroup> a(groupOf(flat, false));
        std::unique_ptr<CollisionGroup> b(groupOf(flat, false));
        QVERIFY(a->hasFaceCollision(b.get(), Matrix::identity(), Matrix::identity(), true));
        CollisionGroup::deAllocateFaceCollisionThreads();
        QVERIFY(!CollisionGroup::faceCollisionThreadsRunning());
        CollisionGroup::deAllocateFaceCollisionThreads();
        QVERIFY(log.sink->contains(QStringLiteral("released without allocation"), qel::log::Error));
        // Outside the brackets even a large group is tested here, starting nothing.
        QVERIFY(large->hasFaceCollision(partner.get(), Matrix::identity(), translation(0.0, 0.0, -0.2), false));
        QVERIFY(!CollisionGroup::faceCollisionThreadsRunning());
    }

    void faceWithoutCornersNeverCollides()
    {
        CMeshO m = meshtest::quad();
        CMeshO empty;
        // The added face has no vertices assigned. The test has to answer false for it instead of
        // reading corner positions; the last check shows that two proper faces sharing a diagonal
        // do collide.
        empty.addFaces(1);
        QVERIFY(!CollisionGroup::faceCollides(&empty.face[0], &m.face[0], Matrix::identity(), Matrix::identity()));
        QVERIFY(CollisionGroup::faceCollides(&m.face[0], &m.face[1], Matrix::identity(), Matrix::identity()));
    }
};

QTEST_MAIN(TestCollisionGroup)
#include "tst_collisiongroup.moc"
