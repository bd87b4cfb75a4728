/*
 * Checks the scene's auxiliary elements: light sources, clipping planes, the bounding box, the
 * selection plane and the sphere, together with the vertex data for drawing a solid sphere. The
 * XML tests write an element with elementXml(), or build the text with withEntries(), and read it
 * back through loadedAs(), which also verifies the concrete type. The slot tests fill a Scene
 * beyond its capacity and look at the numbers it hands out. The box and sphere tests move either
 * the element or one of its drag handles and check that the other side follows. Each test builds
 * its own elements, so their order does not matter.
 */
#include "tests/ostrel/ElementXmlRoundTrip.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Logger.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/elements/SceneSelectionPlane.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/render/SolidSphere.h"
#include "tests/CapturedLog.h"

#include <GL/gl.h>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace scenetest;
using qel::scene::ClippingPlane;
using qel::scene::LightSource;
using qel::scene::Scene;
using qel::scene::SceneBoundingBox;
using qel::scene::SceneSelectionPlane;
using qel::scene::SceneSphere;
using ScenePtr = qel::util::VyrPointer<Scene>;

namespace {

using testsupport::CapturedLog;

// Reads an element from XML and passes ownership to the caller. If the factory produced another
// class, the element is deleted here and the result is null, so callers can test the pointer
// instead of casting blindly.
template <class T>
std::unique_ptr<T> loadedAs(const QByteArray &xml, const QString &type)
{
    qel::scene::SceneElement *element = elementFromXml(xml, type);
    auto *typed = dynamic_cast<T *>(element);
    if (!typed)
        delete element;
    return std::unique_ptr<T>(typed);
}

// Builds the smallest document the reader takes, so that a test can supply entries elementXml()
// would not write. The two-argument arg() fills both places in one pass, so a percent sign inside
// the entries is not taken for a placeholder.
QByteArray withEntries(const QString &type, const QString &entries)
{
    return QStringLiteral("<?xml version=\"1.0\"?><element type=\"%1\">%2</element>").arg(type, entries).toUtf8();
}

// A position has w = 1, and directions, offsets and sizes in these tests have w = 0. Adding an
// offset to a point therefore keeps w at 1.
Vector4 point(double x, double y, double z)
{
    return Vector4(x, y, z, 1.0);
}

// Compares all four components with an absolute tolerance, w included, so a point and a direction
// with equal x, y and z count as different.
bool near(const Vector4 &a, const Vector4 &b, double tolerance = 1e-9)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

/// A box handle is a scene element whose counted parent is the box: drop the children
/// first so that box and handles can go.
struct BoxHolder
{
    Handle handle{new SceneBoundingBox()};
    SceneBoundingBox *box() const { return static_cast<SceneBoundingBox *>(handle.get()); }
    ~BoxHolder() { handle->clearChilds(); }
};

} // namespace

class TestElementKinds : public QObject
{
    Q_OBJECT
private slots:
    // Light sources ---------------------------------------------------------------------

