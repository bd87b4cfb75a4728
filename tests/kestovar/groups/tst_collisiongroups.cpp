#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"
#include "ostrel/SceneTestSupport.h"

#include "kestovar/CollisionEvents.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace collisiontest;
namespace cevents = qel::events::collision;

namespace {

/// A strip of 6 triangles along x; faces i and i + 1 share an edge, faces 0 and 5 share
/// nothing.
CMeshO strip()
{
    QVector<double> xyz;
    for (int i = 0; i < 4; ++i)
        xyz << i << 0 << 0 << i << 1 << 0;
    QVector<int> corners;
    for (int i = 0; i < 3; ++i) {
        const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        corners << a << c << b << b << c << d;
    }
    CMeshO m = meshtest::build(xyz, corners);
    qel::scene::mesh::updateFaceFaceTopology(m);
    qel::scene::mesh::updateVertexFaceTopology(m);
    return m;
}

/// One step of the faces with the given indices.
void step(CollisionGroups &groups, CMeshO &m, std::initializer_list<int> faces)
{
    groups.startNewCollisionForTimeT();
    for (int f : faces)
        groups.addNewCollisonFace(&m.face[std::size_t(f)]);
    groups.finishNewCollisionForTimeT();
}

CollisionGroup *groupAt(CollisionGroups &groups, size_t t, int index)
{
    auto it = groups.getCollisionGroupTimeT(t)->begin();
    std::advance(it, index);
    return *it;
}

/// A step's groups as text: id, name, faces, precursors (by place in the previous step)
/// and where the colour came from (a precursor's place, or "new").
QStringList describe(CollisionGroups &groups, const CMeshO &m, size_t t)
{
    QStringList out;
    const CollisionGroups::GroupList *before = t > 0 ? groups.getCollisionGroupTimeT(t - 1) : nullptr;
    auto placeOf = [&](const CollisionGroup *g) {
        return before ? int(std::distance(before->begin(), std::find(before->begin(), before->end(), g))) : -1;
    };
    for (const CollisionGroup *g : *groups.getCollisionGroupTimeT(t)) {
        QStringList faces, precursors;
        for (const CFaceO *f : g->getFaces())
            faces << QString::number(m.index(f));
        for (const CollisionGroup *p : g->getPreCursors())
            precursors << QString::number(placeOf(p));
        precursors.sort();
        QString colour = QStringLiteral("new");
        if (before)
            for (const CollisionGroup *p : *before)
                if (p->getColor() == g->getColor())
                    colour = QString::number(placeOf(p));
        out << QStringLiteral("%1 %2 [%3] <%4> %5")
                   .arg(g->getID())
                   .arg(g->getName(), faces.join(','), precursors.join(','), colour);
    }
    return out;
}

/// How far apart two colours' hues lie on the hue circle, in degrees.
int hueDistance(const QColor &a, const QColor &b)
{
    const int d = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(d, 360 - d);
}

} // namespace

