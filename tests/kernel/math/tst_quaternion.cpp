/*
 * Tests quaternions built from an axis and angle or from a matrix, their conversion back to a
 * matrix, and their product, inverse, axis and angle. The vector part comes first and the scalar w
 * last, so (0,0,0,1) is the identity. A positive angle turns points clockwise under M * p, and
 * both conversions share this convention; changing the sign in one of them alone breaks the round
 * trips. Where the results leave no rounding doubt the tests use ==, otherwise near with a small
 * tolerance.
 */
#include "tests/kernel/math/MathTestHelpers.h"

#include <QtTest>
#include <cmath>

using namespace mathtest;

class TestQuaternion : public QObject
{
    Q_OBJECT

private slots:
    void fromAxisAngleUsesTheAxisUnnormalised()
    {
        // The angle is halved, so z = 2 * sin(30 degrees) = 1 and w is about 0.866. The result is
        // not a unit quaternion; callers who need one must normalise the axis first.
        const Quat q(Vec3(0, 0, 2), M_PI / 3);
        QVERIFY(near(q, Quat(0, 0, 2 * std::sin(M_PI / 6), std::cos(M_PI / 6)), 1e-15));
    }

    void fromMatrix_data()
    {
        QTest::addColumn<Mat4>("m");
        QTest::addColumn<Quat>("expected");

        // h, about 0.7071, is both the sine and the cosine of 45 degrees, the half angle of a
        // quarter turn.
        const double h = 1 / std::sqrt(2.0);
        QTest::newRow("identity (t0)") << Mat4::identity() << Quat(0, 0, 0, 1);
        // The three half turns have w = 0, so a formula that divides by w cannot serve them; the
        // largest component has to be found first.
        QTest::newRow("diag(1,-1,-1) (t1)") << fromBlock({1, 0, 0, 0, -1, 0, 0, 0, -1}) << Quat(1, 0, 0, 0);
        QTest::newRow("diag(-1,1,-1) (t2)") << fromBlock({-1, 0, 0, 0, 1, 0, 0, 0, -1}) << Quat(0, 1, 0, 0);
        QTest::newRow("diag(-1,-1,1) (t3)") << fromBlock({-1, 0, 0, 0, -1, 0, 0, 0, 1}) << Quat(0, 0, 1, 0);
        QTest::newRow("t0 and t1 tie, t0 wins") << fromBlock({1, 0, 0, 0, 0, 1, 0, -1, 0}) << Quat(h, 0, 0, h);
        // Blocks that are not rotations tell the branches apart: the tied branch not taken
        // would swap the two non-zero components.
        QTest::newRow("t0 and t1 tie, t0 formula used") << fromBlock({1, 0, 0, 0, 0, 1, 0, 0, 0}) << Quat(h / 2, 0, 0, h);
        // Diagonal (0,0,-1) makes 1 + xx - yy - zz and 1 - xx + yy - zz both 2. Taking x first
        // gives x = sqrt(2) / 2 = h and y = 1 / (4h) = h / 2; taking y first would exchange the
        // two.
        QTest::newRow("t1 and t2 tie, t1 formula used") << fromBlock({0, 1, 0, 0, 0, 0, 0, 0, -1}) << Quat(h, h / 2, 0, 0);
        QTest::newRow("t2 and t3 tie, t2 formula used") << fromBlock({-1, 0, 0, 0, 0, 1, 0, 0, 0}) << Quat(0, h, h / 2, 0);
        // The four sums are all 1, so w = sqrt(1) / 2 = 0.5 and the others are 0.
        QTest::newRow("all four tie, t0 wins") << fromBlock({0, 0, 0, 0, 0, 0, 0, 0, 0}) << Quat(0, 0, 0, 0.5);
        // Only the upper block is read.
        Mat4 translated = fromBlock({-1, 0, 0, 0, -1, 0, 0, 0, 1});
        translated.setTranslation(5, 6, 7);
        // The last diagonal entry is spoiled as well, yet the result must equal that of the plain
        // diag(-1,-1,1) row.
        translated[15] = 3;
        QTest::newRow("translation ignored") << translated << Quat(0, 0, 1, 0);
    }

