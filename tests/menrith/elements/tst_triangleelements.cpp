/*
 * Covers triangles, the path that limits how far they may move from a reference triangle, and the
 * model a triangle carries along. Limits are checked by placing two triangles a known distance
 * apart and changing the path's radius; binding is checked by moving a triangle and reading the
 * model's pose. These tests work in the global scene, which the tests share, so what they add or
 * change there has to be undone. The others save and load elements, or feed in broken XML and look
 * for the faulty entry's name in the exception.
 */
#include "tests/ostrel/ElementXmlRoundTrip.h"
#include "tests/ostrel/RenderTestSupport.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "ostrel/scene/SceneEvents.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/elements/SceneTriangleTrajectoryPath.h"
#include "menrith/io/XMLTools.h"
#include "ostrel/scene/GlobalScene.h"

#include <QtTest>
#include <cstring>

using namespace qel::scene::trajectory;
using qel::scene::SceneElement;
using Handle = SceneElement::Handle;
using Matrix = SceneElement::Matrix;
using Vector4 = SceneElement::Vector4;

namespace {

// All four components are compared, so a point that lost its fourth component of 1 fails too. The
// tolerance is a parameter because saved points are rounded more coarsely than computed ones.
bool near(const Vector4 &a, const Vector4 &b, double tolerance = 1e-9)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Returns a plain pointer to a new element: the caller has to put it into a Handle or hand it to a
// scene.
SceneTriangle *triangle(const Vector4 &p1, const Vector4 &p2, const Vector4 &p3)
{
    auto *t = new SceneTriangle(QStringLiteral("SceneTriangle"));
    t->setPoints(p1, p2, p3);
    return t;
}

// A path with a reference triangle and a second one moved by shift, both in the global scene.
struct TrianglePath
{
    // The shift needs a fourth component of 0, since it is added to points whose fourth component
    // must stay 1.
    explicit TrianglePath(const Vector4 &shift)
    {
        scene->addElement(path);
        const Vector4 a(0, 0, 0, 1), b(2, 0, 0, 1), c(1, 1, 0, 1);
        // The assignments inside the braces run from left to right, so both pointers are set
        // before the loop starts. The reference is added first, which makes it the triangle the
        // other is measured against.
        for (SceneTriangle *t : {reference = triangle(a, b, c), moved = triangle(a + shift, b + shift, c + shift)}) {
            path->addChild(t, true);
            scene->addElement(t);
        }
    }
    // The global scene outlives the fixture, so the path must be taken out by hand. The scene
    // member is still valid here because members are destroyed after this body.
    ~TrianglePath() { scene->removeElement(path); }
    qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    SceneTrianglePath *path = new SceneTrianglePath(QStringLiteral("SceneTrianglePath"));
    SceneTriangle *reference = nullptr;
    SceneTriangle *moved = nullptr;
};

// Turns an exception into its text so that a test can search it. Loading without an exception
// gives an empty string, which contains none of the expected messages, so silent acceptance fails
// as well.
template <class F>
QString refusal(F load)
{
    try {
        load();
    } catch (const qel::Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestTriangleElements : public QObject
{
    Q_OBJECT

private slots:
    void factoryCreatesEveryKind_data()
    {
        QTest::addColumn<QString>("type");
        for (const QString &type : {SceneTriangle::TypeName, SceneTrianglePath::TypeName,
                                    SceneTriangleTrajectoryPath::TypeName, SceneTriangleManipulator::TypeName})
            QTest::newRow(qPrintable(type)) << type;
    }

    void factoryCreatesEveryKind()
    {
        QFETCH(QString, type);
        Handle e(qel::scene::SceneElementFactory::getInstance()->createElement(type));
        QVERIFY(e);
        QCOMPARE(e->getTypeName(), type);
    }

    void placedOnItsPoints()
    {
        // With these points the pivot is half of (5, 1, 3.5, 2), that is (2.5, 0.5, 1.75, 1). The
        // third point has no part in it.
        const Vector4 p1(1, 2, 3, 1), p2(4, -1, 0.5, 1), p3(0, 5, 2, 1);
        Handle t(triangle(p1, p2, p3));
        const auto points = static_cast<SceneTriangle *>(t.get())->getTransformedPoints();
        QVERIFY(near(points.getColumn(0), p1));
        QVERIFY(near(points.getColumn(1), p2));
        QVERIFY(near(points.getColumn(2), p3));
        // The pivot is the joint axis's centre.
        QVERIFY(near(t->getTransformMatrix()->getColumn(3), (p1 + p2) * 0.5));
    }

    void limitsAgainstTheReference()
    {
        TrianglePath p(Vector4(0, 0, 0.5, 0));
        // Before a radius is set here, a shift of 0.5 is within the limits.
        QVERIFY(p.reference->isValid() && p.moved->isValid());
        // Setting a radius tests the triangles again at once: no update call is needed before
        // isValid().
        p.path->setRadiusOne(0.4); // point 1 moved 0.5
        QVERIFY(!p.moved->isValid());
        QVERIFY(p.reference->isValid()); // never tested against itself
        p.path->setRadiusOne(0.6);
        QVERIFY(p.moved->isValid());
        // Zero switches the limit off. Read as a distance it would refuse the shift of 0.5.
        p.path->setRadiusOne(0); // off
        QVERIFY(p.moved->isValid());
    }

    void limitsCountInMeasuredUnits()
    {
        TrianglePath p(Vector4(0, 0, 0.5, 0));
        p.path->setRadiusOne(0.8);
        QVERIFY(p.moved->isValid());
        // Remembered because the scene is shared: a changed measure would alter the limits in
        // later tests.
        const double measuring = p.scene->getMeasuring();
        // Twice the scaling factor makes one scene unit count as two, so the shift of 0.5 becomes
        // 1.0 and exceeds the radius of 0.8.
        p.scene->setMeasuring(2 * p.scene->getGlobalScalingFactor());
        // A new measure does not test the triangles by itself here, unlike a new radius, so the
        // update is asked for.
        p.path->updateTriangles(); // 0.5 counts as 1.0 now
        QVERIFY(!p.moved->isValid());
        p.scene->setMeasuring(measuring);
    }

    void movingATriangleMovesItsModel()
    {
        auto scene = qel::scene::GlobalScene::get();
        qel::scene::SceneVCGModel *model = rendertest::cube(QStringLiteral("jaw"), Qt::white);
        scene->addElement(model);
        auto *path = new SceneTrianglePath(QStringLiteral("SceneTrianglePath"));
        // Making the path a child of the model is what binds them: a triangle added to the path
        // then has this model as its bound element.
        model->addChild(path, true);
        scene->addElement(path);
        SceneTriangle *t = triangle(Vector4(0, 0, 0, 1), Vector4(2, 0, 0, 1), Vector4(1, 1, 0, 1));
        path->addChild(t, true);
        scene->addElement(t);
        QCOMPARE(t->getBoundElement().get(), static_cast<SceneElement *>(model));
        // Multiplied from the left, so the movement is in scene coordinates. The triangle's pivot
        // goes from (1, 0, 0) to (1, 0, 3), and the model gets the same movement, not the pivot's
        // position.
        const Matrix moveBy = Matrix::translation(0, 0, 3);
        t->setTransformMatrix(moveBy * *t->getTransformMatrix());
        QVERIFY(near(model->getTransformMatrix()->getColumn(3), Vector4(0, 0, 3, 1)));
        // Ends the movement and records the model's pose in the triangle. The focus event below
        // relies on this record.
        t->transformFinish(nullptr);
        QCOMPARE(t->getElementMatrices().at(Handle(model)), *model->getTransformMatrix());
        // Focusing the triangle puts the model back to its recorded pose.
        model->setTransformMatrix(Matrix::identity());
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENT_FOCUSED, static_cast<SceneElement *>(t));
        QVERIFY(near(model->getTransformMatrix()->getColumn(3), Vector4(0, 0, 3, 1)));
        // The global scene stays for the next test, so the model is taken out again.
        scene->removeElement(model);
    }

    void triangleXmlRoundTrip()
    {
        // The first coordinate has nine digits, more than are saved, so the rounding really takes
        // place.
        Handle t(triangle(Vector4(0.123456789, 0, 0, 1), Vector4(2, 0, 0, 1), Vector4(1, 1, 0, 1)));
        const QByteArray xml = scenetest::elementXml(t.get());
        Handle loaded(scenetest::elementFromXml(xml, SceneTriangle::TypeName));
        const auto a = static_cast<SceneTriangle *>(t.get())->getTransformedPoints();
        const auto b = static_cast<SceneTriangle *>(loaded.get())->getTransformedPoints();
        // Local points keep six significant digits.
        for (int i = 0; i < 3; ++i)
            QVERIFY(near(a.getColumn(i), b.getColumn(i), 1e-5));
        // The loaded points differ slightly from the originals, yet they must round to the same
        // digits, so saving again gives the same text.
        QCOMPARE(scenetest::elementXml(loaded.get()), xml);
    }

    void pathXmlRoundTrip()
    {
        Handle path(new SceneTrianglePath(QStringLiteral("p")));
        auto *p = static_cast<SceneTrianglePath *>(path.get());
        // 1.5 and 12.25 are exact in binary and short in decimal, so saving them loses nothing.
        p->setRadiusOne(1.5);
        p->setApexTo(12.25);
        p->setRadiusVisible(false);
        p->setRadiusColor(QColor(10, 20, 30));
        const QByteArray xml = scenetest::elementXml(p);
        QVERIFY(!xml.contains("<name>"));
        Handle loaded(scenetest::elementFromXml(xml, SceneTrianglePath::TypeName));
        auto *l = static_cast<SceneTrianglePath *>(loaded.get());
        QCOMPARE(l->getRadiusOne(), 1.5);
        QCOMPARE(l->getApexTo(), 12.25);
        QVERIFY(!l->isRadiusVisible());
        QCOMPARE(l->getRadiusColor(), QColor(10, 20, 30));
    }

    // The type column chooses the element that loads the body. The message is an attribute in
    // quotes where the loader names one, otherwise the name of the entry or the column number.
    void brokenEntriesAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("NaN radius") << SceneTrianglePath::TypeName
                                    << QByteArray("<scenetrianglepath radiusone=\"nan\" radiustwo=\"1\" apexfrom=\"0\" apexto=\"0\"/>")
                                    << "\"radiusone\"";
        QTest::newRow("missing apex") << SceneTrianglePath::TypeName
                                      << QByteArray("<scenetrianglepath radiusone=\"1\" radiustwo=\"1\" apexfrom=\"0\"/>") << "\"apexto\"";
        // A colour component ends at 255, so 300 has to be refused, not cut down to fit.
        QTest::newRow("colour out of range") << SceneTrianglePath::TypeName
                                             << QByteArray("<radiusColor r=\"300\" g=\"0\" b=\"0\"/>") << "\"r\"";
        QTest::newRow("visible text") << SceneTrianglePath::TypeName << QByteArray("<visible>x</visible>") << "\"visible\"";
        QTest::newRow("infinite point") << SceneTriangle::TypeName
                                        << QByteArray("<points><point idx=\"1\" x=\"inf\" y=\"0\" z=\"0\" h=\"1\"/></points>") << "\"x\"";
        QTest::newRow("missing coordinate") << SceneTriangle::TypeName
                                            << QByteArray("<points><point idx=\"0\" x=\"1\" y=\"0\" h=\"1\"/></points>") << "\"z\"";
        QTest::newRow("NaN diameter") << SceneTriangle::TypeName
                                      << QByteArray("<boundingspherediameter>nan</boundingspherediameter>") << "boundingspherediameter";
        QTest::newRow("NaN matrix value") << SceneTriangle::TypeName
                                          << QByteArray("<elementmatrices><elementmatrix referencename=\"a\"><column c=\"0\" x=\"nan\" y=\"0\" z=\"0\" h=\"0\"/></elementmatrix></elementmatrices>")
                                          << "elementmatrices";
        // A 4 by 4 matrix has columns 0 to 3. The number in the message shows which one was wrong.
        QTest::newRow("column 9") << SceneTriangle::TypeName
                                  << QByteArray("<elementmatrices><elementmatrix referencename=\"a\"><column c=\"9\" x=\"1\" y=\"0\" z=\"0\" h=\"0\"/></elementmatrix></elementmatrices>")
                                  << "column 9";
        QTest::newRow("NaN assigned transform") << SceneTriangle::TypeName
                                                << QByteArray("<assignedtransform><entry col=\"0\" row=\"0\">nan</entry></assignedtransform>")
                                                << "assignedtransform";
    }

    void brokenEntriesAreRefused()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // The type is used twice, in the XML text and as the type of the element to create, and
        // the two have to agree.
        const QString why = refusal([&] {
            Handle loaded(scenetest::elementFromXml("<element type=\"" + type.toLatin1() + "\">" + body + "</element>", type,
                                                    qel::scene::GlobalScene::get().get()));
        });
        QVERIFY2(why.contains(message), qPrintable(why));
    }

