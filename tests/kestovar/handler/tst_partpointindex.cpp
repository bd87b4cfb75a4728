#include "kestovar/CollisionTestSupport.h"

#include "kestovar/handler/kdtree/PartPointIndex.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>
#include <set>

// A part's point index with its reach: the grid that rules points out before a search may
// never rule out a point that has a vertex within the radius, whatever the radius and
// however coarse the grid had to be made.

using namespace collisiontest;
using qel::collision::handler::kdtree::PartPointIndex;

class TestPartPointIndex : public QObject
{
    Q_OBJECT
private slots:
    void reachKeepsEveryHit_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("spread");
        QTest::newRow("collision distance") << 0.2 << 0.6;
        QTest::newRow("small radius") << 0.01 << 0.05;
        QTest::newRow("zero radius") << 0.0 << 0.0;
        // So many cells of the radius' size that the grid is made coarser.
        QTest::newRow("coarse grid") << 1e-5 << 1e-4;
        QTest::newRow("larger than the part") << 5.0 << 8.0;
    }
    void reachKeepsEveryHit()
    {
        QFETCH(double, radius);
        QFETCH(double, spread);
        CMeshO mesh = jawPatch(30, 0.0, 1.0, 0.0);
        const PartPointIndex index(mesh);
        const std::shared_ptr<const PartPointIndex::Reach> reach = index.reach(radius);
        QCOMPARE(reach->radius(), radius);
        // The same radius gives the same reach; another makes a new one, and the two
        // asked for last are kept, so asking for them in turn makes none.
        QCOMPARE(index.reach(radius).get(), reach.get());
        const std::shared_ptr<const PartPointIndex::Reach> wider = index.reach(radius + 1.0);
        QVERIFY(wider.get() != reach.get());
        QCOMPARE(index.reach(radius).get(), reach.get());
        QCOMPARE(index.reach(radius + 1.0).get(), wider.get());
        QVERIFY(index.reach(radius + 2.0).get() != reach.get());
        QVERIFY(index.reach(radius).get() != reach.get());

        std::mt19937 random(7);
        std::uniform_real_distribution<double> offset(-spread, spread);
        std::uniform_int_distribution<std::size_t> pick(0, mesh.vert.size() - 1);
        std::vector<CVertexO *> plain, filtered;
        std::vector<std::pair<unsigned int, double>> scratch;
        int hits = 0, ruledOut = 0;
        for (int i = 0; i < 4000; ++i) {
            const CVertexO &v = mesh.vert[pick(random)];
            double q[3] = {v.P()[0] + offset(random), v.P()[1] + offset(random), v.P()[2] + offset(random)};
            // Every fourth point exactly at the radius from a vertex along an axis.
            if (i % 4 == 0) {
                q[1] = v.P()[1];
                q[2] = v.P()[2];
                q[0] = v.P()[0] + (i % 8 == 0 ? radius : -radius);
            }
            index.within(q, radius, plain, scratch);
            index.within(q, radius, filtered, scratch, reach.get());
            QCOMPARE(std::set<CVertexO *>(filtered.begin(), filtered.end()),
                     std::set<CVertexO *>(plain.begin(), plain.end()));
            hits += plain.empty() ? 0 : 1;
            ruledOut += reach->mayHold(q) ? 0 : 1;
        }
        QVERIFY(hits > 0);
        // Far from the patch every point is ruled out.
        const double far[3] = {50.0, -40.0, 3.0};
        QVERIFY(!reach->mayHold(far));
        if (spread > 4.0 * radius && radius > 0.0)
            QVERIFY(ruledOut > 0);
    }

    void reachOfNoNumberRulesNothingOut()
    {
        CMeshO mesh = jawPatch(10, 0.0, 1.0, 0.0);
        const PartPointIndex index(mesh);
        const double far[3] = {50.0, -40.0, 3.0};
        QVERIFY(index.reach(std::numeric_limits<double>::infinity())->mayHold(far));
        QVERIFY(index.reach(std::numeric_limits<double>::quiet_NaN())->mayHold(far));
        // A point that is no number lies near nothing.
        const double nan[3] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
        QVERIFY(!index.reach(0.2)->mayHold(nan));
    }
};

QTEST_MAIN(TestPartPointIndex)
#include "tst_partpointindex.moc"
