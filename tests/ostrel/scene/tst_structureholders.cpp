// Who keeps a structure change from running: only computations refuse it, short holders
// of the structure counter never do, and a change that passed its check runs to its end
// before a computation on another thread begins. A report that reads the scene makes a
// change wait (or, on the application thread, refuses it), and a window's display change
// made while the scene is held follows once it is free.
#include "tests/SceneHoldOnThread.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "ostrel/scene/StructureHolders.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using qel::scene::Scene;
namespace holders = qel::scene::structureholders;
using ScenePtr = qel::util::VyrPointer<Scene>;
using testsupport::SceneHoldOnThread;

class TstStructureHolders : public QObject
{
    Q_OBJECT

private slots:
    void onlyComputationsRefuseChanges_data()
    {
        QTest::addColumn<bool>("computation");
        QTest::newRow("a short holder of the counter (drawing, a column's read)") << false;
        QTest::newRow("a computation") << true;
    }
    void onlyComputationsRefuseChanges()
    {
        QFETCH(bool, computation);
        ScenePtr scene(new Scene());
        if (computation)
            holders::beginComputation(*scene);
        else
            scene->structureLock();
        // Both take the counter, whose events disable the structure commands' menu entries.
        QVERIFY(scene->isStructureLocked());
        QCOMPARE(holders::heldByComputation(*scene), computation);
        QCOMPARE(holders::ChangeClaim(*scene).granted(), !computation);
        if (computation)
            holders::endComputation(*scene);
        else
            scene->structureUnlock();
        QVERIFY(!scene->isStructureLocked());
        QVERIFY(!holders::heldByComputation(*scene));
        QVERIFY(holders::ChangeClaim(*scene).granted());
    }

    void aComputationWaitsForAChangeThatPassedItsCheck_data()
    {
        QTest::addColumn<int>("claimed");
        QTest::newRow("a structure change") << int(holders::Claimed::Structure);
        QTest::newRow("a move") << int(holders::Claimed::Move);
    }
    void aComputationWaitsForAChangeThatPassedItsCheck()
    {
        QFETCH(int, claimed);
        ScenePtr scene(new Scene());
        auto change = std::make_unique<holders::ChangeClaim>(*scene, holders::Claimed(claimed));
        QVERIFY(change->granted());
        std::atomic<bool> begun{false};
        std::thread computation([&] {
            holders::beginComputation(*scene);
            begun = true;
        });
        QTRY_COMPARE(holders::waitingComputations(*scene), 1);
        // Not begun while the change runs: a second change is still allowed.
        QVERIFY(!begun);
        QVERIFY(!holders::heldByComputation(*scene));
        QVERIFY(holders::ChangeClaim(*scene).granted());
        change.reset();
        computation.join();
        QVERIFY(begun);
        QCOMPARE(holders::waitingComputations(*scene), 0);
        QVERIFY(holders::heldByComputation(*scene));
        const holders::ChangeClaim refused(*scene, holders::Claimed(claimed));
        QVERIFY(!refused.granted());
        QCOMPARE(refused.refusal(), holders::Refusal::Computation);
        holders::endComputation(*scene);
        QVERIFY(holders::ChangeClaim(*scene).granted());
    }

    void aMoveWaitsForNothing()
    {
        ScenePtr scene(new Scene());
        int briefWaits = 0;
        holders::setBriefHoldersWait([&briefWaits] { ++briefWaits; });
        {
            // A report reading on another thread neither holds a move back nor refuses it,
            // not even on the application thread.
            SceneHoldOnThread report(scene, SceneHoldOnThread::Report);
            QVERIFY(holders::ChangeClaim(*scene, holders::Claimed::Move).granted());
        }
        holders::setBriefHoldersWait({});
        QCOMPARE(briefWaits, 0);
    }

    void aCommandThatChangesThenComputesIsNotHeldBackByItself()
    {
        ScenePtr scene(new Scene());
        bool granted = false;
        std::thread command([&] {
            const holders::ChangeClaim change(*scene);
            granted = change.granted();
            const holders::ComputationHold computation(scene);
        });
        command.join();
        QVERIFY(granted);
        QVERIFY(!holders::heldByComputation(*scene));
    }

    void aMovedClaimIsReleasedOnce()
    {
        ScenePtr scene(new Scene());
        {
            holders::ChangeClaim first(*scene);
            const holders::ChangeClaim moved(std::move(first));
            QVERIFY(moved.granted());
            QVERIFY(!first.granted());
        }
        // Nothing left behind: a computation on another thread begins at once.
        std::thread computation([&] { holders::beginComputation(*scene); });
        computation.join();
        QVERIFY(holders::heldByComputation(*scene));
        holders::endComputation(*scene);
    }
    void aChangeWaitsForAReportOrIsRefusedOnTheApplicationThread()
    {
        ScenePtr scene(new Scene());
        SceneHoldOnThread report(scene, SceneHoldOnThread::Report);
        // A report refuses nothing by itself: no computation holds the scene.
        QVERIFY(!holders::heldByComputation(*scene));
        {
            // This is the application thread, which never waits for background work.
            const holders::ChangeClaim change(*scene);
            QVERIFY(!change.granted());
            QCOMPARE(change.refusal(), holders::Refusal::Report);
        }
        std::atomic<int> granted{-1};
        std::thread command([&] {
            const holders::ChangeClaim change(*scene);
            granted = change.granted() ? 1 : 0;
        });
        QTRY_COMPARE(holders::waitingChanges(*scene), 1);
        QCOMPARE(granted.load(), -1);
        report.release();
        command.join();
        QCOMPARE(granted.load(), 1);
        QCOMPARE(holders::waitingChanges(*scene), 0);
        QVERIFY(holders::ChangeClaim(*scene).granted());
    }

    void aReportWaitsForAChangeThatPassedItsCheck()
    {
        ScenePtr scene(new Scene());
        auto change = std::make_unique<holders::ChangeClaim>(*scene);
        QVERIFY(change->granted());
        std::atomic<bool> reading{false};
        std::thread report([&] {
            const holders::ReadHold read(scene);
            reading = true;
        });
        QTRY_COMPARE(holders::waitingComputations(*scene), 1);
        QVERIFY(!reading);
        change.reset();
        report.join();
        QVERIFY(reading);
    }

    void aDeferredChangeRunsOnceTheSceneIsFree_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("a computation") << int(SceneHoldOnThread::Computation);
        QTest::newRow("a report") << int(SceneHoldOnThread::Report);
    }
    void aDeferredChangeRunsOnceTheSceneIsFree()
    {
        QFETCH(int, kind);
        ScenePtr scene(new Scene());
        int runs = 0;
        QVERIFY(holders::changeWhenFree(scene, [&runs] { ++runs; }));
        QCOMPARE(runs, 1);
        auto hold = std::make_unique<SceneHoldOnThread>(scene, SceneHoldOnThread::Kind(kind));
        QVERIFY(!holders::changeWhenFree(scene, [&runs] { ++runs; }));
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        // A second holder keeps it waiting until the last one has ended.
        auto second = std::make_unique<SceneHoldOnThread>(scene, SceneHoldOnThread::Kind(kind));
        hold.reset();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        second.reset();
        QTRY_COMPARE(runs, 2);
        // Run on the application thread under a claim: nothing is left behind.
        QVERIFY(holders::ChangeClaim(*scene).granted());
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
    }
};

QTEST_GUILESS_MAIN(TstStructureHolders)
#include "tst_structureholders.moc"
