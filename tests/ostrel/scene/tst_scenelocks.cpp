/*
 * Checks the scene's two counting locks, transform and structure, its data lock, and the
 * SceneLocker guard that takes them by bit mask. The counters may be held by many threads at once
 * and send an event only when they leave or return to zero, whereas the data lock shuts other
 * threads out but lets its own thread in again. Tests watch the events through a recorder or plain
 * handlers, and probe the data lock from a second thread. Locks taken must be given back equally
 * often, which the tests confirm by finding zero counts or a free lock at the end.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "ostrel/scene/SceneLocker.h"
#include "tests/Meeting.h"

#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace scenetest;
using qel::scene::Scene;
using qel::scene::SceneLocker;
using ScenePtr = qel::util::VyrPointer<Scene>;
namespace ev = qel::events::scene;

using testsupport::Meeting;

namespace {

// The probe needs a thread of its own because the data lock is recursive: tried from the holding
// thread it would succeed and show nothing. A lock that was obtained is released on the same
// thread, and join makes the result visible to the caller.
bool tryLockElsewhere(Scene *scene)
{
    bool got = false;
    std::thread other([&] {
        got = scene->tryLock();
        if (got)
            scene->unlock();
    });
    other.join();
    return got;
}

} // namespace

class TstSceneLocks : public QObject
{
    Q_OBJECT

private slots:
    void nestedCountersAnnounceEdgesOnly_data();
    void nestedCountersAnnounceEdgesOnly();
    void concurrentGuardsAnnounceOnce();
    void lockerTakesAndReleasesInOrder();
    void lockerDataBitBlocksOtherThreads();
    void earlyUnlockReleasesOnce();
    void relockNeedsUnlock();
};

void TstSceneLocks::nestedCountersAnnounceEdgesOnly_data()
{
    QTest::addColumn<bool>("structure");
    QTest::newRow("transform") << false;
    QTest::newRow("structure") << true;
}

void TstSceneLocks::nestedCountersAnnounceEdgesOnly()
{
    QFETCH(bool, structure);
    ScenePtr scene(new Scene());
    const auto lockedId = structure ? ev::SCENE_STRUCTURE_LOCKED : ev::SCENE_TRANSFORM_LOCKED;
    const auto unlockedId = structure ? ev::SCENE_STRUCTURE_UNLOCKED : ev::SCENE_TRANSFORM_UNLOCKED;
    EventRecorder rec;
    rec.listen(lockedId, EventRecorder::Flag);
    rec.listen(unlockedId, EventRecorder::Flag);
    auto take = [&] { structure ? scene->structureLock() : scene->transformLock(); };
    auto give = [&] { structure ? scene->structureUnlock() : scene->transformUnlock(); };
    auto held = [&] { return structure ? scene->isStructureLocked() : scene->isTransformLocked(); };

    // The count goes 1, 2, 1, 0. Only the steps from 0 to 1 and from 1 to 0 are announced, so the
    // second take and the first give stay silent.
    take();
    take();
    QCOMPARE(rec.count(lockedId), 1);
    QVERIFY(held());
    give();
    QCOMPARE(rec.count(unlockedId), 0);
    QVERIFY(held());
    give();
    QCOMPARE(rec.count(unlockedId), 1);
    QVERIFY(!held());

    for (const Record &r : rec.records)
        QCOMPARE(r.sender, static_cast<const void *>(scene.get()));
    // The two kinds of event differ in payload: structure events carry a bool, true for locked and
    // false for unlocked, while transform events carry no data.
    if (structure) {
        QVERIFY(rec.of(lockedId)[0].flag);
        QVERIFY(!rec.of(unlockedId)[0].flag);
    } else {
        QVERIFY(!rec.of(lockedId)[0].data);
        QVERIFY(!rec.of(unlockedId)[0].data);
    }
}

void TstSceneLocks::concurrentGuardsAnnounceOnce()
{
    ScenePtr scene(new Scene());
    // Atomic because the handlers run on whichever worker thread causes the edge. Each counter
    // serves both lock kinds, so one announcement per kind adds up to 2.
    std::atomic<int> locked{0}, unlocked{0};
    int owner = 0;
    auto *events = qel::main::EventManager::getInstance();
    for (auto id : {ev::SCENE_TRANSFORM_LOCKED, ev::SCENE_STRUCTURE_LOCKED})
        events->registerEventFunction(id, [&](qel::main::Event *) { ++locked; }, &owner);
    for (auto id : {ev::SCENE_TRANSFORM_UNLOCKED, ev::SCENE_STRUCTURE_UNLOCKED})
        events->registerEventFunction(id, [&](qel::main::Event *) { ++unlocked; }, &owner);

    const int threads = 8;
    // The first meeting lets no worker look at the counts before all eight hold their guard. The
    // second keeps every guard alive until all have looked; without it an early release would show
    // a count below 8.
    Meeting allHolding(threads);
    Meeting allChecked(threads);
    std::atomic<int> heldCounts{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            // DATA is left out on purpose of the meeting: it admits one thread at a time, so the
            // others would never arrive and the test would hang.
            SceneLocker guard(scene, SceneLocker::TRANSFORM | SceneLocker::STRUCTURE);
            allHolding.arriveAndWait();
            if (scene->getTransformLockCount() == threads && scene->getStructureLockCount() == threads)
                ++heldCounts;
            allChecked.arriveAndWait();
        });
    }
    for (std::thread &t : workers)
        t.join();
    // Must come before the comparisons. A failing QCOMPARE returns at once and would leave
    // handlers that refer to counters of a finished function.
    events->unregisterAllEventFunctionsOf(&owner);

    QCOMPARE(heldCounts.load(), threads);
    QCOMPARE(locked.load(), 2);
    QCOMPARE(unlocked.load(), 2);
    QCOMPARE(scene->getTransformLockCount(), 0);
    QCOMPARE(scene->getStructureLockCount(), 0);
    QVERIFY(!scene->isTransformLocked());
    QVERIFY(!scene->isStructureLocked());
}

void TstSceneLocks::lockerTakesAndReleasesInOrder()
{
    ScenePtr scene(new Scene());
    EventRecorder rec;
    for (auto id : {ev::SCENE_TRANSFORM_LOCKED, ev::SCENE_STRUCTURE_LOCKED, ev::SCENE_TRANSFORM_UNLOCKED,
                    ev::SCENE_STRUCTURE_UNLOCKED})
        rec.listen(id);
    bool blockedInside = false;
    {
        SceneLocker guard(scene, SceneLocker::ALL);
        blockedInside = !tryLockElsewhere(scene.get());
    }
    QVERIFY(blockedInside);
    QVERIFY(tryLockElsewhere(scene.get()));
    std::vector<qel::events::EventId> order;
    for (const Record &r : rec.records)
        order.push_back(r.id);
    // Release runs in reverse order of taking. The data lock is part of ALL, as the blocked probe
    // shows, but adds no entry to this list.
    QCOMPARE(order, (std::vector<qel::events::EventId>{ev::SCENE_TRANSFORM_LOCKED, ev::SCENE_STRUCTURE_LOCKED,
                                                        ev::SCENE_STRUCTURE_UNLOCKED, ev::SCENE_TRANSFORM_UNLOCKED}));
}

void TstSceneLocks::lockerDataBitBlocksOtherThreads()
{
    ScenePtr scene(new Scene());
    {
        SceneLocker guard(scene, SceneLocker::DATA);
        QVERIFY(!tryLockElsewhere(scene.get()));
        // The same thread may take it again.
        QVERIFY(scene->tryLock());
        // Balances the tryLock above. With one hold left over, the lock would still be taken after
        // the guard is gone and the last probe would fail.
        scene->unlock();
        QVERIFY(!scene->isTransformLocked());
    }
    QVERIFY(tryLockElsewhere(scene.get()));
}

void TstSceneLocks::earlyUnlockReleasesOnce()
{
    ScenePtr scene(new Scene());
    {
        SceneLocker guard(scene, SceneLocker::ALL);
        guard.unlock();
        QVERIFY(tryLockElsewhere(scene.get()));
        QCOMPARE(scene->getTransformLockCount(), 0);
        // A second release of an empty guard must not unlock what it does not hold.
        guard.unlock();
        QCOMPARE(scene->getTransformLockCount(), 0);
        QCOMPARE(scene->getStructureLockCount(), 0);
    }
    // The guard's destructor has run by now as a third release, and it too must leave the counts
    // at 0.
    QCOMPARE(scene->getTransformLockCount(), 0);
    QVERIFY(tryLockElsewhere(scene.get()));
}

void TstSceneLocks::relockNeedsUnlock()
{
    ScenePtr scene(new Scene());
    {
        SceneLocker guard(scene, SceneLocker::TRANSFORM);
        // A second lock() on the same guard adds another hold. The counts run 1, 2, 1, and the
        // destructor gives back the last one.
        guard.lock();
        QCOMPARE(scene->getTransformLockCount(), 2);
        guard.unlock();
        QCOMPARE(scene->getTransformLockCount(), 1);
    }
    QCOMPARE(scene->getTransformLockCount(), 0);
}

QTEST_GUILESS_MAIN(TstSceneLocks)
#include "tst_scenelocks.moc"