    void lightSourceXmlRoundTrip()
    {
        LightSource light;
        // These fractions are exact in binary and short in decimal, so they can be compared for
        // equality after the trip through text.
        const float colour[4] = {0.25f, 0.5f, 0.125f, 0.75f};
        std::copy(colour, colour + 4, light.getDiffuseColor());
        *light.getSpreadAngle() = 33.3333333f;
        light.setName(QStringLiteral("Lamp"));

        const QByteArray xml = elementXml(&light);
        QVERIFY(xml.contains("<diffuse r=\"0.25\" g=\"0.5\" b=\"0.125\" a=\"0.75\"/>"));
        // The angle is written with six significant digits: 33.3333333 becomes 33.3333, and the
        // loaded value is compared with that shortened number, not with the original.
        QVERIFY(xml.contains("<spreadangle>33.3333</spreadangle>"));

        auto loaded = loadedAs<LightSource>(xml, QStringLiteral("Lightsource"));
        QVERIFY(loaded);
        QCOMPARE(loaded->getName(), QStringLiteral("Lamp"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(loaded->getDiffuseColor()[i], colour[i]);
        QCOMPARE(*loaded->getSpreadAngle(), 33.3333f);
    }

    void lightSourceMissingAlphaReadsAsZero()
    {
        // Blue holds text that is not a number and alpha is absent; both load as 0 rather than
        // failing the element or keeping a default.
        auto loaded = loadedAs<LightSource>(
            withEntries("Lightsource", "<diffuse r=\"1\" g=\"0.5\" b=\"x\"/><spreadangle>45</spreadangle>"),
            QStringLiteral("Lightsource"));
        QVERIFY(loaded);
        QCOMPARE(loaded->getDiffuseColor()[0], 1.0f);
        QCOMPARE(loaded->getDiffuseColor()[1], 0.5f);
        QCOMPARE(loaded->getDiffuseColor()[2], 0.0f);
        QCOMPARE(loaded->getDiffuseColor()[3], 0.0f);
        QCOMPARE(*loaded->getSpreadAngle(), 45.0f);
    }

    void spreadAngleIsClampedForDrawing_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<float>("drawn");
        QTest::newRow("inside") << 45.0f << 45.0f;
        QTest::newRow("upper bound") << 90.0f << 90.0f;
        QTest::newRow("above 90") << 120.0f << 90.0f;
        // 180 is the one value above 90 that passes unchanged, because OpenGL takes it as a light
        // without a cone. Anything else above 90, and a NaN, is drawn as 90, and a negative angle
        // as 0.
        QTest::newRow("uniform light") << 180.0f << 180.0f;
        QTest::newRow("above 180") << 500.0f << 90.0f;
        QTest::newRow("negative") << -5.0f << 0.0f;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 90.0f;
    }

    void spreadAngleIsClampedForDrawing()
    {
        QFETCH(float, stored);
        QFETCH(float, drawn);
        QCOMPARE(LightSource::drawableSpreadAngle(stored), drawn);
    }

    void lightSlotsComeFromTheScene()
    {
        ScenePtr scene(new Scene());
        std::vector<Handle> lights;
        // One light more than the scene has slots, so that the last one has to go without.
        for (int i = 0; i < Scene::LightSourceSlots + 1; ++i) {
            lights.emplace_back(new LightSource());
            scene->addElement(lights.back());
        }
        for (int i = 0; i < Scene::LightSourceSlots; ++i)
            QCOMPARE(static_cast<LightSource *>(lights[i].get())->getLightNumber(), i);
        auto *extra = static_cast<LightSource *>(lights.back().get());
        QCOMPARE(extra->getLightNumber(), -1);
        // Slot n maps to GL_LIGHT1 + n, so slot 2 is GL_LIGHT3. GL_LIGHT0 lies outside that range
        // and is what a light without a slot reports.
        QCOMPARE(extra->getGLLight(), unsigned(GL_LIGHT0));
        QCOMPARE(static_cast<LightSource *>(lights[2].get())->getGLLight(), unsigned(GL_LIGHT1 + 2));
        scene->cleanScene();
    }

    // Solid sphere ----------------------------------------------------------------------

    void solidSphereHasTwoFansAndInnerRings()
    {
        // 8 slices and 3 stacks give a fan at each pole and 3 - 2 = 1 ring between them. A fan has
        // the pole plus 8 + 1 rim vertices, 10 in all; the ring has two per step, 2 * 9 = 18. The
        // extra step repeats the first vertex to close the circle.
        const auto primitives = qel::scene::solidSpherePrimitives(0.5, 8, 3);
        QCOMPARE(int(primitives.size()), 3);
        QCOMPARE(primitives[0].mode, unsigned(GL_TRIANGLE_FAN));
        QCOMPARE(primitives[0].vertexCount(), 10);
        QCOMPARE(primitives[1].mode, unsigned(GL_QUAD_STRIP));
        QCOMPARE(primitives[1].vertexCount(), 18);
        QCOMPARE(primitives[2].mode, unsigned(GL_TRIANGLE_FAN));
        QCOMPARE(primitives[2].vertexCount(), 10);
        // Every vertex lies on the sphere.
        for (const auto &primitive : primitives)
            for (int v = 0; v < primitive.vertexCount(); ++v) {
                // Vertices are packed as x, y, z triples, so vertex v starts at index 3 * v.
                const double *p = &primitive.vertices[3 * v];
                QVERIFY(std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 0.5) < 1e-12);
            }
    }

