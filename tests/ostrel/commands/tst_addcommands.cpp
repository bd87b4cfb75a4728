/*
 * Checks the script lines that add elements to the global scene, and the rule that decides when a
 * line may change the scene's structure. Results are judged by counts per type, positions, console
 * and log output, and a text snapshot of the hierarchy. A running computation makes a change fail
 * with a reason, while a short structure lock does not refuse it, though the change may wait for
 * the holder. Some tests also keep one command alive to watch its disabled state follow the
 * selected points and the lock. The tests share the one global scene, which cleanup() resets.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/elements/SceneSelectionPlane.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/StructureHolders.h"

#include <QtTest>

using namespace commandtest;
using scenetest::EventRecorder;
using scenetest::TestElement;
using qel::scene::SceneElement;
namespace ev = qel::events::scene;

namespace {

/// A stand-in mesh model with a box of the given size centred at the origin, moved to the position.
Handle addModel(const QString &name, double sx, double sy, double sz, double x = 0, double y = 0, double z = 0)
{
    Handle h = addElement(name, qel::scene::SceneVCGModel::TypeName);
    // Only the reported type name is that of a mesh model. The object is a TestElement, so lookups
    // by type find it, but it must not be cast to SceneVCGModel.
    auto *model = static_cast<TestElement *>(h.get());
    model->setHasBox(true);
    model->setBox(SceneElement::Box(SceneElement::Vector3(-sx / 2, -sy / 2, -sz / 2),
                                    SceneElement::Vector3(sx / 2, sy / 2, sz / 2)));
    model->setTransformMatrix(SceneElement::Matrix::translation(x, y, z));
    return h;
}

// The size is cast to int because QCOMPARE wants both sides of the same type and the expected
// counts are ints.
int countOf(const QString &type)
{
    return static_cast<int>(scene()->getSceneElementsOfType(type).size());
}

/// Every element of the scene with its children in order: what a structure change alters.
QStringList structure()
{
    QStringList out;
    for (const Handle &element : scene()->getElementList()) {
        QStringList children;
        for (const Handle &child : element->getChilds())
            children << child->getName();
        // Child order is part of the text, so a pure reorder shows: P with children B and C gives
        // "P: B,C", and "P: C,B" once they are swapped.
        out << element->getName() + ": " + children.join(',');
    }
    return out;
}

} // namespace

class TstAddCommands : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { resetScene(); }

    void eachLineAddsOneElement_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("type");
        QTest::newRow("bounding box") << "addboundingbox()" << qel::scene::SceneBoundingBox::TypeName;
        QTest::newRow("clipping plane") << "addclippingplane()" << qel::scene::ClippingPlane::TypeName;
        // Written without brackets, unlike the other rows, so a command name alone has to be
        // accepted as a line too.
        QTest::newRow("light source") << "addlightsource" << qel::scene::LightSource::TypeName;
        QTest::newRow("selection plane") << "addselectionplane()" << qel::scene::SceneSelectionPlane::TypeName;
        QTest::newRow("sphere") << "addsphere()" << qel::scene::SceneSphere::TypeName;
    }
    // The exact counts 1 and 2 hold only if the scene starts without an element of that type. The
    // event count is just a lower bound, which leaves room for a line that announces more than one
    // element.
    void eachLineAddsOneElement()
    {
        QFETCH(QString, line);
        QFETCH(QString, type);
        EventRecorder rec;
        rec.listen(ev::SCENE_ELEMENT_ADDED);
        QVERIFY(run(line));
        QCOMPARE(countOf(type), 1);
        QVERIFY(rec.count(ev::SCENE_ELEMENT_ADDED) >= 1);
        QVERIFY(run(line));
        QCOMPARE(countOf(type), 2);
    }

    void slotsRunOut_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("capacity");
        QTest::newRow("clipping planes") << "addclippingplane()" << qel::scene::ClippingPlane::TypeName
                                         << qel::scene::Scene::ClippingPlaneSlots;
        QTest::newRow("light sources") << "addlightsource()" << qel::scene::LightSource::TypeName
                                       << qel::scene::Scene::LightSourceSlots;
    }
    // Fills the slots up to the capacity, then runs the line once more. That extra line must still
    // succeed, add nothing and stay silent on both console and log.
    void slotsRunOut()
    {
        QFETCH(QString, line);
        QFETCH(QString, type);
        QFETCH(int, capacity);
        const int before = countOf(type); // a new scene may come with a light of its own
        // Starts at the count already present: with one light there and a capacity of n, the line
        // runs n - 1 times.
        for (int i = before; i < capacity; ++i)
            QVERIFY(run(line));
        QCOMPARE(countOf(type), capacity);
        // Console marker and log are made only now, so output from filling the slots does not
        // count against the extra line.
        ConsoleLines console;
        testsupport::CapturedLog log;
        QVERIFY(run(line));
        QCOMPARE(countOf(type), capacity);
        QVERIFY(console.lines().isEmpty());
        QVERIFY(log.sink->records().isEmpty());
    }

    void sphereEnclosesTheFirstModel_data()
    {
        QTest::addColumn<bool>("withModel");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("x");
        QTest::newRow("no model") << false << 50.0 << 0.0;
        // The box diagonal is sqrt(9 + 16 + 0) = 5, half of it 2.5. The expected 2.51 lies just
        // above that, so the corners of the box fall inside the sphere.
        QTest::newRow("model of size 3,4,0") << true << 2.51 << 7.0;
    }
    void sphereEnclosesTheFirstModel()
    {
        QFETCH(bool, withModel);
        QFETCH(double, radius);
        QFETCH(double, x);
        if (withModel)
            addModel("M", 3, 4, 0, 7, -1, 2);
        QVERIFY(run("addsphere()"));
        const Handle sphere = scene()->getFirstSceneElementByType(qel::scene::SceneSphere::TypeName);
        QVERIFY(sphere);
        const SceneElement::Matrix &placed = *sphere->getTransformMatrix();
        // The sphere's first child is its radius handle. Entries 12 to 14 of a matrix hold the
        // translation, so the checks below want the handle exactly one radius from the centre
        // along x: with the model at x = 7 that is 7 + 2.51 = 9.51. The handle's matrix is
        // therefore in the same coordinates as the sphere's, not relative to it.
        const SceneElement::Matrix &handle = *sphere->getChilds().front()->getTransformMatrix();
        QCOMPARE(static_cast<qel::scene::SceneSphere *>(sphere.get())->getRadius(), radius);
        QCOMPARE(handle[12] - placed[12], radius);
        QCOMPARE(handle[13] - placed[13], 0.0);
        QCOMPARE(placed[12], x);
        QCOMPARE(placed[13], withModel ? -1.0 : 0.0);
        QCOMPARE(placed[14], withModel ? 2.0 : 0.0);
    }

    void selectionPlaneSitsOnTheFirstModel()
    {
        // Without a model the line must still add a plane. This first plane also serves to show
        // that the second one gets a name of its own.
        QVERIFY(run("addselectionplane()"));
        const Handle first = scene()->getFirstSceneElementByType(qel::scene::SceneSelectionPlane::TypeName);
        QVERIFY(first->getName().startsWith("SelectionPlane"));
        Handle model = addModel("M", 2, 2, 2, 4, 5, 6);
        QVERIFY(run("addselectionplane()"));
        const auto planes = scene()->getSceneElementsOfType(qel::scene::SceneSelectionPlane::TypeName);
        QCOMPARE(planes.size(), size_t(2));
        // Takes the last plane as the newer one, which relies on the list keeping the order in
        // which elements were added.
        auto *second = static_cast<qel::scene::SceneSelectionPlane *>(planes.back().get());
        QVERIFY(second->getName() != first->getName());
        QCOMPARE(second->getPlaneBase()[0], model->getCenter()[0]);
        QCOMPARE(second->getPlaneBase()[1], model->getCenter()[1]);
        QCOMPARE(second->getPlaneBase()[2], model->getCenter()[2]);
    }

    void lineOfSelectedPoints()
    {
        // This command is never executed; it is kept to see its state change with the selection.
        // It is disabled with no point and with one, enabled with two, and disabled again once the
        // line has used up the selection. The run below makes a command of its own.
        std::unique_ptr<qel::main::Command> primary = command("addlineofselectedpoints()");
        QVERIFY(primary->isDisabled());
        Handle model = addModel("M", 2, 2, 2);
        scene()->addSelectedPoint(SceneElement::Vector3(1, 0, 0), model.get());
        QVERIFY(primary->isDisabled());
        scene()->addSelectedPoint(SceneElement::Vector3(0, 1, 0), model.get());
        QVERIFY(!primary->isDisabled());

        ConsoleLines console;
        QVERIFY(run("addlineofselectedpoints()"));
        const Handle line = scene()->getFirstSceneElementByType(qel::scene::LinesSceneElement::TypeName);
        QVERIFY(line);
        QCOMPARE(static_cast<qel::scene::LinesSceneElement *>(line.get())->getPoints().size(), size_t(2));
        QCOMPARE(console.lines(), QStringList{"Added a line with 2 points"});
        QVERIFY(scene()->getSelectedPoints().empty());
        QVERIFY(primary->isDisabled());
    }

    void lineNeedsTwoPoints()
    {
        Handle model = addModel("M", 2, 2, 2);
        scene()->addSelectedPoint(SceneElement::Vector3(1, 0, 0), model.get());
        ConsoleLines console;
        // The line fails with the reason.
        QCOMPARE(runFailure("addlineofselectedpoints()"), QString("Couldn't add a line. Please selected at least two points."));
        QCOMPARE(countOf(qel::scene::LinesSceneElement::TypeName), 0);
        QVERIFY(console.lines().isEmpty());
        // A failed line leaves the selection alone, so the user can add the missing point and try
        // again.
        QCOMPARE(scene()->getSelectedPoints().size(), size_t(1));
    }

    void structureChangesWaitForNoComputation_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("bounding box") << "addboundingbox()";
        QTest::newRow("clipping plane") << "addclippingplane()";
        QTest::newRow("light source") << "addlightsource()";
        QTest::newRow("selection plane") << "addselectionplane()";
        QTest::newRow("sphere") << "addsphere()";
        QTest::newRow("line of points") << "addlineofselectedpoints()";
        QTest::newRow("remove") << "removesceneelement(D)";
        QTest::newRow("re-hang") << "addchild(P,[D])";
        QTest::newRow("reorder") << "reorderchilds(P,[C,B])";
    }
    void structureChangesWaitForNoComputation()
    {
        // A computation (a trajectory, a search) holds the structure: the line fails with
        // the reason and the scene keeps its elements; once it has ended the line runs.
        QFETCH(QString, line);
        // The scene gives each row something to work on: B and C under P for the reorder, D to
        // remove or re-hang, and two selected points for the line. Without that a line could fail
        // for a reason other than the computation.
        Handle p = addElement("P");
        static_cast<TestElement *>(p.get())->setParentNode(true);
        p->addChild(addElement("B"));
        p->addChild(addElement("C"));
        Handle d = addModel("D", 2, 2, 2, 5, 0, 0);
        scene()->addSelectedPoint(SceneElement::Vector3(0, 0, 0), d.get());
        scene()->addSelectedPoint(SceneElement::Vector3(1, 0, 0), d.get());
        const QStringList before = structure();
        qel::scene::structureholders::beginComputation(*scene());
        const QString failure = runFailure(line);
        QVERIFY2(failure.contains(QStringLiteral("in use by a running computation")), qPrintable(failure));
        QCOMPARE(structure(), before);
        qel::scene::structureholders::endComputation(*scene());
        // A short holder of the structure counter (drawing, a window's read) refuses nothing.
        scene()->structureLock();
        // The result is kept and the lock released before the check, because QVERIFY2 returns from
        // the function when it fails and would leave the structure locked.
        const QString whileShortlyHeld = runFailure(line);
        scene()->structureUnlock();
        QVERIFY2(whileShortlyHeld.isEmpty(), qPrintable(whileShortlyHeld));
        QVERIFY(structure() != before);
    }

    void aBriefHolderOfTheStructureIsWaitedFor()
    {
        // A collision pass holds the structure only while it runs: a structure change waits
        // for the passes (the wait the collision controller registers) and then runs.
        addModel("P", 2, 2, 2);
        scene()->structureLock();
        int waits = 0;
        qel::scene::structureholders::setBriefHoldersWait([&waits] {
            // Stands for the end of the pass, in the same thread. Only the first call unlocks,
            // since the lock was taken once; later calls are merely counted.
            if (waits++ == 0)
                scene()->structureUnlock(); // the pass ends
        });
        const QString failure = runFailure("addsphere()");
        // The registered function refers to the local variable waits, so it has to be removed
        // before this function returns, and before the checks that may return early.
        qel::scene::structureholders::setBriefHoldersWait({});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(waits >= 1);
        QCOMPARE(countOf(qel::scene::SceneSphere::TypeName), 1);
    }

    // Three points are more than the two a line needs, so the lock alone keeps the command
    // disabled. Selecting points is still possible under the lock. The disabled state is stricter
    // than running the line, which a short lock does not refuse.
    void lineStaysDisabledWhileTheStructureIsLocked()
    {
        std::unique_ptr<qel::main::Command> primary = command("addlineofselectedpoints()");
        Handle model = addModel("M", 2, 2, 2);
        scene()->structureLock();
        for (int i = 0; i < 3; ++i)
            scene()->addSelectedPoint(SceneElement::Vector3(i, 0, 0), model.get());
        QVERIFY(primary->isDisabled());
        scene()->structureUnlock();
        QVERIFY(!primary->isDisabled());
    }
};

QTEST_MAIN(TstAddCommands)
#include "tst_addcommands.moc"
