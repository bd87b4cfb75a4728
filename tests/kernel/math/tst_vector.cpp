/*
 * Tests the three and four component vectors, above all their rounding. Sums, differences,
 * scaling, division, component products, dot products and homogenising turn results smaller than
 * about 1e-12 into zero, while the cross product keeps them. The dot product and the angle of four
 * component vectors also pass through single precision, so expected values are written with that
 * loss in mind. Zero vectors and a zero w have their own rows, because the code would otherwise
 * divide by zero.
 */
#include "tests/kernel/math/MathTestHelpers.h"
#include "kernel/util/Exception.h"

#include <QtTest>
#include <cmath>

using namespace mathtest;

class TestVector : public QObject
{
    Q_OBJECT

private slots:
    void defaultIsZero()
    {
        QVERIFY(Vec4() == Vec4(0, 0, 0, 0));
        QVERIFY(Vec3() == Vec3(0, 0, 0));
    }

    void flushedArithmetic_data()
    {
        // op selects the operation that flushedArithmetic runs. A row uses either b or scalar, and
        // the unused one is filled with zero.
        QTest::addColumn<QString>("op");
        QTest::addColumn<Vec4>("a");
        QTest::addColumn<Vec4>("b");
        QTest::addColumn<double>("scalar");
        QTest::addColumn<Vec4>("expected");

        QTest::newRow("sum plain") << "+" << Vec4(1, 2, 3, 1) << Vec4(1, 1, 1, 0) << 0.0 << Vec4(2, 3, 4, 1);
        // x is 1 + (-1 + 1e-13), about 1e-13, and y is 5e-13; both are below the limit and become
        // 0.
        QTest::newRow("sum below epsilon cancels to zero")
            << "+" << Vec4(1.0, 5e-13, 0, 0) << Vec4(-1.0 + 1e-13, 0, 0, 0) << 0.0 << Vec4(0, 0, 0, 0);
        // The limit itself is not flushed. Changing the comparison from less than to less or equal
        // would break this row.
        QTest::newRow("sum at epsilon is kept") << "+" << Vec4(1e-12, 0, 0, 0) << Vec4() << 0.0 << Vec4(1e-12, 0, 0, 0);
        // The size counts and not the sign, so -7e-13 is dropped just like 3e-13.
        QTest::newRow("difference flushes every component including w")
            << "-" << Vec4(2, 3e-13, -7e-13, 1) << Vec4(1, 0, 0, 1) << 0.0 << Vec4(1, 0, 0, 0);
        QTest::newRow("difference keeps values just above epsilon")
            << "-" << Vec4(0, 2e-12, 0, 0) << Vec4() << 0.0 << Vec4(0, 2e-12, 0, 0);
        QTest::newRow("in-place sum flushes") << "+=" << Vec4(1, 1, 1, 1) << Vec4(-1, -1 + 1e-14, 0, 0) << 0.0
                                              << Vec4(0, 0, 1, 1);
        // 1e-6 * 1e-6 = 1e-12 sits at the limit and stays, while 1e-7 * 1e-6 = 1e-13 becomes 0.
        QTest::newRow("scaling flushes") << "*" << Vec4(1e-6, 2, 1e-7, 0) << Vec4() << 1e-6 << Vec4(1e-12, 2e-6, 0, 0);
        QTest::newRow("component product flushes") << "o" << Vec4(1e-7, 2, 3, 1) << Vec4(1e-6, 0.5, -1, 1) << 0.0
                                                   << Vec4(0, 1, -3, 1);
        // 1e-3 / 1e10 = 1e-13 becomes 0, but 4 / 1e10 = 4e-10 stays.
        QTest::newRow("division flushes") << "/=" << Vec4(1e-3, 4, 0, 2) << Vec4() << 1e10 << Vec4(0, 4e-10, 0, 2e-10);
    }

