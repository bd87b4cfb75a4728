// The fitting line: its scene-tree entry (six digits written, single precision read,
// appended point blocks, the model bound by name), damaged entries and the setters.

#include "tests/fennick/scene/FittingXml.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "fennick/scene/SceneFittingLine.h"
#include "kernel/util/Exception.h"

#include <QtTest>

using qel::scene::Point3d;
using qel::scene::SceneElement;
using qel::scene::fittingtools::PointQueue;
using qel::scene::fittingtools::SceneFittingLine;
using scenetest::Handle;

// Most tests go through fittingxml, which wraps the entry in an element tag and feeds it back tag
// by tag. An entry read back is not the same as a newly constructed line: a value missing from the
// entry becomes zero and does not keep the constructor's default.
class TestFittingLine : public QObject
{
    Q_OBJECT

private slots:
    void savedEntry();
    void roundTrip();
    void singlePrecisionAndAppending();
    void nonFiniteRefused_data();
    void nonFiniteRefused();
    void settersAndTitle();
};

void TestFittingLine::savedEntry()
{
    Handle model(new scenetest::TestElement(QStringLiteral("jaw")));
    // 0.1234567 and 12.3456789 have more than six significant digits, so the entry must show them
    // rounded, as 0.123457 and 12.3457.
    const PointQueue points{Point3d(0.1234567, 2, -3), Point3d(1, 1, 1)};
    Handle line(new SceneFittingLine(model.get(), &points, 12.3456789, QStringLiteral("left")));
    // The alpha of 40 has no attribute in the entry and is lost on saving.
    static_cast<SceneFittingLine *>(line.get())->setLineColor(QColor(10, 20, 30, 40));
    const QByteArray xml = fittingxml::save(line.get());
    // One unbroken string on purpose: it fixes the order of line, reference and segments as well
    // as the order of the attributes.
    QVERIFY2(xml.contains("<line r=\"10\" g=\"20\" b=\"30\" length=\"12.3457\" width=\"2\"/><reference elementName=\"jaw\"/>"
                          "<linesegments><point x=\"0.123457\" y=\"2\" z=\"-3\"/><point x=\"1\" y=\"1\" z=\"1\"/>"
                          "</linesegments>"),
             xml.constData());
}

void TestFittingLine::roundTrip()
{
    qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
    Handle model(new scenetest::TestElement(QStringLiteral("jaw")));
    // These coordinates, the length 7.25 and the width 5 are exact in single precision and need
    // few digits, so the copy can be compared for equality.
    const PointQueue points{Point3d(0.5, 2, -3), Point3d(1, 1, 1), Point3d(4, 0, 0)};
    Handle line(new SceneFittingLine(model.get(), &points, 7.25, QStringLiteral("right")));
    static_cast<SceneFittingLine *>(line.get())->setLineWidth(5.0);
    const Handle loaded = fittingxml::load(SceneFittingLine::TypeName, fittingxml::save(line.get()), scene.get());
    auto *copy = static_cast<SceneFittingLine *>(loaded.get());
    // The model is not in the scene yet, so the name finds nothing. Adding the model below binds
    // the reference without a second load.
    QVERIFY(!copy->getReference());
    scene->addElement(model);
    QCOMPARE(copy->getReference().get(), model.get());
    QCOMPARE(copy->getPoints(), points);
    QCOMPARE(copy->getLength(), 7.25);
    QCOMPARE(copy->getLineWidth(), 5.0);
    QCOMPARE(copy->getLineColor(), QColor(255, 153, 0, 255));
    // Saving the copy must give the same bytes, so repeated saving and loading does not drift.
    QCOMPARE(fittingxml::save(loaded.get()), fittingxml::save(line.get()));
}

void TestFittingLine::singlePrecisionAndAppending()
{
    const QByteArray xml = "<element><line length=\"0.1\"/><linesegments><point x=\"0.1\"/></linesegments>"
                           "<linesegments><point y=\"2\"/><point z=\"abc\"/></linesegments></element>";
    const Handle loaded = fittingxml::load(SceneFittingLine::TypeName, xml, nullptr);
    auto *line = static_cast<SceneFittingLine *>(loaded.get());
    // 0.1 read in single precision is about 0.100000001, so comparing with the double 0.1 would
    // fail.
    QCOMPARE(line->getLength(), double(0.1f));
    QCOMPARE(line->getLineWidth(), 0.0); // missing: 0
    // Missing colour parts load as 0, which gives opaque black, not the default orange.
    QCOMPARE(line->getLineColor(), QColor(0, 0, 0, 255));
    // One point from the first block and two from the second: a later block adds to the points and
    // does not replace them.
    QCOMPARE(int(line->getPoints().size()), 3);
    QCOMPARE(line->getPoints()[0].x(), double(0.1f));
    QCOMPARE(line->getPoints()[1].y(), 2.0);
    QCOMPARE(line->getPoints()[2].z(), 0.0); // unreadable: 0
}

void TestFittingLine::nonFiniteRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("length") << QByteArray("<line length=\"inf\"/>");
    QTest::newRow("width") << QByteArray("<line width=\"nan\"/>");
    // 1e39 is finite as a double but above the largest float, about 3.4e38, so it must be refused
    // like a written infinity.
    QTest::newRow("beyond float") << QByteArray("<line width=\"1e39\"/>");
    // The first point is valid, so this row shows that a block is dropped whole and not cut off at
    // the bad point.
    QTest::newRow("point") << QByteArray("<linesegments><point x=\"1\"/><point y=\"-inf\"/></linesegments>");
}

void TestFittingLine::nonFiniteRefused()
{
    QFETCH(QByteArray, xml);
    SceneElement *raw = qel::scene::SceneElementFactory::getInstance()->createElement(SceneFittingLine::TypeName);
    Handle line(raw);
    bool refused = false;
    try {
        fittingxml::loadInto(raw, "<element>" + xml + "</element>", nullptr);
    } catch (const qel::Exception &error) {
        // The message is checked too: a qel::Exception thrown for another reason leaves the flag
        // false, and the test fails.
        refused = QString::fromUtf8(error.what()).contains(QStringLiteral("not a finite number"));
    }
    QVERIFY(refused);
    // A refused point block keeps none of its points.
    QVERIFY(static_cast<SceneFittingLine *>(raw)->getPoints().empty());
}

void TestFittingLine::settersAndTitle()
{
    Handle line(SceneFittingLine::createElement());
    line->setName(QStringLiteral("left"));
    auto *l = static_cast<SceneFittingLine *>(line.get());
    qel::util::VyrPointer<scenetest::CountingObserver> observer(new scenetest::CountingObserver());
    l->attachObserver(observer.get());
    // An invalid colour is ignored without a signal, so the count of 2 below comes from the green
    // colour and the width alone.
    l->setLineColor(QColor());
    QVERIFY(observer->received.empty());
    l->setLineColor(Qt::green);
    l->setLineWidth(0.5); // stored unchecked
    QCOMPARE(int(observer->received.size()), 2);
    QCOMPARE(l->getLineWidth(), 0.5);
    l->detachObserver(observer.get());
    // The using-declaration makes getCustomTitle callable from the test. The title is the
    // element's name followed by its kind in brackets.
    struct Title : SceneFittingLine
    {
        using SceneFittingLine::getCustomTitle;
    };
    QCOMPARE(static_cast<Title *>(l)->getCustomTitle(), QStringLiteral("left [Fitting Line]"));
    line->draw(); // no reference: nothing drawn, no GL call
}

QTEST_MAIN(TestFittingLine)
#include "tst_fittingline.moc"
