/*
 * Checks the joint-axis triangle, and the limits placed on its movement, against small poses
 * worked out by hand. Helpers build triangles from raw points; the tests read the derived
 * geometry, move triangles with getTransformed, and hand a reference and a moved copy to
 * JointConstraints, which answers whether the copy is allowed. The tests share no state, so their
 * order does not matter. The swing moves in the apex tests depend on the turning sense that
 * rotationSense pins down.
 */
#include "menrith/geometry/JointAxisTriangle.h"
#include "menrith/geometry/JointConstraints.h"
#include "menrith/geometry/RotationHelpers.h"

#include <QtTest>
#include <cmath>

using qel::trajectory::JointAxisTriangle;
using qel::trajectory::JointConstraints;
using Vector4 = JointAxisTriangle::Vector4;
using Matrix4 = JointAxisTriangle::Matrix4;
using TrianglePointer = qel::util::VyrPointer<JointAxisTriangle>;


namespace {

// The test is a negated <= so that a NaN component fails: comparisons with NaN are false, and a
// plain > would let it pass as near. Because w is compared too, a point (w 1) does not match a
// direction (w 0).
bool near(const Vector4 &a, const Vector4 &b, double tolerance = 1e-12)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

TrianglePointer triangle(const Vector4 &p1, const Vector4 &p2, const Vector4 &p3)
{
    return TrianglePointer(new JointAxisTriangle(p1, p2, p3));
}

// The reference of the constraint tests: joint axis along x, apex along y, normal -z.
TrianglePointer reference()
{
    return triangle(Vector4(-1, 0, 0, 1), Vector4(1, 0, 0, 1), Vector4(0, 1, 0, 1));
}

} // namespace

// Qt Test calls the slots in turn; one ending in _data fills the table for the slot of the same
// name, which then runs once per row.
class TestJointAxisTriangle : public QObject
{
    Q_OBJECT

private slots:
    void derivedGeometry()
    {
        TrianglePointer t = triangle(Vector4(0, 0, 0, 1), Vector4(1, 0, 0, 1), Vector4(0, 1, 0, 1));
        QCOMPARE(t->getAxisCenter(), Vector4(0.5, 0, 0, 1));
        QCOMPARE(t->getNormal(), Vector4(0, 0, -1, 0));
        // The direction runs from the axis centre (0.5, 0, 0) to the apex (0, 1, 0), which is
        // (-0.5, 1, 0) before normalising; as a direction it has w 0.
        QCOMPARE(t->getApexDirection(), Vector4(-0.5, 1, 0, 0).getNormalized());
        QVERIFY(near(t->getCentroid(), Vector4(1.0 / 3, 1.0 / 3, 0, 1)));
        QVERIFY(t->getTransformMatrix().isIdentity());
        QVERIFY(t->getStepMatrix().isIdentity());
    }

    void degenerateTriangleHasZeroDirections()
    {
        TrianglePointer t = triangle(Vector4(0, 0, 0, 1), Vector4(1, 0, 0, 1), Vector4(2, 0, 0, 1));
        // Three points on one line span no plane, so the normal must be exactly zero rather than
        // the NaN that dividing by a zero length would give.
        QCOMPARE(t->getNormal(), Vector4(0, 0, 0, 0));
    }

    void transformedTwiceAccumulates()
    {
        TrianglePointer t = reference();
        const Matrix4 m1 = Matrix4::translation(1, 2, 3);
        const Matrix4 m2 = qel::trajectory::rotationOf(Vector4(0, 0, 1, 0), 0.7);
        TrianglePointer twice = t->getTransformed(m1)->getTransformed(m2);
        // The newest move multiplies from the left, so points are translated first and then
        // turned; the step matrix keeps the newest move alone.
        QCOMPARE(twice->getTransformMatrix(), m2 * m1);
        QCOMPARE(twice->getStepMatrix(), m2);
        QVERIFY(near(twice->getThirdPoint(), m2 * (m1 * t->getThirdPoint())));
        QVERIFY(t->getTransformMatrix().isIdentity());
        // Setting the transform never re-derives the geometry.
        const Vector4 normal = twice->getNormal();
        twice->setTransformMatrix(Matrix4::identity());
        QCOMPARE(twice->getNormal(), normal);
    }

