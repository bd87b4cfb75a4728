// The fitting plane: frame and rectangle from the fitted normal, the inverted normal, the
// setters' change notifications, and the scene-tree entry (16 digits, reference by name,
// the fitted normal restored, damaged entries).

#include "tests/fennick/scene/FittingXml.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/util/Exception.h"

#include <QAction>
#include <QtTest>

#include <cmath>

// QTest passes column values through QVariant, which needs the type declared. The macro has to
// stand outside any namespace and before the first addColumn or QFETCH with Point3d.
Q_DECLARE_METATYPE(qel::scene::Point3d)

using qel::scene::Point3d;
using qel::scene::SceneElement;
using qel::scene::fittingtools::SceneFittingPlane;
using qel::scene::fittingtools::Triangle3d;
using qel::scene::fittingtools::TriangleQueue;
using scenetest::Handle;
using scenetest::Vector4;

namespace {

TriangleQueue oneTriangle(const Point3d &a, const Point3d &b, const Point3d &c)
{
    return TriangleQueue{Triangle3d{a, b, c}};
}

/// A plane with the normal and base over the triangles, referencing `reference`.
SceneFittingPlane *makePlane(qel::scene::SceneElement *reference, const Point3d &normal, const Point3d &base,
                             const TriangleQueue &triangles)
{
    // The constructor takes normal and base as plain arrays of three doubles. The result is a raw
    // pointer that each caller puts straight into a Handle.
    const double n[3] = {normal.x(), normal.y(), normal.z()};
    const double b[3] = {base.x(), base.y(), base.z()};
    return new SceneFittingPlane(reference, n, b, &triangles, QStringLiteral("SceneFittingPlane"));
}

// 16 significant digits, as in the saved entry. This is one short of telling all doubles apart, so
// results that differ only by rounding in the last bits can print alike: 0.1 + 0.2 gives "0.3".
QString digits16(double value)
{
    return QString::number(value, 'g', 16);
}

} // namespace

// The tests share one model of the plane: a rotation, given as axis and degree, that turns the z
// axis onto the fitted normal, and a rectangle measured in the rotated frame. The inverted flag is
// applied on top when the normal is read, so it has to survive saving without being applied twice.
class TestFittingPlane : public QObject
{
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void normalArguments_data();
    void normalArguments();
    void invertedNormal();
    void settersSignalOnlyChanges();
    void titleAndNoReference();
    void savedEntry();
    void roundTripKeepsFittedNormal_data();
    void roundTripKeepsFittedNormal();
    void referenceBoundLater();
    void missingValuesLoadAsZero();
    void trianglesAppend();
    void nonFiniteRefused_data();
    void nonFiniteRefused();
    void factoryNeverMakesThePreview();
};

void TestFittingPlane::frame_data()
{
    QTest::addColumn<Point3d>("normal");
    QTest::addColumn<QString>("degree");
    QTest::addColumn<Point3d>("axis");
    // No rotation is needed here, so the axis stays the zero vector.
    QTest::newRow("+z") << Point3d(0, 0, 1) << "0" << Point3d(0, 0, 0);
    // The axis is the normalised cross product of z and the normal: (0, 0, 1) x (1, 0, 0) = (0, 1,
    // 0), with a quarter turn about it.
    QTest::newRow("+x") << Point3d(1, 0, 0) << "90" << Point3d(0, 1, 0);
    // Here the cross product is (-0.6, 0, 0), normalised to (-1, 0, 0). The angle is atan2(0.6,
    // 0.8), about 36.87 degrees; it is computed in place because the check compares all 16 digits.
    QTest::newRow("0 0.6 0.8") << Point3d(0, 0.6, 0.8) << digits16(std::atan2(0.6, 0.8) / 3.141592653589793 * 180.0)
                               << Point3d(-1, 0, 0);
    // Along -z the cross product vanishes; the x axis keeps the rotation a half turn.
    QTest::newRow("-z") << Point3d(0, 0, -1) << "180" << Point3d(1, 0, 0);
}