    void fromMatrix()
    {
        QFETCH(Mat4, m);
        QFETCH(Quat, expected);
        const Quat q(m);
        QVERIFY2(near(q, expected, 1e-15), qPrintable(str(q)));
    }

    void toMatrix_data()
    {
        QTest::addColumn<Quat>("q");
        QTest::addColumn<Mat4>("expected");

        // A zero quaternion has no length to divide by; it has to give the identity and not NaN.
        QTest::newRow("zero quaternion gives identity") << Quat(0, 0, 0, 0) << Mat4::identity();
        QTest::newRow("identity") << Quat(0, 0, 0, 1) << Mat4::identity();
        // The length of 3 must cancel out, so quaternions need not be normalised before the
        // conversion.
        QTest::newRow("scaled identity") << Quat(0, 0, 0, 3) << Mat4::identity();
        // The first column of the block is (0,-1,0), the image of the x axis. The usual
        // counter-clockwise matrix would have (0,1,0) there.
        QTest::newRow("z quarter turn, transposed block")
            << Quat(Vec3(0, 0, 1), M_PI / 2) << fromBlock({0, 1, 0, -1, 0, 0, 0, 0, 1});
        QTest::newRow("half turn about x") << Quat(1, 0, 0, 0) << fromBlock({1, 0, 0, 0, -1, 0, 0, 0, -1});
    }

    void toMatrix()
    {
        QFETCH(Quat, q);
        QFETCH(Mat4, expected);
        const Mat4 m = q.toMatrix();
        QVERIFY2(near(m, expected, 1e-15), qPrintable(str(m)));
        // The two methods must agree without any tolerance.
        QVERIFY(q.getRotationMatrix() == m);
    }

    void quarterTurnMovesPointClockwise()
    {
        const Vec4 p = Quat(Vec3(0, 0, 1), M_PI / 2).toMatrix() * Vec4(1, 0, 0, 1);
        QVERIFY2(near(p, Vec4(0, -1, 0, 1), 1e-15), qPrintable(str(p)));
    }

    void roundTrips_data()
    {
        QTest::addColumn<Vec3>("axis");
        QTest::addColumn<double>("angle");

        QTest::newRow("z 30deg") << Vec3(0, 0, 1) << M_PI / 6;
        QTest::newRow("oblique 100deg") << Vec3(1, 2, 3) << 1.745;
        // At 3.1 radians w = cos(1.55), about 0.02, so dividing by w would magnify rounding
        // errors. This row needs the branch for a large x.
        QTest::newRow("x near half turn") << Vec3(1, 0, 0) << 3.1;
        QTest::newRow("y 200deg (w negative)") << Vec3(0, 1, 0) << 3.49;
        QTest::newRow("oblique 179deg") << Vec3(-2, 1, 0.5) << 3.124;
    }

    void roundTrips()
    {
        QFETCH(Vec3, axis);
        QFETCH(double, angle);
        // The constructor does not normalise, so without this step back could not match q, which
        // would have a different length.
        axis.normalize();
        const Quat q(axis, angle);
        const Mat4 m = q.toMatrix();

        // matrix -> quaternion -> matrix returns the rotation
        const Quat back(m);
        QVERIFY2(near(back.toMatrix(), m, 1e-12), qPrintable(str(back)));
        // the quaternion comes back as q or -q
        const bool same = near(back, q, 1e-12);
        // The matrix depends on products of two components, so q and -q give the same matrix and
        // the sign cannot be recovered.
        const bool negated = near(back, Quat(-q.x(), -q.y(), -q.z(), -q.w()), 1e-12);
        QVERIFY2(same || negated, qPrintable(str(back) + " vs " + str(q)));
    }

    void productComposesInReverseMatrixOrder()
    {
        Vec3 axisA(1, 2, 3), axisB(-1, 0.5, 2);
        axisA.normalize();
        axisB.normalize();
        const Quat a(axisA, 0.7), b(axisB, -1.3);
        // In M * p the right factor acts first, so a * b means a first and then b. The matrices
        // are transposed against the usual form, which reverses the order of a product.
        const Mat4 expected = b.toMatrix() * a.toMatrix();
        QVERIFY2(near((a * b).toMatrix(), expected, 1e-12), qPrintable(str(a * b)));
    }

