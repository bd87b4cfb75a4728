// Several local workers on one run's queue, each detecting with a pass context of its own
// on the shared default handler: the same results as one worker, every worker really at
// work at once, and an abort that gives everything back once.

#include "dunmire/IndentationRunSupport.h"
#include "dunmire/IndentationEventCounter.h"

#include "dunmire/IndentationEvents.h"

#include "kernel/main/events/EventManager.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QElapsedTimer>
#include <QThread>

#include <mutex>
#include <set>

using namespace indentationrun;
using indentationevents::EventCounter;

namespace {

/// A result as the run's order cannot change it: placement, area and the contact faces of
/// every model.
QStringList resultsOf(const GridJob &job)
{
    QStringList rows;
    for (const GridJob::GridResultEntry *entry : job.getResults()) {
        // The groups map is ordered by address: the models by name.
        QStringList models;
        for (const auto &model : *entry->collisionGroups)
            models << QStringLiteral("%1 %2 %3")
                          .arg(model.first->getName())
                          .arg(model.second->getCollidingFacesForTimestep(0))
                          .arg(model.second->getCollisonAreaForTimeT(0), 0, 'g', 15);
        models.sort();
        rows << entry->info + QStringLiteral(" | %1 | ").arg(entry->area, 0, 'g', 15) + models.join(QStringLiteral(" | "));
    }
    rows.sort();
    return rows;
}

/// Positions around the touching distance, turned a little each way, two self angles.
Grid *searchGrid()
{
    return gridOf({0.7, 0.8, 0.85, 0.9, 0.95, 1.0, 1.05, 1.1, 1.5, -5},
                  {Vector4(1, 0, 0, 0), Vector4(1, 0.1, 0, 0), Vector4(1, 0, 0.15, 0), Vector4(1, -0.2, 0.1, 0),
                   Vector4(-1, 0, 0, 0)},
                  {0.0, 0.25});
}

QStringList runWith(int workers)
{
    CubeAndSlab models;
    GridManager::setLocalWorkerCount(workers);
    auto *job = new GridJob(models.cube, models.slab, searchGrid());
    GridManager::getInstance()->startJob(job, nullptr, false, false, false);
    const QStringList results = resultsOf(*job);
    delete job;
    Handler::getInstance()->deleteAllTimesteps();
    scene()->cleanScene();
    return results;
}

} // namespace

class TestGridRunWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startRuns(); }
    void init() { resetRuns(); }
    void cleanup() { cleanRuns(); }
    void cleanupTestCase() { stopRuns(); }

    void oneAndSeveralWorkersGiveEqualResults_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("2") << 2;
        QTest::newRow("4") << 4;
        QTest::newRow("more than positions") << 16;
    }
    void oneAndSeveralWorkersGiveEqualResults()
    {
        QFETCH(int, workers);
        const QStringList one = runWith(1);
        // Touching and cutting placements both, so the equality says something.
        QVERIFY(one.size() >= 5);
        QVERIFY(one.size() < 10 * 5 * 2);
        const QStringList several = runWith(workers);
        QCOMPARE(several, one);
        // A second run on the same handler reuses what the first one built.
        QCOMPARE(runWith(workers), one);
        QVERIFY(!GridManager::getInstance()->sharedDetection());
        checkEverythingGivenBack();
    }

    void theWorkersDetectAtOnce()
    {
        // Every position waits until two workers are inside a position: with one worker
        // the wait would run out.
        CubeAndSlab models;
        GridManager::setLocalWorkerCount(2);
        std::mutex mutex;
        std::set<QThread *> threads;
        std::atomic<bool> together{false};
        EventCounter started(qel::events::indentation::POSITION_CALCULATION_STARTED, [&](qel::main::Event *) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(QThread::currentThread());
                if (threads.size() >= 2)
                    together = true;
            }
            QElapsedTimer clock;
            clock.start();
            while (!together.load() && clock.elapsed() < 30000)
                QThread::msleep(5);
        });
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.9, 0.95, -5, -6}, {Vector4(1, 0, 0, 0)}, {0}));
        GridManager::getInstance()->startJob(job, nullptr, false, true, false);
        QVERIFY(together.load());
        QCOMPARE(started.count.load(), 4);
        QCOMPARE(int(job->getResults().size()), 2);
        checkEverythingGivenBack();
    }

    void anAbortMidRunGivesEverythingBackOnce()
    {
        CubeAndSlab models;
        GridManager::setLocalWorkerCount(4);
        std::atomic<bool> abort{false};
        EventCounter done(qel::events::indentation::GRIDJOB_DONE);
        EventCounter started(qel::events::indentation::POSITION_CALCULATION_STARTED);
        EventCounter finished(qel::events::indentation::POSITION_CALCULATION_FINISHED,
                              [&abort](qel::main::Event *) { abort = true; });
        auto *job = new GridJob(models.cube, models.slab,
                                gridOf({0.95, 0.9, 0.85, 0.8, 0.95, 0.9, 0.85, 0.8, 0.95, 0.9, 0.85, 0.8, 0.95, 0.9,
                                        0.85, 0.8, 0.95, 0.9, 0.85, 0.8},
                                       {Vector4(1, 0, 0, 0), Vector4(1, 0.1, 0, 0)}, {0}));
        GridManager::getInstance()->startJob(job, &abort, false, true, false);
        QCOMPARE(done.count.load(), 1);
        // Every position begun was announced finished; after the abort a worker ends the
        // position it is at and begins at most the one it had taken.
        QCOMPARE(finished.count.load(), started.count.load());
        QVERIFY(started.count.load() <= 2 * 4);
        QVERIFY(!GridManager::getInstance()->sharedDetection());
        checkEverythingGivenBack();
    }

private:
    OwnSettings m_Settings;
};

QTEST_MAIN(TestGridRunWorkers)
#include "tst_gridrunworkers.moc"