// The base (1, 2, 3) lies off the origin so that planeCenter is tested as well. For the normal +x
// the plane's offset is normal.dot(base) = 1, and planeCenter's z must be -1.
void TestFittingPlane::frame()
{
    QFETCH(Point3d, normal);
    QFETCH(QString, degree);
    QFETCH(Point3d, axis);
    Handle model(new scenetest::TestElement(QStringLiteral("M")));
    // A right triangle in the plane through the base.
    const Point3d base(1, 2, 3);
    // Any direction that is not parallel to the normal will do; a parallel one would make the
    // cross product zero. A normal mostly along z takes x, the +x row takes z.
    const Point3d u = std::abs(normal.z()) > 0.5 ? Point3d(1, 0, 0) : Point3d(0, 0, 1);
    const Point3d v = normal.cross(u).normalized();
    // v and w are unit vectors that lie in the plane at right angles to each other. For +z they
    // are y and x.
    const Point3d w = v.cross(normal).normalized();
    // The legs of 2 and 3 run along the axes of the plane's own frame in all four rows, so the
    // extent is exactly 2 by 3. A triangle turned within the plane would give a different
    // rectangle.
    Handle plane(makePlane(model.get(), normal, base, oneTriangle(base, base + w * 2.0, base + v * 3.0)));
    auto *p = static_cast<SceneFittingPlane *>(plane.get());
    // Compared as text, so the exact angles 0, 90 and 180 must come out clean to 16 digits.
    QCOMPARE(digits16(p->getDegree()), degree);
    // Adding 0.0 turns a negative zero from the cross product into a plain zero before the
    // comparison.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(p->getPlaneOrientation()[i] + 0.0, axis[std::size_t(i)]);
    // The rectangle is the rotated triangle's extent: 2 by 3 in the plane's own frame.
    QVERIFY2(std::abs((p->getXMax() - p->getXMin()) * (p->getYMax() - p->getYMin()) - 6.0) < 1e-5,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(p->getXMin()).arg(p->getXMax()).arg(p->getYMin()).arg(p->getYMax())));
    // planeCenter is the negated rotated base: its z is minus the plane's offset.
    QVERIFY(std::abs(p->getPlaneCenter()[2] + normal.dot(base)) < 1e-5);
}

void TestFittingPlane::normalArguments_data()
{
    QTest::addColumn<Point3d>("given");
    QTest::addColumn<Point3d>("expected");
    // A zero normal has no direction to normalise; the constructor falls back to +z instead of
    // dividing by zero.
    QTest::newRow("zero") << Point3d(0, 0, 0) << Point3d(0, 0, 1);
    QTest::newRow("long") << Point3d(0, 0, 2) << Point3d(0, 0, 1);
    // The length of (0.5, 0, 0.5) is about 0.7071, so both components become sqrt(0.5).
    QTest::newRow("unnormalised") << Point3d(0.5, 0, 0.5) << Point3d(std::sqrt(0.5), 0, std::sqrt(0.5));
}

void TestFittingPlane::normalArguments()
{
    QFETCH(Point3d, given);
    QFETCH(Point3d, expected);
    Handle model(new scenetest::TestElement(QStringLiteral("M")));
    Handle plane(makePlane(model.get(), given, Point3d(), oneTriangle(Point3d(), Point3d(1, 0, 0), Point3d(0, 1, 0))));
    const Vector4 n = static_cast<SceneFittingPlane *>(plane.get())->getPlaneNormal();
    for (int i = 0; i < 3; ++i)
        QVERIFY(std::abs(n[i] - expected[std::size_t(i)]) < 1e-15);
    // The fourth component is 0 because the normal is a direction, not a point; a plane whose
    // normal is not set yet has 1 there.
    QCOMPARE(n[3], 0.0);
}

void TestFittingPlane::invertedNormal()
{
    Handle model(new scenetest::TestElement(QStringLiteral("M")));
    Handle plane(makePlane(model.get(), Point3d(0.6, 0, 0.8), Point3d(), TriangleQueue()));
    auto *p = static_cast<SceneFittingPlane *>(plane.get());
    QCOMPARE(p->getPlaneNormal()[0], 0.6);
    p->setInverted(true);
    // The zero components matter as much as the others: plainly negating 0.0 gives -0.0, which
    // compares equal to 0.0 but prints as "-0". That is why the checks below use signbit.
    const Vector4 n = p->getPlaneNormal();
    QCOMPARE(n[0], -0.6);
    QCOMPARE(n[2], -0.8);
    // No negative zero: exports print these components.
    QVERIFY(!std::signbit(n[1]));
    QVERIFY(!std::signbit(n[3]));
}

