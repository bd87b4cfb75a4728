/*
 * Checks the corner order of Box4, its union, its transformation and its dump. A box holds a
 * centre, a size and eight corners; the constructors set all three, but setCenter and setSize
 * leave the corners as they are until calculateCorners is called. unite goes by the corners, so a
 * box moved by hand needs that call before it is united. An empty box adds nothing to a union.
 */
#include "tests/kernel/math/MathTestHelpers.h"
#include "kernel/math/Box4.h"
#include "kernel/util/Logger.h"
#include "tests/CapturedLog.h"

#include <QtTest>

using namespace mathtest;
using Box = qel::math::Box4<double>;

class TestBox4 : public QObject
{
    Q_OBJECT

private slots:
    void cornersFollowTheFixedOrder()
    {
        const Box box(Vec3(0, 0, 0), Vec3(2, 4, 6));
        QVERIFY(box.getCenter() == Vec4(1, 2, 3, 1));
        QVERIFY(box.getSize() == Vec4(2, 4, 6, 0));
        // Corners 0 to 3 lie at the largest z and 4 to 7 at the smallest; corner 0 is the maximum
        // and corner 4 the minimum. The centre is a point with w = 1, the size a difference with w
        // = 0.
        const Vec4 expected[8] = {Vec4(2, 4, 6, 1), Vec4(2, 0, 6, 1), Vec4(0, 0, 6, 1), Vec4(0, 4, 6, 1),
                                  Vec4(0, 0, 0, 1), Vec4(0, 4, 0, 1), Vec4(2, 4, 0, 1), Vec4(2, 0, 0, 1)};
        for (int i = 0; i < 8; ++i)
            QVERIFY2(box.getCorner(i) == expected[i], qPrintable(QString::number(i) + str(box.getCorner(i))));
        const auto corners = box.getCorners();
        for (int i = 0; i < 8; ++i)
            QVERIFY(corners.getColumn(i) == expected[i]);
        QVERIFY(box.getMinimum() == Vec4(0, 0, 0, 1));
        QVERIFY(box.getMaximum() == Vec4(2, 4, 6, 1));
        QVERIFY(!box.isEmpty());
    }

    void cubeAndCalculateCorners()
    {
        const Box cube(2.0);
        QVERIFY(cube.getCenter() == Vec4(0, 0, 0, 1));
        QVERIFY(cube.getSize() == Vec4(2, 2, 2, 0));
        QVERIFY(cube.getCorner(0) == Vec4(1, 1, 1, 1));
        QVERIFY(cube.getCorner(4) == Vec4(-1, -1, -1, 1));

        Box moved = cube;
        moved.setCenter(Vec4(10, 0, 0, 1));
        moved.setSize(Vec4(4, 2, 2, 0));
        QVERIFY(moved.getCorner(0) == Vec4(1, 1, 1, 1)); // corners only follow on request
        moved.calculateCorners();
        // Centre 10 plus half the new size 4 gives x = 12.
        QVERIFY(moved.getCorner(1) == Vec4(12, -1, 1, 1));
        QVERIFY(moved.getCorner(7) == Vec4(12, -1, -1, 1));
    }

    void defaultIsEmptyAndAllZero()
    {
        const Box box;
        QVERIFY(box.isEmpty());
        QVERIFY(box.getCenter() == Vec4());
        QVERIFY(box.getSize() == Vec4());
        for (int i = 0; i < 8; ++i)
            QVERIFY(box.getCorner(i) == Vec4());
    }

    void unite_data()
    {
        QTest::addColumn<Box>("a");
        QTest::addColumn<Box>("b");
        QTest::addColumn<Box>("expected");

        Box shifted(2.0);
        shifted.setCenter(Vec4(2, 0, 0, 1));
        // The box now spans x from 1 to 3. Without this call the corners would still be those of
        // the cube around the origin.
        shifted.calculateCorners();
        const Box other(Vec3(-1, 5, 2), Vec3(0, 6, 3));

        QTest::newRow("empty receiver copies the other") << Box() << other << other;
        QTest::newRow("empty other changes nothing") << other << Box() << other;
        QTest::newRow("both empty stays empty") << Box() << Box() << Box();
        // In x the extents -0.5 to 0.5 and 1 to 3 join to -0.5 to 3: centre 1.25, size 3.5.
        QTest::newRow("cubes") << Box(1.0) << shifted
                               << Box(Vec4(1.25, 0, 0, 1), Vec4(3.5, 2, 2, 0), true);
        QTest::newRow("contained box changes nothing") << Box(4.0) << Box(1.0) << Box(4.0);
        QTest::newRow("disjoint") << Box(Vec3(0, 0, 0), Vec3(1, 1, 1)) << other
                                  << Box(Vec3(-1, 0, 0), Vec3(1, 6, 3));
        // The centre is flushed: opposite extents that nearly cancel give an exact 0.
        QTest::newRow("centre flushed")
            << Box(Vec3(-1, -1, -1), Vec3(1, 1, 1)) << Box(Vec3(-1, -1, -1), Vec3(1 + 1e-13, 1, 1))
            << Box(Vec4(0, 0, 0, 1), Vec4(2 + 1e-13, 2, 2, 0), true);
    }

