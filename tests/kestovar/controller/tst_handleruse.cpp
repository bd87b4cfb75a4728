// The chosen handler's structures against the scene listeners' changes and the controller's
// own passes: a change asked for while a pass uses the handler is made once the pass has
// ended, a pass holds its use from the moment it is asked for (a store removed meanwhile
// stays, a use alone waits), and a pass asked for while a run holds the handler is dropped.

#include "ControllerTestSupport.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace controllertest;
using qel::collision::CollisionHandler;
using qel::collision::handler::kdtree::OctreeKDTreeHandlerThCPLIGL;

namespace {

/// Runs f on a thread of its own (as a command thread runs a pass) while this, the
/// application thread, serves its events.
void onCommandThread(const std::function<void()> &f)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        f();
        done.store(true);
    });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread.join();
}

/// Holds the time steps on a thread of its own from construction until letGo (or its end),
/// so that a pass asked for meanwhile waits at its start.
class StepsHeldElsewhere
{
public:
    explicit StepsHeldElsewhere(Handler *controller)
        : m_Holder([this, controller] {
              const auto steps = controller->holdSteps();
              m_Held.store(true);
              while (!m_LetGo.load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
          })
    {
        while (!m_Held.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StepsHeldElsewhere() { letGo(); }
    void letGo()
    {
        m_LetGo.store(true);
        if (m_Holder.joinable())
            m_Holder.join();
    }

private:
    std::atomic<bool> m_Held{false};
    std::atomic<bool> m_LetGo{false};
    std::thread m_Holder;
};

OctreeKDTreeHandlerThCPLIGL *chosenHandler()
{
    return dynamic_cast<OctreeKDTreeHandlerThCPLIGL *>(
        qel::collision::CollisionTypes::getInstance()->getChoosenHandler());
}

} // namespace

class TestHandlerUse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { startController(); }
    void cleanupTestCase() { Handler::destroyInstance(); }

    void aChangeAskedForDuringAPassIsMadeAfterIt_data()
    {
        // The scene events whose listeners drop the handler's structures, fired on the
        // application thread (as a load or the scene tree does) or on the pass's own.
        QTest::addColumn<qel::events::EventId>("event");
        QTest::addColumn<bool>("onApplicationThread");
        QTest::newRow("elements re-hung, application thread")
            << qel::events::scene::SCENE_ELEMENTS_REPARENTED << true;
        QTest::newRow("elements re-hung, pass thread") << qel::events::scene::SCENE_ELEMENTS_REPARENTED << false;
        QTest::newRow("moved together, application thread")
            << qel::events::scene::SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH << true;
        QTest::newRow("moved together, pass thread")
            << qel::events::scene::SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH << false;
    }
    void aChangeAskedForDuringAPassIsMadeAfterIt()
    {
        QFETCH(qel::events::EventId, event);
        QFETCH(bool, onApplicationThread);
        JawScene jaws;
        jaws.lowerBy(0.35);
        OctreeKDTreeHandlerThCPLIGL *handler = chosenHandler();
        QVERIFY(handler);

        // A pass as a trajectory step runs it: on a command thread, the handler given.
        Results results({jaws.lower, jaws.upper});
        GroupBindingMap first, second;
        bindEach({jaws.lower, jaws.upper}, first, second);
        const ElementMatrixMap matrices{{jaws.lower, jaws.lower->getCompleteTransformMatrix()},
                                        {jaws.upper, jaws.upper->getCompleteTransformMatrix()}};
        // Once the pass has placed its octrees and before it intersects them, the event
        // asks the controller to drop the handler's structures.
        bool asked = false;
        bool keptDuringPass = false;
        const QMetaObject::Connection hook = connect(
            handler, &CollisionHandler::textUpdate, handler,
            [&](const QString &text) {
                if (asked || text != QStringLiteral("starting kdtree calculation"))
                    return;
                asked = true;
                auto fire = [event] { qel::main::EventManager::getInstance()->fireEvent(event); };
                if (onApplicationThread)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), fire, Qt::BlockingQueuedConnection);
                else
                    fire();
                keptDuringPass = handler->octreesValid();
            },
            Qt::DirectConnection);
        onCommandThread([&] {
            ElementHandle moved = jaws.upper;
            auto *detect = new qel::commands::collision::DetectCollision(moved, first, second, &results.map, matrices);
            detect->setHandler(handler);
            qel::main::CommandProcessor::getInstance()->processCommand(detect, qel::main::Command::Synchronous, false);
            handler->stopAnyGlobalCollisionTools();
        });
        disconnect(hook);
        QVERIFY(asked);
        QVERIFY2(keptDuringPass, "the handler's octrees were dropped under the running pass");
        // The pass found what it finds undisturbed.
        const auto reference = jaws.bruteForce();
        QVERIFY(!reference.first.empty());
        QCOMPARE(results.lastFaces(jaws.lower), reference.first);
        QCOMPARE(results.lastFaces(jaws.upper), reference.second);
        // The change was made when the pass ended, not lost.
        QVERIFY(!handler->octreesValid());
    }

    void aSettingsChangeDuringAPassLeavesItsOctreesAlone()
    {
        // A change of the scene's measuring factor on the application thread while a pass
        // traverses the octrees: the pass keeps the distance it placed them with, and the
        // octrees are not written under it.
        JawScene jaws;
        jaws.lowerBy(0.35);
        OctreeKDTreeHandlerThCPLIGL *handler = chosenHandler();
        QVERIFY(handler);
        Results results({jaws.lower, jaws.upper});
        GroupBindingMap first, second;
        bindEach({jaws.lower, jaws.upper}, first, second);
        const ElementMatrixMap matrices{{jaws.lower, jaws.lower->getCompleteTransformMatrix()},
                                        {jaws.upper, jaws.upper->getCompleteTransformMatrix()}};
        double placed = -1.0;
        double duringPass = -1.0;
        const QMetaObject::Connection hook = connect(
            handler, &CollisionHandler::textUpdate, handler,
            [&](const QString &text) {
                if (placed >= 0.0 || text != QStringLiteral("starting kdtree calculation"))
                    return;
                placed = handler->octreeOf(jaws.lower.get())->getDistance();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [] {
                        double factor = 2.0;
                        qel::main::EventManager::getInstance()->fireEvent(
                            qel::events::scene::SCENE_MEASURING_CHANGED, &factor);
                    },
                    Qt::BlockingQueuedConnection);
                duringPass = handler->octreeOf(jaws.lower.get())->getDistance();
            },
            Qt::DirectConnection);
        onCommandThread([&] {
            ElementHandle moved = jaws.upper;
            auto *detect = new qel::commands::collision::DetectCollision(moved, first, second, &results.map, matrices);
            detect->setHandler(handler);
            qel::main::CommandProcessor::getInstance()->processCommand(detect, qel::main::Command::Synchronous, false);
            handler->stopAnyGlobalCollisionTools();
        });
        disconnect(hook);
        double factor = 1.0;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_MEASURING_CHANGED, &factor);
        QVERIFY(placed > 0.0);
        QCOMPARE(duringPass, placed);
    }

    void aStoreRemovedAfterAPassWasAskedForOutlivesThePass()
    {
        // A model leaves the scene; after the removal has waited for the passes asked for
        // so far, a move of the other model asks for one more (here from inside the
        // removal, as a move's end on another thread can). That pass works on a copy of
        // the map that still names the removed model's store: the store stays until the
        // pass has ended.
        JawScene jaws;
        jaws.lowerBy(0.35);
        Handler *controller = Handler::getInstance();
        CollisionGroups *store = jaws.groupsOf(jaws.lower);
        auto *events = qel::main::EventManager::getInstance();
        const auto alive = [events, store] {
            return events->isRegisteredFor(qel::events::global::SETTINGS_CHANGED, store);
        };
        QVERIFY(alive());
        // The asked-for pass waits at its start until the check below is done.
        StepsHeldElsewhere steps(controller);
        const int owner = 0;
        bool asked = false;
        events->registerEventFunction(
            qel::events::collision::COLLISIONGROUPS_REMOVED,
            [&](qel::main::Event *) {
                asked = true;
                controller->detectCollision(jaws.upper);
            },
            &owner, store);
        jaws.scene->removeElement(jaws.lower);
        events->unregisterAllEventFunctionsOf(&owner);
        QVERIFY(asked);
        QVERIFY2(alive(), "the store was freed while a pass asked for with it was pending");
        steps.letGo();
        controller->waitForDetections();
        QTRY_VERIFY(!alive());
        QVERIFY(!controller->getCollisionGroups()->count(jaws.lower.get()));
        // Back, so that the scene's fixture removes it as it added it.
        jaws.scene->addElement(jaws.lower);
    }

    void aUseAloneWaitsForAPassAskedForBeforeIt()
    {
        // A run's check of its prerequisites resets the handler's trees: a pass asked for
        // before it, still pending, ends first; a use taken meanwhile waits for it.
        JawScene jaws;
        jaws.lowerBy(0.35);
        Handler *controller = Handler::getInstance();
        StepsHeldElsewhere steps(controller);
        controller->detectCollision(jaws.upper);
        std::atomic<bool> alone{false};
        std::atomic<bool> passEndedFirst{false};
        std::thread run([&] {
            const Handler::HandlerUse use = controller->useHandlersAlone();
            alone.store(true);
            passEndedFirst.store(jaws.groupsOf(jaws.lower)->getCollisionTimes() == 2);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool tooEarly = alone.load();
        steps.letGo();
        controller->waitForDetections();
        run.join();
        QVERIFY2(!tooEarly, "the use alone began while a pass asked for before it was pending");
        QVERIFY(alone.load());
        QVERIFY(passEndedFirst.load());
    }

    void aPassAskedForWhileARunHoldsTheHandlerIsDropped()
    {
        JawScene jaws;
        jaws.lowerBy(0.35);
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(1));
        Handler *controller = Handler::getInstance();
        // A run takes the handler over; a move that still asks for a pass (detection
        // switched on again meanwhile, or a move that ended as the run began) records
        // nothing beside the run's steps.
        controller->lock();
        jaws.lowerBy(0.05);
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(1));
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(1));
        QVERIFY(controller->isLocked());
        controller->unLock();
        QVERIFY(!controller->isLocked());
        // After the run, moves record their steps again.
        jaws.lowerBy(0.05);
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(2));
    }
};

QTEST_MAIN(TestHandlerUse)
#include "tst_handleruse.moc"