void TestFittingPlane::settersSignalOnlyChanges()
{
    Handle model(new scenetest::TestElement(QStringLiteral("M")));
    Handle plane(makePlane(model.get(), Point3d(0, 0, 1), Point3d(), TriangleQueue()));
    auto *p = static_cast<SceneFittingPlane *>(plane.get());
    qel::util::VyrPointer<scenetest::CountingObserver> observer(new scenetest::CountingObserver());
    p->attachObserver(observer.get());
    // These four calls repeat the values a new plane starts with, and the colour after them is
    // invalid. None of the five may signal.
    p->setPlaneVisible(true);
    p->setAreaVisible(true);
    p->setInverted(false);
    p->setRightAligned(false);
    p->setPlaneColor(QColor());
    QVERIFY(observer->received.empty());
    // Six real changes, one for each setter, and one signal for each.
    p->setPlaneVisible(false);
    p->setAreaVisible(false);
    p->setInverted(true);
    p->setRightAligned(true);
    p->setPlaneColor(Qt::red);
    p->setAreaColor(Qt::blue);
    QCOMPARE(int(observer->received.size()), 6);
    // The cause arrives as a void pointer that carries a plain value, so both sides are compared
    // as integers.
    for (void *cause : observer->received)
        QCOMPARE(quintptr(cause), quintptr(SceneFittingPlane::PROPERTY));
    QCOMPARE(p->getAreaColor(), QColor(Qt::blue));
    p->detachObserver(observer.get());
}

void TestFittingPlane::titleAndNoReference()
{
    Handle plane(SceneFittingPlane::createElement());
    plane->setName(QStringLiteral("SceneFittingPlane_1"));
    // Derived only to make getCustomTitle callable from here.
    struct Title : SceneFittingPlane
    {
        using SceneFittingPlane::getCustomTitle;
    };
    QCOMPARE(static_cast<Title *>(plane.get())->getCustomTitle(), QStringLiteral("SceneFittingPlane_1 [Fitting Plane]"));
    // Without a reference nothing is drawn (no GL call is made, so no context is needed).
    plane->draw();
}

void TestFittingPlane::savedEntry()
{
    Handle model(new scenetest::TestElement(QStringLiteral("jaw")));
    // 1/3 needs all 16 digits in the entry, while 0.1 must still be written short. The triangle is
    // stored as given and does not have to contain the base.
    Handle plane(makePlane(model.get(), Point3d(1, 0, 0), Point3d(1.0 / 3.0, 0.1, 2),
                           oneTriangle(Point3d(0, 0, 0), Point3d(0, 1, 0), Point3d(0, 0, 1))));
    auto *p = static_cast<SceneFittingPlane *>(plane.get());
    // The alpha of 4 is not written; the entry holds red, green and blue only.
    p->setAreaColor(QColor(1, 2, 3, 4));
    p->setRightAligned(true);
    const QByteArray xml = fittingxml::save(plane.get());
    QVERIFY(xml.contains("<areaColor r=\"1\" g=\"2\" b=\"3\"/>"));
    QVERIFY(xml.contains("<planeColor r=\"0\" g=\"177\" b=\"0\"/>"));
    QVERIFY(xml.contains("<visibleParts plane=\"1\" area=\"1\"/>"));
    QVERIFY(xml.contains("<inverted bool=\"0\"/>"));
    QVERIFY(xml.contains("<rightaligned bool=\"1\"/>"));
    QVERIFY(xml.contains("<planeBase x=\"0.3333333333333333\" y=\"0.1\" z=\"2\"/>"));
    // The normal +x is saved as its rotation, a quarter turn about y.
    QVERIFY(xml.contains("<planeOrientation x=\"0\" y=\"1\" z=\"0\" degree=\"90\"/>"));
    QVERIFY(xml.contains("<reference elementName=\"jaw\"/>"));
    // The digit in each attribute name is the number of the corner, 0 to 2.
    QVERIFY(xml.contains("<triangles><triangle x0=\"0\" y0=\"0\" z0=\"0\" x1=\"0\" y1=\"1\" z1=\"0\" x2=\"0\" y2=\"0\" z2=\"1\"/></triangles>"));
    // The order of the entries is part of the format.
    QVERIFY(xml.indexOf("areaColor") < xml.indexOf("planeColor"));
    QVERIFY(xml.indexOf("planeCenter") < xml.indexOf("planeOrientation"));
    QVERIFY(xml.indexOf("reference") < xml.indexOf("triangles"));
}