    void flushedArithmetic()
    {
        QFETCH(QString, op);
        QFETCH(Vec4, a);
        QFETCH(Vec4, b);
        QFETCH(double, scalar);
        QFETCH(Vec4, expected);

        // The in-place operators are judged by the value they return, which is why their result is
        // assigned as well.
        Vec4 result;
        if (op == "+")
            result = a + b;
        else if (op == "-")
            result = a - b;
        else if (op == "+=")
            result = (a += b);
        else if (op == "*")
            result = a * scalar;
        else if (op == "o")
            result = a.componentProduct(b);
        else if (op == "/=")
            result = (a /= scalar);
        QVERIFY2(result == expected, qPrintable(str(result) + " != " + str(expected)));
    }

    void dotProduct_data()
    {
        QTest::addColumn<Vec4>("a");
        QTest::addColumn<Vec4>("b");
        QTest::addColumn<double>("expected");

        // 0.1 * 0.1 is rounded to float and widened again, which gives these digits instead of
        // 0.01.
        QTest::newRow("single precision result") << Vec4(0.1, 0, 0, 0) << Vec4(0.1, 0, 0, 0) << 0.009999999776482582;
        // 1 + 2 + 3 + 4 = 10, so callers who want a purely spatial product must pass vectors with
        // w = 0.
        QTest::newRow("w takes part") << Vec4(1, 2, 3, 4) << Vec4(1, 1, 1, 1) << 10.0;
        QTest::newRow("tiny sum flushed") << Vec4(1e-7, 0, 0, 0) << Vec4(1e-6, 0, 0, 0) << 0.0;
        // Only the sum is flushed, not each product: three products below Epsilon add up
        // to a value above it.
        QTest::newRow("sum flushed, not each product")
            << Vec4(1, 1, 1, 0) << Vec4(5e-13, 5e-13, 5e-13, 0) << double(float(0.0 + 5e-13 + 5e-13 + 5e-13));
    }

    void dotProduct()
    {
        QFETCH(Vec4, a);
        QFETCH(Vec4, b);
        QFETCH(double, expected);
        const double d = a.dot(b);
        QVERIFY2(d == expected, qPrintable(QString::number(d, 'g', 17)));
        // The free function with its operands exchanged has to give the same value.
        QVERIFY(qel::math::dot(b, a) == d);
    }

    void crossProductIgnoresAndZeroesW()
    {
        // The w values 5 and 7 must not leak into the result, which is a direction with w = 0.
        const Vec4 c = Vec4(1, 0, 0, 5).cross(Vec4(0, 1, 0, 7));
        QVERIFY(c == Vec4(0, 0, 1, 0));
        // Not flushed: tiny components survive.
        const Vec4 tiny = Vec4(1e-7, 0, 0, 0).cross(Vec4(0, 1e-7, 0, 0));
        QCOMPARE(tiny[2], 1e-14);
        QVERIFY(Vec3(0, 1, 0).cross(Vec3(0, 0, 1)) == Vec3(1, 0, 0));
    }

    void lengthAndNormalize_data()
    {
        QTest::addColumn<Vec4>("v");
        QTest::addColumn<double>("length");
        QTest::addColumn<Vec4>("normalized");

        QTest::newRow("direction") << Vec4(3, 0, 4, 0) << 5.0 << Vec4(0.6, 0, 0.8, 0);
        QTest::newRow("w counts in the length") << Vec4(0, 0, 0, 2) << 2.0 << Vec4(0, 0, 0, 1);
        // A point is normalised over four components: sqrt(1 + 1 + 1 + 1) = 2, so w becomes 0.5
        // too. To get a spatial unit vector, w has to be 0 beforehand.
        QTest::newRow("point") << Vec4(1, 1, 1, 1) << 2.0 << Vec4(0.5, 0.5, 0.5, 0.5);
        QTest::newRow("zero stays unchanged") << Vec4() << 0.0 << Vec4();
    }

    void lengthAndNormalize()
    {
        QFETCH(Vec4, v);
        QFETCH(double, length);
        QFETCH(Vec4, normalized);
        QCOMPARE(v.length(), length);
        v.normalize();
        QVERIFY2(near(v, normalized, 1e-15), qPrintable(str(v)));
    }

    void normalizeThreeComponents()
    {
        Vec3 v(0, 3, 4);
        v.normalize();
        QVERIFY(near(v, Vec3(0, 0.6, 0.8), 1e-15));
        // The zero vector must pass through unchanged in this size too, without NaN.
        Vec3 zero;
        zero.normalize();
        QVERIFY(zero == Vec3());
    }

