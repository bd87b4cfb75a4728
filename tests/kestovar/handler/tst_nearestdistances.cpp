// The smallest distance per vertex a query worker keeps: the same as a map would give,
// across growth and from pass to pass.
#include "kestovar/handler/kdtree/NearestDistances.h"
#include "ostrel/mesh/CMeshO.h"

#include <QtTest>

#include <map>
#include <random>
#include <vector>

using qel::collision::OrderedDistances;
using qel::collision::handler::kdtree::NearestDistances;
using qel::scene::CVertexO;

class TestNearestDistances : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheSmallestPerVertexPassAfterPass()
    {
        std::vector<CVertexO> vertices(20000);
        std::mt19937 random(7);
        NearestDistances nearest;
        // Passes of growing and shrinking size: the table grows in the third and is
        // reused, emptied, by the later ones.
        for (int hits : {50, 900, 60000, 300, 60000}) {
            std::uniform_int_distribution<std::size_t> pick(0, std::size_t(hits) < vertices.size() ? std::size_t(hits) : vertices.size() - 1);
            std::uniform_real_distribution<double> distance(0.0, 0.2);
            std::map<const CVertexO *, double> expected;
            for (int h = 0; h < hits; ++h) {
                const CVertexO *v = &vertices[pick(random)];
                const double d = distance(random);
                auto entry = expected.emplace(v, d);
                if (!entry.second && d < entry.first->second)
                    entry.first->second = d;
                nearest.keepNearer(v, d);
            }
            QCOMPARE(nearest.size(), expected.size());
            OrderedDistances out{{nullptr, 1.0}}; // dropped
            nearest.moveSortedTo(out);
            QCOMPARE(out, OrderedDistances(expected.begin(), expected.end()));
            QCOMPARE(nearest.size(), std::size_t(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestNearestDistances)
#include "tst_nearestdistances.moc"