void TestFittingPlane::roundTripKeepsFittedNormal_data()
{
    QTest::addColumn<Point3d>("normal");
    QTest::newRow("tilted") << Point3d(0.3, -0.5, 0.8).normalized();
    QTest::newRow("+x") << Point3d(1, 0, 0);
    QTest::newRow("+z") << Point3d(0, 0, 1);
    // The case without a usable cross product: unless the x axis is saved for the half turn, the
    // direction could not be restored from the rotation.
    QTest::newRow("-z") << Point3d(0, 0, -1);
    QTest::newRow("downwards") << Point3d(0.2, 0.1, -0.9).normalized();
}

void TestFittingPlane::roundTripKeepsFittedNormal()
{
    QFETCH(Point3d, normal);
    qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
    Handle model(new scenetest::TestElement(QStringLiteral("M")));
    scene->addElement(model);
    Handle plane(makePlane(model.get(), normal, Point3d(1, 2, 3),
                           oneTriangle(Point3d(1, 2, 3), Point3d(2, 2, 3), Point3d(1, 3, 3))));
    auto *original = static_cast<SceneFittingPlane *>(plane.get());
    // With the flag on, a normal that was saved already flipped would come back flipped twice and
    // show here as a wrong sign.
    original->setInverted(true);
    // The model is already in the scene, so the reference is bound and the normal set during the
    // load itself.
    const Handle loaded = fittingxml::load(SceneFittingPlane::TypeName, fittingxml::save(plane.get()), scene.get());
    auto *copy = static_cast<SceneFittingPlane *>(loaded.get());
    QCOMPARE(copy->getReference().get(), model.get());
    QVERIFY(copy->isInverted());
    // The normal comes back to double precision; along an axis exactly.
    const bool axis = std::abs(normal.x()) + std::abs(normal.y()) + std::abs(normal.z()) == 1.0;
    // A unit vector's absolute components add up to exactly 1 only along an axis; for the tilted
    // row the sum is about 1.616. Axis rows must match bit for bit, while the others may differ by
    // rounding.
    for (int i = 0; i < 4; ++i)
        QVERIFY2(axis ? copy->getPlaneNormal()[i] == original->getPlaneNormal()[i]
                      : std::abs(copy->getPlaneNormal()[i] - original->getPlaneNormal()[i]) < 1e-15,
                 qPrintable(QStringLiteral("%1: %2 vs %3").arg(i).arg(copy->getPlaneNormal()[i]).arg(original->getPlaneNormal()[i])));
    QCOMPARE(copy->getXMax(), original->getXMax());
    QCOMPARE(copy->getYMin(), original->getYMin());
    QCOMPARE(copy->getTriangles().size(), std::size_t(1));
    // 16 digits do not always give back the same double, but the text written from the copy must
    // be the same again.
    QCOMPARE(fittingxml::save(loaded.get()), fittingxml::save(plane.get()));
}

void TestFittingPlane::referenceBoundLater()
{
    qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
    Handle model(new scenetest::TestElement(QStringLiteral("late")));
    Handle plane(makePlane(model.get(), Point3d(0, 0.6, 0.8), Point3d(), TriangleQueue()));
    const QByteArray xml = fittingxml::save(plane.get());
    // The scene is still empty, so the name "late" stays pending and the reference is null.
    const Handle loaded = fittingxml::load(SceneFittingPlane::TypeName, xml, scene.get());
    auto *copy = static_cast<SceneFittingPlane *>(loaded.get());
    QVERIFY(!copy->getReference());
    QCOMPARE(copy->getPlaneNormal()[3], 1.0); // not set yet
    // Saved while waiting, it keeps the name it waits for.
    QVERIFY(fittingxml::save(loaded.get()).contains("<reference elementName=\"late\"/>"));
    // Adding an element with the awaited name binds the reference and sets the normal, with no
    // second load.
    scene->addElement(model);
    QCOMPARE(copy->getReference().get(), model.get());
    QVERIFY(std::abs(copy->getPlaneNormal()[1] - 0.6) < 1e-6);
    QVERIFY(std::abs(copy->getPlaneNormal()[2] - 0.8) < 1e-6);
}

