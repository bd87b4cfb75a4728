// Dip and dip direction against a reference plane with normal +z and direction +x.
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "quarrow/scene/SceneReferencePlane.h"
#include "quarrow/util/Angles.h"

#include <QSettings>
#include <QtTest>

#include <cmath>

using namespace diagramtest;
using qel::scene::diagram::SceneReferencePlane;
using qel::util::diagram::Angles;
using Vector4 = qel::math::Vector<double, 4>;

// Most tests use identity or no transform and a plane that belongs to no model, so the expected
// angles can be worked out from the normal alone. One test adds a model's own transform.
class TestAngles : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row too, so a style set by one row cannot reach the next one or the
    // tests that expect the default.
    void cleanup() { qel::main::qelSettings()->remove(QStringLiteral("settings/dipdirectionstyle")); }

    void angles_data()
    {
        QTest::addColumn<Vector4>("normal");
        QTest::addColumn<bool>("rightAligned");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("dip");
        QTest::addColumn<QString>("direction");
        // With h in two components the normal has length 1 and stands 45 degrees from both axes.
        const double h = std::sqrt(0.5);
        // A normal along the reference normal has no part within the plane, so there is no
        // direction to give: the dip is 0 and the direction is nan.
        QTest::newRow("along the normal") << Vector4(0, 0, 1, 0) << false << 0 << "0.0" << "nan";
        QTest::newRow("towards +y") << Vector4(0, h, h, 0) << false << 0 << "45.0" << "90.0";
        QTest::newRow("towards -y") << Vector4(0, -h, h, 0) << false << 0 << "45.0" << "-90.0";
        // Style 1 counts from 0 to 360 instead of from -180 to 180, so -90 becomes 270.
        QTest::newRow("towards -y, style 1") << Vector4(0, -h, h, 0) << false << 1 << "45.0" << "270.0";
        QTest::newRow("towards +x") << Vector4(h, 0, h, 0) << false << 0 << "45.0" << "0.0";
        QTest::newRow("towards +x, right, style 1") << Vector4(h, 0, h, 0) << true << 1 << "45.0" << "0.0";
        // Right alignment turns the sense of counting round: +y is at -90 instead of 90, and at
        // 270 in style 1. Straight ahead stays 0 either way, as the row above shows.
        QTest::newRow("right-aligned +y") << Vector4(0, h, h, 0) << true << 0 << "45.0" << "-90.0";
        QTest::newRow("right-aligned +y, style 1") << Vector4(0, h, h, 0) << true << 1 << "45.0" << "270.0";
        // Beyond a right angle the dip is the supplement: 120 degrees off gives 60.
        const double a = 120.0 * M_PI / 180.0;
        QTest::newRow("120 degrees") << Vector4(0, std::sin(a), std::cos(a), 0) << false << 0 << "60.0" << "90.0";
        QTest::newRow("opposite") << Vector4(0, 0, -1, 0) << false << 0 << "0.0" << "nan";
        QTest::newRow("invalid style acts as 0") << Vector4(0, -h, h, 0) << false << 2 << "45.0" << "-90.0";
        QTest::newRow("zero normal") << Vector4(0, 0, 0, 0) << false << 0 << "nan" << "nan";
    }

    void angles()
    {
        QFETCH(Vector4, normal);
        QFETCH(bool, rightAligned);
        QFETCH(int, style);
        QFETCH(QString, dip);
        QFETCH(QString, direction);
        // Has to be set before Angles is made: the constructor reads the style and gives the
        // warning, which is why the capture is opened just before it.
        qel::main::qelSettings()->setValue(QStringLiteral("settings/dipdirectionstyle"), style);
        SceneReferencePlane plane(nullptr, QStringLiteral("plane"));
        LogCapture log;
        const Angles angles(&plane);
        // Checks both ways: style 2 has to be reported, and styles 0 and 1 must not be.
        QCOMPARE(log.contains(QStringLiteral("Invalid DIP-Direction style!"), 1000), style == 2);
        double d = 0, r = 0;
        const auto identity = qel::math::Matrix<double, 4, 4>::identity();
        angles.calculate(&d, &r, normal, false, rightAligned, &identity);
        QCOMPARE(Angles::toText(d), dip);
        QCOMPARE(Angles::toText(r), direction);
    }

    // A surface turned about the reference normal turns its dip direction by the same
    // angle, near-flat ones too: the direction's side is never lost to rounding. The
    // tolerance is what the four-decimal truncation of the normal can move it.
    void rotationsTurnTheDirection_data()
    {
        QTest::addColumn<double>("dip");
        QTest::addColumn<double>("turn");
        for (double dip : {0.8, 2.0, 30.0})
            for (double turn : {0.0, 90.0, 180.0, 270.0, -15.0, -12.0, 165.0, 175.0, 45.0, -100.0})
                QTest::newRow(qPrintable(QStringLiteral("dip %1, turned %2").arg(dip).arg(turn))) << dip << turn;
    }

    void rotationsTurnTheDirection()
    {
        QFETCH(double, dip);
        QFETCH(double, turn);
        const double degree = M_PI / 180.0;
        // The surface starts at 10 degrees, so a turn of 0 is expected at 10 and a turn of 175 at
        // 185, which is written as -175.
        const double azimuth = (10.0 + turn) * degree;
        const Vector4 normal(std::sin(dip * degree) * std::cos(azimuth), std::sin(dip * degree) * std::sin(azimuth),
                             std::cos(dip * degree), 0);
        SceneReferencePlane plane(nullptr, QStringLiteral("plane"));
        const Angles angles(&plane);
        double d = 0, r = 0;
        const auto identity = qel::math::Matrix<double, 4, 4>::identity();
        angles.calculate(&d, &r, normal, false, false, &identity);
        // Brings the expected angle into the range that style 0 uses, above -180 and up to 180. A
        // turn of 180 gives 190, which becomes -170.
        double expected = std::remainder(10.0 + turn, 360.0);
        if (expected <= -180.0)
            expected += 360.0;
        // The flatter the surface, the shorter the part of the normal that carries the direction,
        // and the more a lost decimal turns it. At a dip of 30 the tolerance is about 0.03
        // degrees, at 0.8 about 0.83.
        const double tolerance = 2e-4 / std::sin(dip * degree) / degree + 0.01;
        double off = std::abs(r - expected);
        // Measures the shorter way round: 179.9 and -179.9 are 359.8 apart as numbers but only 0.2
        // as directions.
        off = std::min(off, 360.0 - off);
        QVERIFY2(off <= tolerance, qPrintable(QStringLiteral("direction %1, expected %2").arg(r).arg(expected)));
        QVERIFY(r > -180.0 && r <= 180.0);
    }

    // Digits are cut off towards zero and not rounded: 0.99996 would round to 1, and -0.56789 to
    // -0.5679.
    void truncationKeepsFourDecimals()
    {
        QCOMPARE(Angles::truncate(0.99996), 0.9999);
        QCOMPARE(Angles::truncate(-0.56789), -0.5678);
        QCOMPARE(Angles::truncate(-0.00004), 0.0);
    }

    void groupsUnderTheirModelsTransform()
    {
        qel::collision::Handler::getInstance();
        const double h = std::sqrt(0.5);
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red, 1, QVector3D(0, float(h), float(h))}}});
        SceneReferencePlane plane(nullptr, QStringLiteral("plane"));
        Angles angles(&plane);
        QString dip, direction;
        // Without an element the group's normal is used as it stands: (0, h, h) faces +y, which is
        // 90.
        angles.getAnglesFor(&dip, &direction, fixture.group(0, 0));
        QCOMPARE(dip, QStringLiteral("45.0"));
        QCOMPARE(direction, QStringLiteral("90.0"));
        // Turned half round about z, the group faces -y.
        auto turn = qel::math::Matrix<double, 4, 4>::identity();
        // Negating x and y is a half turn about z. It takes (0, h, h) to (0, -h, h), so the
        // direction changes from 90 to -90.
        turn(0, 0) = -1;
        turn(1, 1) = -1;
        fixture.element->setTransformMatrix(turn);
        angles.getAnglesFor(&dip, &direction, fixture.group(0, 0), fixture.element.get());
        QCOMPARE(direction, QStringLiteral("-90.0"));
        qel::collision::Handler::destroyInstance();
    }

    // Both values start at 0, so the nan has to come from calculate itself. The matrix is null as
    // well, which has to be allowed when there is no plane.
    void noPlaneGivesNan()
    {
        Angles angles;
        double d = 0, r = 0;
        angles.calculate(&d, &r, Vector4(0, 0, 1, 0), false, false, nullptr);
        QVERIFY(std::isnan(d));
        QVERIFY(std::isnan(r));
    }
};

QTEST_MAIN(TestAngles)
#include "tst_angles.moc"
