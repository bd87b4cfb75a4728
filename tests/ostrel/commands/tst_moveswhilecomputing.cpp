// A script line that moves a model while a computation (a trajectory, a search, a fit)
// works on the models fails with the reason and moves nothing: the menu entries are
// disabled then, but a script's lines still reach the commands.
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/StructureHolders.h"

#include <QtTest>

using namespace commandtest;
using scenetest::TestElement;
using qel::scene::SceneElement;
using Vector3 = SceneElement::Vector3;
namespace holders = qel::scene::structureholders;

namespace {

/// A stand-in model that may be moved and have its origin moved: a box of edge 2.
Handle boxModel(const QString &name)
{
    Handle h = addElement(name);
    auto *element = static_cast<TestElement *>(h.get());
    element->setHasBox(true);
    element->setBox(SceneElement::Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    element->setOriginChangeable(true);
    return h;
}

/// A mesh model with a preset centre, for "alignpresetcenters".
Handle presetModel(const QString &name, const Vector3 &centre, const SceneElement::Matrix &placement)
{
    auto *model = new qel::scene::SceneVCGModel(new qel::scene::MeshModel(), name);
    model->setPreSetCenter(centre);
    Handle h(model);
    scene()->addElement(h);
    h->setTransformMatrix(placement);
    return h;
}

/// Every element's placement and origin: what a move changes.
QList<double> placements()
{
    QList<double> out;
    for (const Handle &element : scene()->getElementList())
        for (const SceneElement::Matrix *m : {element->getTransformMatrix(), element->getOrigin()})
            for (int i = 0; i < 16; ++i)
                out << (*m)[i];
    return out;
}

} // namespace

class TstMovesWhileComputing : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetScene(); }
    void cleanup() { resetScene(); }

    void aMoveIsRefusedWhileAComputationHoldsTheScene_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("command");
        // The line moves the selection (R and E) rather than the focused model A.
        QTest::addColumn<bool>("ofSelection");
        QTest::newRow("translate") << "translate(A,1,2,3,0)" << "translate" << false;
        QTest::newRow("translate the focused") << "translate(0,0,2,1)" << "translate" << false;
        QTest::newRow("rotate") << "rotate(A,0,0,1,30,1,0)" << "rotate" << false;
        QTest::newRow("transform") << "transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1])" << "transform" << false;
        QTest::newRow("alignpresetcenters") << "alignpresetcenters()" << "alignpresetcenters" << true;
        QTest::newRow("alignmodels") << "alignmodels(0)" << "alignmodels" << false;
        QTest::newRow("origintranslate") << "origintranslate(2,4,-6)" << "origintranslate" << false;
    }
    void aMoveIsRefusedWhileAComputationHoldsTheScene()
    {
        QFETCH(QString, line);
        QFETCH(QString, command);
        QFETCH(bool, ofSelection);
        Handle a = boxModel("A");
        Handle b = boxModel("B");
        for (const Vector3 &p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)})
            scene()->addSelectedPoint(p, a.get());
        for (const Vector3 &p : {Vector3(0, 0, 2), Vector3(0, 1, 2), Vector3(1, 0, 2)})
            scene()->addSelectedPoint(p, b.get());
        Handle r = presetModel("R", Vector3(0, 0, 0), SceneElement::Matrix::translation(7, 7, 7));
        Handle e = presetModel("E", Vector3(10, 0, 0), SceneElement::Matrix::translation(-1, 0, 0));
        SceneElement::HandleList selection{r, e};
        if (ofSelection)
            qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_SELECTION,
                                                              &selection, nullptr);
        else
            scene()->setFocus(a);
        const QList<double> before = placements();

        holders::beginComputation(*scene());
        const QString failure = runFailure(line);
        holders::endComputation(*scene());
        QCOMPARE(failure, QStringLiteral("The scene is in use by a running computation (a trajectory or a search): "
                                         "'%1' moves a model and is refused; run it when the computation has ended")
                              .arg(command));
        QCOMPARE(placements(), before);
        QVERIFY(!scene()->isTransformLocked());

        // Once the computation has ended the same line moves.
        const QString after = runFailure(line);
        QVERIFY2(after.isEmpty(), qPrintable(after));
        QVERIFY(placements() != before);
    }

    void aMoveWaitsForNoCollisionPass()
    {
        // Consecutive moves do not wait for the passes the one before requested: a move
        // changes no structure a pass walks.
        Handle a = boxModel("A");
        int waits = 0;
        holders::setBriefHoldersWait([&waits] { ++waits; });
        const bool moved = run("translate(A,1,0,0,0)") && run("rotate(A,0,0,1,30,1,0)");
        holders::setBriefHoldersWait({});
        QVERIFY(moved);
        QCOMPARE(waits, 0);
    }
};

QTEST_MAIN(TstMovesWhileComputing)
#include "tst_moveswhilecomputing.moc"
