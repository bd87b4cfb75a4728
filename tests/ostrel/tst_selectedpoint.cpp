/*
 * Checks picked points against the element they lie on, largely through saved XML: a point is
 * written as a complete document, read back with or without a scene, and compared in local and
 * scene coordinates. Loading binds by name, at once if the scene already has the element and
 * otherwise when it is added. Either side may die first, and the tests cover both orders. Most
 * positions are compared through near, which absorbs the rounding of float input, text and matrix
 * work.
 */
#include "SceneTestSupport.h"

#include "ostrel/Scene.h"
#include "ostrel/SelectedPoint.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <memory>

using namespace scenetest;
using qel::scene::Point3f;
using qel::scene::Scene;
using qel::scene::SelectedPoint;
using ScenePtr = qel::util::VyrPointer<Scene>;
using PointHandle = qel::util::VyrPointer<SelectedPoint>;

namespace {

QByteArray pointXml(const SelectedPoint *point)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    const bool cancel = false;
    SelectedPoint::saveTo(point, &writer, cancel);
    writer.writeEndDocument();
    return xml;
}

// Skips the XML declaration and hands over the first start tag, whatever its name; loadFrom
// decides whether it is a point. Null therefore means another tag, or input that ended or broke
// before any tag. The caller owns the result.
SelectedPoint *pointFromXml(const QByteArray &xml, Scene *scene)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            return SelectedPoint::loadFrom(&reader, scene);
    }
    return nullptr;
}

// The attribute text goes in unescaped, so callers supply the quotes and valid XML themselves.
QByteArray pointEntry(const QString &attributes)
{
    return QStringLiteral("<?xml version=\"1.0\"?><point %1/>").arg(attributes).toUtf8();
}

/// An element placed away from the origin, rotated, so that local and scene points differ.
Handle placedElement(const QString &name)
{
    Handle element(new TestElement(name));
    element->setTransformMatrix(translation(10.0, 20.0, 30.0) * rotationZ(0.5));
    return element;
}

// Compares each coordinate by absolute difference and ignores the fourth component, which tests
// must check separately.
bool near(const Vector4 &a, double x, double y, double z, double tolerance = 1e-4)
{
    return std::abs(a[0] - x) < tolerance && std::abs(a[1] - y) < tolerance && std::abs(a[2] - z) < tolerance;
}

} // namespace

class TestSelectedPoint : public QObject
{
    Q_OBJECT
private slots:
    void pickedPointFollowsItsElement()
    {
        Handle element = placedElement("jaw");
        PointHandle point(new SelectedPoint(element.get(), Point3f(11.0f, 22.0f, 33.0f), 7));
        QVERIFY(near(point->getTransformedPoint(), 11, 22, 33));
        QCOMPARE(point->getTransformedPoint()[3], 0.0);
        QCOMPARE(point->getOriginalPoint()[3], 1.0);

        CountingObserver observer;
        point->attachObserver(&observer);
        *element += translation(1.0, 0.0, -3.0);
        // The step moves the point along the scene axes although the element is rotated: 11 + 1 =
        // 12 and 33 - 3 = 30.
        QVERIFY(near(point->getTransformedPoint(), 12, 22, 30));
        // Must come before back(), which is undefined on an empty container. The number of
        // notifications is left open here; only the last one is compared.
        QVERIFY(!observer.received.empty());
        QCOMPARE(observer.received.back(), static_cast<void *>(const_cast<Vector4 *>(&point->getTransformedPoint())));
        point->detachObserver(&observer);
    }

    void saveAndLoadComeBackAtTheSamePlace()
    {
        ScenePtr scene(new Scene());
        Handle element = placedElement("jaw");
        scene->addElement(element);
        PointHandle picked(new SelectedPoint(element.get(), Point3f(12.5f, 18.0f, 31.0f), 42));
        picked->setHidden(true);
        const QByteArray xml = pointXml(picked.get());
        // Looks at the raw text as well, because a writer and a reader that agreed on wrong
        // attribute names would still pass the round trip.
        QVERIFY(xml.contains("referencename=\"jaw\""));
        QVERIFY(xml.contains("hidden=\"1\""));
        QVERIFY(xml.contains("faceindex=\"42\""));

        PointHandle loaded(pointFromXml(xml, scene.get()));
        QVERIFY(loaded);
        QVERIFY(!loaded->isElementDeleted());
        QCOMPARE(loaded->getElement(), element.get());
        QVERIFY(loaded->isHidden());
        QCOMPARE(loaded->getAssociatedFaceIndex(), size_t(42));
        QVERIFY(near(loaded->getTransformedPoint(), 12.5, 18.0, 31.0));
        scene->cleanScene();
    }

    void loadedPointWaitsForItsElement()
    {
        ScenePtr scene(new Scene());
        PointHandle loaded(pointFromXml(pointEntry("x=\"1\" y=\"2\" z=\"3\" referencename=\"later\""), scene.get()));
        QVERIFY(loaded->isElementDeleted());
        QCOMPARE(loaded->getReferenceName(), QStringLiteral("later"));
        QCOMPARE(loaded->getTransformedPoint(), Vector4());

        Handle element(new TestElement("later"));
        element->setTransformMatrix(translation(100.0, 0.0, 0.0));
        // The matrix is set before the add, so binding yields 1 + 100 = 101 for x straight away.
        scene->addElement(element);
        QVERIFY(!loaded->isElementDeleted());
        QVERIFY(loaded->getReferenceName().isEmpty());
        QVERIFY(near(loaded->getTransformedPoint(), 101, 2, 3));
        scene->cleanScene();
    }