    void rotationSense()
    {
        // Clockwise seen from the tip of the axis: (1,0,0) about z by pi/2 goes to (0,-1,0).
        const Vector4 turned = qel::trajectory::rotationOf(Vector4(0, 0, 1, 0), M_PI / 2) * Vector4(1, 0, 0, 1);
        // The double nearest pi/2 has a cosine of about 6e-17, not 0, hence a tolerance instead of
        // an exact comparison.
        QVERIFY(near(turned, Vector4(0, -1, 0, 1), 1e-15));
        const Vector4 carried =
            qel::trajectory::rotationCarrying(Vector4(1, 0, 0, 0).cross(Vector4(0, 1, 0, 0)), M_PI / 2) * Vector4(1, 0, 0, 0);
        QVERIFY(near(carried, Vector4(0, 1, 0, 0), 1e-15));
    }

    void radiusLimits_data()
    {
        QTest::addColumn<double>("radiusOne");
        QTest::addColumn<double>("radiusTwo");
        QTest::addColumn<Vector4>("shift");
        QTest::addColumn<bool>("allowed");
        // A radius of 0 switches that limit off; it does not demand an unmoved centre, or a shift
        // of 50 would be refused.
        QTest::newRow("all limits off") << 0.0 << 0.0 << Vector4(50, 0, 0, 0) << true;
        QTest::newRow("exactly on radius one") << 0.5 << 0.0 << Vector4(0, 0, 0.5, 0) << true;
        QTest::newRow("inside the slack") << 0.5 << 0.0 << Vector4(0, 0, 0.5 + 5e-7, 0) << true;
        QTest::newRow("radius one plus 1e-6") << 0.5 << 0.0 << Vector4(0, 0, 0.5 + 1e-6, 0) << false;
        // The same shift of 0.5 is refused at 0.4 and allowed at 0.6 with radius one off, so the
        // two radii are checked independently.
        QTest::newRow("radius two exceeded") << 0.0 << 0.4 << Vector4(0, 0, 0.5, 0) << false;
        QTest::newRow("radius two kept") << 0.0 << 0.6 << Vector4(0, 0, 0.5, 0) << true;
    }

    void radiusLimits()
    {
        QFETCH(double, radiusOne);
        QFETCH(double, radiusTwo);
        QFETCH(Vector4, shift);
        QFETCH(bool, allowed);
        TrianglePointer r = reference();
        TrianglePointer c = r->getTransformed(Matrix4::translation(shift[0], shift[1], shift[2]));
        // The zeros in the last two places switch the apex limits off, leaving the radii alone to
        // decide.
        QCOMPARE(JointConstraints(r, radiusOne, radiusTwo, 0, 0).isAllowed(*c), allowed);
    }

    void apexLimits_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("swing"); // positive: towards the reference normal (above)
        QTest::addColumn<double>("tilt");  // turn of the joint axis about the apex line
        QTest::addColumn<bool>("allowed");
        // As with the radii, 0 means no limit: "from" bounds the swing above the reference plane
        // and "to" the swing below it, so 0.3 above passes here.
        QTest::newRow("0.3 above, limit below only") << 0.0 << 0.2 << 0.3 << 0.0 << true;
        QTest::newRow("0.3 below, limit below 0.2") << 0.0 << 0.2 << -0.3 << 0.0 << false;
        QTest::newRow("0.3 above, limit above 0.2") << 0.2 << 0.0 << 0.3 << 0.0 << false;
        QTest::newRow("0.1 above, limit above 0.2") << 0.2 << 0.0 << 0.1 << 0.0 << true;
        QTest::newRow("tilted axis does not count") << 0.2 << 0.2 << 0.1 << 0.5 << true;
        QTest::newRow("tilted axis, swing too far") << 0.2 << 0.2 << -0.3 << 0.5 << false;
    }

    void apexLimits()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, swing);
        QFETCH(double, tilt);
        QFETCH(bool, allowed);
        TrianglePointer r = reference();
        // Swing the apex about the joint axis (x) towards the normal (-z), then tilt the
        // whole triangle about its apex line (y) through the axis centre.
        const Matrix4 swingMatrix = qel::trajectory::rotationCarrying(Vector4(0, 1, 0, 0).cross(r->getNormal()), swing);
        const Matrix4 tiltMatrix = qel::trajectory::rotationOf(Vector4(0, 1, 0, 0), tilt);
        // The right-hand matrix acts first, so the swing comes before the tilt. Turning about y
        // keeps the apex's y component at cos(swing), so the tilt does not change its angle to the
        // reference apex direction. Both axes pass through the origin, which is the reference's
        // axis centre, so the centre stays put.
        TrianglePointer c = r->getTransformed(tiltMatrix * swingMatrix);
        QCOMPARE(JointConstraints(r, 0, 0, from, to).isAllowed(*c), allowed);
    }
};

// The tests are plain calculations, so no application object is created.
QTEST_APPLESS_MAIN(TestJointAxisTriangle)
#include "tst_jointaxistriangle.moc"