    void homogenize_data()
    {
        QTest::addColumn<Vec4>("v");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<Vec4>("expected");

        QTest::newRow("divides by w") << Vec4(2, 4, 6, 2) << false << Vec4(1, 2, 3, 1);
        QTest::newRow("w one unchanged") << Vec4(1, 2, 3, 1) << false << Vec4(1, 2, 3, 1);
        // The check for w = 0 has to come before any component is written, so that a caller who
        // catches the exception still has the old vector.
        QTest::newRow("w zero throws, vector unchanged") << Vec4(1, 2, 3, 0) << true << Vec4(1, 2, 3, 0);
        // 1e-12 / 4 = 2.5e-13 falls below the limit after the division and becomes 0.
        QTest::newRow("results flushed") << Vec4(1e-12, 8, 0, 4) << false << Vec4(0, 2, 0, 1);
        QTest::newRow("negative w") << Vec4(2, -2, 0, -2) << false << Vec4(-1, 1, 0, 1);
    }

    void homogenize()
    {
        QFETCH(Vec4, v);
        QFETCH(bool, throws);
        QFETCH(Vec4, expected);

        bool thrown = false;
        try {
            v.homogenize();
        } catch (const qel::Exception &e) {
            thrown = true;
            QCOMPARE(e.getMessage(), QStringLiteral("Vector cannot homogenized, because last element is zero."));
        }
        QCOMPARE(thrown, throws);
        // This also runs after an exception, which is how the unchanged vector is confirmed.
        QVERIFY2(v == expected, qPrintable(str(v)));
    }

    void angles_data()
    {
        QTest::addColumn<Vec3>("a");
        QTest::addColumn<Vec3>("b");
        QTest::addColumn<double>("angle");

        QTest::newRow("right angle") << Vec3(1, 0, 0) << Vec3(0, 3, 0) << M_PI / 2;
        QTest::newRow("opposite") << Vec3(1, 0, 0) << Vec3(-2, 0, 0) << M_PI;
        // Rounding can push the cosine slightly above 1, where acos returns NaN, so it has to be
        // limited to the valid range.
        QTest::newRow("parallel, rounding never gives NaN") << Vec3(0.1, 0.2, 0.3) << Vec3(0.1, 0.2, 0.3) << 0.0;
        // A real angle lies between 0 and pi, so -1 cannot be confused with one. Callers have to
        // test for it.
        QTest::newRow("zero vector gives -1") << Vec3(0, 0, 0) << Vec3(1, 0, 0) << -1.0;
    }

    void angles()
    {
        QFETCH(Vec3, a);
        QFETCH(Vec3, b);
        QFETCH(double, angle);
        const double result = a.angle(b);
        // Near 0 the arc cosine magnifies errors: a cosine that falls 6e-8 short of 1 already
        // gives an angle of about 3.5e-4. The tolerance has to allow for that.
        QVERIFY2(near(result, angle, 1e-3), qPrintable(QString::number(result)));

        // The row that expects -1 is skipped, so nothing is fixed here about getAngle for a zero
        // vector.
        if (angle >= 0) {
            // The homogeneous form rounds to single precision but agrees.
            const double homogeneous = Vec4(a, 0).getAngle(Vec4(b, 0));
            QVERIFY2(!std::isnan(homogeneous), "angle is NaN");
            QVERIFY2(near(homogeneous, angle, 1e-3), qPrintable(QString::number(homogeneous)));
            // A value that survives the trip through float unchanged was already in single
            // precision.
            QCOMPARE(homogeneous, double(float(homogeneous)));
        }
    }

    void precisionConversion()
    {
        // These values have exact float and double forms, so the comparison needs no tolerance.
        const qel::math::Vector<float, 3> centre(1.5f, -2.0f, 0.25f);
        const Vec3 asDouble(centre);
        QVERIFY(asDouble == Vec3(1.5, -2.0, 0.25));
        QVERIFY(Vec4(asDouble, 1).xyz() == asDouble);
    }
};

QTEST_GUILESS_MAIN(TestVector)
#include "tst_vector.moc"
