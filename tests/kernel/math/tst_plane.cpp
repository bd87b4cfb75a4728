/*
 * Tests how a plane is built from three points and how points are projected onto it. A plane is a
 * unit normal with w = 0 and a signed distance along that normal, so the order of the three points
 * decides the sign of both. The projection cases compare a plane moved through the origin with the
 * plane at its real distance.
 */
#include "tests/kernel/math/MathTestHelpers.h"
#include "kernel/math/Plane.h"

#include <QtTest>
#include <cmath>

using namespace mathtest;
using PlaneD = qel::math::Plane<double>;

class TestPlane : public QObject
{
    Q_OBJECT

private slots:
    void fromThreePoints_data()
    {
        QTest::addColumn<Vec4>("p1");
        QTest::addColumn<Vec4>("p2");
        QTest::addColumn<Vec4>("p3");
        QTest::addColumn<Vec4>("normal");
        QTest::addColumn<double>("distance");

        // normal = normalise((p3 - p1) x (p2 - p1))
        QTest::newRow("floor at z=2, normal down")
            << Vec4(0, 0, 2, 1) << Vec4(1, 0, 2, 1) << Vec4(0, 1, 2, 1) << Vec4(0, 0, -1, 0) << -2.0;
        // p3 - p1 = (5,0,0) and p2 - p1 = (0,1,0) give the cross product (0,0,5), normalised to
        // (0,0,1). The distance is its dot product with p1, which is 2.
        QTest::newRow("swapped points, normal up")
            << Vec4(0, 0, 2, 1) << Vec4(0, 1, 2, 1) << Vec4(5, 0, 2, 1) << Vec4(0, 0, 1, 0) << 2.0;
        // The distance passes through float, so 0.1 comes back as 0.1f widened to double and not
        // as the double 0.1.
        QTest::newRow("distance in single precision")
            << Vec4(0.1, 0, 0, 1) << Vec4(0.1, 0, 1, 1) << Vec4(0.1, 1, 0, 1) << Vec4(1, 0, 0, 0)
            << double(0.1f);
        // The cross product of (2,2,2) and (1,1,1) is zero, and normalising must leave it zero
        // instead of dividing by its length.
        QTest::newRow("collinear points give no NaN")
            << Vec4(0, 0, 0, 1) << Vec4(1, 1, 1, 1) << Vec4(2, 2, 2, 1) << Vec4(0, 0, 0, 0) << 0.0;
    }

    void fromThreePoints()
    {
        QFETCH(Vec4, p1);
        QFETCH(Vec4, p2);
        QFETCH(Vec4, p3);
        QFETCH(Vec4, normal);
        QFETCH(double, distance);

        const PlaneD plane(p1, p2, p3);
        QVERIFY2(near(plane.getNormal(), normal, 1e-15), qPrintable(str(plane.getNormal())));
        QCOMPARE(plane.getNormal()[3], 0.0);
        // No tolerance is allowed here; it would hide the difference between 0.1 and 0.1f.
        QVERIFY2(plane.getDistance() == distance, qPrintable(QString::number(plane.getDistance(), 'g', 17)));
    }

    void projections_data()
    {
        QTest::addColumn<Vec4>("normal");
        QTest::addColumn<double>("distance");
        QTest::addColumn<Vec4>("point");
        QTest::addColumn<Vec4>("throughOrigin");
        QTest::addColumn<Vec4>("ontoPlane");

        // The normal part of (3,4,5) is 5. Through the origin all of it is removed, giving z = 0;
        // with distance 2 only 5 - 2 = 3 is removed, giving z = 2.
        QTest::newRow("horizontal") << Vec4(0, 0, 1, 0) << 2.0 << Vec4(3, 4, 5, 1) << Vec4(3, 4, 0, 1)
                                    << Vec4(3, 4, 2, 1);
        QTest::newRow("point on plane stays")
            << Vec4(1, 0, 0, 0) << 0.0 << Vec4(0, 7, -1, 1) << Vec4(0, 7, -1, 1) << Vec4(0, 7, -1, 1);
        // The point has no part along the normal, so project adds 5 * (0, 0.6, 0.8) = (0,3,4).
        QTest::newRow("slanted") << Vec4(0, 0.6, 0.8, 0) << 5.0 << Vec4(1, 0, 0, 1) << Vec4(1, 0, 0, 1)
                                 << Vec4(1, 3, 4, 1);
        QTest::newRow("direction keeps w") << Vec4(0, 1, 0, 0) << 0.0 << Vec4(1, 1, 0, 0) << Vec4(1, 0, 0, 0)
                                           << Vec4(1, 0, 0, 0);
    }

    void projections()
    {
        QFETCH(Vec4, normal);
        QFETCH(double, distance);
        QFETCH(Vec4, point);
        QFETCH(Vec4, throughOrigin);
        QFETCH(Vec4, ontoPlane);

        // The constructor takes the distance first, the reverse of the column order in the table.
        const PlaneD plane(distance, normal);
        QVERIFY2(plane.projectThroughOrigin(point) == throughOrigin, qPrintable(str(plane.projectThroughOrigin(point))));
        QVERIFY2(plane.project(point) == ontoPlane, qPrintable(str(plane.project(point))));
    }
};

QTEST_GUILESS_MAIN(TestPlane)
#include "tst_plane.moc"