    void circleTableClosesTheCircle()
    {
        // The sign gives the direction and the magnitude the number of steps: -4 yields 4 + 1 = 5
        // entries, and entry 1 is at -90 degrees, where the sine is -1.
        const auto table = qel::scene::circleTable(-4);
        QCOMPARE(int(table.sine.size()), 5);
        QCOMPARE(table.sine[0], 0.0);
        QCOMPARE(table.cosine[0], 1.0);
        QVERIFY(std::abs(table.sine[1] + 1.0) < 1e-12);
        // The last entry has to equal the first exactly. A sine computed for a full turn is about
        // 2.4e-16, and QCOMPARE, being relative, would not accept that against 0; a gap here would
        // also leave a seam in the sphere.
        QCOMPARE(table.sine[4], table.sine[0]);
        QCOMPARE(table.cosine[4], table.cosine[0]);
        // Zero steps still give one entry, so the table is not empty.
        QCOMPARE(int(qel::scene::circleTable(0).sine.size()), 1);
    }

    // Clipping planes -------------------------------------------------------------------

    void coloringEnabledIsReadAsANumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one") << "1" << true;
        // Any non-zero number counts as enabled; text that does not parse reads as 0 and so as
        // disabled.
        QTest::newRow("two") << "2" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("not a number") << "yes" << false;
    }

    void coloringEnabledIsReadAsANumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        auto loaded = loadedAs<ClippingPlane>(
            withEntries("ClippingPlane", "<coloringEnabled>" + text + "</coloringEnabled>"), "ClippingPlane");
        QVERIFY(loaded);
        QCOMPARE(loaded->isColoringEnabled(), enabled);
    }

    void clippingPlaneXmlRoundTripKeepsPlacementAndColouring()
    {
        ClippingPlane plane;
        plane.enableColoring(true);
        plane.setTransformMatrix(translation(1.5, -2.0, 0.1));
        const QByteArray xml = elementXml(&plane);
        QVERIFY(xml.contains("<coloringEnabled>1</coloringEnabled>"));
        auto loaded = loadedAs<ClippingPlane>(xml, "ClippingPlane");
        QVERIFY(loaded->isColoringEnabled());
        // A tolerance of 0.0 demands that the matrix survives exactly, including 0.1, which has no
        // finite binary form. The written text must carry enough digits for that.
        QVERIFY(fuzzyEqual(*loaded->getTransformMatrix(), translation(1.5, -2.0, 0.1), 0.0));
        // The slot is not part of the saved state: a loaded plane has none until a scene assigns
        // it.
        QCOMPARE(loaded->getPlaneNumber(), -1);
    }

    void seventhClippingPlaneGetsNoSlot()
    {
        ScenePtr scene(new Scene());
        std::vector<Handle> planes;
        for (int i = 0; i < Scene::ClippingPlaneSlots + 1; ++i) {
            planes.emplace_back(new ClippingPlane());
            scene->addElement(planes.back());
        }
        QCOMPARE(static_cast<ClippingPlane *>(planes[5].get())->getPlaneNumber(), 5);
        QCOMPARE(static_cast<ClippingPlane *>(planes[6].get())->getPlaneNumber(), -1);
        // Removing plane 1 frees its slot for the next plane that is added. The seventh plane,
        // still in the scene, does not move up, or the newcomer would not get number 1.
        scene->removeElement(planes[1]);
        Handle again(new ClippingPlane());
        scene->addElement(again);
        QCOMPARE(static_cast<ClippingPlane *>(again.get())->getPlaneNumber(), 1);
        scene->cleanScene();
    }

    void collectModelsFindsMeshElementsDepthFirst()
    {
        Handle plane(new ClippingPlane());
        Handle a(new TestElement("a", "SceneVCGModel"));
        Handle group(new TestElement("group"));
        Handle b(new TestElement("b", "SceneVCGModel"));
        Handle c(new TestElement("c", "SceneVCGModel"));
        plane->addChild(a);
        plane->addChild(group);
        group->addChild(b);
        // Attached last, yet expected before b: the search finishes the branch below a before it
        // goes on to group. The group is not a mesh element and is left out, but its children are
        // still visited.
        a->addChild(c);
        const auto models = ClippingPlane::collectModels(plane.get());
        QStringList names;
        for (const Handle &model : models)
            names << model->getName();
        QCOMPARE(names, (QStringList{"a", "c", "b"}));
        group->clearChilds();
        a->clearChilds();
        plane->clearChilds();
    }

    // Bounding box ----------------------------------------------------------------------

    void newBoxIsA50Cube()
    {
        BoxHolder holder;
        for (int i = 0; i < 8; ++i) {
            const Vector4 &corner = holder.box()->getBox().getCorner(i);
            for (int axis = 0; axis < 3; ++axis)
                QCOMPARE(std::abs(corner[axis]), 25.0);
            // Column 3 of a matrix is its translation, so each handle sits exactly on the corner
            // with the same index.
            QCOMPARE(holder.box()->getDragger(i)->getTransformMatrix()->getColumn(3), corner);
            QCOMPARE(holder.box()->getDragger(i)->getParentSceneElement().get(), holder.handle.get());
        }
        QCOMPARE(int(holder.box()->getChilds().size()), 8);
        // The box is a tool of the session and is not written with the scene, although the factory
        // can create one by type name.
        QVERIFY(!holder.box()->isSerializable());
    }

    void droppingTheLastHandleFreesBoxAndSphereWithTheirHandles()
    {
        // The handles' link to their owner does not count: dropping the owner's last
        // handle destroys it (and its handles, unless held elsewhere) without a cycle.
        qel::util::VyrPointer<SceneBoundingBox::Dragger> corner;
        {
            Handle box(new SceneBoundingBox());
            corner = static_cast<SceneBoundingBox *>(box.get())->getDragger(2);
            QCOMPARE(corner->getParentSceneElement().get(), box.get());
            // A count of 1 with eight handles attached shows that their links to the box are not
            // counted. If they were, the box could not go at the end of this block.
            QCOMPARE(box->getRefCount(), 1);
        }
        // The handle is still held here and has outlived its box, so its link must have been
        // cleared; a stale pointer would be followed on the next drag.
        QVERIFY(corner->getOwner() == nullptr);
        QVERIFY(!corner->getParentSceneElement());

        qel::util::VyrPointer<qel::scene::SceneSphere::Dragger> radius;
        {
            Handle sphere(new qel::scene::SceneSphere());
            radius = static_cast<qel::scene::SceneSphere *>(sphere.get())->getDragger();
            QCOMPARE(sphere->getRefCount(), 1);
        }
        QVERIFY(radius->getOwner() == nullptr);
        QVERIFY(!radius->getParentSceneElement());
    }

    void movingTheBoxCarriesCornersAndHandles()
    {
        BoxHolder holder;
        *holder.box() += translation(10.0, -5.0, 2.0);
        for (int i = 0; i < 8; ++i) {
            const Vector4 &corner = holder.box()->getBox().getCorner(i);
            // A fresh cube of the same size gives the starting corners, so the test does not
            // depend on how corners are numbered.
            const Vector4 cube = SceneBoundingBox::Box(50.0).getCorner(i);
            QVERIFY(near(corner, cube + Vector4(10.0, -5.0, 2.0, 0.0)));
            QVERIFY(near(holder.box()->getDragger(i)->getTransformMatrix()->getColumn(3), corner));
        }
    }

    void movingCorners_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Vector4>("target");
        QTest::addColumn<Vector4>("center");
        QTest::addColumn<Vector4>("size");

        // Corner 0 starts at (25, 25, 25) and its opposite at (-25, -25, -25). The centre is their
        // midpoint, x = (40 - 25) / 2 = 7.5, and the size their difference, x = 40 + 25 = 65.
        QTest::newRow("corner 0 carries its neighbours")
            << 0 << point(40, 30, 25) << point(7.5, 2.5, 0) << Vector4(65, 55, 50, 0);
        // Sizes are signed: x = -40 - (-25) = -15 once the corner has passed its opposite. Corners
        // are not swapped to make the size positive again.
        QTest::newRow("past the opposite corner")
            << 0 << point(-40, 25, 25) << point(-32.5, 0, 0) << Vector4(-15, 50, 50, 0);
        // Corner 3 starts at (-25, 25, 25), opposite (25, -25, -25), so its x size is already
        // negative: -30 - 25 = -55.
        QTest::newRow("corner 3 moves alone")
            << 3 << point(-30, 35, 30) << point(-2.5, 5, 2.5) << Vector4(-55, 60, 55, 0);
    }

    void movingCorners()
    {
        QFETCH(int, index);
        QFETCH(Vector4, target);
        QFETCH(Vector4, center);
        QFETCH(Vector4, size);

        BoxHolder holder;
        const SceneBoundingBox::Box before = holder.box()->getBox();
        holder.box()->moveCorner(index, target);
        const SceneBoundingBox::Box &after = holder.box()->getBox();
        QVERIFY(near(after.getCorner(index), target));
        QVERIFY2(near(after.getCenter(), center), qPrintable(after.getCenter().toString()));
        QVERIFY2(near(after.getSize(), size), qPrintable(after.getSize().toString()));
        // Corner 0 reshapes the whole box, while any other corner moves by itself and the rest
        // must keep their exact values.
        if (index != 0)
            for (int i = 0; i < 8; ++i)
                if (i != index)
                    QCOMPARE(after.getCorner(i), before.getCorner(i));
        // In the first row the box must stay aligned to the axes: each coordinate lies either on
        // the untouched side at -25 or on the side that moved with corner 0.
        if (index == 0 && target == point(40, 30, 25)) {
            for (int i = 0; i < 8; ++i) {
                const Vector4 &c = after.getCorner(i);
                QVERIFY(c[0] == -25.0 || c[0] == 40.0);
                QVERIFY(c[1] == -25.0 || c[1] == 30.0);
                QVERIFY(c[2] == -25.0 || c[2] == 25.0);
            }
        }
    }

    void draggingAHandleMovesItsCornerAtOnce()
    {
        BoxHolder holder;
        CapturedLog quiet;
        SceneBoundingBox::Dragger *handle = holder.box()->getDragger(3);
        *handle += translation(-5.0, 10.0, 5.0);
        const Vector4 expected = point(-30.0, 35.0, 30.0);
        QVERIFY(near(handle->getTransformMatrix()->getColumn(3), expected));
        QVERIFY(near(holder.box()->getBox().getCorner(3), expected));
    }

    // Selection plane and sphere -------------------------------------------------------

    void planeNormals_data()
    {
        QTest::addColumn<Vector4>("normal");
        QTest::newRow("up") << Vector4(0, 0, 1, 0);
        QTest::newRow("x") << Vector4(1, 0, 0, 0);
        QTest::newRow("slanted") << Vector4(0, 0.6, 0.8, 0);
        // The hard case: "down" is exactly opposite to the unrotated direction, so the cross
        // product of the two is zero and gives no axis to turn around.
        QTest::newRow("down") << Vector4(0, 0, -1, 0);
        QTest::newRow("not normalised") << Vector4(0, -3, 0, 0);
    }

    void planeNormals()
    {
        QFETCH(Vector4, normal);
        SceneSelectionPlane plane;
        // The base is set first and checked last, because setting the normal rewrites the rotation
        // and must leave the translation alone.
        plane.setPlaneBase(point(1, 2, 3));
        plane.setPlaneNormal(normal);
        Vector4 unit = normal;
        unit.normalize();
        QVERIFY2(near(plane.getPlaneNormal(), unit, 1e-6), qPrintable(plane.getPlaneNormal().toString()));
        QCOMPARE(plane.getPlaneBase(), point(1, 2, 3));
        // (0, 0, 1) is the normal of an unrotated plane, so asking for it must leave no rotation.
        // The translation is cleared first, since the base is not at the origin.
        if (normal == Vector4(0, 0, 1, 0)) {
            Matrix rotation = *plane.getTransformMatrix();
            rotation.setTranslation(0, 0, 0);
            QVERIFY(rotation.isIdentity());
        }
    }

    void planeDistanceIsBaseAlongNormal()
    {
        SceneSelectionPlane plane;
        plane.setPlaneBase(point(0, 0, 7));
        const auto p = plane.getPlane();
        // The distance is the base projected on the normal: (0, 0, 7) along (0, 0, 1) gives 7.
        QCOMPARE(p.getDistance(), 7.0);
        QCOMPARE(p.getNormal(), Vector4(0, 0, 1, 0));
    }

    void selectionPlaneXmlRoundTrip()
    {
        SceneSelectionPlane plane;
        plane.setColor(QColor(10, 20, 30));
        plane.setPlaneBase(point(5, 6, 7));
        const QByteArray xml = elementXml(&plane);
        QVERIFY(xml.contains("<planeColor r=\"10\" g=\"20\" b=\"30\"/>"));
        auto loaded = loadedAs<SceneSelectionPlane>(xml, "SceneSelectionPlane");
        QVERIFY(loaded);
        // The file holds red, green and blue only, so a loaded colour is fully opaque.
        QCOMPARE(loaded->getColor(), QColor(10, 20, 30, 255));
        QCOMPARE(loaded->getPlaneBase(), point(5, 6, 7));
        QCOMPARE(loaded->getName(), QStringLiteral("SelectionPlane"));
    }

    void planeWithoutParentFindsNothing()
    {
        SceneSelectionPlane plane;
        // The search works on the plane's parent; without one it must return an empty result
        // instead of following a null pointer.
        QVERIFY(plane.getFacesAbove().empty());
    }

    void sphereRadiusFollowsItsHandle()
    {
        SphereHolder holder;
        QCOMPARE(holder.sphere()->getRadius(), 50.0);
        *holder.sphere() += translation(3.0, 4.0, 0.0);
        QCOMPARE(holder.sphere()->getCenter(), point(3, 4, 0));
        // Moving the sphere takes its handle along, so the radius stays at 50. Moving the handle
        // alone by 10 along x makes it 60.
        QCOMPARE(holder.sphere()->getRadius(), 50.0);
        *holder.sphere()->getDragger() += translation(10.0, 0.0, 0.0);
        QCOMPARE(holder.sphere()->getRadius(), 60.0);
        QVERIFY(!holder.sphere()->isSerializable());
    }

    void factoryKnowsTheSavedKinds_data()
    {
        QTest::addColumn<QString>("type");
        // These are the type strings used in XML, not class names: LightSource is "Lightsource"
        // and SceneSphere is "Sphere". They must match exactly, case included, or saved elements
        // would no longer load.
        for (const char *type : {"Lightsource", "ClippingPlane", "Lines", "SceneSelectionPlane", "BoundingBox", "Sphere"})
            QTest::newRow(type) << QString::fromLatin1(type);
    }

    void factoryKnowsTheSavedKinds()
    {
        QFETCH(QString, type);
        Handle element(qel::scene::SceneElementFactory::getInstance()->createElement(type));
        QVERIFY(element);
        QCOMPARE(element->getTypeName(), type);
        element->clearChilds();
    }
};

QTEST_MAIN(TestElementKinds)
#include "tst_elementkinds.moc"