    void hamiltonProduct_data()
    {
        QTest::addColumn<Quat>("a");
        QTest::addColumn<Quat>("b");
        QTest::addColumn<Quat>("expected");

        QTest::newRow("identity times b") << Quat(0, 0, 0, 1) << Quat(0.5, -0.25, 2, 3) << Quat(0.5, -0.25, 2, 3);
        // Vector components of 1e-13 and -5e-13 become 0, but a w of 1e-13 is kept.
        QTest::newRow("identity flushes tiny vector components")
            << Quat(0, 0, 0, 1) << Quat(1e-13, 0.5, -5e-13, 1e-13) << Quat(0, 0.5, 0, 1e-13);
        QTest::newRow("i * j = k") << Quat(1, 0, 0, 0) << Quat(0, 1, 0, 0) << Quat(0, 0, 1, 0);
        QTest::newRow("j * i = -k") << Quat(0, 1, 0, 0) << Quat(1, 0, 0, 0) << Quat(0, 0, -1, 0);
        QTest::newRow("i * i = -1") << Quat(1, 0, 0, 0) << Quat(1, 0, 0, 0) << Quat(0, 0, 0, -1);
        // The vector parts have the dot product 1e-14. It is dropped before being taken from w, so
        // w is 1 and not 1 - 1e-14.
        QTest::newRow("tiny dot product is flushed")
            << Quat(1e-7, 0, 0, 1) << Quat(1e-7, 0, 0, 1) << Quat(2e-7, 0, 0, 1);
    }

    void hamiltonProduct()
    {
        QFETCH(Quat, a);
        QFETCH(Quat, b);
        QFETCH(Quat, expected);
        const Quat r = a * b;
        QVERIFY2(r == expected, qPrintable(str(r)));
    }

    void inverse_data()
    {
        QTest::addColumn<Quat>("q");
        QTest::addColumn<Quat>("expected");

        QTest::newRow("scalar") << Quat(0, 0, 0, 2) << Quat(0, 0, 0, 0.5);
        QTest::newRow("unit is the conjugate") << Quat(0.6, 0, 0, 0.8) << Quat(-0.6, 0, 0, 0.8);
        // The inverse is the conjugate divided by the squared length, here 1 / 4, so a quaternion
        // need not have unit length.
        QTest::newRow("scaled") << Quat(1, 1, 1, 1) << Quat(-0.25, -0.25, -0.25, 0.25);
        // The tolerance of 1e-15 in the check is far below 1e-13, so an x that was not flushed
        // would fail.
        QTest::newRow("result flushed") << Quat(1e-13, 0, 0, 1) << Quat(0, 0, 0, 1);
        QTest::newRow("zero has no inverse, no NaN") << Quat(0, 0, 0, 0) << Quat(0, 0, 0, 0);
    }

    void inverse()
    {
        QFETCH(Quat, q);
        QFETCH(Quat, expected);
        const Quat r = q.getInverse();
        QVERIFY2(near(r, expected, 1e-15), qPrintable(str(r)));
        // The zero quaternion is left out, since no product with it can give the identity.
        if (q.lengthSquared() > 0)
            QVERIFY(near(q * r, Quat(0, 0, 0, 1), 1e-12));
    }

    void axisAndAngle()
    {
        // The axis has length 1 (0.36 + 0.64), which is what lets axis() and angle() return the
        // values put in.
        const Quat q(Vec3(0, 0.6, 0.8), 1.2);
        QVERIFY(near(q.axis(), Vec3(0, 0.6, 0.8), 1e-12));
        QVERIFY(near(q.angle(), 1.2, 1e-12));

        // The expected warning has to be announced before the call that logs it, and its text must
        // match. Qt Test fails the test if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             "Quaternion::axis(): Axis not well defined for zero Quaternion. Use (0,0,1) instead.");
        QVERIFY(Quat(0, 0, 0, 1).axis() == Vec3(0, 0, 1));
    }
};

QTEST_GUILESS_MAIN(TestQuaternion)
#include "tst_quaternion.moc"
