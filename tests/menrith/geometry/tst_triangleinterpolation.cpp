/*
 * Checks how a line of key triangles is filled with intermediate poses no further apart than
 * lambda. The low-level tests cover the rotation between two vectors and the number of steps
 * between two keys; the later ones run calculateLineOfTriangles and compare its list and the
 * transforms it writes into the keys. One test also replays the steps by hand:
 * calculateStepParameters yields the count and the increments, then calculateNextTriangle is
 * called that many times with the same working variables. The start key is not part of the
 * resulting list, while each later key that needs steps closes its own stretch.
 */
#include "menrith/geometry/RotationHelpers.h"
#include "menrith/geometry/TriangleInterpolation.h"

#include <QtTest>
#include <cmath>

using qel::trajectory::JointAxisTriangle;
using qel::trajectory::TriangleInterpolation;
using Vector4 = JointAxisTriangle::Vector4;
using Matrix4 = JointAxisTriangle::Matrix4;
using TrianglePointer = TriangleInterpolation::TrianglePointer;
using TriangleList = TriangleInterpolation::TriangleList;


namespace {

// Looser than double precision would need, because angles pass through single precision: near 1
// radian that costs up to about 6e-8, which shifts an apex one unit away by as much. The negated
// <= makes NaN fail.
bool near(const Vector4 &a, const Vector4 &b, double tolerance = 1e-6)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

// Three corner points fix a rigid pose completely. Transform and step matrices are left out, so
// triangles with different histories can still match.
bool samePose(const JointAxisTriangle &a, const JointAxisTriangle &b, double tolerance = 1e-6)
{
    return near(a.getFirstPoint(), b.getFirstPoint(), tolerance) && near(a.getSecondPoint(), b.getSecondPoint(), tolerance)
           && near(a.getThirdPoint(), b.getThirdPoint(), tolerance);
}

// Joint axis from (0,0,0) to (2,0,0), apex (1,1,0): centre (1,0,0), apex 1 away from it.
TrianglePointer key()
{
    return TrianglePointer(new JointAxisTriangle(Vector4(0, 0, 0, 1), Vector4(2, 0, 0, 1), Vector4(1, 1, 0, 1)));
}

// Turning about the triangle's own centre leaves the centre in place, so a test can combine it
// with a translation and know the centre's path exactly.
Matrix4 turnAboutCentre(const Vector4 &axis, double angle, const JointAxisTriangle &t)
{
    return qel::trajectory::aboutCenter(qel::trajectory::rotationOf(axis, angle), t.getAxisCenter());
}

int stepCount(const JointAxisTriangle &a, const JointAxisTriangle &b, double lambda)
{
    // Starting at -1 tells a count that was never written from a genuine result of 0 steps.
    int n = -1;
    Vector4 t, axis, normalAxis;
    double step = 0, normalStep = 0;
    TriangleInterpolation::calculateStepParameters(a, b, n, t, axis, step, normalAxis, normalStep, lambda);
    return n;
}

} // namespace

// Each test builds its own keys, since the interpolation overwrites the transform of the keys it
// is given and shared ones would carry results from test to test.
class TestTriangleInterpolation : public QObject
{
    Q_OBJECT

private slots:
    void rotationBetweenVectors_data()
    {
        QTest::addColumn<Vector4>("u");
        QTest::addColumn<Vector4>("v");
        QTest::addColumn<Vector4>("planeNormal");
        // The first two rows differ only in the plane normal's sign, which may change how axis and
        // angle are stored but not where the rotation takes u.
        QTest::newRow("quarter turn, plane side positive") << Vector4(1, 0, 0, 0) << Vector4(0, 1, 0, 0) << Vector4(0, 1, 0, 0);
        QTest::newRow("quarter turn, plane side negative") << Vector4(1, 0, 0, 0) << Vector4(0, 1, 0, 0) << Vector4(0, -1, 0, 0);
        QTest::newRow("oblique") << Vector4(1, 2, 3, 0).getNormalized() << Vector4(-2, 0.5, 1, 0).getNormalized()
                                 << Vector4(0, 0, 1, 0);
    }

    void rotationBetweenVectors()
    {
        QFETCH(Vector4, u);
        QFETCH(Vector4, v);
        QFETCH(Vector4, planeNormal);
        Vector4 axis;
        double angle = 0;
        TriangleInterpolation::calculateRotation(u, v, axis, angle, 0.0, planeNormal);
        QVERIFY(angle != 0);
        // Both stored forms carry u onto v (single-precision angle).
        QVERIFY(near(qel::trajectory::rotationOf(axis, angle) * u, v, 1e-6));
    }

