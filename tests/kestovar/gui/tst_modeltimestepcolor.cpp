/*
 * Checks that a colour set for one collision time step by script reaches the stored overlay
 * colour, the dock and the rendered pixels, and that refused arguments change nothing. One scene,
 * model, group store and view are built once and shared by the test slots, which Qt Test runs in
 * declaration order. The drawing checks read the centre pixel of a frame: green stands for the
 * group's own colour, blue or red for the overlay. The other tests cover closing a window when an
 * element is removed and the link between the octree panel's controls and its element.
 */
#include "tests/ostrel/RenderTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/elements/SceneOctreeBase.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/gui/ModelTimestepColorGui.h"
#include "kestovar/octree/OctreeSphere.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/scene/GlobalScene.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

// "setelementtimestepcolor" and its dock over a cube whose one time step holds every face,
// drawn in a real view; and the octree panel.

using namespace rendertest;
using qel::collision::CollisionGroups;
using qel::collision::Handler;
using qel::gui::collision::ModelTimestepColorGui;

namespace {

// Listeners receive the address of the parameter t, which is valid only until this function
// returns.
void announce(size_t t)
{
    qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &t, nullptr);
}

bool run(const QString &line)
{
    return qel::main::CommandProcessor::getInstance()->executeScriptLine(line, qel::main::Command::Synchronous);
}

// Gives a null string when the console is empty; otherwise the markup is stripped so that tests
// can compare the whole line exactly.
QString lastConsoleLine()
{
    const QStringList lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines();
    return lines.isEmpty() ? QString() : qel::main::OutputConsole::toPlainText(lines.last());
}

qel::scene::SceneElement *makeSphere(const QString &name)
{
    auto *sphere = new qel::scene::SceneSphere();
    sphere->setName(name);
    return sphere;
}

// Limits rather than an exact match leave room for shading: (0, 130, 0) passes, while white fails
// on red and blue.
bool isGreenish(const QColor &c)
{
    return c.green() > 120 && c.red() < 60 && c.blue() < 60;
}

} // namespace

class TestModelTimestepColor : public QObject
{
    Q_OBJECT

    qel::util::VyrPointer<qel::scene::Scene> m_Scene;
    SceneVCGModel *m_Model = nullptr;
    CollisionGroups *m_Groups = nullptr;
    std::unique_ptr<View> m_View;

private slots:
    void initTestCase()
    {
        Handler::getInstance()->setCollisionAlpha(1.0);
        m_Scene = qel::scene::GlobalScene::get();
        m_Scene->getRootNode()->setVisible(false);
        m_Model = cube(QStringLiteral("model"), QColor(Qt::white));
        m_Scene->addElement(m_Model);
        m_Groups = Handler::getInstance()->getCollisionGroup(m_Model);
        // Faces are added between start and finish, which together make up time step 0, the only
        // one the tests use.
        m_Groups->startNewCollisionForTimeT();
        for (const qel::scene::CFaceO &face : m_Model->getMeshModel()->m_LoadedMesh.face)
            m_Groups->addNewCollisonFace(&face);
        m_Groups->finishNewCollisionForTimeT();
        m_Groups->initOverlayColors();
        // front() needs an existing group, so this follows the finished step. This green is what
        // the centre pixel shows while the overlay is off.
        m_Groups->getCollisionGroupTimeT(0)->front()->setColor(QColor(0, 255, 0));
        m_View = std::make_unique<View>(m_Scene);
        QVERIFY(m_View->exposed());
        announce(0);
    }
    void cleanupTestCase()
    {
        // The view goes first because it draws the scene whose groups come from the handler;
        // m_Groups must not be used after the handler is destroyed.
        m_View.reset();
        Handler::destroyInstance();
    }