void TestFittingPlane::missingValuesLoadAsZero()
{
    // Each tag is damaged in its own way: missing parts, a flag without its value, text in place
    // of a number, and colour parts out of range, where 999 becomes 255 and -4 becomes 0.
    const QByteArray xml = "<element><areaColor g=\"12\"/><inverted/><planeBase x=\"abc\" y=\"2\"/>"
                           "<planeColor r=\"999\" g=\"-4\" b=\"7\"/></element>";
    const Handle loaded = fittingxml::load(SceneFittingPlane::TypeName, xml, nullptr);
    auto *p = static_cast<SceneFittingPlane *>(loaded.get());
    // The missing red and blue load as 0; alpha has no attribute and is set to 255.
    QCOMPARE(p->getAreaColor(), QColor(0, 12, 0, 255));
    QVERIFY(!p->isInverted());
    QVERIFY(p->isPlaneVisible()); // no "visibleParts": both stay visible
    QVERIFY(p->isAreaVisible());
    QCOMPARE(p->getPlaneBase()[0], 0.0);
    QCOMPARE(p->getPlaneBase()[1], 2.0);
    // Colour parts out of range are clamped, so the colour stays valid.
    QCOMPARE(p->getPlaneColor(), QColor(255, 0, 7, 255));
}

void TestFittingPlane::trianglesAppend()
{
    // An empty triangle tag still counts and gives a triangle of zeros, so the two blocks hold 1 +
    // 2 = 3 triangles.
    const QByteArray xml = "<element><triangles><triangle x0=\"1\"/></triangles>"
                           "<triangles><triangle y2=\"5\"/><triangle/></triangles></element>";
    const Handle loaded = fittingxml::load(SceneFittingPlane::TypeName, xml, nullptr);
    const TriangleQueue &t = static_cast<SceneFittingPlane *>(loaded.get())->getTriangles();
    QCOMPARE(t.size(), std::size_t(3));
    QCOMPARE(t[0][0].x(), 1.0);
    // The second triangle comes from the second block; y2 is the y of its third corner.
    QCOMPARE(t[1][2].y(), 5.0);
}

void TestFittingPlane::nonFiniteRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("base") << QByteArray("<planeBase x=\"inf\"/>");
    QTest::newRow("center") << QByteArray("<planeCenter ymin=\"nan\"/>");
    QTest::newRow("degree") << QByteArray("<planeOrientation degree=\"-inf\"/>");
    // The first triangle of the block is valid. It must be dropped with the bad one, which the
    // triangle count in the test shows.
    QTest::newRow("triangle") << QByteArray("<triangles><triangle x0=\"1\"/><triangle z1=\"nan\"/></triangles>");
}

void TestFittingPlane::nonFiniteRefused()
{
    QFETCH(QByteArray, xml);
    // The valid block in front is read before the damaged part is reached, so the test can tell
    // values kept from values refused.
    const QByteArray entry = "<element><triangles><triangle x0=\"7\"/></triangles>" + xml + "</element>";
    SceneElement *raw = qel::scene::SceneElementFactory::getInstance()->createElement(SceneFittingPlane::TypeName);
    Handle plane(raw);
    bool refused = false;
    try {
        fittingxml::loadInto(raw, entry, nullptr);
    } catch (const qel::Exception &error) {
        // Only the message about a number that is not finite counts as the expected refusal.
        refused = QString::fromUtf8(error.what()).contains(QStringLiteral("not a finite number"));
    }
    QVERIFY(refused);
    auto *p = static_cast<SceneFittingPlane *>(raw);
    // What was read before stays; nothing of the refused block is kept.
    QCOMPARE(p->getTriangles().size(), std::size_t(1));
    // The refused number must not have reached the plane either; these are the three fields the
    // rows aim at.
    QVERIFY(std::isfinite(p->getPlaneBase()[0]) && std::isfinite(p->getDegree()) && std::isfinite(p->getYMin()));
}

void TestFittingPlane::factoryNeverMakesThePreview()
{
    // The factory returns null for the preview's type name, so the preview cannot be created by
    // name the way the other fitting elements are.
    QVERIFY(qel::scene::SceneElementFactory::getInstance()->createElement(QStringLiteral("SceneFitToLinePlane")) == nullptr);
    // A known kind for contrast, which shows that the null above comes from the name and not from
    // an empty factory.
    const Handle line(qel::scene::SceneElementFactory::getInstance()->createElement(QStringLiteral("SceneFittingLine")));
    QVERIFY(line);
}

QTEST_MAIN(TestFittingPlane)
#include "tst_fittingplane.moc"
