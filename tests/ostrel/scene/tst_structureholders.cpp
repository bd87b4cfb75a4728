// Who keeps a structure change from running: only computations refuse it, short holders
// of the structure counter never do, and a change that passed its check runs to its end
// before a computation on another thread begins.
#include "tests/ostrel/SceneTestSupport.h"

#include "ostrel/scene/StructureHolders.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using qel::scene::Scene;
namespace holders = qel::scene::structureholders;
using ScenePtr = qel::util::VyrPointer<Scene>;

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

    void aComputationWaitsForAChangeThatPassedItsCheck()
    {
        ScenePtr scene(new Scene());
        auto change = std::make_unique<holders::ChangeClaim>(*scene);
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
        QVERIFY(!holders::ChangeClaim(*scene).granted());
        holders::endComputation(*scene);
        QVERIFY(holders::ChangeClaim(*scene).granted());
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
};

QTEST_GUILESS_MAIN(TstStructureHolders)
#include "tst_structureholders.moc"
