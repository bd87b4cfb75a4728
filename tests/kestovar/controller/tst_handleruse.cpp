// The chosen handler's structures against the scene listeners' changes and the controller's
// own passes: a change asked for while a pass uses the handler is made once the pass has
// ended, and a pass asked for while a run holds the handler is dropped.

#include "ControllerTestSupport.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>

#include <atomic>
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