    void unite()
    {
        QFETCH(Box, a);
        QFETCH(Box, b);
        QFETCH(Box, expected);

        Box &result = a.unite(b);
        QCOMPARE(&result, &a);
        // The tolerance is far below the 5e-14 that the row "centre flushed" would show in x
        // without the flushing.
        QVERIFY2(near(a.getCenter(), expected.getCenter(), 1e-15), qPrintable(str(a.getCenter())));
        QVERIFY2(near(a.getSize(), expected.getSize(), 1e-15), qPrintable(str(a.getSize())));
        QCOMPARE(a.getCenter()[3], expected.getCenter()[3]);
        QCOMPARE(a.getSize()[3], expected.getSize()[3]);
        for (int i = 0; i < 8; ++i)
            QVERIFY2(near(a.getCorner(i), expected.getCorner(i), 1e-15), qPrintable(str(a.getCorner(i))));
    }

    void uniteUsesTransformedCorners()
    {
        // A cube turned by 45 degrees about z reaches out to ±√2/2 in x and y.
        Mat4 turn;
        turn.setRotation(Vec3(0, 0, 1), M_PI / 4);
        Box box;
        box.unite(Box(1.0).transformed(turn));
        QVERIFY(near(box.getCenter(), Vec4(0, 0, 0, 1), 1e-12)); // copied: empty receiver
        Box aligned(0.5);
        // The small box lies within the turned cube, whose corners reach 0.7071 in x and y, so the
        // union is about 1.4142 wide. Had unite gone by the size, which turning leaves at 1, the
        // width would come to 1.
        aligned.unite(Box(1.0).transformed(turn));
        const double r = std::sqrt(0.5);
        QVERIFY2(near(aligned.getSize(), Vec4(2 * r, 2 * r, 1, 0), 1e-12), qPrintable(str(aligned.getSize())));
    }

    void transformed()
    {
        Mat4 m = Mat4::identity();
        m(0, 0) = 2; // scale x; the size is kept nonetheless
        m.setTranslation(10, 1e-13, 0);
        const Box box(Vec3(0, -2, 0), Vec3(2, 2, 6));
        // Scaling by 2 and moving by 10 takes x from 0..2 to 10..14: the centre lands on 12 and
        // corner 0 on 14, while the stored size stays 2.
        const Box t = box.transformed(m);
        QVERIFY2(t.getCenter() == Vec4(12, 0, 3, 1), qPrintable(str(t.getCenter()))); // y flushed
        QVERIFY(t.getSize() == box.getSize());
        QCOMPARE(t.getCorner(0)[0], 14.0);
        QCOMPARE(t.getCorner(4)[1], -2.0 + 1e-13); // corners are not flushed
        QCOMPARE(t.getCorner(4)[3], 1.0);
        QVERIFY(Box().transformed(m).isEmpty());
    }

    void dumpLines()
    {
        // Has to exist before dump is called in order to catch its lines.
        testsupport::CapturedLog log;
        Box(Vec3(0, 0, 0), Vec3(1, 0.5, 2)).dump();
        const auto records = log.sink->records();

        // Centre, size and eight corners make ten records, so vertex i is record i + 2.
        QCOMPARE(records.size(), 10);
        QCOMPARE(records[0].message, QStringLiteral("Center: (0.5, 0.25, 1, 1)"));
        QCOMPARE(records[1].message, QStringLiteral("Size: (1, 0.5, 2, 0)"));
        QCOMPARE(records[2].message, QStringLiteral("Vertex #0: (1, 0.5, 2, 1)"));
        QCOMPARE(records[9].message, QStringLiteral("Vertex #7: (1, 0, 0, 1)"));
        QCOMPARE(records[9].level, 4000);
    }
};

QTEST_GUILESS_MAIN(TestBox4)
#include "tst_box4.moc"