    void waitingPointDestroyedBeforeItsElementArrives()
    {
        ScenePtr scene(new Scene());
        {
            PointHandle loaded(pointFromXml(pointEntry("x=\"1\" y=\"2\" z=\"3\" referencename=\"late\""), scene.get()));
            QVERIFY(loaded->isElementDeleted());
        }
        // The pending binding must not reach the destroyed point.
        Handle element(new TestElement("late"));
        scene->addElement(element);
        CountingObserver observer;
        // Moving the element notifies whoever is attached to it, so a link left by the destroyed
        // point would be followed here. The extra observer does not count anything; it just takes
        // part in the notification.
        element->attachObserver(&observer);
        *element += translation(1.0, 0.0, 0.0);
        element->detachObserver(&observer);
        QCOMPARE(element->getName(), QStringLiteral("late"));
        scene->cleanScene();
    }

    void renamedElementIsSavedUnderItsNewName()
    {
        Handle element = placedElement("before");
        PointHandle point(new SelectedPoint(element.get(), Point3f(10.0f, 20.0f, 30.0f)));
        const QByteArray first = pointXml(point.get());
        // No scene is involved: the name is taken from the living element at each save, not stored
        // when the point was picked.
        element->setName("after");
        QVERIFY(first.contains("referencename=\"before\""));
        QVERIFY(pointXml(point.get()).contains("referencename=\"after\""));
    }

    void deletedElementLeavesTheNameAndIsNeverTouched()
    {
        Handle element = placedElement("gone");
        PointHandle point(new SelectedPoint(element.get(), Point3f(10.0f, 20.0f, 30.0f)));
        CountingObserver observer;
        point->attachObserver(&observer);
        // A copy, because the getter returns a reference into the point, and comparing that with
        // itself later would prove nothing.
        const Vector4 last = point->getTransformedPoint();

        // Drops the only handle, so the element is destroyed here while the point lives on. The
        // point does not keep its element alive.
        element.release();
        QVERIFY(point->isElementDeleted());
        QCOMPARE(point->getElement(), static_cast<const qel::scene::SceneElement *>(nullptr));
        QCOMPARE(observer.received.size(), size_t(1));
        QCOMPARE(observer.received.back(), static_cast<void *>(nullptr));
        // Losing the element keeps the last scene position, unlike a loaded point still waiting,
        // which reports the default vector.
        QCOMPARE(point->getTransformedPoint(), last);
        // Saving afterwards names the element the point lay on.
        QVERIFY(pointXml(point.get()).contains("referencename=\"gone\""));
        point->detachObserver(&observer);
        // Ends the point explicitly after its element, to show that its destruction does not reach
        // for the dead one.
        point.release();
    }

    void optionalAttributes_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<qulonglong>("face");
        QTest::addColumn<Vector4>("local");

        const qulonglong none = qulonglong(SelectedPoint::NoFace);
        QTest::newRow("all present") << "x=\"1\" y=\"2\" z=\"3\" referencename=\"e\" hidden=\"1\" faceindex=\"9\""
                                     << true << qulonglong(9) << Vector4(1, 2, 3, 1);
        QTest::newRow("no face, no hidden") << "x=\"1\" y=\"2\" z=\"3\" referencename=\"e\"" << false << none
                                            << Vector4(1, 2, 3, 1);
        // With no coordinates given, each one reads as 0 and the point is still created.
        QTest::newRow("hidden other than 1") << "hidden=\"2\"" << false << none << Vector4(0, 0, 0, 1);
        // 2 to the 32nd does not fit in 32 bits and is expected as face 0, whereas a missing
        // attribute gives NoFace.
        QTest::newRow("face beyond 32 bits") << "faceindex=\"4294967296\"" << false << qulonglong(0)
                                             << Vector4(0, 0, 0, 1);
        // 1e400 lies beyond the largest double, about 1.8e308, and is expected as 0 just like text
        // that is no number.
        QTest::newRow("coordinates not numbers") << "x=\"a\" y=\"\" z=\"1e400\"" << false << none
                                                 << Vector4(0, 0, 0, 1);
    }

    void optionalAttributes()
    {
        QFETCH(QString, attributes);
        QFETCH(bool, hidden);
        QFETCH(qulonglong, face);
        QFETCH(Vector4, local);
        // The local point is filled from the attributes even with no scene to bind to, so it can
        // be compared without an element.
        PointHandle loaded(pointFromXml(pointEntry(attributes), nullptr));
        QVERIFY(loaded);
        QCOMPARE(loaded->isHidden(), hidden);
        QCOMPARE(qulonglong(loaded->getAssociatedFaceIndex()), face);
        QCOMPARE(loaded->getOriginalPoint(), local);
    }

    void pointWithoutFaceWritesNoFaceIndex()
    {
        Handle element(new TestElement("e"));
        // Leaving out the third argument means NoFace. Writing no attribute for it lets a later
        // load arrive at NoFace again.
        PointHandle point(new SelectedPoint(element.get(), Point3f(1.0f, 2.0f, 3.0f)));
        QVERIFY(!pointXml(point.get()).contains("faceindex"));
    }

    void otherTagsGiveNoPoint()
    {
        QXmlStreamReader reader(QByteArray("<points/>"));
        // The first readNext gives the document start, the second the tag itself. The name points
        // shows that the tag must match in full, not just begin with point.
        reader.readNext();
        reader.readNext();
        QCOMPARE(SelectedPoint::loadFrom(&reader, nullptr), static_cast<SelectedPoint *>(nullptr));
    }
};

QTEST_MAIN(TestSelectedPoint)
#include "tst_selectedpoint.moc"
