/*
 * Checks a picked point through its life: it moves with its element, is cut loose when the element
 * is deleted, and comes back from XML. The write and read helpers turn a point into a string and
 * back, so a test can start from real output or from a handwritten tag. A loaded point knows its
 * element only by name until a scene supplies one of that name, so the loading tests differ in
 * whether the element is there before or after the load.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "ostrel/scene/SelectedPoint.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

using namespace scenetest;
using qel::scene::Point3f;
using qel::scene::Scene;
using qel::scene::SelectedPoint;
using PointPtr = qel::util::VyrPointer<SelectedPoint>;
using ScenePtr = qel::util::VyrPointer<Scene>;

namespace {

QString write(const SelectedPoint *point)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    const bool cancel = false;
    SelectedPoint::saveTo(point, &writer, cancel);
    return xml;
}

// Returns a raw pointer that each caller wraps in a PointPtr at once, or null when the tag is not
// a point.
SelectedPoint *read(const QString &xml, Scene *scene)
{
    QXmlStreamReader reader(xml);
    // loadFrom looks at the reader's current tag, so the reader must first move from the document
    // start onto the root.
    reader.readNextStartElement();
    return SelectedPoint::loadFrom(&reader, scene);
}

} // namespace

class TstSelectedPoint : public QObject
{
    Q_OBJECT

private slots:
    void pickedPointFollowsElement();
    void elementDeletionUnbinds();
    void saveAndLoadIntoScene();
    void loadedPointWaitsForElement();
    void pointGoneBeforeElementArrives();
    void attributes_data();
    void attributes();
};

void TstSelectedPoint::pickedPointFollowsElement()
{
    Handle e(new TestElement("Tooth"));
    e->setTransformMatrix(translation(10, 0, 0));
    PointPtr point(new SelectedPoint(e.get(), Point3f(11, 2, 3), 42));
    // The element sits at x = 10, so the scene point (11, 2, 3) is kept locally as (1, 2, 3). The
    // fourth component is 1 in local form and 0 in the transformed one.
    QCOMPARE(point->getOriginalPoint(), Vector4(1, 2, 3, 1));
    QCOMPARE(point->getTransformedPoint(), Vector4(11, 2, 3, 0));
    QCOMPARE(point->getAssociatedFaceIndex(), size_t(42));
    CountingObserver observer;
    point->attachObserver(&observer);

    *e += translation(0, 5, 0);

    // The step adds 5 to y, so 2 becomes 7, and the earlier shift in x stays.
    QCOMPARE(point->getTransformedPoint(), Vector4(11, 7, 3, 0));
    QCOMPARE(int(observer.received.size()), 1);
    QCOMPARE(observer.received[0], static_cast<void *>(const_cast<Vector4 *>(&point->getTransformedPoint())));
    // The observer is declared after the point and so destroyed before it; detaching keeps the
    // point from holding a dead address.
    point->detachObserver(&observer);
}

void TstSelectedPoint::elementDeletionUnbinds()
{
    auto *raw = new TestElement("Doomed");
    PointPtr point;
    CountingObserver observer;
    {
        Handle e(raw);
        point = new SelectedPoint(raw, Point3f(1, 1, 1));
        point->attachObserver(&observer);
        QVERIFY(!point->isElementDeleted());
    }
    QVERIFY(point->isElementDeleted());
    QCOMPARE(int(observer.received.size()), 1);
    // A null payload tells observers that the element is gone; a move passes the address of the
    // new position instead.
    QVERIFY(!observer.received[0]);
    point->detachObserver(&observer);
    point.release(); // touches neither the element nor its observer
}

void TstSelectedPoint::saveAndLoadIntoScene()
{
    ScenePtr scene(new Scene());
    Handle e(new TestElement("Jaw"));
    scene->addElement(e);
    e->setTransformMatrix(rotationZ(0.3) * translation(1, 2, 3));
    PointPtr point(new SelectedPoint(e.get(), Point3f(0.5f, -1.25f, 4.0f), 7));
    point->setHidden(true);

    PointPtr loaded(read(write(point.get()), scene.get()));
    QVERIFY(loaded);
    QVERIFY(!loaded->isElementDeleted());
    QCOMPARE(loaded->getElement(), static_cast<const SceneElement *>(e.get()));
    QVERIFY(loaded->isHidden());
    QCOMPARE(loaded->getAssociatedFaceIndex(), size_t(7));
    for (int i = 0; i < 3; ++i)
        QVERIFY(std::abs(loaded->getTransformedPoint()[i] - point->getTransformedPoint()[i]) < 1e-5);
}

void TstSelectedPoint::loadedPointWaitsForElement()
{
    ScenePtr scene(new Scene());
    PointPtr loaded(read("<point x=\"1\" y=\"2\" z=\"3\" referencename=\"Later\" hidden=\"0\"/>", scene.get()));
    // True here for a point that never had an element, so it means no element is bound now.
    QVERIFY(loaded->isElementDeleted());
    QCOMPARE(loaded->getReferenceName(), QString("Later"));
    // Until it is bound, the point reports the default vector and not its local (1, 2, 3).
    QCOMPARE(loaded->getTransformedPoint(), Vector4());

    Handle e(new TestElement("Later"));
    e->setTransformMatrix(translation(0, 0, 10));
    scene->addElement(e);

    QVERIFY(!loaded->isElementDeleted());
    QVERIFY(loaded->getReferenceName().isEmpty());
    // Binding applies the matrix set before the add: z is 3 + 10 = 13.
    QCOMPARE(loaded->getTransformedPoint(), Vector4(1, 2, 13, 0));
    QCOMPARE(loaded->getAssociatedFaceIndex(), SelectedPoint::NoFace);
}

void TstSelectedPoint::pointGoneBeforeElementArrives()
{
    ScenePtr scene(new Scene());
    {
        PointPtr loaded(read("<point x=\"1\" y=\"2\" z=\"3\" referencename=\"Never\"/>", scene.get()));
        QVERIFY(loaded);
    }
    // The pending binding must not reach the destroyed point.
    Handle e(new TestElement("Never"));
    scene->addElement(e);
    QVERIFY(scene->isExisting(e));
}

void TstSelectedPoint::attributes_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<qulonglong>("face");
    QTest::newRow("no face index") << "<point x=\"1\" y=\"2\" z=\"3\" referencename=\"E\" hidden=\"1\"/>" << true
                                   << true << qulonglong(SelectedPoint::NoFace);
    QTest::newRow("hidden other than 1") << "<point x=\"1\" y=\"2\" z=\"3\" referencename=\"E\" hidden=\"2\"/>"
                                         << true << false << qulonglong(SelectedPoint::NoFace);
    // 4294967296 is 2 to the 32nd, one past the largest unsigned 32-bit value. It is expected as
    // 0, not as NoFace, and the point is still made.
    QTest::newRow("face too large for 32 bits")
        << "<point x=\"1\" y=\"2\" z=\"3\" referencename=\"E\" faceindex=\"4294967296\"/>" << true << false
        << qulonglong(0);
    QTest::newRow("other tag") << "<line x=\"1\"/>" << false << false << qulonglong(0);
}

void TstSelectedPoint::attributes()
{
    QFETCH(QString, xml);
    QFETCH(bool, valid);
    QFETCH(bool, hidden);
    QFETCH(qulonglong, face);
    // Without a scene there is nothing to bind to, so only the attributes count.
    PointPtr point(read(xml, nullptr));
    QCOMPARE(bool(point), valid);
    if (!valid)
        return;
    QCOMPARE(point->isHidden(), hidden);
    QCOMPARE(qulonglong(point->getAssociatedFaceIndex()), face);
    const QString again = write(point.get());
    QCOMPARE(again.contains("faceindex"), point->getAssociatedFaceIndex() != SelectedPoint::NoFace);
    // A point still waiting for its element writes the awaited name, so saving again does not lose
    // the reference.
    QVERIFY(again.contains("referencename=\"E\""));
}

QTEST_GUILESS_MAIN(TstSelectedPoint)
#include "tst_selectedpoint.moc"
