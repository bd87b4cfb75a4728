/*
 * Checks the triangle intersection test against a table of hand-made pairs, where touching at a
 * point or along an edge counts as meeting; Qt Test runs the check once per row.
 */
#include "kestovar/groups/TriangleIntersection.h"

#include <QtTest>

using qel::collision::Triangle;
using qel::collision::trianglesIntersect;

// Lets QVariant hold a Triangle, which the test table's columns and QFETCH need.
Q_DECLARE_METATYPE(Triangle)

class TestTriangleIntersection : public QObject
{
    Q_OBJECT
private slots:
    void pairs_data()
    {
        QTest::addColumn<Triangle>("a");
        QTest::addColumn<Triangle>("b");
        QTest::addColumn<bool>("meet");
        const Triangle floor{{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
        // Cuts z = 0 from (0.5, 0.5) to (1, 0.5), inside the floor since x + y stays at most 1.5.
        QTest::newRow("piercing") << floor << Triangle{{{0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, 0.5, 1}}} << true;
        QTest::newRow("above, parallel") << floor << Triangle{{{0, 0, 0.1}, {2, 0, 0.1}, {0, 2, 0.1}}} << false;
        QTest::newRow("above, tilted") << floor << Triangle{{{0, 0, 0.1}, {2, 0, 0.5}, {0, 2, 1}}} << false;
        // Cuts z = 0 only at y = 3, beyond the floor's edge x + y = 2.
        QTest::newRow("plane crossed outside") << floor << Triangle{{{3, 3, -1}, {3, 3, 1}, {4, 3, 1}}} << false;
        QTest::newRow("corner touches face") << floor << Triangle{{{0.5, 0.5, 0}, {0.5, 0.5, 1}, {1, 0.5, 1}}} << true;
        QTest::newRow("shared corner") << floor << Triangle{{{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}} << true;
        QTest::newRow("coplanar overlapping") << floor << Triangle{{{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}}} << true;
        // No edges cross here, so only a containment check can find the contact.
        QTest::newRow("coplanar inside") << floor << Triangle{{{0.1, 0.1, 0}, {0.5, 0.1, 0}, {0.1, 0.5, 0}}} << true;
        QTest::newRow("coplanar containing") << Triangle{{{0.1, 0.1, 0}, {0.5, 0.1, 0}, {0.1, 0.5, 0}}} << floor << true;
        QTest::newRow("coplanar apart") << floor << Triangle{{{3, 3, 0}, {4, 3, 0}, {3, 4, 0}}} << false;
        QTest::newRow("coplanar shared edge") << floor << Triangle{{{2, 0, 0}, {0, 2, 0}, {2, 2, 0}}} << true;
        // Overlaps the floor seen from above, but its lowest z is 0.5.
        QTest::newRow("crossing edges, far apart planes") << floor << Triangle{{{1, -1, 0.5}, {1, 3, 0.5}, {1, 1, 2}}} << false;
    }
    void pairs()
    {
        QFETCH(Triangle, a);
        QFETCH(Triangle, b);
        QFETCH(bool, meet);
        QCOMPARE(trianglesIntersect(a, b), meet);
        // The answer must not depend on argument order.
        QCOMPARE(trianglesIntersect(b, a), meet);
    }
};

QTEST_GUILESS_MAIN(TestTriangleIntersection)
#include "tst_triangleintersection.moc"