    void equalVectorsKeepAxis()
    {
        // The odd starting values show what is written: the angle must be reset to 0 while the
        // axis is left alone, so after a zero angle the axis says nothing about the vectors.
        Vector4 axis(7, 7, 7, 0);
        double angle = 3;
        TriangleInterpolation::calculateRotation(Vector4(0, 1, 0, 0), Vector4(0, 1, 0, 0), axis, angle, 0, Vector4(1, 0, 0, 0));
        QCOMPARE(angle, 0.0);
        QCOMPARE(axis, Vector4(7, 7, 7, 0));
    }

    void stepCounts_data()
    {
        QTest::addColumn<Matrix4>("move"); // applied to the key to get the second key
        QTest::addColumn<double>("lambda");
        QTest::addColumn<int>("n");
        // Centres 1.0 apart, apexes 1.2 apart: a translation by x plus a turn about z through
        // the centre with sin + cos = 0.78.
        const double theta = std::asin(0.78 / std::sqrt(2.0)) - M_PI / 4;
        TrianglePointer k = key();
        // The angle passed is about 0.201, moving the apex by (1 + sin, cos - 1), about (1.2,
        // -0.02). Its 1.2 / 0.5 = 2.4 rounds up to 3 steps, where the centre's 1.0 alone would
        // give 2: the longer way decides.
        QTest::newRow("centre 1.0, apex 1.2, lambda 0.5")
            << Matrix4(Matrix4::translation(1, 0, 0) * turnAboutCentre(Vector4(0, 0, 1, 0), -theta, *k)) << 0.5 << 3;
        QTest::newRow("pure translation 1.0, lambda 0.25") << Matrix4::translation(0, 0, 1) << 0.25 << 4;
        // A distance of n lambda that comes out a hair above it (0.1 + 0.2 is 3.0000000000000004
        // tenths) is n steps, not n + 1 shorter ones.
        QTest::newRow("0.1 + 0.2 at lambda 0.1") << Matrix4::translation(0, 0, 0.1 + 0.2) << 0.1 << 3;
        // The apex goes from x 1 to 1.3, and 1.3 - 1 is 0.30000000000000004 in doubles, so
        // rounding in the coordinates alone also lands a hair above three steps.
        QTest::newRow("0.3 along x at lambda 0.1") << Matrix4::translation(0.3, 0, 0) << 0.1 << 3;
        QTest::newRow("same pose") << Matrix4::identity() << 0.5 << 0;
        // Turning about the centre-apex line moves neither centre nor apex; the turn must
        // still be reached in one step.
        QTest::newRow("turn about centre-apex line") << turnAboutCentre(Vector4(0, 1, 0, 0), 0.4, *k) << 0.5 << 1;
        // Dividing by 0 gives no finite count, and NaN slips past a check such as lambda <= 0, so
        // each needs its own row; both must give 0 steps.
        QTest::newRow("lambda 0 refused") << Matrix4::translation(0, 0, 1) << 0.0 << 0;
        QTest::newRow("lambda NaN refused") << Matrix4::translation(0, 0, 1) << double(NAN) << 0;
    }

    void stepCounts()
    {
        QFETCH(Matrix4, move);
        QFETCH(double, lambda);
        QFETCH(int, n);
        TrianglePointer a = key();
        TrianglePointer b = a->getTransformed(move);
        QCOMPARE(stepCount(*a, *b, lambda), n);
    }

    void lastIntermediateReachesTheNextKey_data()
    {
        QTest::addColumn<Matrix4>("move");
        TrianglePointer k = key();
        QTest::newRow("translation") << Matrix4::translation(0.3, -2, 1);
        QTest::newRow("turn about the joint axis") << turnAboutCentre(Vector4(1, 0, 0, 0), 0.9, *k);
        QTest::newRow("turn about the normal") << Matrix4(Matrix4::translation(1, 1, 0) * turnAboutCentre(Vector4(0, 0, 1, 0), -1.1, *k));
        QTest::newRow("turn about the centre-apex line") << turnAboutCentre(Vector4(0, 1, 0, 0), 0.4, *k);
        QTest::newRow("oblique turn and move")
            << Matrix4(Matrix4::translation(2, -1, 0.5) * turnAboutCentre(Vector4(1, 2, -0.5, 0).getNormalized(), 1.3, *k));
    }