    void olderAssignedTransformEmptiesTheMatrices()
    {
        // Column 7 does not exist and is ignored in this entry, while a wrong column in
        // "elementmatrices" is refused.
        Handle loaded(scenetest::elementFromXml(
            "<element type=\"SceneTriangle\"><assignedtransform><entry col=\"3\" row=\"0\">2</entry>"
            "<entry col=\"7\" row=\"0\">5</entry></assignedtransform></element>",
            SceneTriangle::TypeName));
        auto *t = static_cast<SceneTriangle *>(loaded.get());
        QVERIFY(t->getAssignedTransform());
        // The matrix is indexed by row, then column, so the entry with col 3 and row 0 is found at
        // (0, 3).
        QCOMPARE((*t->getAssignedTransform())(0, 3), 2.0);
        QVERIFY(t->getElementMatrices().empty());
        // Even an empty map counts as setting the matrices and removes the assigned transform: the
        // two exclude each other.
        t->setElementMatrices({});
        QVERIFY(!t->getAssignedTransform());
    }

    void elementMatricesRoundTripBitExact()
    {
        Handle a(new scenetest_element(QStringLiteral("a")));
        Matrix m = Matrix::identity();
        m(0, 3) = 1.0 / 3.0;
        // 0.1 + 0.2 gives 0.30000000000000004, which needs 17 digits to come back unchanged.
        m(1, 0) = 0.1 + 0.2;
        qel::collision::ElementMatrixMap map{{a, m}};
        QByteArray xml;
        QXmlStreamWriter writer(&xml);
        qel::trajectory::XMLTools::writeElementMatrices(&writer, &map);
        QXmlStreamReader reader(xml);
        // The writer was given no outer element, so the first start tag is already the one
        // readElementMatrices() begins at.
        reader.readNextStartElement();
        // The result is keyed by name, not by element, so no scene is needed to read it.
        const auto names = qel::trajectory::XMLTools::readElementMatrices(&reader);
        QVERIFY(std::memcmp(names.at(QStringLiteral("a")).data(), m.data(), sizeof(double) * 16) == 0);
    }

    void resultStepSetting()
    {
        Handle r(new SceneTriangleTrajectoryPath());
        QCOMPARE(static_cast<SceneTriangleTrajectoryPath *>(r.get())->getResultStep(), quint32(2));
    }

private:
    // The smallest element that can be created: it fills in the three overrides and draws nothing.
    // It serves as a named key in the matrix map.
    class scenetest_element : public SceneElement
    {
    public:
        explicit scenetest_element(const QString &name) : SceneElement(name) {}
        QString getTypeName() const override { return QStringLiteral("TestElement"); }

    protected:
        void drawGL() override {}
        void initializeGL() override {}
    };
};

QTEST_MAIN(TestTriangleElements)
#include "tst_triangleelements.moc"
