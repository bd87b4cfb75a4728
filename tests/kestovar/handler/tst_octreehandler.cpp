/*
 * Checks the octree and kd-tree handler, and the real-time handler, against brute-force results
 * and against themselves under different thread counts. Most tests build a bound pair of models,
 * run one or more passes with a matrix per model, stop the handler's tools and then read groups,
 * faces and distances as mesh indices. Distance, thread count, sharing threshold and leaf reuse
 * are process-wide settings, so tests set them just before the pass they concern and put them
 * back. Several tests depend on the order of passes, because a handler keeps its octrees, near
 * leaves and measured time from one pass to the next.
 */
#include "kestovar/CollisionTestSupport.h"

#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"
#include "kestovar/handler/realtime/RealTimeCollision.h"
#include "harrowby/ProjectSettings.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"

#include <QtTest>

// The default (octree + kd-tree) handler and the real-time handler against the
// brute-force oracle: the same colliding faces, vertices and distances on the fixtures,
// at several matrices, distances and thread counts; then the octree bookkeeping.

using namespace collisiontest;
using qel::collision::CollisionHandler;
using qel::collision::handler::RealTimeCollision;
using qel::collision::handler::bruteforce::BruteForceHandler;
using qel::collision::handler::kdtree::KDTreeHandlerThCPLIGL;
using qel::collision::handler::kdtree::OctreeKDTreeHandlerThCPLIGL;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

// Writes the shared setting only. Tests call it before constructing a handler; for a handler that
// already exists, SETTINGS_CHANGED is fired as well, as octreesAreBuiltOnceAndPlacedByMatrix does.
void setDistance(double d)
{
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), d);
}

/// Indices of the vertices of mine that lie closer than d to some vertex of other.
std::set<size_t> close(const CMeshO &mine, const Matrix &mMine, const CMeshO &other, const Matrix &mOther, double d)
{
    // The partner's vertices are placed once up front. Doing it in the inner loop would repeat the
    // matrix product for each pair, which is costly on the fixture with 20,000 faces a model.
    std::vector<Vector4> placed;
    for (const CVertexO &w : other.vert)
        if (!w.IsD())
            placed.push_back(mOther * Vector4(w.P()[0], w.P()[1], w.P()[2], 1.0));
    std::set<size_t> out;
    for (const CVertexO &v : mine.vert) {
        if (v.IsD())
            continue;
        const Vector4 p = mMine * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
        for (const Vector4 &q : placed) {
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < d) {
                out.insert(mine.index(v));
                // Only membership is wanted, so the first partner vertex under d ends the search.
                // nearestWithin cannot stop early like this, because it needs the minimum.
                break;
            }
        }
    }
    return out;
}

/// The smallest distance below d from each vertex of mine to a vertex of other, by index.
std::map<size_t, double> nearestWithin(const CMeshO &mine, const Matrix &mMine, const CMeshO &other,
                                       const Matrix &mOther, double d)
{
    std::vector<Vector4> placed;
    for (const CVertexO &w : other.vert)
        if (!w.IsD())
            placed.push_back(mOther * Vector4(w.P()[0], w.P()[1], w.P()[2], 1.0));
    std::map<size_t, double> out;
    for (const CVertexO &v : mine.vert) {
        if (v.IsD())
            continue;
        const Vector4 p = mMine * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
        // Starting at d makes the limit part of the minimum. With d = 0.2, partner distances of
        // 0.25 and 0.2 leave the value at 0.2 and the vertex is dropped below, while 0.15 replaces
        // it and is stored.
        double nearest = d;
        for (const Vector4 &q : placed) {
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        if (nearest < d)
            out[mine.index(v)] = nearest;
    }
    return out;
}

// Returns the moved mesh first and the partner second. The cubes of case 0 lie 0.1 apart and those
// of case 3 exactly 0.25. Case 4 is large enough for a pass to be cut into shares, which the tests
// of the split check before relying on it.
std::pair<CMeshO, CMeshO> fixture(int which)
{
    switch (which) {
    case 0:
        return {cube(6), cube(6, 1.0, 1.1)};
    case 1:
        return {jawPatch(24, 0.0, 1.0, 0.0), jawPatch(24, 0.32, -1.0, 0.4)};
    case 2:
        return {nonManifoldPiece(), jawPatch(20, 0.0, 0.0, 0.0)};
    case 3:
        return {cube(6), cube(6, 1.0, 1.25)};
    default:
        // A 20k-face jaw pair.
        return {jawPatch(100, 0.0, 1.0, 0.0), jawPatch(100, 0.31, -1.0, 0.4)};
    }
}

/// The fixture's two models, each a unit of its own, at the distance and thread count.
struct BoundPair
{
    // Distance and thread count are written before anything else, so a handler constructed after
    // the pair finds them in place. Both are process-wide and nothing here undoes them: a second
    // pair built in the same test would change them for the first one too.
    BoundPair(int which, double distance, int threads)
    {
        setDistance(distance);
        CollisionHandler::m_GlobalThreads.store(threads);
        auto meshes = fixture(which);
        a = model(QStringLiteral("moved"), std::move(meshes.first));
        b = model(QStringLiteral("partner"), std::move(meshes.second));
        bindEach({a, b}, first, second);
    }
    ElementHandle a, b;
    GroupBindingMap first, second;
};

} // namespace

