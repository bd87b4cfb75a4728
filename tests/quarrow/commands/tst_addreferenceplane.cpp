// "addreferenceplane": the plane from picked points (three points, least squares over more,
// one frame and one unit factor, the sign rule, collinear points refused), the script
// command's checks and the "Attach reference plane" action's enabling.
#include "quarrow/DiagramTestSupport.h"

#include "RunScriptLine.h"
#include "ostrel/SceneTestSupport.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Exception.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SelectedPoint.h"
#include "quarrow/commands/AddReferencePlane.h"
#include "quarrow/commands/PlaneFromPoints.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace diagramtest;
using qel::commands::diagram::AddReferencePlane;
using qel::commands::diagram::PlaneFromPoints;
using qel::commands::diagram::Point3;
using qel::scene::diagram::SceneReferencePlane;
using Points = std::vector<Point3>;
using Vector3 = qel::math::Vector<double, 3>;

// Qt Test keeps the values of a data table by their meta type, so both column types must be
// declared here, at global scope, before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(Point3)

namespace {
// Compares each component with an absolute tolerance of 1e-9. A normal of the right direction but
// the opposite sign does not match, and neither does a NaN component, since a comparison with NaN
// is false.
bool near(const Point3 &a, const Point3 &b)
{
    return std::abs(a[0] - b[0]) < 1e-9 && std::abs(a[1] - b[1]) < 1e-9 && std::abs(a[2] - b[2]) < 1e-9;
}

// Text for failure messages. The numbers have six significant digits, so a mismatch near the 1e-9
// tolerance can print the same text for both points.
QString text(const Point3 &p)
{
    return QStringLiteral("(%1, %2, %3)").arg(p[0]).arg(p[1]).arg(p[2]);
}

// The one scene shared by all test functions and data rows: what one of them leaves in it, the
// next one finds.
qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// Null when the scene holds no plane. The cast relies on the lookup by type name, and the raw
// pointer must not be used after removePlanes().
SceneReferencePlane *thePlane()
{
    return static_cast<SceneReferencePlane *>(scene()->getFirstSceneElementByType(SceneReferencePlane::TypeName).get());
}

// Looks the first plane up again after each removal, so no iterator or list is held while the
// scene changes.
void removePlanes()
{
    while (auto plane = scene()->getFirstSceneElementByType(SceneReferencePlane::TypeName))
        scene()->removeElement(plane);
}
} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a matching _data slot once
// per row of its table.
class TestAddReferencePlane : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, also when a check has failed and returned
    // early. It removes only planes and picked points; the tests take out their own models.
    void cleanup()
    {
        removePlanes();
        scene()->clearSelectedPoints();
    }

    // Every row has to fill all five columns, so refused rows carry an empty base and normal,
    // which fit() does not read.
    void fit_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Point3>("base");
        QTest::addColumn<Point3>("normal");
        // Mean of 0, 10 and 0, the x and y of the centre of the three-point rows.
        const double t = 10.0 / 3.0;
        // Fixes the sign rule: (p1 - p0) x (p2 - p0) is (0, 0, 100), and the expected normal
        // points against it, to -z.
        QTest::newRow("three, clockwise seen from +z") << Points{{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}} << 1.0 << true
                                                       << Point3{{t, t, 0}} << Point3{{0, 0, -1}};
        // The same points with the last two swapped: the cross product becomes (0, 0, -100), so
        // the normal flips to +z while the mean stays.
        QTest::newRow("three, counter-clockwise: turned plane")
            << Points{{{0, 0, 0}}, {{0, 10, 0}}, {{10, 0, 0}}} << 1.0 << true << Point3{{t, t, 0}} << Point3{{0, 0, 1}};
        // The mean 10/3 times 2 gives 20/3, whereas the normal keeps length 1.
        QTest::newRow("unit factor scales the base only")
            << Points{{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}} << 2.0 << true << Point3{{2 * t, 2 * t, 0}} << Point3{{0, 0, -1}};
        // (1, 1, 1) x (2, 2, 2) is zero, so there is no direction to take a normal from.
        QTest::newRow("collinear refused") << Points{{{0, 0, 0}}, {{1, 1, 1}}, {{2, 2, 2}}} << 1.0 << false << Point3{} << Point3{};
        // More than three points need their own check: a least squares fit to a line suits every
        // plane through that line equally well.
        QTest::newRow("five collinear refused")
            << Points{{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}, {{3, 0, 0}}, {{4, 0, 0}}} << 1.0 << false << Point3{} << Point3{};
        QTest::newRow("two points refused") << Points{{{0, 0, 0}}, {{1, 0, 0}}} << 1.0 << false << Point3{} << Point3{};
        QTest::newRow("non-finite refused")
            << Points{{{0, 0, 0}}, {{1, 0, 0}}, {{0, std::nan(""), 0}}} << 1.0 << false << Point3{} << Point3{};
        // Five coplanar points on z = 2: the mean and the plane's unit normal, its sign that
        // of the first three points that span a plane (the repeated first point is passed over).
        QTest::newRow("five coplanar, sign from the first three")
            << Points{{{0, 0, 2}}, {{0, 0, 2}}, {{4, 0, 2}}, {{0, 4, 2}}, {{4, 4, 2}}} << 1.0 << true
            << Point3{{1.6, 1.6, 2}} << Point3{{0, 0, -1}};
        // The first three points give (0, 4, 0) x (4, 0, 0) = (0, 0, -16), hence +z. Each of x and
        // y sums to 10 over five points, hence the mean 2.
        QTest::newRow("five coplanar, other order")
            << Points{{{0, 0, 2}}, {{0, 4, 2}}, {{4, 0, 2}}, {{4, 4, 2}}, {{2, 2, 2}}} << 1.0 << true
            << Point3{{2, 2, 2}} << Point3{{0, 0, 1}};
        const double h = std::sqrt(0.5);
        // All five points lie on z = x. The first three give (1, 0, 1) x (0, 1, 0) = (-1, 0, 1);
        // turned round and normalised this is (h, 0, -h). The mean is (4/5, 2/5, 4/5).
        QTest::newRow("tilted least squares")
            << Points{{{0, 0, 0}}, {{1, 0, 1}}, {{0, 1, 0}}, {{1, 1, 1}}, {{2, 0, 2}}} << 1.0 << true
            << Point3{{0.8, 0.4, 0.8}} << Point3{{h, 0, -h}};
    }

    void fit()
    {
        QFETCH(Points, points);
        QFETCH(double, factor);
        QFETCH(bool, valid);
        const PlaneFromPoints plane = PlaneFromPoints::fit(points, factor);
        QCOMPARE(plane.valid, valid);
        // A refused fit promises nothing about base and normal, so only the flag is compared.
        if (!valid)
            return;
        QFETCH(Point3, base);
        QFETCH(Point3, normal);
        QVERIFY2(near(plane.base, base), qPrintable(text(plane.base)));
        QVERIFY2(near(plane.normal, normal), qPrintable(text(plane.normal)));
    }

    // The six values are the base point followed by the normal. An empty failure text means that
    // the command must succeed.
    void command_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<Point3>("normal");
        const double s = 1.0 / std::sqrt(3.0);
        const double inf = std::numeric_limits<double>::infinity();
        using V = QVector<double>;
        QTest::newRow("unit normal") << "jaw" << V{1, 2, 3, 0, 0, 1} << QString() << Point3{{0, 0, 1}};
        // The length is sqrt(12), about 3.464, and 2 / 3.464 is about 0.577, which is s.
        QTest::newRow("non-unit normal normalised") << "jaw" << V{1, 2, 3, 2, 2, 2} << QString() << Point3{{s, s, s}};
        // Normals whose squares overflow or vanish are directions all the same.
        const double h = 1.0 / std::sqrt(2.0);
        // 1e300 squared would be 1e600, far above the largest double of about 1.8e308.
        QTest::newRow("huge normal") << "jaw" << V{1, 2, 3, 0, 0, 1e300} << QString() << Point3{{0, 0, 1}};
        // Each square alone is 4e308 and already overflows.
        QTest::newRow("huge components") << "jaw" << V{1, 2, 3, 2e154, -2e154, 0} << QString() << Point3{{h, -h, 0}};
        // Here even the true length, about 2.9e308, does not fit a double, so the components must
        // be scaled down before a length is taken.
        QTest::newRow("largest finite") << "jaw" << V{1, 2, 3, 1.7e308, 1.7e308, 1.7e308} << QString() << Point3{{s, s, s}};
        // The square, 1e-600, underflows to zero, which would make this look like the zero normal
        // below.
        QTest::newRow("tiny normal") << "jaw" << V{1, 2, 3, 1e-300, 0, 0} << QString() << Point3{{1, 0, 0}};
        // The squares are about 1e-320, not zero but denormal with only a few digits left, too
        // coarse for the 1e-9 tolerance of near().
        QTest::newRow("tiny components") << "jaw" << V{1, 2, 3, 1e-160, 1e-160, 1e-160} << QString() << Point3{{s, s, s}};
        // The smallest positive double. Its reciprocal overflows to infinity, so multiplying by 1
        // / length would not work either.
        QTest::newRow("denormal") << "jaw" << V{1, 2, 3, 0, 4.9e-324, 0} << QString() << Point3{{0, 1, 0}};
        QTest::newRow("zero normal") << "jaw" << V{1, 2, 3, 0, 0, 0} << "Parameter failure" << Point3{};
        QTest::newRow("nan normal") << "jaw" << V{1, 2, 3, std::nan(""), 0, 1} << "Parameter failure" << Point3{};
        QTest::newRow("infinite normal") << "jaw" << V{1, 2, 3, inf, 0, 1} << "Parameter failure" << Point3{};
        QTest::newRow("infinite base") << "jaw" << V{inf, 2, 3, 0, 0, 1} << "Parameter failure" << Point3{};
        // With five numbers the loop in command() never sets the last parameter, the z of the
        // normal.
        QTest::newRow("a value missing") << "jaw" << V{1, 2, 3, 0, 0} << "Parameter failure" << Point3{};
        QTest::newRow("unknown element") << "nobody" << V{1, 2, 3, 0, 0, 1}
                                         << "An element with given name is not part of this scene!" << Point3{};
        QTest::newRow("not a model") << "light" << V{1, 2, 3, 0, 0, 1}
                                     << "A reference-plane can only be added to a model or a group!" << Point3{};
        QTest::newRow("trajectory group") << "group" << V{1, 2, 3, 0, 0, 1} << QString() << Point3{{0, 0, 1}};
    }

    // The command with its values set directly (non-finite numbers never pass the script
    // interpreter, but reach the command from other callers).
    void command()
    {
        QFETCH(QString, element);
        QFETCH(QVector<double>, values);
        QFETCH(QString, failure);
        QFETCH(Point3, normal);
        ElementHandle jaw = model(QStringLiteral("jaw"), meshtest::quad());
        ElementHandle light(new scenetest::TestElement(QStringLiteral("light")));
        auto *group = new qel::scene::trajectory::SceneTrajectoryGroup();
        group->setName(QStringLiteral("group"));
        ElementHandle groupHandle(group);
        for (const ElementHandle &e : {jaw, light, groupHandle})
            scene()->addElement(e);

        // Returns the text of the exception, or an empty string on success. "no set" equals none
        // of the expected texts, so a missing parameter set fails the comparison too.
        auto run = [&](const QString &name, const QVector<double> &numbers) {
            AddReferencePlane command;
            if (!command.selectParameterSet(0))
                return QStringLiteral("no set");
            qel::main::ParameterSet *set = command.getSelectedParameterSet();
            set->getParameter(0)->setNativeValue(new QString(name));
            // Parameter 0 is the element's name, 1 to 3 are the base and 4 to 6 the normal.
            for (int i = 0; i < numbers.size(); ++i)
                set->getParameter(1 + i)->setNativeValue(new double(numbers[i]));
            try {
                command.execute();
            } catch (const qel::Exception &error) {
                return QString::fromUtf8(error.what());
            }
            return QString();
        };
        QCOMPARE(run(element, values), failure);
        SceneReferencePlane *plane = thePlane();
        // Works both ways: success must leave a plane, and a refused command must not.
        QCOMPARE(plane != nullptr, failure.isEmpty());
        if (plane) {
            const qel::scene::SceneElement::Handle holder = scene()->getSceneElement(element);
            QCOMPARE(plane->getReferenceElement(), holder.get());
            QVERIFY(holder->hasAsChild(plane, false));
            const auto b = plane->getPlaneBase();
            // Every accepted row uses the base (1, 2, 3), which must arrive unscaled.
            QVERIFY(near(Point3{{b[0], b[1], b[2]}}, Point3{{1, 2, 3}}));
            const auto n = plane->getPlaneNormal();
            QVERIFY2(near(Point3{{n[0], n[1], n[2]}}, normal), qPrintable(text(Point3{{n[0], n[1], n[2]}})));
            // Only one plane per scene.
            QCOMPARE(testsupport::runScriptLine(QStringLiteral("addreferenceplane(jaw,0,0,0,0,0,1)")),
                     QStringLiteral("There can only be one reference plane in the scene!"));
            // The refused second command must not have added or replaced anything.
            QCOMPARE(int(scene()->getSceneElementsOfType(SceneReferencePlane::TypeName).size()), 1);
        }
        removePlanes();
        for (const ElementHandle &e : {jaw, light, groupHandle})
            scene()->removeElement(e);
    }

    // The entry's script line at g = 2: three and five picked points both take their
    // transformed positions times g / u, and five coplanar points keep the three-point sign.
    void pickedPointsUseOneFrame()
    {
        ElementHandle jaw = model(QStringLiteral("jaw"), meshtest::quad());
        scene()->addElement(jaw);
        // The factor belongs to the shared scene, so it is set back to 1 at the end of this test.
        scene()->forceScaleFactor(2.0);
        const double factor = 2.0 / scene()->getMeasuring();
        scene()->setFocus(jaw);
        QCOMPARE(AddReferencePlane::scriptLineForPickedPoints(), QString()); // no points
        // Reads the picked points anew at each call: three at first, five later.
        auto transformed = [] {
            std::vector<Point3> points;
            for (const auto &point : scene()->getSelectedPoints()) {
                const auto &t = point->getTransformedPoint();
                points.push_back(Point3{{t[0], t[1], t[2]}});
            }
            return points;
        };
        // The same corners as the first row of fit_data(), hence the normal (0, 0, -1) checked
        // below.
        for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(0, 10, 0)})
            scene()->addSelectedPoint(p, jaw.get());
        const PlaneFromPoints three = PlaneFromPoints::fit(transformed(), factor);
        QVERIFY(three.valid);
        QVERIFY2(near(three.normal, Point3{{0, 0, -1}}), qPrintable(text(three.normal)));
        QVERIFY(AddReferencePlane::scriptLineForPickedPoints().startsWith(QStringLiteral("addreferenceplane(jaw,")));
        // Both points stay in the plane z = 0 but move the mean of the picked positions from
        // (10/3, 10/3) to (5, 5), so the base shows whether all five points were used.
        scene()->addSelectedPoint(Vector3(10, 10, 0), jaw.get());
        scene()->addSelectedPoint(Vector3(5, 5, 0), jaw.get());
        // Must be computed before the script line runs, because the command empties the selection
        // that transformed() reads.
        const PlaneFromPoints five = PlaneFromPoints::fit(transformed(), factor);
        const QString line = AddReferencePlane::scriptLineForPickedPoints();
        QCOMPARE(testsupport::runScriptLine(line), QString());
        SceneReferencePlane *plane = thePlane();
        QVERIFY(plane);
        const auto n = plane->getPlaneNormal();
        // Compared with the normal of the three-point fit, which shows that the further points do
        // not turn the plane round.
        QVERIFY2(near(Point3{{n[0], n[1], n[2]}}, three.normal), qPrintable(text(Point3{{n[0], n[1], n[2]}})));
        const auto b = plane->getPlaneBase();
        QVERIFY2(near(Point3{{b[0], b[1], b[2]}}, five.base), qPrintable(line));
        QVERIFY(scene()->getSelectedPoints().empty()); // the command clears the picked points
        scene()->forceScaleFactor(1.0);
        removePlanes();
        scene()->removeElement(jaw);
    }

    void collinearPickedPointsRunNothing()
    {
        ElementHandle jaw = model(QStringLiteral("jaw"), meshtest::quad());
        scene()->addElement(jaw);
        scene()->setFocus(jaw);
        for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)})
            scene()->addSelectedPoint(p, jaw.get());
        // Has to exist before the call, since it records only what is logged during its lifetime.
        LogCapture log;
        QCOMPARE(AddReferencePlane::scriptLineForPickedPoints(), QString());
        QVERIFY(log.contains(QStringLiteral("The selected points lie on one line and do not define a plane!")));
        scene()->removeElement(jaw);
    }

    // The action's state is asked again after each change of the selection or of the lock, with
    // the same command object throughout.
    void attachActionEnabling()
    {
        ElementHandle jaw = model(QStringLiteral("jaw"), meshtest::quad());
        ElementHandle other = model(QStringLiteral("other"), meshtest::quad());
        scene()->addElement(jaw);
        scene()->addElement(other);
        AddReferencePlane command;
        qel::main::CommandGUIDescriptor *attach = command.attachDescriptor();
        QVERIFY(!attach->isQActionEnabled());
        scene()->setFocus(jaw);
        scene()->addSelectedPoint(Vector3(0, 0, 0), jaw.get());
        scene()->addSelectedPoint(Vector3(1, 0, 0), jaw.get());
        QVERIFY(!attach->isQActionEnabled()); // two points
        scene()->addSelectedPoint(Vector3(0, 1, 0), jaw.get());
        QVERIFY(attach->isQActionEnabled());
        scene()->structureLock();
        QVERIFY(!attach->isQActionEnabled()); // structure locked
        scene()->structureUnlock();
        QVERIFY(attach->isQActionEnabled());
        // The three points on jaw would be enough by themselves; a single point on another model
        // still disables the action.
        scene()->addSelectedPoint(Vector3(1, 1, 0), other.get());
        QVERIFY(!attach->isQActionEnabled()); // a point on another model
        scene()->clearSelectedPoints();
        QVERIFY(!attach->isQActionEnabled());
        scene()->removeElement(jaw);
        scene()->removeElement(other);
    }
};

// Supplies main() with the application object. The moc file is included after it because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAddReferencePlane)
#include "tst_addreferenceplane.moc"
