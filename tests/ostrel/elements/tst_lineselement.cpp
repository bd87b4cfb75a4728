/*
 * Checks a line element made of points that sit on other elements: its length, colour, events, XML
 * form and the way it follows its carriers. The tests hand setPoints a list of points bound to a
 * carrier and read the length back, while an EventRecorder that began listening beforehand counts
 * the notifications. The carrier matters after construction too, since moving it changes the
 * length and the XML round trip has to find it again in the scene.
 */
#include "tests/ostrel/ElementXmlRoundTrip.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Logger.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/scene/Scene.h"
#include "tests/CapturedLog.h"

#include <QtTest>

#include <memory>

using namespace scenetest;
using qel::scene::LinesSceneElement;
using qel::scene::Point3f;
using qel::scene::Scene;
using qel::scene::SelectedPoint;
using ScenePtr = qel::util::VyrPointer<Scene>;
namespace sceneevents = qel::events::scene;

namespace {

using testsupport::CapturedLog;

/// Points picked on one element (identity placement, so scene and local points agree).
LinesSceneElement::PointList pointsOn(SceneElement *element, std::initializer_list<Point3f> positions)
{
    LinesSceneElement::PointList points;
    for (const Point3f &p : positions)
        points.emplace_back(new SelectedPoint(element, p));
    return points;
}

} // namespace

class TestLinesElement : public QObject
{
    Q_OBJECT
private slots:
    void lengthIsTheSumOfTheSegments()
    {
        Handle carrier(new TestElement("carrier"));
        LinesSceneElement line;
        EventRecorder events;
        events.listen(sceneevents::LINESSCENEELEMENT_DATACHANGED);
        line.setPoints(pointsOn(carrier.get(), {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}));
        // The first segment is 5 long (3, 4, 0) and the second 12 (along z), so the sum is 17.
        QCOMPARE(line.getLength(), 17.0);
        QCOMPARE(events.count(sceneevents::LINESSCENEELEMENT_DATACHANGED), 1);
        QCOMPARE(events.records.back().sender, static_cast<const void *>(&line));
    }

    void onePointIsNoLine()
    {
        Handle carrier(new TestElement("carrier"));
        LinesSceneElement line;
        EventRecorder events;
        events.listen(sceneevents::LINESSCENEELEMENT_DATACHANGED);
        CapturedLog log;
        line.setPoints(pointsOn(carrier.get(), {{1, 1, 1}}));
        QCOMPARE(line.getLength(), 0.0);
        QCOMPARE(events.count(sceneevents::LINESSCENEELEMENT_DATACHANGED), 0);
        // The number at the end of the warning is the count of points that were passed in.
        QVERIFY(log.sink->contains("Less than two points doesn't build a line! - 1", qel::log::Warning));
    }

    void colourChanges_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("events");
        QTest::addColumn<QColor>("result");
        QTest::newRow("new colour") << QColor(255, 128, 0) << 1 << QColor(255, 128, 0);
        // A fresh line already has this colour, so setting it again must not raise an event.
        QTest::newRow("same colour") << QColor(0, 0, 204) << 0 << QColor(0, 0, 204);
        QTest::newRow("invalid colour") << QColor() << 0 << QColor(0, 0, 204);
    }

    void colourChanges()
    {
        QFETCH(QColor, colour);
        QFETCH(int, events);
        QFETCH(QColor, result);
        LinesSceneElement line;
        EventRecorder recorder;
        recorder.listen(sceneevents::LINESSCENEELEMENT_COLORCHANGED);
        CapturedLog log;
        line.setColor(colour);
        QCOMPARE(recorder.count(sceneevents::LINESSCENEELEMENT_COLORCHANGED), events);
        QCOMPARE(line.getColor(), result);
        // The log tells the two silent rows apart: an invalid colour is reported, an unchanged one
        // is not.
        QCOMPARE(log.sink->contains("Invalid color"), !colour.isValid());
    }

    void xmlRoundTripKeepsColourWidthAndPoints()
    {
        ScenePtr scene(new Scene());
        Handle carrier(new TestElement("carrier"));
        carrier->setTransformMatrix(translation(5.0, 0.0, 0.0));
        // The loader below is given this scene to find the carrier of the stored points, so the
        // carrier has to be in it.
        scene->addElement(carrier);
        LinesSceneElement line;
        line.setColor(QColor(255, 128, 0));
        line.setWidth(2.5);
        line.setPoints(pointsOn(carrier.get(), {{5, 0, 0}, {8, 4, 0}}));

        const QByteArray xml = elementXml(&line);
        QVERIFY(xml.contains("<color>#ff8000</color>"));
        QVERIFY(xml.contains("<width>2.5</width>"));
        QCOMPARE(xml.count("<point "), 2);

        std::unique_ptr<LinesSceneElement> loaded(
            dynamic_cast<LinesSceneElement *>(elementFromXml(xml, QStringLiteral("Lines"), scene.get())));
        QVERIFY(loaded);
        QCOMPARE(loaded->getColor(), QColor(255, 128, 0));
        QCOMPARE(loaded->getWidth(), 2.5);
        QCOMPARE(int(loaded->getPoints().size()), 2);
        // The points differ by (3, 4, 0), which gives 5. The carrier's own shift along x does not
        // affect that.
        QCOMPARE(loaded->getLength(), 5.0);
        // Compares addresses: the loaded point must refer to the existing carrier, not to a new
        // element.
        QCOMPARE(loaded->getPoints().front()->getElement(), carrier.get());
        scene->cleanScene();
    }

    void movingTheCarrierUpdatesTheLengthAndDeletingItKeepsThePoints()
    {
        Handle fixed(new TestElement("fixed"));
        Handle moving(new TestElement("moving"));
        LinesSceneElement line;
        LinesSceneElement::PointList points = pointsOn(fixed.get(), {{0, 0, 0}});
        // Splicing joins the two lists, so the line runs from a point on one carrier to a point on
        // the other.
        points.splice(points.end(), pointsOn(moving.get(), {{3, 0, 0}}));
        line.setPoints(points);
        QCOMPARE(line.getLength(), 3.0);

        EventRecorder events;
        events.listen(sceneevents::LINESSCENEELEMENT_DATACHANGED);
        *moving += translation(0.0, 4.0, 0.0);
        // The second point has gone from (3, 0, 0) to (3, 4, 0), so the length grows from 3 to 5
        // without another call of setPoints.
        QCOMPARE(line.getLength(), 5.0);
        QVERIFY(events.count(sceneevents::LINESSCENEELEMENT_DATACHANGED) >= 1);

        // Drops the events of the move, so that the count at the end covers the deletion alone.
        events.clear();
        // Giving up the handle deletes the carrier. The point keeps its last position, so the
        // length stays 5 and no change is announced.
        moving.release();
        QVERIFY(line.getPoints().back()->isElementDeleted());
        QCOMPARE(line.getLength(), 5.0);
        QCOMPARE(events.count(sceneevents::LINESSCENEELEMENT_DATACHANGED), 0);
    }

    void theLineItselfCannotBeMoved()
    {
        LinesSceneElement line;
        line.setTransformMatrix(translation(1.0, 2.0, 3.0));
        line += translation(1.0, 2.0, 3.0);
        // Setting a matrix and adding one must both leave the identity, as a line gets its place
        // from its points.
        QVERIFY(line.getTransformMatrix()->isIdentity());
    }
};

QTEST_MAIN(TestLinesElement)
#include "tst_lineselement.moc"