// Data rows are run one by one, each with fresh models and handlers. What can leak from row to row
// are the static settings, which init() resets in part and cleanupTestCase() at the end.
class TestOctreeHandler : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each of its data rows, so a row that failed
    // halfway cannot pass its thread count or threshold on to the next.
    void init()
    {
        CollisionHandler::m_GlobalThreads.store(1);
        // Passes of two shares' worth are shared whatever they cost, unless a test says
        // otherwise: the tests of the split must not depend on this machine's speed.
        OctreeKDTreeHandlerThCPLIGL::setMinSharedExactMicroseconds(0.0);
    }
    // Runs once after the last test. The threshold goes back to 250 microseconds here, not to the
    // 0 that init() sets for the tests.
    void cleanupTestCase()
    {
        setDistance(0.2);
        CollisionHandler::m_GlobalThreads.store(1);
        OctreeKDTreeHandlerThCPLIGL::setMinSharedExactMicroseconds(250.0);
    }

    // A pass of two shares' worth of near vertices is shared on its handler's first pass
    // (nothing measured yet) and when its exact stage, at the calling thread's measured
    // time per vertex, would take at least the set time; otherwise it stays on the calling
    // thread: one share, one thread. The contacts, groups and distances are those of one
    // thread either way.
    void cheapPassesStayOnTheCallingThread_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<bool>("shared");
        QTest::newRow("any cost is shared") << 0.0 << true;
        // 1e12 microseconds is more than eleven days, so no measured cost can reach the minimum
        // and each pass after the first must stay on the calling thread.
        QTest::newRow("none is worth sharing") << 1e12 << false;
    }
    // Two handlers follow the same five poses over the same models, one limited to one thread and
    // the other allowed four. Where the work ran is read from lastPhases(), and what it produced
    // is compared with the single-threaded handler.
    void cheapPassesStayOnTheCallingThread()
    {
        QFETCH(double, minimum);
        QFETCH(bool, shared);
        OctreeKDTreeHandlerThCPLIGL::setMinSharedExactMicroseconds(minimum);
        BoundPair pair(4, 0.2, 1);
        const Matrix id = Matrix::identity();
        // The handlers must be separate objects: the measured time per vertex belongs to a
        // handler, and a shared one would no longer have a first pass of its own at k = 0.
        OctreeKDTreeHandlerThCPLIGL one, several;
        Results byOne({pair.a, pair.b}), bySeveral({pair.a, pair.b});
        for (int k = 0; k < 5; ++k) {
            const ElementMatrixMap matrices{
                {pair.a, translation(0.002 * k, -0.001 * k, -0.0015 * k) * translation(0.004, -0.003, 0.02)},
                {pair.b, id}};
            // The thread count is static and shared by both handlers, so it is switched around
            // each pass and is back at one before anything is compared.
            CollisionHandler::m_GlobalThreads.store(1);
            one.calculateCollision(pair.a, pair.first, pair.second, &byOne.map, matrices);
            one.stopAnyGlobalCollisionTools();
            CollisionHandler::m_GlobalThreads.store(4);
            several.calculateCollision(pair.a, pair.first, pair.second, &bySeveral.map, matrices);
            several.stopAnyGlobalCollisionTools();
            CollisionHandler::m_GlobalThreads.store(1);
            const auto &phases = several.lastPhases();
            // Below two shares' worth of vertices a pass would stay whole whatever the threshold
            // says, and the checks on shares would then say nothing about the threshold.
            QVERIFY2(phases.vertices >= 2 * OctreeKDTreeHandlerThCPLIGL::MinShareVertices,
                     "the fixture is too small to split");
            // The first pass must leave a measurement behind, since the decision for the next pass
            // is made from it.
            QVERIFY(several.exactNsPerVertex() > 0.0);
            // At k = 0 nothing has been measured, so even the 1e12 row shares its pass. From k = 1
            // on the row's minimum decides: with 0 the pass is shared, with 1e12 it is not.
            if (k == 0 || shared) {
                QVERIFY(phases.shares > 1);
            } else {
                QCOMPARE(phases.shares, 1ul);
                QCOMPARE(phases.threads, 1);
            }
            for (const ElementHandle &m : {pair.a, pair.b}) {
                // Equal but empty face sets would pass the comparison below without testing
                // anything.
                QVERIFY(!byOne.lastFaces(m).empty());
                QCOMPARE(bySeveral.lastFaces(m), byOne.lastFaces(m));
            }
            const auto expected = one.getDistanceFieldCopy(), got = several.getDistanceFieldCopy();
            QCOMPARE(got.size(), expected.size());
            // Keys are vertex pointers into the same two models and the distances are compared
            // exactly: splitting the work may not change even the last bit.
            QVERIFY(got == expected);
        }
        // A failed check returns before this line; init() then does the same reset ahead of the
        // next test.
        OctreeKDTreeHandlerThCPLIGL::setMinSharedExactMicroseconds(0.0);
    }

    void equalsBruteForce_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<Matrix>("moved");
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("threads");
        const Matrix id = Matrix::identity();
        // The same poses are repeated for one, two and eight threads, so a failure that shows up
        // only under some counts points at the division of work and not at the geometry.
        for (int threads : {1, 2, 8}) {
            const QByteArray t = " / " + QByteArray::number(threads) + " threads";
            QTest::newRow("cubes, gap 0.1, d 0.2" + t) << 0 << id << id << 0.2 << threads;
            QTest::newRow("cubes, gap exactly d" + t) << 3 << id << id << 0.25 << threads;
            QTest::newRow("cubes, interpenetrating" + t) << 0 << translation(0.5, 0.1, 0) << id << 0.2 << threads;
            QTest::newRow("cubes, turned partner" + t)
                << 0 << id << Matrix(translation(1.1, 0, 0) * rotationZ(0.3) * translation(-1.1, 0, 0)) << 0.3 << threads;
            // The moved cube now spans x from -3 to -2, which leaves 3.1 to the partner at 1.1,
            // far above d = 0.5. Both sides must come out empty.
            QTest::newRow("cubes, moved away" + t) << 0 << translation(-3, 0, 0) << id << 0.5 << threads;
            QTest::newRow("jaws grazing" + t) << 1 << id << id << 0.2 << threads;
            QTest::newRow("jaws turned" + t) << 1 << rotationZ(0.05) << translation(0, 0, 0.05) << 0.2 << threads;
            QTest::newRow("non-manifold piece" + t) << 2 << id << translation(0, 0, 0.1) << 0.2 << threads;
            QTest::newRow("20k jaws" + t) << 4 << id << id << 0.05 << threads;
            QTest::newRow("20k jaws shifted" + t) << 4 << translation(0.013, -0.007, 0.004) << id << 0.08 << threads;
        }
        Matrix scaled = translation(0, 0, 0.02);
        // Overwriting the diagonal keeps the 0.02 shift and adds a scale of 1.02 about the origin.
        // Lengths inside the partner then differ from world lengths (0.1 becomes 0.102), so a
        // search that measured d in the partner's own coordinates would pick the wrong vertices
        // near the limit.
        scaled(0, 0) = scaled(1, 1) = scaled(2, 2) = 1.02;
        QTest::newRow("20k jaws turned, scaled partner / 2 threads") << 4 << rotationZ(0.01) << scaled << 0.1 << 2;
    }
    // One handler goes through two group passes and then a face-map pass, each compared with a
    // single oracle run at the same matrices. The near vertices are checked by plain distance
    // loops, so that part does not depend on the oracle handler at all.
    void equalsBruteForce()
    {
        QFETCH(int, which);
        QFETCH(Matrix, moved);
        QFETCH(Matrix, partner);
        QFETCH(double, distance);
        QFETCH(int, threads);
        BoundPair pair(which, distance, threads);
        ElementHandle &a = pair.a, &b = pair.b;
        GroupBindingMap &first = pair.first, &second = pair.second;
        ElementMatrixMap matrices{{a, moved}, {b, partner}};

        BruteForceHandler oracle;
        Results expected({a, b});
        oracle.calculateCollision(a, first, second, &expected.map, matrices);

        OctreeKDTreeHandlerThCPLIGL handler;
        Results found({a, b});
        // Two passes: the second runs on the octrees and kd-trees of the first.
        for (int pass = 0; pass < 2; ++pass) {
            handler.calculateCollision(a, first, second, &found.map, matrices);
            handler.stopAnyGlobalCollisionTools();
            for (const ElementHandle &m : {a, b}) {
                // The store is shared by both passes, and each pass must add exactly one step.
                // lastFaces then reads the step just written.
                QCOMPARE(found.of(m)->getCollisionTimes(), size_t(pass + 1));
                QCOMPARE(found.lastFaces(m), expected.lastFaces(m));
            }
        }
        // One octree for each of the two models, although two passes have run: the second pass
        // must not build again.
        QCOMPARE(handler.octreeBuilds(), 2);

        std::set<size_t> closeA, closeB;
        for (const auto &entry : handler.getDistanceFieldCopy()) {
            // The limit is strict, as in close(): a vertex at exactly d has no place in the field.
            QVERIFY(entry.second < distance);
            (entry.first->owner() == a.get() ? closeA : closeB).insert(
                (entry.first->owner() == a.get() ? meshOf(a) : meshOf(b)).index(entry.first));
        }
        QCOMPARE(closeA, close(meshOf(a), moved, meshOf(b), partner, distance));
        QCOMPARE(closeB, close(meshOf(b), partner, meshOf(a), moved, distance));

        // Method 1: the same faces in the model face map.
        handler.setMethod(CollisionHandler::FaceMap);
        // The handler is the one that already ran the group passes, so this also shows that the
        // method can be changed on a handler holding built octrees. No store is needed for the
        // face map.
        handler.calculateCollision(a, first, second, nullptr, matrices);
        for (const ElementHandle &m : {a, b}) {
            const auto got = handler.getModelFaceMap().find(m.get());
            QCOMPARE(got == handler.getModelFaceMap().end() ? std::set<size_t>() : indicesOf(meshOf(m), got->second),
                     expected.lastFaces(m));
        }

        // The real-time check with every vertex answers whether any pair is closer than d.
        RealTimeCollision realTime;
        realTime.setPercentageOfPoints(100);
        // With all vertices taken, the answer is exact and can be compared with the near set.
        // Looking at closeA alone is enough: distance is symmetric, so closeA is empty exactly
        // when closeB is.
        QCOMPARE(realTime.isColliding(a, first, second, nullptr, matrices), !closeA.empty());

        // The flags live on the mesh vertices, which all the handlers above share, so a mark left
        // by one pass would still be there for the next.
        for (const ElementHandle &m : {a, b})
            for (const CVertexO &v : meshOf(m).vert)
                QVERIFY(!v.testFlag(qel::scene::MeshElementFlags::SELECTED));
    }

    // Passes at close poses take the near leaves of an earlier, widened traversal: every
    // pass still finds the brute-force oracle's faces, a pass after a partner moved or after
    // a jump makes its own traversal, and a rotation counts by how far it moves a vertex.
    void closePassesReuseTheirLeaves_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("threads");
        for (int threads : {1, 2}) {
            const QByteArray t = " / " + QByteArray::number(threads) + " threads";
            QTest::newRow("jaws grazing" + t) << 1 << 0.2 << threads;
            QTest::newRow("cubes interpenetrating" + t) << 0 << 0.2 << threads;
        }
    }
    void closePassesReuseTheirLeaves()
    {
        QFETCH(int, which);
        QFETCH(double, distance);
        QFETCH(int, threads);
        BoundPair pair(which, distance, threads);
        ElementHandle &a = pair.a, &b = pair.b;
        GroupBindingMap &first = pair.first, &second = pair.second;
        // The poses below are written as multiples of this length, so the expected reuse follows
        // the handler's constant if that is changed.
        const double reach = OctreeKDTreeHandlerThCPLIGL::NearbyShare * distance;
        const Matrix base = which == 0 ? translation(0.3, 0.05, 0) : translation(0.004, -0.003, 0.02);
        struct Pose
        {
            Matrix moved, partner;
            // Whether the pass at this pose must run on leaves kept from an earlier one.
            bool reused;
        };
        const Matrix id = Matrix::identity();
        // Reuse is judged from the kept traversal, not from the previous pass. Along x, in units
        // of reach: 0 keeps nothing and 0.3 is widened and kept. The pose at (0.9, 0.2) is about
        // 0.63 from it and 1.25 is 0.95 from it, so both reuse. 1.5 is 1.2 away, so it traverses
        // anew, but as it is only 0.25 from the pass before, its own traversal is kept. Going back
        // to 1.25 is then 0.25 from that and reuses again.
        const std::vector<Pose> poses{
            {base, id, false},
            // Within half the share of the previous pass: widened and kept.
            {translation(0.3 * reach, 0, 0) * base, id, false},
            {translation(0.9 * reach, 0.2 * reach, 0) * base, id, true},
            {translation(1.25 * reach, 0, 0) * base, id, true},
            // Farther than the share from the kept traversal.
            {translation(1.5 * reach, 0, 0) * base, id, false},
            {translation(1.25 * reach, 0, 0) * base, id, true},
            // The partner moved: nothing of before serves.
            {translation(1.25 * reach, 0, 0) * base, translation(0, 0, 1e-4), false},
            // A turn that moves the far vertices farther than the share.
            {rotationZ(0.1) * translation(1.25 * reach, 0, 0) * base, translation(0, 0, 1e-4), false},
            {translation(0.2, 0, 0) * base, translation(0, 0, 1e-4), false}};
        // A single handler must see the poses in order, since the expected reuse of each row
        // depends on what the earlier ones left behind. The oracle keeps no part in that and gets
        // a new result store for each pose.
        OctreeKDTreeHandlerThCPLIGL handler;
        BruteForceHandler oracle;
        for (std::size_t k = 0; k < poses.size(); ++k) {
            ElementMatrixMap matrices{{a, poses[k].moved}, {b, poses[k].partner}};
            Results expected({a, b});
            oracle.calculateCollision(a, first, second, &expected.map, matrices);
            Results found({a, b});
            handler.calculateCollision(a, first, second, &found.map, matrices);
            handler.stopAnyGlobalCollisionTools();
            // Without this check the test could pass on fresh traversals alone: correct faces do
            // not show which way they were found.
            QCOMPARE(handler.lastPassReusedLeaves(), poses[k].reused);
            for (const ElementHandle &m : {a, b})
                QCOMPARE(found.lastFaces(m), expected.lastFaces(m));
            std::set<size_t> closeA;
            for (const auto &entry : handler.getDistanceFieldCopy())
                if (entry.first->owner() == a.get())
                    closeA.insert(meshOf(a).index(entry.first));
            // Leaves that were kept with too little margin would lose near vertices here, even at
            // a pose where the colliding faces happen to agree.
            QCOMPARE(closeA, close(meshOf(a), poses[k].moved, meshOf(b), poses[k].partner, distance));
        }
    }

    // A run of close poses on several threads: the reused passes' vertices are cut into
    // shares that several threads look up (a small pass stays on the calling thread), and
    // every pass gives the contacts, groups (ids and faces), group distances and distance
    // field of one thread, and of one thread placing and intersecting the octrees anew.
    void reusedPassesSplitAcrossThreads_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<double>("distance");
        QTest::addColumn<Matrix>("base");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("splits");
        for (int threads : {2, 4, 8}) {
            const QByteArray t = " / " + QByteArray::number(threads) + " threads";
            QTest::newRow("20k jaws" + t) << 4 << 0.2 << translation(0.004, -0.003, 0.02) << threads << true;
            // This pass is too small to be cut, so the row expects one share and one thread for
            // all thread counts, with reuse working just the same.
            QTest::newRow("cubes, small pass" + t) << 0 << 0.2 << translation(0.3, 0.05, 0) << threads << false;
        }
    }
    // Three handlers walk the same eight poses: one thread with reuse, several threads with reuse,
    // and one thread without reuse. Their results are turned into plain values and compared
    // exactly after each pose, so an error in the split and an error in the reuse can be told
    // apart.
    void reusedPassesSplitAcrossThreads()
    {
        QFETCH(int, which);
        QFETCH(double, distance);
        QFETCH(Matrix, base);
        QFETCH(int, threads);
        QFETCH(bool, splits);
        BoundPair pair(which, distance, 1);
        ElementHandle &a = pair.a, &b = pair.b;
        const Matrix id = Matrix::identity();
        // Every step within half of the share: the second pass widens, the later reuse.
        std::vector<Matrix> poses;
        // Each step shifts by about 0.0027 and turns by 0.0003. The leaves are kept at k = 1, and
        // the last pose, k = 7, is six steps on, about 0.016 by its shift. It must still lie
        // within the kept traversal's share, so longer steps or more of them would break the
        // expectation that passes from k = 2 on reuse.
        for (int k = 0; k < 8; ++k)
            poses.push_back(translation(0.002 * k, -0.001 * k, -0.0015 * k) * rotationZ(0.0003 * k) * base);

        using Field = std::map<std::pair<int, size_t>, double>;
        using Group = std::tuple<long, std::set<size_t>, std::map<size_t, double>>;
        // A copy of one pass in terms of indices. Group ids, faces and distances are all part of
        // the comparison, and since the groups are kept in a vector, their order in the step
        // counts as well.
        struct Pass
        {
            std::vector<Group> groups[2];
            Field field;
        };
        // The side is part of the key because indices start anew in each mesh: vertex 5 of a and
        // vertex 5 of b would otherwise fall together.
        auto indexOf = [&](const CVertexO *v) {
            const int side = v->owner() == a.get() ? 0 : 1;
            return std::make_pair(side, (side == 0 ? meshOf(a) : meshOf(b)).index(v));
        };
        // Reads the handler's distance field and the newest step of its store, so it has to be
        // called after a pass and before that handler's next one; otherwise the two would belong
        // to different poses.
        auto passOf = [&](OctreeKDTreeHandlerThCPLIGL &handler, Results &results) {
            Pass out;
            for (const auto &entry : handler.getDistanceFieldCopy())
                out.field[indexOf(entry.first)] = entry.second;
            for (int side = 0; side < 2; ++side) {
                const ElementHandle &m = side == 0 ? a : b;
                CollisionGroups *g = results.of(m);
                // Needs at least one finished step: with none, the unsigned subtraction would wrap
                // round to a huge index.
                for (CollisionGroup *group : *g->getCollisionGroupTimeT(g->getCollisionTimes() - 1)) {
                    Group shot;
                    std::get<0>(shot) = group->getID();
                    for (const CFaceO *f : group->getFaces())
                        std::get<1>(shot).insert(meshOf(m).index(f));
                    for (const auto &entry : *group->getDistanceField())
                        std::get<2>(shot)[indexOf(entry.first).second] = entry.second;
                    out.groups[side].push_back(std::move(shot));
                }
            }
            return out;
        };

        // Each handler writes to a store of its own. Groups carry on from step to step, so sharing
        // a store would mix the three histories and make the ids incomparable.
        OctreeKDTreeHandlerThCPLIGL one, several, fresh;
        Results byOne({a, b}), bySeveral({a, b}), byFresh({a, b});
        int splitPasses = 0;
        for (std::size_t k = 0; k < poses.size(); ++k) {
            const ElementMatrixMap matrices{{a, poses[k]}, {b, id}};
            CollisionHandler::m_GlobalThreads.store(1);
            one.calculateCollision(a, pair.first, pair.second, &byOne.map, matrices);
            one.stopAnyGlobalCollisionTools();
            // The switch is static, so it is turned off for this one pass only. Left off, the pass
            // of the several-thread handler below would make its own traversal and the reuse check
            // would fail.
            OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(false);
            fresh.calculateCollision(a, pair.first, pair.second, &byFresh.map, matrices);
            fresh.stopAnyGlobalCollisionTools();
            OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(true);
            CollisionHandler::m_GlobalThreads.store(threads);
            several.calculateCollision(a, pair.first, pair.second, &bySeveral.map, matrices);
            several.stopAnyGlobalCollisionTools();
            CollisionHandler::m_GlobalThreads.store(1);

            // Pass 0 has nothing to go on and pass 1 makes the widened traversal, so pass 2 is the
            // first that can reuse.
            QCOMPARE(several.lastPassReusedLeaves(), k >= 2);
            QCOMPARE(one.lastPassReusedLeaves(), k >= 2);
            const auto &phases = several.lastPhases();
            if (splits && several.lastPassReusedLeaves()) {
                QVERIFY2(phases.vertices >= 2 * OctreeKDTreeHandlerThCPLIGL::MinShareVertices,
                         "the fixture is too small to split");
                // Only the number of shares is certain. The number of threads that took one
                // depends on scheduling, which is why the check below accepts as few as one.
                QVERIFY(phases.shares > 1);
                // Pool threads that start after the caller drained the queue take no part.
                QVERIFY(phases.threads >= 1 && phases.threads <= threads);
                // Counted so that the end of the test can tell whether the branch was entered at
                // all.
                ++splitPasses;
            }
            if (!splits) {
                QCOMPARE(phases.shares <= 1, true);
                QCOMPARE(phases.threads, 1);
            }
            const Pass expected = passOf(one, byOne);
            const Pass got = passOf(several, bySeveral);
            const Pass anew = passOf(fresh, byFresh);
            // Guards the three-way comparison: a pose without near vertices would make equal
            // fields meaningless.
            QVERIFY(!expected.field.empty());
            QVERIFY(got.field == expected.field);
            // The handler without reuse has to give bit-equal distances too, so the kept leaves
            // may change the candidates looked at but not the nearest one found.
            QVERIFY(anew.field == expected.field);
            for (int side = 0; side < 2; ++side) {
                QCOMPARE(got.groups[side].size(), expected.groups[side].size());
                QVERIFY(got.groups[side] == expected.groups[side]);
                QVERIFY(anew.groups[side] == expected.groups[side]);
            }
        }
        // For the large fixture at least one pass must have gone through the split checks, and for
        // the small one none; without this the checks inside the if could be skipped unnoticed.
        QCOMPARE(splitPasses > 0, splits);
        // The distances of the last pass are the smallest to the other side, on both sides.
        const Matrix &last = poses.back();
        // So far the handlers were compared only with each other. This last pass is checked
        // against a plain search over all vertex pairs, which would reveal an error common to all
        // three.
        const Pass got = passOf(several, bySeveral);
        for (int side = 0; side < 2; ++side) {
            const std::map<size_t, double> nearest =
                side == 0 ? nearestWithin(meshOf(a), last, meshOf(b), id, distance)
                          : nearestWithin(meshOf(b), id, meshOf(a), last, distance);
            std::map<size_t, double> field;
            for (const auto &entry : got.field)
                if (entry.first.first == side)
                    field[entry.first.second] = entry.second;
            // The sizes must be compared first: operator[] in the loop below inserts 0 for a
            // missing vertex, and vertices found in excess would not be visited at all.
            QCOMPARE(field.size(), nearest.size());
            // A small tolerance is allowed here, unlike between the handlers, because
            // nearestWithin computes its distances by its own sequence of operations and may round
            // differently.
            for (const auto &entry : nearest)
                QVERIFY(std::abs(field[entry.first] - entry.second) < 1e-12);
        }
        for (const ElementHandle &m : {a, b})
            for (const CVertexO &v : meshOf(m).vert)
                QVERIFY(!v.testFlag(qel::scene::MeshElementFlags::SELECTED));
    }

    // Within the kept traversal's reach the handler answers free or blocked without a pass;
    // each answer must be the one a step decision over a full pass's groups gives (the
    // oracle's groups, all faces around near vertices), and a blocked answer names two
    // faces the pass groups. Cubes: the partner's side 0.1 beyond, d = 0.25, the kept
    // traversal with the sides 0.01 apart; jaws: grazing poses around the kept one.
    void proofsAgreeWithThePass_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<Matrix>("kept");
        QTest::addColumn<Matrix>("moved");
        QTest::addColumn<int>("answer");
        using Proof = CollisionHandler::ContactProof;
        // The moved cube's side stands at x = 1.09 and the partner's at 1.1. The rows shift it
        // from there: 0.07 gives a gap of 0.03, 0.095 a gap of 0.005, and 0.11 an overlap of 0.01.
        const Matrix cubes = translation(0.09, 0.05, 0.05);
        QTest::newRow("cubes, apart") << 0 << cubes << translation(0.07, 0.05, 0.05) << int(Proof::Free);
        QTest::newRow("cubes, 0.005 apart") << 0 << cubes << translation(0.095, 0.05, 0.05) << int(Proof::Free);
        QTest::newRow("cubes, just interpenetrating")
            << 0 << cubes << translation(0.11, 0.05, 0.05) << int(Proof::Blocked);
        // The shift is that of the kept pose, only the turn is new. The corner at (1, 1) moves to
        // x = cos 0.015 + sin 0.015, about 1.0149, and with the 0.09 added it reaches 1.1049, just
        // past the partner's side at 1.1.
        QTest::newRow("cubes, turned into the partner")
            << 0 << cubes << translation(0.09, 0.05, 0.05) * rotationZ(-0.015) << int(Proof::Blocked);
        // The cubes overlap by 0.1 here, but the pose is 0.11 from the kept one. Outside its reach
        // the handler has to say that it does not know, even though the true answer is blocked.
        QTest::newRow("cubes, beyond the reach") << 0 << cubes << translation(0.2, 0.05, 0.05) << int(Proof::Unknown);
        const Matrix jaws = translation(0.004, -0.003, 0.02);
        // The jaws are pushed together in steps, down to -0.025 in z at k = 5. The answer -1 means
        // that no particular one is demanded; whatever the handler claims is still held against
        // the full pass.
        for (int k = 0; k < 6; ++k)
            QTest::newRow(("jaws, pressed " + QByteArray::number(k)).constData())
                << 1 << jaws << translation(0.004 * k, 0.001 * k, -0.005 * k) * jaws << -1;
    }
    // First prepares a handler with a kept traversal, then asks for a proof at another pose, and
    // finally lets the oracle run a full pass at that pose to judge the proof. An Unknown answer
    // makes no claim, so it meets no further check beyond the table's.
    void proofsAgreeWithThePass()
    {
        QFETCH(int, which);
        QFETCH(Matrix, kept);
        QFETCH(Matrix, moved);
        QFETCH(int, answer);
        using Proof = CollisionHandler::ContactProof;
        const double distance = which == 0 ? 0.25 : 0.2;
        BoundPair pair(which, distance, 1);
        ElementHandle &a = pair.a, &b = pair.b;
        const Matrix id = Matrix::identity();
        OctreeKDTreeHandlerThCPLIGL handler;
        // Two close passes: the second widens its traversal and keeps it.
        for (const Matrix &m : {translation(-0.001, 0, 0) * kept, kept}) {
            Results passed({a, b});
            handler.calculateCollision(a, pair.first, pair.second, &passed.map, ElementMatrixMap{{a, m}, {b, id}});
            handler.stopAnyGlobalCollisionTools();
        }
        const ElementMatrixMap matrices{{a, moved}, {b, id}};
        // Takes the bindings and matrices but no result store: the answer comes from what the
        // earlier passes kept and no step is added.
        const Proof proof = handler.proveContact(a, pair.second, matrices);
        if (answer >= 0)
            QCOMPARE(int(proof.answer), answer);

        BruteForceHandler oracle;
        Results full({a, b});
        ElementMatrixMap oracleMatrices = matrices;
        oracle.calculateCollision(a, pair.first, pair.second, &full.map, oracleMatrices);
        // Step 0 is the only one in this store. The matrices are handed over again because they
        // decide where the grouped faces stand when they are tested against each other.
        const bool meet = full.of(a)->hasFaceCollision(0, full.of(b), moved, id);
        if (proof.answer == Proof::Free)
            QVERIFY(!meet);
        if (proof.answer == Proof::Blocked) {
            // A blocked answer must be right and must also be explained: the named models are the
            // moved one and its partner, the two faces are among those the full pass grouped, and
            // they meet at this pose.
            QVERIFY(meet);
            QCOMPARE(proof.member, a.get());
            QCOMPARE(proof.partner, b.get());
            QVERIFY(full.lastFaces(a).count(meshOf(a).index(proof.memberFace)));
            QVERIFY(full.lastFaces(b).count(meshOf(b).index(proof.partnerFace)));
            QVERIFY(CollisionGroup::facesMeetInGroups(proof.memberFace, proof.partnerFace, moved, id));
        }
        // Nothing is proven with the reuse off.
        OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(false);
        // Same handler, same pose, same kept leaves: with the switch off none of it may be used,
        // so even a pose answered before becomes Unknown.
        const Proof off = handler.proveContact(a, pair.second, matrices);
        OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(true);
        QCOMPARE(int(off.answer), int(Proof::Unknown));
    }

    void firstContact_data()
    {
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("collision");
        for (int threads : {1, 2, 8}) {
            const QByteArray t = " / " + QByteArray::number(threads);
            QTest::newRow("interpenetrating" + t) << translation(-0.5, 0.05, 0.05) << threads << true;
            // The gap of 0.1 is within d = 0.2, so there are near vertices to look up, but no
            // faces meet. Stopping at the first near vertex would wrongly answer yes.
            QTest::newRow("close, faces apart" + t) << Matrix::identity() << threads << false;
            QTest::newRow("farther than d" + t) << translation(1, 0, 0) << threads << false;
        }
    }
    // The search may end at the first meeting faces, so with several threads different pairs could
    // be found first; only the yes or no is checked.
    void firstContact()
    {
        QFETCH(Matrix, partner);
        QFETCH(int, threads);
        QFETCH(bool, collision);
        setDistance(0.2);
        CollisionHandler::m_GlobalThreads.store(threads);
        ElementHandle a = model(QStringLiteral("a"), cube(4));
        ElementHandle b = model(QStringLiteral("b"), cube(4, 1.0, 1.1));
        GroupBindingMap first, second;
        bindEach({a, b}, first, second);
        OctreeKDTreeHandlerThCPLIGL handler;
        handler.setMethod(CollisionHandler::FirstContact);
        handler.calculateCollision(a, first, second, nullptr, ElementMatrixMap{{a, Matrix::identity()}, {b, partner}});
        QCOMPARE(handler.isCollision(), collision);
    }

    // The contact hint answers "blocked" only where the full pass's groups meet a
    // partner's (what a trajectory's step decision reads); its "no" proves nothing, but on
    // these poses it agrees. Two partners meeting each other never block the moved cube.
    void contactHintNeverBlocksAFreePose_data()
    {
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<bool>("third");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("blocked");
        // The partner cube's side sits 0.1 beyond the moved one's; d = 0.25. Threads 0:
        // the plain kd-tree handler on one thread.
        for (int threads : {0, 1, 4}) {
            const QByteArray t = threads ? " / " + QByteArray::number(threads) : QByteArray(" / kd-tree");
            QTest::newRow("free" + t) << translation(2, 0, 0) << false << threads << false;
            QTest::newRow("gap exactly d" + t) << translation(0.15, 0, 0) << false << threads << false;
            // The gap is 0.1 + 0.1499 = 0.2499, just under d = 0.25. Near vertices exist, yet the
            // faces are apart, so the pose is not blocked.
            QTest::newRow("just inside d, faces apart" + t) << translation(0.1499, 0, 0) << false << threads << false;
            // The partner's side moves from 1.1 to 0.98, an overlap of only 0.02 with the moved
            // cube's side at 1.
            QTest::newRow("just interpenetrating" + t) << translation(-0.12, 0.05, 0.05) << false << threads << true;
            QTest::newRow("deep" + t) << translation(-0.5, 0.05, 0.05) << false << threads << true;
            QTest::newRow("partners meet each other" + t) << Matrix::identity() << true << threads << false;
        }
    }
    // The full pass comes first and confirms the table's expected value; only then is the same
    // handler asked for the hint. A wrong row therefore fails at the comparison of meet, not at
    // that of the hint.
    void contactHintNeverBlocksAFreePose()
    {
        QFETCH(Matrix, partner);
        QFETCH(bool, third);
        QFETCH(int, threads);
        QFETCH(bool, blocked);
        setDistance(0.25);
        // Zero in the table selects the handler and is not a thread count, so at least one thread
        // is set.
        CollisionHandler::m_GlobalThreads.store(std::max(1, threads));
        ElementHandle a = model(QStringLiteral("a"), cube(4));
        ElementHandle b = model(QStringLiteral("b"), cube(4, 1.0, 1.1));
        // Near the moved cube (0.15 away, faces apart) and deep in b.
        ElementHandle c = model(QStringLiteral("c"), cube(4, 1.0, 1.15));
        std::vector<ElementHandle> models{a, b};
        ElementMatrixMap matrices{{a, Matrix::identity()}, {b, partner}};
        if (third) {
            models.push_back(c);
            // The shift of 0.3 in y and z makes the surfaces of c cross those of b, while its near
            // side stays at x = 1.15, clear of the moved cube.
            matrices[c] = translation(0, 0.3, 0.3);
        }
        GroupBindingMap first, second;
        bindEach(models, first, second);

        std::unique_ptr<CollisionHandler> chosen;
        if (threads == 0)
            chosen.reset(new KDTreeHandlerThCPLIGL);
        else
            chosen.reset(new OctreeKDTreeHandlerThCPLIGL);
        CollisionHandler &handler = *chosen;
        // The hint method is used below only on handlers that declare support for it.
        QVERIFY(handler.answersContactHints());
        Results full(models);
        handler.calculateCollision(a, first, second, &full.map, matrices);
        handler.stopAnyGlobalCollisionTools();
        bool meet = false;
        // Starts at 1 to leave out the moved model itself, and tests it against each partner only.
        // Contact between b and c is thus not counted, which is what the row with three models
        // relies on.
        for (size_t i = 1; i < models.size(); ++i)
            meet = meet || full.of(a)->hasFaceCollision(0, full.of(models[i]), matrices[a], matrices[models[i]]);
        QCOMPARE(meet, blocked);

        handler.setMethod(CollisionHandler::ContactHint);
        Results untouched(models);
        handler.calculateCollision(a, first, second, &untouched.map, matrices);
        QCOMPARE(handler.isCollision(), blocked);
        for (const ElementHandle &m : models) {
            // The hint pass receives this store but may not open a step in it.
            QCOMPARE(untouched.of(m)->getCollisionTimes(), size_t(0));
            for (const CVertexO &v : meshOf(m).vert)
                QVERIFY(!v.testFlag(qel::scene::MeshElementFlags::SELECTED));
        }
        // The full pass before may have filled the field with near vertices; after a hint nothing
        // of it may remain for a caller to mistake for current distances.
        QVERIFY(handler.getDistanceFieldCopy().empty());
    }

    void realTimeAnswers_data()
    {
        QTest::addColumn<Matrix>("partner");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("collision");
        // The partner cube's side sits 0.1 beyond the first one's; d = 0.25.
        QTest::newRow("touching pose") << Matrix::identity() << 100 << true;
        QTest::newRow("gap exactly d") << translation(0.15, 0, 0) << 100 << false;
        QTest::newRow("free pose") << translation(2, 0, 0) << 100 << false;
        // The gap is 0.2499 with d = 0.25, so only vertices on the facing sides are near. Read
        // literally, 0 percent would look at no vertex and answer no.
        QTest::newRow("percentage 0 means all") << translation(0.1499, 0, 0) << 0 << true;
        QTest::newRow("percentage 1 means all") << translation(0.1499, 0, 0) << 1 << true;
        // The partner reaches 0.4 into the moved cube, deep enough for a sample of half the
        // vertices to contain near ones.
        QTest::newRow("half the vertices, deep contact") << translation(-0.5, 0, 0) << 50 << true;
    }
    void realTimeAnswers()
    {
        QFETCH(Matrix, partner);
        QFETCH(int, percentage);
        QFETCH(bool, collision);
        setDistance(0.25);
        CollisionHandler::m_GlobalThreads.store(2);
        ElementHandle a = model(QStringLiteral("a"), cube(8));
        ElementHandle b = model(QStringLiteral("b"), cube(8, 1.0, 1.1));
        GroupBindingMap first, second;
        bindEach({a, b}, first, second);
        RealTimeCollision handler;
        handler.setPercentageOfPoints(percentage);
        // Here the partner b is passed as the moved model, so the answer has to hold with the
        // roles exchanged.
        QCOMPARE(handler.isColliding(b, first, second, nullptr, ElementMatrixMap{{a, Matrix::identity()}, {b, partner}}),
                 collision);
        // Asked again at a free pose, the flag is cleared first.
        QVERIFY(!handler.isColliding(b, first, second, nullptr, ElementMatrixMap{{a, Matrix::identity()}, {b, translation(5, 0, 0)}}));
    }

    // With a single bound model there is no partner to search. The handler has to return before it
    // opens a step or builds an octree, so both counts stay at zero, and the real-time check
    // answers no.
    void oneModelReturnsAtOnce()
    {
        ElementHandle a = model(QStringLiteral("a"), cube(2));
        GroupBindingMap first, second;
        bindEach({a}, first, second);
        OctreeKDTreeHandlerThCPLIGL handler;
        Results results({a});
        handler.calculateCollision(a, first, second, &results.map, ElementMatrixMap{{a, Matrix::identity()}});
        QCOMPARE(results.of(a)->getCollisionTimes(), size_t(0));
        QCOMPARE(handler.octreeBuilds(), 0);
        RealTimeCollision realTime;
        QVERIFY(!realTime.isColliding(a, first, second, nullptr, ElementMatrixMap{{a, Matrix::identity()}}));
    }

    void partsArePairedOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("sequential") << 1;
        QTest::newRow("round robin") << 4;
    }
    void partsArePairedOnce()
    {
        // The moved model has 2 parts, the partner 3: six octree intersections, and the
        // same result as the oracle.
        QFETCH(int, threads);
        setDistance(0.2);
        CollisionHandler::m_GlobalThreads.store(threads);
        std::vector<ElementHandle> mine{model(QStringLiteral("a0"), cube(3)), model(QStringLiteral("a1"), cube(3, 1.0, 0.0))};
        std::vector<ElementHandle> theirs{model(QStringLiteral("b0"), cube(3, 1.0, 1.1)), model(QStringLiteral("b1"), cube(3, 1.0, 2.3)),
                                          model(QStringLiteral("b2"), cube(3, 1.0, 1.15))};
        ElementSetPtr setA(new ElementSet(mine.begin(), mine.end()));
        ElementSetPtr setB(new ElementSet(theirs.begin(), theirs.end()));
        // Only the first part of each unit is a key; the others are reached through the set it
        // maps to. The same sets stand in both maps.
        GroupBindingMap first{{mine[0], setA}, {theirs[0], setB}};
        GroupBindingMap second{{mine[0], setA}, {theirs[0], setB}};
        ElementMatrixMap matrices;
        // All parts of a unit get the same matrix, so the unit moves as one body. The moved parts
        // end at x = 1.05, which leaves 0.05 to b0 and 0.1 to b2, both within d, and 1.25 to b1.
        for (const auto &e : mine)
            matrices[e] = translation(0.05, 0, 0);
        for (const auto &e : theirs)
            matrices[e] = Matrix::identity();
        OctreeKDTreeHandlerThCPLIGL handler;
        handler.setMethod(CollisionHandler::FaceMap);
        handler.calculateCollision(mine[0], first, second, nullptr, matrices);
        // Two moved parts times three partner parts. Parts of the same unit are not paired,
        // although a0 and a1 coincide; pairing all five parts with each other would give ten.
        QCOMPARE(handler.lastPairCount(), 6);
        BruteForceHandler oracle;
        std::vector<ElementHandle> all = mine;
        all.insert(all.end(), theirs.begin(), theirs.end());
        Results expected(all);
        oracle.calculateCollision(mine[0], first, second, &expected.map, matrices);
        for (const ElementHandle &m : all) {
            const auto got = handler.getModelFaceMap().find(m.get());
            QCOMPARE(got == handler.getModelFaceMap().end() ? std::set<size_t>() : indicesOf(meshOf(m), got->second),
                     expected.lastFaces(m));
        }
    }

    // Follows one handler's octrees through their life: built by the first pass, placed anew by
    // the second, given a new distance, lent to a copy, and dropped when a participant is added.
    // The build counter adds up over the whole test and tells building from placing.
    void octreesAreBuiltOnceAndPlacedByMatrix()
    {
        setDistance(0.2);
        TwoCubes scene;
        OctreeKDTreeHandlerThCPLIGL handler;
        handler.setMethod(CollisionHandler::FaceMap);
        handler.calculateCollision(scene.a, scene.first, scene.second, nullptr, scene.matrices);
        // Pointers into the handler's own octrees. They serve to show that later passes use the
        // same objects and must not be followed once addElement has dropped the octrees.
        const auto *octreeA = handler.octreeOf(scene.a.get());
        const auto *octreeB = handler.octreeOf(scene.b.get());
        QVERIFY(octreeA && octreeB);
        QVERIFY(handler.octreesValid());
        QCOMPARE(octreeA->getDistance(), 0.2);
        scene.matrices[scene.a] = translation(0.01, 0, 0);
        handler.calculateCollision(scene.a, scene.first, scene.second, nullptr, scene.matrices);
        QCOMPARE(handler.octreeBuilds(), 2);
        // The new pose arrives as a matrix on the existing octree, which is why the build count
        // above stays at two.
        QVERIFY(*octreeA->getLastTransform() == translation(0.01, 0, 0));
        QVERIFY(*octreeB->getLastTransform() == Matrix::identity());

        // A distance change reaches every octree with the next pass, which places them on
        // its own thread; the change itself leaves them alone (a pass may be reading them).
        setDistance(0.4);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
        QCOMPARE(octreeA->getDistance(), 0.2);
        handler.calculateCollision(scene.a, scene.first, scene.second, nullptr, scene.matrices);
        // Compared with the handler's own distance, the value the pass works with, and not with
        // the literal just written to the settings.
        QCOMPARE(octreeA->getDistance(), handler.getDistance());
        QCOMPARE(octreeB->getDistance(), handler.getDistance());

        // A copy that took the octrees over uses them; deleting it leaves them to the lender.
        {
            // The inner scope destroys the copy before the handler's octrees are looked at again,
            // so a copy that deleted borrowed octrees would be noticed.
            OctreeKDTreeHandlerThCPLIGL copy;
            copy.takeOver(&handler);
            QCOMPARE(copy.octreeOf(scene.a.get()), octreeA);
            copy.setMethod(CollisionHandler::FaceMap);
            copy.calculateCollision(scene.a, scene.first, scene.second, nullptr, scene.matrices);
            // The copy ran a complete pass without building anything, so it must have worked on
            // the borrowed octrees.
            QCOMPARE(copy.octreeBuilds(), 0);
            QVERIFY(!copy.getModelFaceMap().empty());
        }
        QCOMPARE(handler.octreeOf(scene.a.get()), octreeA);
        // Reads through the old pointer after the copy is gone: the octree must still be alive and
        // hold all vertices of the mesh.
        QCOMPARE(octreeA->size(), int(meshOf(scene.a).vert.size()));

        // A new participant drops everything; the next pass rebuilds.
        handler.addElement(scene.b);
        QVERIFY(!handler.octreesValid());
        QVERIFY(!handler.octreeOf(scene.a.get()));
        handler.calculateCollision(scene.a, scene.first, scene.second, nullptr, scene.matrices);
        // The counter is not reset by the drop: two builds from the first pass and two from this
        // one.
        QCOMPARE(handler.octreeBuilds(), 4);
    }

    void missingMatrixLeavesThePartOutAndFinishesTheStep()
    {
        setDistance(0.2);
        TwoCubes scene;
        OctreeKDTreeHandlerThCPLIGL handler;
        Results results({scene.a, scene.b});
        // The partner is bound but has no matrix. Treating that as the identity would put it 0.1
        // beside the moved cube and report contacts at a place it was never given.
        ElementMatrixMap partial{{scene.a, Matrix::identity()}};
        handler.calculateCollision(scene.a, scene.first, scene.second, &results.map, partial);
        handler.stopAnyGlobalCollisionTools();
        // No false contacts at the origin, and the step is finished for both models.
        QCOMPARE(results.of(scene.a)->getCollisionTimes(), size_t(1));
        QCOMPARE(results.of(scene.b)->getCollisionTimes(), size_t(1));
        QVERIFY(results.lastFaces(scene.a).empty());
        QVERIFY(results.lastFaces(scene.b).empty());

        // No part set for the moved model: the step opened is still finished.
        GroupBindingMap second = scene.second;
        // Removes the moved model's own parts from the second map, while the first still names it.
        // The pass then has nothing to search with.
        second.erase(scene.a);
        handler.calculateCollision(scene.a, scene.first, second, &results.map, scene.matrices);
        handler.stopAnyGlobalCollisionTools();
        // The store already holds the step of the first pass, so two means that this pass opened
        // and finished a step of its own in spite of having no parts.
        QCOMPARE(results.of(scene.a)->getCollisionTimes(), size_t(2));
    }
};

// The test class with Q_OBJECT is declared in this source file, so the generated moc code has to
// be included after it.
QTEST_MAIN(TestOctreeHandler)
#include "tst_octreehandler.moc"
