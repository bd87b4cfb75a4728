/*
 * Tests the 4x4 double matrix: storage layout, products, inversion, rotation, corner transforms
 * and the log dump. Qt Test runs the private slots as separate tests, and a slot ending in _data
 * fills the table from which the slot with the same base name fetches one row per run. Matrices
 * are typed in row by row through fromRows, although the class stores columns one after another.
 * Several cases fix which operations round results below about 1e-12 to zero and which keep them,
 * so a change to that rounding shows up here.
 */
#include "tests/kernel/math/MathTestHelpers.h"
#include "kernel/math/Box4.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "tests/CapturedLog.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace mathtest;

class TestMatrix : public QObject
{
    Q_OBJECT

private slots:
    void defaultIsAllZeroNotIdentity()
    {
        // QCOMPARE allows doubles a relative difference, but against an expected 0.0 that leaves
        // no room, so the entries must be exactly zero.
        const Mat4 m;
        for (int i = 0; i < 16; ++i)
            QCOMPARE(m[i], 0.0);
        // A neutral transform has to come from Mat4::identity(); a product with a default matrix
        // would wipe out the other operand.
        QVERIFY(!m.isIdentity());
    }

    void storageIsColumnMajor()
    {
        Mat4 m = Mat4::identity();
        m.setTranslation(7, 8, 9);
        QCOMPARE(m[12], 7.0);
        QCOMPARE(m[13], 8.0);
        QCOMPARE(m[14], 9.0);
        QCOMPARE(m[15], 1.0);
        // Row 2, column 1 lands at index 2 + 4 * 1 = 6. With this entry the point (1,1,1,1) gets z
        // = 5 + 1 + 9 = 15, while w = 0 drops the translation and leaves 5 + 1 = 6.
        m(2, 1) = 5; // row 2, column 1
        QCOMPARE(m[2 + 4 * 1], 5.0);
        QVERIFY(m * Vec4(1, 1, 1, 1) == Vec4(8, 9, 15, 1));
        QVERIFY(m * Vec4(1, 1, 1, 0) == Vec4(1, 1, 6, 0)); // directions ignore translation
    }

    void transposeTwiceGivesTheMatrixBack()
    {
        const Mat4 m = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        const Mat4 t = m.getTransposed();
        // 13 opens the last row of m, so m(3, 0) must turn up at t(0, 3).
        QCOMPARE(t(0, 3), 13.0);
        QCOMPARE(t(3, 0), 4.0);
        QVERIFY(t.getTransposed() == m);
    }