class TestCollisionGroups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The first colours of the process follow the documented rule on the standard
        // engine with its default seed, whatever the library's distributions do.
        std::mt19937 engine(5489u);
        for (int i = 0; i < 5; ++i) {
            unsigned hue = 360;
            while (hue > 359)
                hue = unsigned(engine()) / 11930464u;
            const QColor c = CollisionGroups::randomColor();
            QCOMPARE(c.hsvHue(), int(hue));
            QCOMPARE(c.hsvSaturation(), 255);
            QCOMPARE(c.value(), 255);
        }
        CollisionGroups::setEnableCalculatePredecessors(true);
        CollisionGroups::setUseFaceAdjacency(false);
    }

    void sameFaceTwiceIsRefused()
    {
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        groups.startNewCollisionForTimeT();
        QVERIFY(groups.addNewCollisonFace(&m.face[0]));
        QVERIFY(!groups.addNewCollisonFace(&m.face[0]));
        groups.finishNewCollisionForTimeT();
        QCOMPARE(int(groups.getCollisionGroupTimeT(0)->size()), 1);
        QCOMPARE(groups.getOverlayColorCount(), size_t(1));
        QVERIFY(groupAt(groups, 0, 0)->getColor().isValid());
    }

    void aConnectingFaceMergesGroups()
    {
        scenetest::EventRecorder recorder;
        recorder.listen(cevents::COLLISIONGROUP_DELETED);
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        groups.startNewCollisionForTimeT();
        groups.addNewCollisonFace(&m.face[0]);
        groups.addNewCollisonFace(&m.face[5]);
        QCOMPARE(groups.getGroupNameCounter(), 2L);
        for (int f : {2, 3}) // faces 1 and 4 share corners with both sides
            groups.addNewCollisonFace(&m.face[std::size_t(f)]);
        groups.finishNewCollisionForTimeT();
        QCOMPARE(int(groups.getCollisionGroupTimeT(0)->size()), 1);
        CollisionGroup *merged = groupAt(groups, 0, 0);
        QCOMPARE(merged->getID(), 0L);
        QCOMPARE(merged->getNumberOfFaces(), 4);
        QCOMPARE(recorder.count(cevents::COLLISIONGROUP_DELETED), 1);
        // Finished steps in vertex mode keep no vertex sets.
        QVERIFY(!merged->isAdjacent(&m.face[1]));
    }

    void predecessorsCarryIdsNamesAndColours()
    {
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0, 5});
        CollisionGroup *left = groupAt(groups, 0, 0);
        CollisionGroup *right = groupAt(groups, 0, 1);
        right->setName(QStringLiteral("distal"));
        // Step 1: face 5 alone opens a group with the old id and colour, named by its id;
        // face 0 then 1 continue the left group under its name.
        step(groups, m, {5, 0, 1});
        QCOMPARE(groups.getCollisionTimes(), size_t(2));
        CollisionGroup *again = groupAt(groups, 1, 0);
        QCOMPARE(again->getID(), right->getID());
        QCOMPARE(again->getName(), QString::number(right->getID()));
        QCOMPARE(again->getColor(), right->getColor());
        QCOMPARE(again->getPreCursors(), CollisionGroup::PreCursorSet{right});
        CollisionGroup *grown = groupAt(groups, 1, 1);
        QCOMPARE(grown->getID(), left->getID());
        QCOMPARE(grown->getPreCursors(), CollisionGroup::PreCursorSet{left});
        QCOMPARE(groups.getGroupNameCounter(), 4L);
    }

    void withoutPredecessorsEveryGroupIsNew()
    {
        CollisionGroups::setEnableCalculatePredecessors(false);
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0});
        step(groups, m, {0});
        CollisionGroups::setEnableCalculatePredecessors(true);
        QCOMPARE(groupAt(groups, 1, 0)->getID(), 1L);
        QVERIFY(groupAt(groups, 1, 0)->getPreCursors().empty());
    }

    void faceAdjacencyJoinsOnlyAcrossEdges()
    {
        CollisionGroups::setUseFaceAdjacency(true);
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0, 2}); // share a corner, not an edge
        QCOMPARE(int(groups.getCollisionGroupTimeT(0)->size()), 2);
        // Finished steps keep adjacency through shared edges.
        QVERIFY(groupAt(groups, 0, 0)->isAdjacent(&m.face[1]));
        CollisionGroups::setUseFaceAdjacency(false);
    }

    /// Faces offered in batches from several threads, shuffled and repeated, make the
    /// very groups that adding them one by one in mesh order makes: ids, names, faces,
    /// precursors and colours, in both adjacency modes, over steps that continue,
    /// merge and split groups; also when the groups are built on several threads from
    /// more faces than one range of the build (precursors found range by range).
    void offeredFacesMatchAddingInMeshOrder_data()
    {
        QTest::addColumn<bool>("faceAdjacency");
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("threads");
        for (bool mode : {false, true})
            for (int seed : {1, 2, 3})
                QTest::addRow("%s, seed %d", mode ? "faces" : "vertices", seed) << mode << seed << 16 << 1;
        for (bool mode : {false, true})
            for (int seed : {4, 5})
                QTest::addRow("%s, seed %d, ranges on 4 threads", mode ? "faces" : "vertices", seed) << mode << seed
                                                                                                    << 80 << 4;
    }
    void offeredFacesMatchAddingInMeshOrder()
    {
        QFETCH(bool, faceAdjacency);
        QFETCH(int, seed);
        QFETCH(int, side);
        QFETCH(int, threads);
        CollisionGroups::setUseFaceAdjacency(faceAdjacency);
        CMeshO m = jawPatch(side, 0.0, 1.0, 0.3); // 2 side² faces
        qel::scene::mesh::updateFaceFaceTopology(m);
        CollisionGroups oneByOne(nullptr), offered(nullptr);
        std::mt19937 random{unsigned(seed)};
        for (int t = 0; t < 4; ++t) {
            // Scattered discs of faces: several groups per step, moving between steps.
            std::vector<int> chosen;
            for (int f = 0; f < int(m.face.size()); ++f)
                if (random() % 5 < 2)
                    chosen.push_back(f);
            oneByOne.startNewCollisionForTimeT();
            for (int f : chosen)
                oneByOne.addNewCollisonFace(&m.face[size_t(f)]);
            oneByOne.finishNewCollisionForTimeT();

            std::vector<const CFaceO *> all;
            for (int f : chosen)
                all.insert(all.end(), 2, &m.face[size_t(f)]);
            std::shuffle(all.begin(), all.end(), random);
            offered.startNewCollisionForTimeT();
            std::vector<std::thread> offering;
            for (int k = 0; k < 3; ++k)
                offering.emplace_back([&, k]() {
                    const size_t n = all.size() / 3;
                    offered.offerFaces({all.begin() + long(k * n), k == 2 ? all.end() : all.begin() + long((k + 1) * n)});
                });
            for (std::thread &thread : offering)
                thread.join();
            if (threads > 1)
                QVERIFY(chosen.size() > CollisionGroups::BuildRangeFaces);
            offered.buildOfferedFaces(threads);
            offered.finishNewCollisionForTimeT();
            if (t == 1) {
                // A renamed group passes its name on when a later face joins it.
                for (CollisionGroups *g : {&oneByOne, &offered})
                    groupAt(*g, 1, 0)->setName(QStringLiteral("mesial"));
            }
            QCOMPARE(describe(offered, m, size_t(t)), describe(oneByOne, m, size_t(t)));
            // Distinct colours in both, so that the next step shows where each came from
            // (the random ones of the two stores differ).
            for (CollisionGroups *g : {&oneByOne, &offered}) {
                int k = 0;
                for (CollisionGroup *group : *g->getCollisionGroupTimeT(size_t(t)))
                    group->setColor(QColor(k++, t, 7));
            }
            QVERIFY(offered.getCollisionGroupTimeT(size_t(t))->size() > 1);
        }
        QCOMPARE(offered.getGroupNameCounter(), oneByOne.getGroupNameCounter());
        CollisionGroups::setUseFaceAdjacency(false);
    }

    /// A step where two groups would bear one name: a split of one precursor, and a group
    /// named after its precursor beside one opened with that precursor's id. The first in
    /// the step keeps the name, the other is numbered anew and coloured by its number; both
    /// ways of building a step agree.
    void everyGroupOfAStepHasItsOwnName_data()
    {
        QTest::addColumn<QVector<int>>("first");
        QTest::addColumn<QVector<int>>("second");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("a group splits in two") << QVector<int>{0, 1, 2, 3, 4, 5} << QVector<int>{0, 5}
                                               << QStringList{"0", "3"};
        // Face 0 opens group 1, face 1 joins it and names it after the precursor "0"; face 5,
        // apart, opens a group with the precursor's id.
        QTest::newRow("named after a precursor beside its id")
            << QVector<int>{1, 2, 3, 4, 5} << QVector<int>{0, 1, 5} << QStringList{"0", "3"};
    }
    void everyGroupOfAStepHasItsOwnName()
    {
        QFETCH(QVector<int>, first);
        QFETCH(QVector<int>, second);
        QFETCH(QStringList, names);
        CMeshO m = strip();
        CollisionGroups oneByOne(nullptr), offered(nullptr);
        for (const QVector<int> &faces : {first, second}) {
            oneByOne.startNewCollisionForTimeT();
            for (int f : faces)
                oneByOne.addNewCollisonFace(&m.face[size_t(f)]);
            oneByOne.finishNewCollisionForTimeT();
            std::vector<const CFaceO *> offer;
            for (int f : faces)
                offer.push_back(&m.face[size_t(f)]);
            offered.startNewCollisionForTimeT();
            offered.offerFaces(offer);
            offered.buildOfferedFaces();
            offered.finishNewCollisionForTimeT();
        }
        for (CollisionGroups *groups : {&oneByOne, &offered}) {
            QStringList got;
            for (const CollisionGroup *g : *groups->getCollisionGroupTimeT(1))
                got << g->getName();
            QCOMPARE(got, names);
            const CollisionGroup *kept = groupAt(*groups, 1, 0);
            const CollisionGroup *renamed = groupAt(*groups, 1, 1);
            QCOMPARE(kept->getColor(), groupAt(*groups, 0, 0)->getColor());
            QCOMPARE(renamed->getID(), 3L);
            QCOMPARE(renamed->getColor(), CollisionGroups::groupColor(3));
            // A later group of the user's takes a number no group of the step bears.
            groups->addGroupFromFaces(FaceSet{&m.face[3]}, 1);
            QStringList all;
            for (const CollisionGroup *g : *groups->getCollisionGroupTimeT(1))
                all << g->getName();
            QCOMPARE(all.removeDuplicates(), 0);
        }
        QCOMPARE(describe(offered, m, 1), describe(oneByOne, m, 1));
    }

    /// Groups of neighbouring numbers get hues far apart; each number always the same colour.
    void neighbouringNumbersGetDistinctColours_data()
    {
        QTest::addColumn<long>("id");
        QTest::addColumn<long>("other");
        QTest::addColumn<int>("atLeast");
        for (long id : {0L, 3L, 4L, 41L, 1000L})
            QTest::addRow("%ld and %ld", id, id + 1) << id << id + 1 << 120;
        QTest::newRow("3 and 5") << 3L << 5L << 80;
        for (long id : {0L, 12L, 57L})
            for (long other = id + 3; other < id + 8; ++other)
                QTest::addRow("%ld and %ld", id, other) << id << other << 30;
    }
    void neighbouringNumbersGetDistinctColours()
    {
        QFETCH(long, id);
        QFETCH(long, other);
        QFETCH(int, atLeast);
        const QColor a = CollisionGroups::groupColor(id);
        const QColor b = CollisionGroups::groupColor(other);
        QVERIFY2(hueDistance(a, b) >= atLeast, qPrintable(QStringLiteral("%1 and %2").arg(a.name(), b.name())));
        QCOMPARE(a.hsvSaturation(), 255);
        QCOMPARE(a.value(), 255);
        QCOMPARE(CollisionGroups::groupColor(id), a);
    }

    /// The groups of one step, numbered 0 to 7 as they open, are coloured by their numbers.
    void newGroupsAreColouredByTheirNumbers()
    {
        CMeshO m = jawPatch(16, 0.0, 1.0, 0.3);
        CollisionGroups groups(nullptr);
        groups.startNewCollisionForTimeT();
        // One face of cells four rows and eight columns apart: no two touch.
        for (int k = 0; k < 8; ++k)
            groups.addNewCollisonFace(&m.face[size_t(2 * (4 * (k / 2) * 16 + 8 * (k % 2)))]);
        groups.finishNewCollisionForTimeT();
        const CollisionGroups::GroupList &step = *groups.getCollisionGroupTimeT(0);
        QCOMPARE(int(step.size()), 8);
        const CollisionGroup *previous = nullptr;
        for (const CollisionGroup *g : step) {
            QCOMPARE(g->getColor(), CollisionGroups::groupColor(g->getID()));
            if (previous)
                QVERIFY(hueDistance(previous->getColor(), g->getColor()) >= 120);
            previous = g;
        }
    }

    void protocolMisuseIsReported()
    {
        testsupport::CapturedLog log;
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        groups.finishNewCollisionForTimeT();
        QCOMPARE(groups.getCollisionTimes(), size_t(1));
        QVERIFY(log.sink->contains(QStringLiteral("without calling startNewCollisionForTimeT"), qel::log::Error));
        groups.startNewCollisionForTimeT();
        groups.addNewCollisonFace(&m.face[0]);
        groups.startNewCollisionForTimeT();
        groups.finishNewCollisionForTimeT();
        QCOMPARE(groups.getCollisionTimes(), size_t(3));
        QCOMPARE(groups.getCollidingFacesForTimestep(1), 1);
        QVERIFY(!groups.addNewCollisonFace(&m.face[1]));
    }

    // The collision window asks the number of steps on the application thread, without
    // the results' lock, while a pass appends one on its command thread (under
    // ThreadSanitizer the count read beside the append was a race).
    void stepCountReadWhileAPassAppends()
    {
        CollisionGroups groups(nullptr);
        constexpr size_t Steps = 2000;
        std::atomic<bool> done{false};
        std::thread pass([&groups, &done] {
            for (size_t i = 0; i < Steps; ++i)
                groups.addCollisionGroupsAndIncTimeT(new CollisionGroups::GroupList);
            done = true;
        });
        size_t seen = 0;
        bool ordered = true;
        while (!done.load()) {
            const size_t now = groups.getCollisionTimes();
            ordered = ordered && now >= seen && now <= Steps;
            seen = std::max(seen, now);
        }
        pass.join();
        QVERIFY(ordered);
        QCOMPARE(groups.getCollisionTimes(), Steps);
    }

    void stepsAreRemovedAndHandedOut()
    {
        testsupport::CapturedLog log;
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        QVERIFY(groups.notchLastGroups() == nullptr);
        QVERIFY(log.sink->contains(QStringLiteral("timestep to notch does not exist"), qel::log::Error));
        step(groups, m, {0});
        groups.deleteTimestep(1);
        QVERIFY(log.sink->contains(QStringLiteral("timestep to delete does not exist"), qel::log::Error));
        QCOMPARE(groups.getCollisionTimes(), size_t(1));
        auto *latched = new CollisionGroups::GroupList;
        groups.latchAsLastGroups(latched);
        QCOMPARE(groups.getOverlayColorTimeT(1), QColor(255, 0, 0));
        std::unique_ptr<CollisionGroups::GroupList> notched(groups.notchLastGroups());
        QCOMPARE(notched.get(), latched);
        QVERIFY(groups.getCollisionGroupTimeT(1) == nullptr);
        groups.deleteTimestep(0);
        QCOMPARE(groups.getCollisionTimes(), size_t(0));
        QCOMPARE(groups.getOverlayColorCount(), size_t(0));
    }

    void wrongIndicesGiveSafeDefaults()
    {
        // Formerly fatal: the program ended. Now logged with an empty result.
        testsupport::CapturedLog log;
        CMeshO m = strip();
        CollisionGroups a(nullptr), b(nullptr);
        step(a, m, {0});
        QVERIFY(!a.hasFaceCollision(0, &b, Matrix::identity(), Matrix::identity()));
        QVERIFY(log.sink->contains(QStringLiteral("Face collision with wrong index"), qel::log::Error));
        FaceSet faces;
        a.calculateTargetCollidingFaces(3, &b, Matrix::identity(), Matrix::identity(), faces);
        QVERIFY(faces.empty());
        a.deleteGroup(groupAt(a, 0, 0), 4);
        a.findGroupAndreLink(nullptr, nullptr, 4);
        QVERIFY(log.sink->contains(QStringLiteral("times out of sync"), qel::log::Error));
        QCOMPARE(a.getOverlayColorTimeT(9), QColor(255, 0, 0));
        QCOMPARE(a.getCollidingFacesForTimestep(9), 0);
        QCOMPARE(a.getCollisonAreaForTimeT(9), 0.0);
    }

    void facesCollideBetweenStores()
    {
        CMeshO m = strip();
        CollisionGroups a(nullptr), b(nullptr);
        step(a, m, {0, 1});
        step(b, m, {1});
        QVERIFY(a.hasFaceCollision(0, &b, Matrix::identity(), Matrix::identity()));
        QVERIFY(!a.hasFaceCollision(0, &b, Matrix::identity(), translation(0, 0, 1)));
        FaceSet hit;
        a.calculateTargetCollidingFaces(0, &b, Matrix::identity(), Matrix::identity(), hit);
        QCOMPARE(indicesOf(m, hit), std::set<size_t>{1});
    }

    void deletingAGroupUnlinksItsSuccessors()
    {
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0});
        step(groups, m, {0});
        groups.deleteGroup(groupAt(groups, 0, 0), 0);
        QVERIFY(groups.getCollisionGroupTimeT(0)->empty());
        QVERIFY(groupAt(groups, 1, 0)->getPreCursors().empty());
    }

    void userGroupsFromFaces()
    {
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0, 1, 2});
        step(groups, m, {2});
        CollisionGroup *first = groupAt(groups, 0, 0);
        first->setDistance(m.face[2].V(0), 0.05);
        groups.addGroupFromFaces(FaceSet{&m.face[2]}, 0);
        QCOMPARE(int(groups.getCollisionGroupTimeT(0)->size()), 2);
        QCOMPARE(first->getNumberOfFaces(), 2);
        CollisionGroup *made = nullptr;
        for (CollisionGroup *g : *groups.getCollisionGroupTimeT(0))
            if (g != first)
                made = g;
        QVERIFY(made->getDistanceField()->count(m.face[2].V(0)));
        // The next step's group is continued by the new group now.
        QCOMPARE(groupAt(groups, 1, 0)->getPreCursors(), CollisionGroup::PreCursorSet{made});
    }

    void appendFromClonesAndRelinks()
    {
        CMeshO m = strip();
        CollisionGroups source(nullptr), target(nullptr);
        step(source, m, {0});
        step(source, m, {0, 1});
        target.appendFrom(&source);
        QCOMPARE(target.getCollisionTimes(), size_t(2));
        QCOMPARE(target.getOverlayColorCount(), size_t(2));
        QVERIFY(groupAt(target, 0, 0) != groupAt(source, 0, 0));
        QCOMPARE(groupAt(target, 1, 0)->getPreCursors(), CollisionGroup::PreCursorSet{groupAt(target, 0, 0)});
    }

    void sortByName()
    {
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0, 5});
        groupAt(groups, 0, 0)->setName(QStringLiteral("zeta"));
        groupAt(groups, 0, 1)->setName(QStringLiteral("alpha"));
        groups.sort(0);
        QCOMPARE(groupAt(groups, 0, 0)->getName(), QStringLiteral("alpha"));
    }

    void readersSeeWholeSteps()
    {
        // Steps are appended under the write lock: a reader holding the read lock keeps
        // the deque unchanged until it lets go.
        CMeshO m = strip();
        CollisionGroups groups(nullptr);
        step(groups, m, {0});
        groups.getLock()->lockForRead();
        groups.startNewCollisionForTimeT();
        groups.addNewCollisonFace(&m.face[1]);
        QThread *writer = QThread::create([&]() { groups.finishNewCollisionForTimeT(); });
        writer->start();
        QVERIFY(!writer->wait(200));
        QCOMPARE(groups.getCollisionTimes(), size_t(1));
        groups.getLock()->unlock();
        QVERIFY(writer->wait());
        delete writer;
        QCOMPARE(groups.getCollisionTimes(), size_t(2));
    }
};

QTEST_MAIN(TestCollisionGroups)
#include "tst_collisiongroups.moc"
