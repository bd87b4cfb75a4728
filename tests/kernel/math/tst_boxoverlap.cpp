#include "kernel/math/Matrix.h"
#include "kernel/math/BoxOverlap.h"

#include <QtTest>
#include <cmath>

using Box = qel::math::Box4<double>;
using Matrix = qel::math::Matrix<double, 4, 4>;
using qel::io::scene::boxesOverlap;

namespace {

Box box(double cx, double cy, double cz, double sx, double sy, double sz)
{
    return Box(qel::math::Vector<double, 4>(cx, cy, cz, 1.0), qel::math::Vector<double, 4>(sx, sy, sz, 0.0), true);
}

/// The box turned about z by the angle (degrees) around its own centre.
Box turned(const Box &b, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const auto c = b.getCenter();
    Matrix toOrigin = Matrix::identity(), back = Matrix::identity(), rotation = Matrix::identity();
    toOrigin[12] = -c[0];
    toOrigin[13] = -c[1];
    toOrigin[14] = -c[2];
    back[12] = c[0];
    back[13] = c[1];
    back[14] = c[2];
    rotation[0] = std::cos(a);
    rotation[1] = std::sin(a);
    rotation[4] = -std::sin(a);
    rotation[5] = std::cos(a);
    return b.transformed(back * rotation * toOrigin);
}

} // namespace


class TestBoxOverlap : public QObject
{
    Q_OBJECT

private slots:
    void overlap_data()
    {
        QTest::addColumn<Box>("first");
        QTest::addColumn<Box>("second");
        QTest::addColumn<bool>("overlaps");
        const Box unit = box(0, 0, 0, 2, 2, 2);
        QTest::newRow("same box") << unit << unit << true;
        QTest::newRow("inside") << unit << box(0.2, 0, 0, 0.5, 0.5, 0.5) << true;
        QTest::newRow("apart along x") << unit << box(3, 0, 0, 2, 2, 2) << false;
        QTest::newRow("apart along z") << unit << box(0, 0, -2.5, 2, 2, 2) << false;
        QTest::newRow("touching faces") << unit << box(2, 0, 0, 2, 2, 2) << true;
        QTest::newRow("stacked with a gap") << unit << box(0, 0, 2 + 5, 2, 2, 2) << false;
        QTest::newRow("flat against flat") << box(0, 0, 0, 4, 4, 0) << box(0, 0, 0, 4, 4, 0) << true;
        QTest::newRow("flat above flat") << box(0, 0, 0, 4, 4, 0) << box(0, 0, 1, 4, 4, 0) << false;
        // A square turned by 45 degrees reaches sqrt(2) from its centre along x: it meets a
        // box 2.3 away, but not one 2.5 away, although their unturned boxes would not meet.
        QTest::newRow("turned reaches") << turned(unit, 45) << box(2.3, 0, 0, 2, 2, 2) << true;
        QTest::newRow("turned misses") << turned(unit, 45) << box(2.5, 0, 0, 2, 2, 2) << false;
        // Corner against corner: the unturned boxes would overlap, the turned one's edge
        // passes by (a cross-axis or face-axis separates them).
        QTest::newRow("turned corner gap") << turned(unit, 45) << box(1.9, 1.9, 0, 2, 2, 2) << false;
    }

    void overlap()
    {
        QFETCH(Box, first);
        QFETCH(Box, second);
        QFETCH(bool, overlaps);
        QCOMPARE(boxesOverlap(first, second), overlaps);
        QCOMPARE(boxesOverlap(second, first), overlaps);
    }
};

QTEST_GUILESS_MAIN(TestBoxOverlap)
#include "tst_boxoverlap.moc"