    // The rows sit just outside the limits: 256 and -1 for a channel, and step 1 where the single
    // step has index 0.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("blue 256") << "model,0,0,0,256" << "Color values can only be set between 0 and 255";
        QTest::newRow("red -1") << "model,0,-1,0,0" << "Color values can only be set between 0 and 255";
        QTest::newRow("step count") << "model,1,0,0,255" << "timestep not valid";
        QTest::newRow("negative step") << "model,-1,0,0,255" << "timestep not valid";
        QTest::newRow("unknown") << "nothing,0,0,0,255" << "Scene element selected does not exist";
        QTest::newRow("no model") << "sphere,0,0,0,255" << "This is no valid model";
    }
    void refusedValues()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, message);
        qel::scene::SceneElement::Handle sphere(makeSphere(QStringLiteral("sphere")));
        m_Scene->addElement(sphere);
        const QColor before = m_Groups->getOverlayColorTimeT(0);
        run(QStringLiteral("setelementtimestepcolor(%1)").arg(arguments));
        // Removed before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the sphere in the shared scene for the next row.
        m_Scene->removeElement(sphere);
        // The line fails, and the console says why in one line.
        QCOMPARE(lastConsoleLine(), QStringLiteral("Error: The command 'setelementtimestepcolor' failed: %1").arg(message));
        QCOMPARE(m_Groups->getOverlayColorTimeT(0), before);
    }

    void theScriptColourIsDrawnWithTheOverlay()
    {
        QVERIFY(isGreenish(centre(m_View->frame())));
        // The arguments are element, step, red, green and blue, so this stores blue for step 0.
        QVERIFY(run(QStringLiteral("setelementtimestepcolor(model,0,0,0,255)")));
        QCOMPARE(m_Groups->getOverlayColorTimeT(0), QColor(0, 0, 255, 255));
        // The overlay is switched on in the dock of the focused model.
        m_Scene->setFocus(m_Model);
        // The window keeps the address of this map, so the map has to outlive it.
        qel::gui::collision::ModelTimestepColorMap windows;
        auto *window = new ModelTimestepColorGui(&windows);
        windows[qel::collision::ElementHandle(m_Model)] = window;
        window->openDockWidget();
        QVERIFY(window->getDock());
        QCOMPARE(window->getSwatch()->getColor(), QColor(0, 0, 255, 255));
        window->getSwitch()->setChecked(true);
        QColor c = centre(m_View->frame());
        QVERIFY2(isBluish(c), qPrintable(describe(c)));
        // A colour picked in the dock is drawn at once after the next announcement.
        window->getSwatch()->selectColor(QColor(255, 0, 0));
        announce(0);
        c = centre(m_View->frame());
        QVERIFY2(isReddish(c), qPrintable(describe(c)));
        window->getSwitch()->setChecked(false);
        QVERIFY(isGreenish(centre(m_View->frame())));
        // Opening again shows the same dock.
        QDockWidget *dock = window->getDock();
        window->openDockWidget();
        QCOMPARE(window->getDock(), dock);
        // Deleting the window also takes its entry out of the map, as the next check requires.
        delete window;
        QVERIFY(windows.empty());
    }

    void removingAnElementClosesTheWindows()
    {
        m_Scene->setFocus(m_Model);
        qel::gui::collision::ModelTimestepColorMap windows;
        // QPointer turns null when the window is destroyed, so the test can watch for a deletion
        // it does not perform itself.
        QPointer<ModelTimestepColorGui> window = new ModelTimestepColorGui(&windows);
        windows[qel::collision::ElementHandle(m_Model)] = window;
        window->openDockWidget();
        QVERIFY(window->getSlider()->isEnabled());
        qel::scene::SceneElement::Handle other(makeSphere(QStringLiteral("other")));
        m_Scene->addElement(other);
        m_Scene->removeElement(other);
        // QTRY_VERIFY keeps processing events while it waits, which lets a deferred deletion
        // happen. The removed sphere is not the window's model, yet the window still closes.
        QTRY_VERIFY(window.isNull());
        QVERIFY(windows.empty());
    }

    void octreePanelSetsDepthAndLevel()
    {
        // The element gets only a raw pointer. Declared first, the tree is destroyed after the
        // element.
        std::unique_ptr<qel::collision::OctreeSphere> tree(
            qel::collision::OctreeSphere::build(m_Model->getMeshModel()->m_LoadedMesh, 3, -1));
        qel::scene::collision::SceneOctreeSphere element(tree.get(), m_Model, QStringLiteral("octree"));
        QWidget *dock = element.getCustomGUI();
        QVERIFY(qobject_cast<QDockWidget *>(dock));
        auto *depth = dock->findChild<QSpinBox *>(QStringLiteral("depth"));
        QVERIFY(depth);
        QCOMPARE(depth->maximum(), int(tree->getDepth()));
        QCOMPARE(depth->value(), 1);
        // QSpinBox clamps to its maximum, so the tree must be at least 2 deep for the value 2 to
        // arrive.
        depth->setValue(2);
        QCOMPARE(element.getShowUntilDepth(), 2);
        // Looked up by type without a name, so another checkbox in the panel could be found
        // instead.
        auto *only = dock->findChild<QCheckBox *>();
        QVERIFY(only->isChecked());
        only->setChecked(false);
        QVERIFY(!element.isShowOnlyLevel());
        delete dock;
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestModelTimestepColor)
#include "tst_modeltimestepcolor.moc"
