/*
 * Runs the script lines alignmodels, alignpresetcenters and measure against one scene and checks
 * the matrices, factors, events, log records and undo steps that result. The helpers prepare the
 * input: elements go into the scene first, then picked points or a selection event tell the
 * command what to work on. Some tests also keep a second command object alive, to see how its
 * enabled state and defaults follow the scene. The order of picked points matters, since it
 * decides which way a plane's normal points.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QtTest>

#include <cmath>

using namespace commandtest;
using scenetest::EventRecorder;
using scenetest::TestElement;
using qel::scene::SceneElement;
using Vector3 = SceneElement::Vector3;
namespace ev = qel::events::scene;

namespace {

/// A stand-in model: a box of edge 2 around the origin of its own frame.
Handle boxModel(const QString &name, double cx = 0, double cy = 0, double cz = 0)
{
    Handle h = addElement(name);
    auto *element = static_cast<TestElement *>(h.get());
    element->setHasBox(true);
    element->setBox(SceneElement::Box(Vector3(cx - 1, cy - 1, cz - 1), Vector3(cx + 1, cy + 1, cz + 1)));
    return h;
}

void pick(const Handle &element, const QList<Vector3> &points)
{
    for (const Vector3 &p : points)
        scene()->addSelectedPoint(p, element.get());
}

bool near(const SceneElement::Matrix &m, const QList<double> &expected)
{
    // The tolerance is absolute and per entry, so expected needs all 16 values; a turned matrix
    // can carry rounding noise that an exact comparison would reject.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - expected[i]) > 1e-9)
            return false;
    return true;
}

// The order of the three points gives the normal its direction. sameWayB is planeA shifted by (5,
// 0, 2), so the normals agree; facingB swaps the last two points, which flips the normal. Its
// centre is the middle of the points' extent, 0 to 1 in x and y, not their average of 1/3.
const QList<Vector3> planeA{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};     // normal (0, 0, -1)
const QList<Vector3> sameWayB{{5, 0, 2}, {6, 0, 2}, {5, 1, 2}};   // normal (0, 0, -1)
const QList<Vector3> facingB{{0, 0, 2}, {0, 1, 2}, {1, 0, 2}};    // normal (0, 0, 1), centre (0.5, 0.5, 2)

Handle realModel(const QString &name, const Vector3 &presetCentre)
{
    auto *model = new qel::scene::SceneVCGModel(new qel::scene::MeshModel(), name);
    model->setPreSetCenter(presetCentre);
    Handle h(model);
    scene()->addElement(h);
    return h;
}

void select(SceneElement::HandleList list)
{
    // The event data is the address of the by-value parameter, which exists only until this
    // function returns. List order counts: alignpresetcenters takes the first model as its
    // reference.
    qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &list, nullptr);
}

} // namespace

class TstAlignAndMeasure : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each data row too; the checks for an undo count of
    // 0 and a starting factor of 1.0 rely on that.
    void init() { resetScene(); }
    void cleanup() { resetScene(); }

    // alignmodels ------------------------------------------------------------------------------

    void alignTurnsAndPlaces_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<Vector3>>("pointsOfB");
        QTest::addColumn<QList<double>>("matrix");
        // Without a distance A is turned but not placed, so the translation entries 12 to 14 stay
        // 0. The normals already agree here, which leaves the identity.
        QTest::newRow("parallel, turn only") << "alignmodels()" << sameWayB
                                             << QList<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // A's normal (0, 0, -1) has to become B's (0, 0, 1). That is a half turn about x, which
        // negates y and z and gives the diagonal 1, -1, -1.
        QTest::newRow("opposite, turn only") << "alignmodels()" << facingB
                                             << QList<double>{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        // B's body lies below its plane: A goes above it, half its size away.
        QTest::newRow("placed at distance 0") << "alignmodels(0)" << facingB
                                              << QList<double>{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0.5, 0.5, 3, 1};
        // z is the plane's height plus the distance plus half of A's edge: 2 + 3 + 1 = 6, against
        // 2 + 0 + 1 = 3 in the row above. x and y come from the centre of facingB.
        QTest::newRow("placed at distance 3") << "alignmodels(3)" << facingB
                                              << QList<double>{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0.5, 0.5, 6, 1};
    }
    void alignTurnsAndPlaces()
    {
        QFETCH(QString, line);
        QFETCH(QList<Vector3>, pointsOfB);
        QFETCH(QList<double>, matrix);
        Handle a = boxModel("A");
        Handle b = boxModel("B", 0.5, 0.5, 0);
        // This object is not executed. It exists before the picks so that its state can be seen to
        // change from disabled to enabled once both models have three points.
        std::unique_ptr<qel::main::Command> primary = command("alignmodels()");
        QVERIFY(primary->isDisabled());
        pick(a, planeA);
        pick(b, pointsOfB);
        QVERIFY(!primary->isDisabled());
        EventRecorder rec;
        rec.listen(ev::SCENE_ELEMENT_TRANSFORM_START);
        rec.listen(ev::SCENE_ELEMENT_TRANSFORM_FINISH);
        QVERIFY(run(line));
        QVERIFY2(near(*a->getTransformMatrix(), matrix), qPrintable(line));
        QVERIFY(b->getTransformMatrix()->isIdentity());
        QCOMPARE(rec.records.size(), size_t(2));
        QVERIFY(undo()->undo());
        QVERIFY(a->getTransformMatrix()->isIdentity());
        QVERIFY(undo()->redo());
        QVERIFY(near(*a->getTransformMatrix(), matrix));
    }

    void alignRefusals_data()
    {
        QTest::addColumn<QList<int>>("owners"); // for each picked point: 0 = A, 1 = B, 2 = C
        QTest::addColumn<QList<Vector3>>("points");
        QTest::addColumn<QStringList>("logged");
        const QList<Vector3> six = planeA + facingB;
        // Two warnings are expected, in this order: 7 points exceed the total of 6, and B alone
        // holds 4. The other rows give one reason.
        QTest::newRow("seven points") << QList<int>{0, 0, 0, 1, 1, 1, 1} << (six + QList<Vector3>{{1, 1, 2}})
                                      << QStringList{"Too much points selected - only 6 points for two planes allowed",
                                                     "Only 3 points per model are allowed"};
        QTest::newRow("three models") << QList<int>{0, 0, 1, 1, 2, 2} << six
                                      << QStringList{"Only two models are allowed"};
        QTest::newRow("five points") << QList<int>{0, 0, 0, 1, 1} << six.mid(0, 5)
                                     << QStringList{"You have to select 3 Points per model for 2 models"};
        QTest::newRow("one model") << QList<int>{0, 0, 0} << planeA
                                   << QStringList{"You have to select 3 Points per model for 2 models"};
        // Seen from the first point, (1, 1, 1) and (2, 2, 2) lie in the same direction, so their
        // cross product is zero and the plane has no normal. The doubled point in the next row
        // gives a zero edge, with the same effect.
        QTest::newRow("points on one line") << QList<int>{0, 0, 0, 1, 1, 1}
                                            << (QList<Vector3>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}} + facingB)
                                            << QStringList{"The points selected on 'A' lie on one line"};
        QTest::newRow("two equal points") << QList<int>{0, 0, 0, 1, 1, 1}
                                          << (planeA + QList<Vector3>{{0, 0, 2}, {0, 0, 2}, {1, 0, 2}})
                                          << QStringList{"The points selected on 'B' lie on one line"};
    }
    void alignRefusals()
    {
        QFETCH(QList<int>, owners);
        QFETCH(QList<Vector3>, points);
        QFETCH(QStringList, logged);
        const QList<Handle> models{boxModel("A"), boxModel("B"), boxModel("C")};
        for (int i = 0; i < owners.size(); ++i)
            scene()->addSelectedPoint(points[i], models[owners[i]].get());
        // The log and the recorder start after the picks, so they hold just what the refused line
        // itself causes.
        testsupport::CapturedLog log;
        EventRecorder rec;
        rec.listen(ev::SCENE_ELEMENT_TRANSFORM_START);
        // The line fails with the last reason.
        QVERIFY2(runFailure("alignmodels(0)").startsWith(logged.last()), qPrintable(logged.last()));
        // The sizes are compared first: QCOMPARE leaves the function on a mismatch, so the loop
        // can't index past the records.
        QCOMPARE(log.sink->records().size(), logged.size());
        for (int i = 0; i < logged.size(); ++i) {
            QVERIFY2(log.sink->records()[i].message.contains(logged[i]), qPrintable(logged[i]));
            QCOMPARE(log.sink->records()[i].level, int(qel::log::Warning));
        }
        for (const Handle &model : models)
            QVERIFY(model->getTransformMatrix()->isIdentity());
        QCOMPARE(rec.records.size(), size_t(0));
        QCOMPARE(undo()->getUndoCount(), 0);
    }

    // alignpresetcenters ---------------------------------------------------------------------

    void presetCentresPlaceTheSelection()
    {
        // R comes first in the selection and is the reference, so it goes to the origin. The
        // others land at their preset centre times R's factor: 10 * 2 = 20 for E1 and 5 * 2 = 10
        // for E2. R's own centre of 0 keeps any offset out of these numbers.
        Handle r = realModel("R", Vector3(0, 0, 0));
        Handle e1 = realModel("E1", Vector3(10, 0, 0));
        Handle e2 = realModel("E2", Vector3(0, 5, 0));
        r->setTransformMatrix(SceneElement::Matrix::translation(7, 7, 7));
        e1->setTransformMatrix(SceneElement::Matrix::translation(-1, 0, 0));
        r->setScalingFactor(2.0);
        select({r, e1, e2});
        std::unique_ptr<qel::main::Command> primary = command("alignpresetcenters()");
        EventRecorder rec;
        rec.listen(ev::SCENE_TRANSFORM_LOCKED);
        rec.listen(ev::SCENE_TRANSFORM_UNLOCKED);
        rec.listen(ev::SCENE_ELEMENT_FOCUSED);
        QVERIFY(run("alignpresetcenters()"));
        QVERIFY(r->getTransformMatrix()->isIdentity());
        QCOMPARE(e1->getTransformMatrix()->getTranslation(), Vector3(20, 0, 0));
        QCOMPARE(e2->getTransformMatrix()->getTranslation(), Vector3(0, 10, 0));
        QVERIFY(e1->getOrigin()->isIdentity());
        QVERIFY(rec.count(ev::SCENE_ELEMENT_FOCUSED) >= 1);
        QCOMPARE(rec.of(ev::SCENE_ELEMENT_FOCUSED).back().data, static_cast<void *>(r.get()));
        QCOMPARE(rec.count(ev::SCENE_TRANSFORM_LOCKED), 1);
        QCOMPARE(rec.count(ev::SCENE_TRANSFORM_UNLOCKED), 1);
        QVERIFY(!primary->isDisabled());
        // Each of the three models has its own undo step, so it takes three undos to restore the
        // starting placement.
        QCOMPARE(undo()->getUndoCount(), 3);
        QVERIFY(undo()->undo());
        QVERIFY(undo()->undo());
        QVERIFY(undo()->undo());
        QCOMPARE(r->getTransformMatrix()->getTranslation(), Vector3(7, 7, 7));
        QCOMPARE(e1->getTransformMatrix()->getTranslation(), Vector3(-1, 0, 0));
    }

    void presetCentresNeedTwoModels()
    {
        // An alignment would take R away from (7, 7, 7). The clipping plane does not count as a
        // model, which leaves one model in the selection, too few to align.
        Handle r = realModel("R", Vector3(3, 0, 0));
        r->setTransformMatrix(SceneElement::Matrix::translation(7, 7, 7));
        Handle plane = addElement("Plane", "ClippingPlane");
        select({r, plane});
        EventRecorder rec;
        rec.listen(ev::SCENE_TRANSFORM_LOCKED);
        // The line still succeeds and the lock event is still fired once, although nothing moves
        // and no undo step is made.
        QVERIFY(run("alignpresetcenters()"));
        QCOMPARE(r->getTransformMatrix()->getTranslation(), Vector3(7, 7, 7));
        QCOMPARE(rec.count(ev::SCENE_TRANSFORM_LOCKED), 1);
        QCOMPARE(undo()->getUndoCount(), 0);
    }

    // measure ----------------------------------------------------------------------------------

    void measureSetsTheFactor_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("level");
        QTest::newRow("typed") << "measure(2.5)" << 2.5 << QString() << 0;
        QTest::newRow("typed zero") << "measure(0)" << 1.0 << "Measure value cannot be 0 - ignoring." << int(qel::log::Warning);
        // The factor is the given length divided by the distance of the two points: 10 / 4 = 2.5.
        // In the next row 0 / 4 = 0 is refused and the factor stays 1.0.
        QTest::newRow("calibrated") << "measure(10,[0,0,0],[0,0,4])" << 2.5 << QString() << 0;
        QTest::newRow("calibrated to zero") << "measure(0,[0,0,0],[0,0,4])" << 1.0 << "Measure results to 0 - ignoring."
                                            << int(qel::log::Warning);
        QTest::newRow("short point 1") << "measure(10,[0,0],[0,0,4])" << 1.0 << "Invalid size (2) of vector 1 found"
                                       << int(qel::log::Error);
        QTest::newRow("long point 2") << "measure(10,[0,0,0],[0,0,4,5])" << 1.0 << "Invalid size (4) of vector 2 found"
                                      << int(qel::log::Error);
        QTest::newRow("equal points") << "measure(10,[1,2,3],[1,2,3])" << 1.0
                                      << "The two points of the unit line are equal - ignoring." << int(qel::log::Warning);
    }
    void measureSetsTheFactor()
    {
        QFETCH(QString, line);
        QFETCH(double, factor);
        QFETCH(QString, logged);
        QFETCH(int, level);
        QCOMPARE(scene()->getMeasuring(), 1.0);
        testsupport::CapturedLog log;
        // A refused line fails with the reason.
        QCOMPARE(runFailure(line), logged);
        QCOMPARE(scene()->getMeasuring(), factor);
        QVERIFY(std::isfinite(scene()->getMeasuring()));
        // An empty reason marks a row that must succeed; its level is then not looked at and the
        // log has to stay empty.
        if (logged.isEmpty()) {
            QVERIFY(log.sink->records().isEmpty());
        } else {
            QCOMPARE(log.sink->records().size(), 1);
            QVERIFY(log.sink->contains(logged, level));
        }
    }

    void measureToolFollowsTwoPoints()
    {
        std::unique_ptr<qel::main::Command> primary = command("measure(1)");
        // The last descriptor is the tool. Its getUseOnly() of 1 equals the index of the parameter
        // set read below, whose parameters 1 and 2 are the two points.
        auto *tool = primary->getCommandGUIDescriptors().back();
        QCOMPARE(primary->getCommandGUIDescriptors().size(), size_t(2));
        QCOMPARE(tool->getUseOnly(), 1);
        QVERIFY(!tool->isQActionEnabled());
        const auto defaults = [&primary] {
            const qel::main::ParameterSet &set = primary->getParameterSets().at(1);
            return QStringList{set.getParameter(1)->getDefaultParameterForDefaultGUI(),
                               set.getParameter(2)->getDefaultParameterForDefaultGUI()};
        };
        Handle a = addElement("A");
        scene()->addSelectedPoint(Vector3(1, 2, 3), a.get());
        QVERIFY(!tool->isQActionEnabled());
        scene()->addSelectedPoint(Vector3(0.5, 0, -4), a.get());
        QVERIFY(tool->isQActionEnabled());
        QCOMPARE(defaults(), (QStringList{"[1,2,3]", "[0.5,0,-4]"}));
        // The tool needs exactly two points: a third disables it and empties both defaults instead
        // of keeping the old pair.
        scene()->addSelectedPoint(Vector3(9, 9, 9), a.get());
        QVERIFY(!tool->isQActionEnabled());
        QCOMPARE(defaults(), (QStringList{"", ""}));
        // With the first point gone, the former second and third points become points 1 and 2 of
        // the line.
        scene()->removeSelectedPoint(0u);
        QVERIFY(tool->isQActionEnabled());
        QCOMPARE(defaults(), (QStringList{"[0.5,0,-4]", "[9,9,9]"}));
    }
};

QTEST_MAIN(TstAlignAndMeasure)
#include "tst_alignandmeasure.moc"