    void lastIntermediateReachesTheNextKey()
    {
        QFETCH(Matrix4, move);
        TrianglePointer a = key();
        TrianglePointer b = a->getTransformed(move);
        TriangleList out;
        TriangleInterpolation::calculateLineOfTriangles({a, b}, out, 0.25, Matrix4::identity());
        QVERIFY(!out.empty());
        // The closing entry is the key object itself, not a copy lying in the same place.
        QCOMPARE(out.back().get(), b.get());
        // Every intermediate is the same rigid triangle, and no step exceeds lambda.
        TrianglePointer previous = a;
        // Stops before the closing entry, which is the key. The walk starts from a because the
        // list does not contain it, so the first step is measured too.
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            const JointAxisTriangle &t = *out[i];
            QVERIFY((t.getAxisCenter() - previous->getAxisCenter()).length() <= 0.25 + 1e-9);
            // The joint axis is 2 long in the key; blending the corner points separately would
            // shorten it during a turn.
            QVERIFY(std::abs((t.getSecondPoint() - t.getFirstPoint()).length() - 2.0) < 1e-9);
            previous = out[i];
        }
        // The transform of the key is that of the last intermediate, which lies on the key.
        Vector4 t, axis, normalAxis;
        double step = 0, normalStep = 0;
        int n = 0;
        TriangleInterpolation::calculateStepParameters(*a, *b, n, t, axis, step, normalAxis, normalStep, 0.25);
        Vector4 translation(0, 0, 0, 1);
        double angle = 0;
        Matrix4 work = Matrix4::identity();
        TrianglePointer last;
        // The calls differ only through the variables handed in, so these must start at zero or
        // identity and survive from pass to pass. The loop runs exactly n times; the last pass
        // should land on b.
        for (int k = 0; k < n; ++k)
            TriangleInterpolation::calculateNextTriangle(last, *a, *b, step, angle, work, Matrix4::identity(), translation, t, axis);
        QVERIFY(samePose(*last, *b));
        QCOMPARE(b->getTransformMatrix(), last->getTransformMatrix());
        QCOMPARE(last->getStepMatrix(), work);
    }

    void pureTranslationSteps()
    {
        TrianglePointer a = key();
        TrianglePointer b = a->getTransformed(Matrix4::translation(0, 0, 1));
        TriangleList out;
        TriangleInterpolation::calculateLineOfTriangles({a, b}, out, 0.25, Matrix4::identity());
        QCOMPARE(out.size(), std::size_t(4));
        // Three intermediates are checked, as the fourth entry is b. Step matrices are measured
        // from the start key, not from the triangle before: 0.25, 0.5, 0.75. These multiples are
        // exact in binary.
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(out[k]->getStepMatrix(), Matrix4::translation(0, 0, 0.25 * (k + 1)));
            QVERIFY(near(out[k]->getThirdPoint(), Vector4(1, 1, 0.25 * (k + 1), 1), 1e-12));
        }
    }

    void threeKeysChainTransforms()
    {
        TrianglePointer a = key();
        TrianglePointer b = a->getTransformed(Matrix4::translation(1, 0, 0));
        TrianglePointer c = b->getTransformed(turnAboutCentre(Vector4(1, 0, 0, 0), 0.5, *b));
        // getTransformed has already stored matrices in b and c; clearing them ensures that the
        // values checked below come from the interpolation.
        b->setTransformMatrix(Matrix4::identity());
        c->setTransformMatrix(Matrix4::identity());
        // A separate object in c's pose: it needs no steps, so neither it nor a second c may enter
        // the list.
        TrianglePointer same = TrianglePointer(new JointAxisTriangle(c->getFirstPoint(), c->getSecondPoint(), c->getThirdPoint()));
        TriangleList out;
        TriangleInterpolation::calculateLineOfTriangles({a, b, c, same}, out, 0.5, Matrix4::identity());
        // a -> b: 2 steps; b -> c: the apex moves 2 sin(0.25) ≈ 0.49, 1 step; c -> same: none.
        QCOMPARE(out.size(), std::size_t(3));
        QCOMPARE(out[1].get(), b.get());
        QCOMPARE(out[2].get(), c.get());
        QCOMPARE(b->getTransformMatrix(), Matrix4::translation(1, 0, 0));
        // The chain runs on from the first key: c's transform carries a onto c.
        TrianglePointer fromFirst = a->getTransformed(c->getTransformMatrix());
        // The comparison goes through a alone, so it fails if c's transform covers just the turn
        // from b and leaves out the translation before it.
        QVERIFY(samePose(*fromFirst, *c));
    }
};

QTEST_APPLESS_MAIN(TestTriangleInterpolation)
#include "tst_triangleinterpolation.moc"