    void productOrderAndFlushing()
    {
        const Mat4 translate = fromRows({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        const Mat4 scale = fromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
        // (A * B) * p applies B first.
        QVERIFY((translate * scale) * Vec4(1, 0, 0, 1) == Vec4(12, 0, 0, 1));
        // Here the translation acts first: (1 + 10) * 2 = 22. The other order gives 1 * 2 + 10 =
        // 12.
        QVERIFY((scale * translate) * Vec4(1, 0, 0, 1) == Vec4(22, 0, 0, 1));

        // A tiny entry survives the plain product but not the in-place one.
        const Mat4 tiny = fromRows({1e-7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        const Mat4 product = tiny * tiny;
        QCOMPARE(product(0, 0), 1e-14);
        Mat4 inPlace = tiny;
        // The in-place product sets 1e-7 * 1e-7 = 1e-14 to zero, so replacing A = A * B by A *= B
        // can change a result.
        inPlace *= tiny;
        QCOMPARE(inPlace(0, 0), 0.0);
        QCOMPARE(inPlace(1, 1), 1.0);
    }

    void vectorProductFlushesEachComponent()
    {
        Mat4 m = Mat4::identity();
        m(0, 0) = 1e-7;
        // The y sum is 1 * 2 + (-2 + 3e-13) * 1, about 3e-13, which must become 0 although both
        // products are large. In x the single product 1e-7 * 1e-6 = 1e-13 is dropped too.
        m(1, 3) = -2.0 + 3e-13; // the sum, not each product, falls below Epsilon
        const Vec4 r = m * Vec4(1e-6, 2, 3, 1);
        QVERIFY2(r == Vec4(0, 0, 3, 1), qPrintable(str(r)));
    }

    void triangleMatrix()
    {
        // Four rows and three columns hold one homogeneous corner per column, so index 4 is row 0
        // of column 1.
        qel::math::Matrix<double, 4, 3> triangle;
        triangle.setColumn(0, Vec4(0, 0, 0, 1));
        triangle.setColumn(1, Vec4(1, 0, 0, 1));
        triangle.setColumn(2, Vec4(0, 1, 0, 1));
        QCOMPARE(triangle[4], 1.0); // second corner's x
        Mat4 move = Mat4::identity();
        move.setTranslation(0, 0, 5);
        // The w of 1 in each corner lets the translation act: (0,1,0) moves to (0,1,5).
        const qel::math::Matrix<double, 4, 3> moved = move * triangle;
        QVERIFY(moved.getColumn(2) == Vec4(0, 1, 5, 1));
    }

    void inverse_data()
    {
        QTest::addColumn<Mat4>("m");
        QTest::addColumn<bool>("singular");

        QTest::newRow("identity") << Mat4::identity() << false;
        QTest::newRow("rigid transform") << fromRows({0, -1, 0, 3, 1, 0, 0, -2, 0, 0, 1, 7, 0, 0, 0, 1}) << false;
        QTest::newRow("general") << fromRows({4, 7, 2, 3, 0, 5, 0, 1, 1, 0, 8, 2, 6, 2, 3, 9}) << false;
        // The first pivot is 0, so elimination without swapping rows or columns would divide by
        // zero.
        QTest::newRow("zero diagonal needs pivoting")
            << fromRows({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 0}) << false;
        // The determinant is 1e-27. Rejecting matrices by comparing the determinant with a small
        // limit would break this row.
        QTest::newRow("tiny determinant is still inverted")
            << fromRows({1e-9, 0, 0, 0, 0, 1e-9, 0, 0, 0, 0, 1e-9, 0, 0, 0, 0, 1}) << false;
        QTest::newRow("zero row") << fromRows({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3}) << true;
        QTest::newRow("two equal columns") << fromRows({1, 1, 3, 4, 2, 2, 0, 1, 5, 5, 7, 8, 9, 9, 2, 3}) << true;
        QTest::newRow("all zero") << Mat4() << true;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Comparisons with NaN are false, so a test for a small pivot can miss it; this row
        // demands the exception and not a result full of NaN.
        QTest::newRow("all NaN") << fromRows({nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan,
                                              nan, nan})
                                 << true;
    }

    void inverse()
    {
        QFETCH(Mat4, m);
        QFETCH(bool, singular);

        const Mat4 before = m;
        Mat4 inverse;
        bool thrown = false;
        try {
            inverse = m.getInverse();
        } catch (const qel::Exception &e) {
            thrown = true;
            QCOMPARE(e.getMessage(), QStringLiteral("Can't build inverse, because it's a singular matrix!"));
        }
        // Checking the flag after the catch block covers both directions: a missing exception for
        // a singular matrix and an unexpected one for a regular matrix.
        QCOMPARE(thrown, singular);
        // The matrix itself is never changed (NaN entries compare unequal, so compare bits).
        QCOMPARE(memcmp(before.data(), m.data(), sizeof(double) * 16), 0);
        // Without an inverse there is no product to check, since the variable still holds its zero
        // default.
        if (singular)
            return;
        const Mat4 product = m * inverse;
        QVERIFY2(near(product, Mat4::identity(), 1e-9), qPrintable(str(product)));
        // Both orders are tried, because the result has to work as a left and as a right inverse.
        const Mat4 other = inverse * m;
        QVERIFY2(near(other, Mat4::identity(), 1e-9), qPrintable(str(other)));
    }

    void inverseOfTinyDeterminantIsLarge()
    {
        // The inverse of a diagonal entry is its reciprocal, 1 / 1e-9 = 1e9, and must not be
        // clamped or flushed.
        const Mat4 m = fromRows({1e-9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        QVERIFY(near(m.getInverse()(0, 0), 1e9, 1e-3));
    }

    void inverseOfIdentityIsExactCopy()
    {
        const Mat4 inverse = Mat4::identity().getInverse();
        QVERIFY(inverse == Mat4::identity());
    }

    void rotation_data()
    {
        QTest::addColumn<Vec3>("axis");
        QTest::addColumn<double>("angle");
        QTest::addColumn<Vec4>("point");
        QTest::addColumn<Vec4>("expected");

        // Clockwise seen from the axis tip: -angle under M * p.
        QTest::newRow("z quarter turn") << Vec3(0, 0, 1) << M_PI / 2 << Vec4(1, 0, 0, 1) << Vec4(0, -1, 0, 1);
        QTest::newRow("x quarter turn") << Vec3(1, 0, 0) << M_PI / 2 << Vec4(0, 1, 0, 1) << Vec4(0, 0, -1, 1);
        QTest::newRow("zero axis gives identity") << Vec3(0, 0, 0) << 1.0 << Vec4(1, 2, 3, 1) << Vec4(1, 2, 3, 1);
        // The axis has length 2. If that length entered the rotation terms, the point would be
        // stretched instead of landing on (-1,0,0).
        QTest::newRow("axis not normalised scales nothing")
            << Vec3(0, 0, 2) << M_PI << Vec4(1, 0, 0, 1) << Vec4(-1, 0, 0, 1);
    }

    void rotation()
    {
        QFETCH(Vec3, axis);
        QFETCH(double, angle);
        QFETCH(Vec4, point);
        QFETCH(Vec4, expected);

        Mat4 m;
        // m starts out all zero, so setRotation has to write the whole matrix, including the 1 in
        // the last corner that m[15] checks below.
        m.setRotation(axis, angle);
        const Vec4 r = m * point;
        QVERIFY2(near(r, expected, 1e-12), qPrintable(str(r)));
        QVERIFY(m.getTranslation() == Vec3(0, 0, 0));
        QCOMPARE(m[15], 1.0);
        // Same result for a single-precision axis.
        Mat4 f;
        // The tolerance is wider here because the axis carries only float precision.
        f.setRotation(qel::math::Vector<float, 3>(axis), angle);
        QVERIFY(near(f * point, expected, 1e-6));
    }

    void multiplyCornersIsNotFlushed()
    {
        const qel::math::Box4<double> box(Vec3(0, 0, 0), Vec3(1, 1, 1));
        Mat4 m = Mat4::identity();
        m.setTranslation(1e-13, 0, 0);
        // The result has one corner per column. An ordinary matrix times vector product would turn
        // x = 1e-13 into 0; this path must keep it.
        const qel::math::Matrix<double, 4, 8> corners = m.multiplyCorners(box.getCorners());
        QCOMPARE(corners(0, 4), 1e-13); // corner 4 is (-,-,-): x = 0, moved by 1e-13
        QCOMPARE(corners(0, 0), 1.0 + 1e-13);
    }

    void dumpWritesOneLinePerRow()
    {
        testsupport::CapturedLog log;

        const Mat4 m = fromRows({1, 0.5, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0.1, 0, 0, 0, 1});
        m.dump(QStringLiteral("camera"));
        const auto records = log.sink->records();

        // One record for the title and one for each of the four rows, so row i is found at
        // records[i + 1].
        QCOMPARE(records.size(), 5);
        QCOMPARE(records[0].message, QStringLiteral("camera"));
        // Each row line starts with the address of the matrix in hexadecimal, which has to be
        // computed at run time.
        const QString address = QString::number(reinterpret_cast<quintptr>(&m), 16);
        QCOMPARE(records[1].message, address + QStringLiteral(" 0 : |\t1\t0.5\t0\t2\t|"));
        QCOMPARE(records[3].message, address + QStringLiteral(" 2 : |\t0\t0\t1\t0.1\t|"));
        for (const auto &record : records)
            QCOMPARE(record.level, 4000);
    }
};

// No window is needed, so the test runs without a GUI application. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMatrix)
#include "tst_matrix.moc"
