#include "tests/ostrel/RenderTestSupport.h"
#include "CapturedLog.h"

#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/elements/SceneCollision.h"
#include "kestovar/elements/SceneOctreeBase.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/octree/OctreeSphere.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QReadWriteLock>
#include <QSemaphore>
#include <QtTest>

#include <memory>
#include <thread>

// The collision display over a model in a real view: contact faces in their group's
// colour once a time step is announced, nothing before; and the element kinds' factories.

using namespace rendertest;
using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::Handler;
using qel::scene::collision::SceneCollision;

namespace {

void announce(size_t t)
{
    qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &t, nullptr);
}

bool isGreenish(const QColor &c)
{
    return c.green() > 120 && c.red() < 60 && c.blue() < 60;
}

} // namespace

class TestSceneCollision : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_Scene = new qel::scene::Scene();
        m_Scene->getRootNode()->setVisible(false);
        m_Model = cube(QStringLiteral("model"), QColor(Qt::white));
        m_Scene->addElement(m_Model);
        m_Groups.reset(new CollisionGroups(m_Model));
        // One step whose only group holds every face of the cube, in pure green.
        m_Groups->startNewCollisionForTimeT();
        for (const qel::scene::CFaceO &face : m_Model->getMeshModel()->m_LoadedMesh.face)
            m_Groups->addNewCollisonFace(&face);
        m_Groups->finishNewCollisionForTimeT();
        m_Groups->getCollisionGroupTimeT(0)->front()->setColor(QColor(0, 255, 0));
        m_Display = new SceneCollision(m_Groups.get(), m_Model, QStringLiteral("Collision information for model"));
        m_Model->addChild(m_Display, true);
        m_Scene->addElement(m_Display);
        Handler::getInstance()->setCollisionAlpha(1.0);
        m_View = std::make_unique<View>(m_Scene);
        QVERIFY(m_View->exposed());
    }
    void cleanupTestCase()
    {
        m_View.reset();
        m_Scene = nullptr;
        m_Groups.reset();
        Handler::destroyInstance();
    }

    void nothingBeforeAStepIsAnnounced()
    {
        QCOMPARE(m_Display->getTimeStep(), SceneCollision::NoTimeStep);
        const QColor c = centre(m_View->frame());
        QVERIFY2(!isGreenish(c), qPrintable(describe(c)));
    }

    void contactFacesInTheirGroupColour()
    {
        announce(0);
        QVERIFY(m_Display->needsRebuild());
        QColor c = centre(m_View->frame());
        QVERIFY2(isGreenish(c), qPrintable(describe(c)));
        // The next frame replays what was compiled.
        QVERIFY(!m_Display->needsRebuild());
        c = centre(m_View->frame());
        QVERIFY2(isGreenish(c), qPrintable(describe(c)));
        // A step without groups shows the model again.
        announce(5);
        c = centre(m_View->frame());
        QVERIFY2(!isGreenish(c), qPrintable(describe(c)));
        announce(0);
    }

    void overlayColourOfTheStep()
    {
        m_Groups->setOverlayColorTimeT(0, QColor(255, 0, 0));
        m_Groups->setUseOverlayColor(true);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_OVERLAY_CHANGED);
        const QColor c = centre(m_View->frame());
        QVERIFY2(isReddish(c), qPrintable(describe(c)));
        m_Groups->setUseOverlayColor(false);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_OVERLAY_CHANGED);
        QVERIFY(isGreenish(centre(m_View->frame())));
    }

    void groupsOfAnotherModelChangeNothing()
    {
        CollisionGroups other(nullptr);
        int foreign = 0;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISIONGROUPS_CHANGED, &other,
                                                          &foreign);
        QCOMPARE(m_Display->getCollisionGroups(), m_Groups.get());
        QCOMPARE(m_Display->getTimeStep(), std::uint64_t(0));
        // From its own model: the new groups, and no step until one is announced.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISIONGROUPS_CHANGED,
                                                          m_Groups.get(), m_Model);
        QCOMPARE(m_Display->getTimeStep(), SceneCollision::NoTimeStep);
        announce(0);
    }

    void drawingNeverWaitsForBusyGroups_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("a pass holds the groups") << false;
        QTest::newRow("a deletion holds the steps") << true;
    }

    void drawingNeverWaitsForBusyGroups()
    {
        // Regression: the frame waited on the groups' lock on the application thread; with
        // a writer queued behind a reader of that thread it waited for ever.
        QFETCH(bool, deleting);
        announce(0);
        QVERIFY(isGreenish(centre(m_View->frame())));
        QReadWriteLock *lock = deleting ? Handler::getInstance()->getGuiDeleteLock() : m_Groups->getLock();
        QSemaphore held, framed;
        bool waitedForTheFrame = false;
        std::thread holder([&] {
            QWriteLocker busy(lock);
            held.release();
            // A guard only: a frame that waits for this lock would come after it.
            waitedForTheFrame = framed.tryAcquire(1, 20000);
        });
        held.acquire();
        announce(0); // asks for the list to be compiled again
        const QColor c = centre(m_View->frame());
        framed.release();
        holder.join();
        QVERIFY2(waitedForTheFrame, "the frame waited for the busy groups");
        // The last finished state: what was compiled before the groups became busy.
        QVERIFY2(isGreenish(c), qPrintable(describe(c)));
        QVERIFY(m_Display->needsRebuild());
        QVERIFY(isGreenish(centre(m_View->frame())));
        QVERIFY(!m_Display->needsRebuild());
    }

    void factoryMadeElements()
    {
        auto *factory = qel::scene::SceneElementFactory::getInstance();
        for (const QString &type : {QStringLiteral("Collision"), QStringLiteral("CollisionOctree"),
                                    QStringLiteral("CollisionSphereOctree")}) {
            std::unique_ptr<qel::scene::SceneElement> element(factory->createElement(type));
            QVERIFY(element);
            QCOMPARE(element->getTypeName(), type);
            QVERIFY(element->isInternal());
            QVERIFY(!element->isFocusable());
            // Regression: the octree panel read the depth of the missing octree.
            QVERIFY(!element->hasCustomGUI());
        }
        testsupport::CapturedLog log;
        qel::collision::OctreeSphere octree(2, qel::scene::SceneElement::Vector4(0, 0, 0, 1), 1.0, false);
        qel::scene::collision::SceneOctreeSphere shown(&octree, m_Model, QStringLiteral("octree"));
        QVERIFY(shown.hasCustomGUI());
        shown.setShowUntilDepth(5);
        QVERIFY(log.sink->contains(QStringLiteral("Octree depth is 2")));
        QCOMPARE(shown.getShowUntilDepth(), 5);
    }

private:
    qel::util::VyrPointer<qel::scene::Scene> m_Scene;
    SceneVCGModel *m_Model = nullptr;
    std::unique_ptr<CollisionGroups> m_Groups;
    SceneCollision *m_Display = nullptr;
    std::unique_ptr<View> m_View;
};

QTEST_MAIN(TestSceneCollision)
#include "tst_scenecollision.moc"
