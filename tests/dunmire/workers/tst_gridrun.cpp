// The local worker and the grid-job manager's run on the real default collision handler:
// a unit cube placed beside a slab. Placement order and info texts, touching against
// intersecting placements, the turn onto an approach direction, abort and exception paths
// that must give the scene and the collision module back, jobs without positions and jobs
// that must not be deleted while they are busy.

#include "dunmire/IndentationRunSupport.h"
#include "dunmire/IndentationEventCounter.h"
#include "CapturedLog.h"
#include "kestovar/WorkWaitingForAnAnswer.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/commands/project/Load.h"
#include "dunmire/commands/project/Save.h"
#include "dunmire/workers/LocalGridWorker.h"
#include "kernel/util/io/VyrTarFile.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "kestovar/CollisionEvents.h"
#include "ostrel/scene/SceneEvents.h"

#include <QBuffer>
#include <QPointer>
#include <QSemaphore>

#include <algorithm>
#include <cmath>
#include <map>

using namespace indentationrun;
using indentationevents::EventCounter;
using qel::commands::indentation::LocalGridWorker;

namespace {

const Vector4 PlusX(1, 0, 0, 0);
const Vector4 MinusX(-1, 0, 0, 0);

/// Runs a worker in this thread on the job's grid, every position queued.
struct DirectRun
{
    // The whole run happens inside the constructor: when it returns, the worker has ended and the
    // semaphores hold their final counts. An EventCounter that is to see the run must therefore be
    // made before the DirectRun.
    explicit DirectRun(GridJob *job, bool abort = false) : aborted(abort)
    {
        auto queue = std::make_shared<qel::indentation::PositionQueue>();
        for (Vector4 *p : *job->getGrid()->getPositions())
            queue->push(p);
        queue->finish();
        LocalGridWorker worker(&positionsDone, job, queue, &workersEnded, &aborted);
        worker.execute();
    }
    QSemaphore positionsDone;
    QSemaphore workersEnded;
    std::atomic<bool> aborted;
};

/// A stored run of one placement of the cube touching the slab, its results kept.
GridJob *storedRunOfOnePlacement(CubeAndSlab &models)
{
    // One position, one direction and one angle make a single placement. At x = 0.95 the cube
    // touches the slab, so callers expect one result and check for it before they call front().
    auto *job = new GridJob(models.cube, models.slab, gridOf({0.95}, {PlusX}, {0}));
    // The fourth argument has the manager store the job: it stays in the manager's list and the
    // tests do not delete it themselves. With false, as in placementOrderAndInfoTexts, the caller
    // keeps the job and deletes it.
    GridManager::getInstance()->startJob(job, nullptr, false, true, false);
    return job;
}

} // namespace

// The tests share the manager, the collision handler and the scene, so what one leaves behind
// could reach the next; the hooks below stand between them. Counters and captured logs see nothing
// that happened before they were made, so their place in a test matters.
class TestGridRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startRuns(); }
    void init() { resetRuns(); }
    void cleanup() { cleanRuns(); }
    void cleanupTestCase() { stopRuns(); }

    void turnsTheSphereDirectionOntoTheApproachDirection_data()
    {
        // The rows are unit vectors: the test compares the turned PlusX with d component by
        // component, and a rotation could not reach a d of another length.
        QTest::addColumn<Vector4>("d");
        QTest::newRow("same") << PlusX;
        QTest::newRow("+y") << Vector4(0, 1, 0, 0);
        QTest::newRow("diagonal") << Vector4(0, std::sqrt(0.5), std::sqrt(0.5), 0);
        // Opposite: a half turn about an axis perpendicular to x, not left unturned.
        QTest::newRow("opposite") << MinusX;
    }
    void turnsTheSphereDirectionOntoTheApproachDirection()
    {
        QFETCH(Vector4, d);
        // The second argument is the direction to turn and the first is where it goes, so the
        // matrix takes PlusX to d. In the row +y, (1, 0, 0) has to become (0, 1, 0).
        const LocalGridWorker::Matrix4 turn = LocalGridWorker::alignment(d, PlusX);
        const Vector4 turned = turn * PlusX;
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(turned[i] - d[i]) < 1e-6, qPrintable(QString::number(i)));
        // A rotation: lengths stay.
        const Vector4 y = turn * Vector4(0, 1, 0, 0);
        // PlusX landing on d says nothing about the other axes; a matrix that also stretched y
        // would pass the loop above and fail here.
        QVERIFY(std::abs(y.length() - 1.0) < 1e-6);
        // The placement keeps the element at its position.
        const LocalGridWorker::Matrix4 placed =
            LocalGridWorker::placement(LocalGridWorker::Matrix4::identity(), Vector4(3, 4, 5, 1), 0.7, PlusX, d);
        // Column 3 is the translation. It has to equal the position although the placement also
        // turns by 0.7 and onto d, so the turns must act about the element's own origin and not
        // about the scene's.
        QCOMPARE(placed.getColumn(3), Vector4(3, 4, 5, 1));
    }

    void placementOrderAndInfoTexts()
    {
        CubeAndSlab models;
        const double pi = 3.141592653589793;
        // The opposite direction turns the cube away from the slab: no contact there.
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95}, {PlusX, MinusX}, {0, pi / 2, pi, 3 * pi / 2}));
        // One position, two directions and four angles are eight placements. The four with MinusX
        // yield nothing, so four results remain.
        GridManager::getInstance()->startJob(job, nullptr, false, false, false);
        // An info text holds direction, position and angle in radians, with six significant
        // digits: pi / 2 reads 1.5708 and 3 * pi / 2 reads 4.71239. The list is compared unsorted,
        // so the angles must come in the grid's order.
        QCOMPARE(infoTexts(*job), QStringList({QStringLiteral("1 0 0 || 0.95 0 0 || 0"),
                                               QStringLiteral("1 0 0 || 0.95 0 0 || 1.5708"),
                                               QStringLiteral("1 0 0 || 0.95 0 0 || 3.14159"),
                                               QStringLiteral("1 0 0 || 0.95 0 0 || 4.71239")}));
        for (const GridJob::GridResultEntry *entry : job->getResults()) {
            QCOMPARE(entry->positionIndex, quint64(0));
            QCOMPARE(entry->directionIndex, quint64(0));
            QVERIFY(entry->area > 0.0);
            double sum = 0.0;
            for (const auto &groups : *entry->collisionGroups)
                sum += groups.second->getCollisonAreaForTimeT(0);
            QCOMPARE(entry->area, sum);
        }
        // Checked while the job is alive, so the end of the run itself must have given things
        // back, not the job's deletion.
        checkEverythingGivenBack();
        delete job;
    }

    void touchingGivesAResultIntersectingNever_data()
    {
        // x is the cube's position along the approach. The last two rows both expect 0, since an
        // intersecting placement is dropped just like one without contact.
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("results");
        QTest::newRow("touching") << 0.95 << 1;
        QTest::newRow("cutting into the slab") << 1.5 << 0;
        QTest::newRow("far") << -5.0 << 0;
    }
    void touchingGivesAResultIntersectingNever()
    {
        QFETCH(double, x);
        QFETCH(int, results);
        CubeAndSlab models;
        auto *job = new GridJob(models.cube, models.slab, gridOf({x}, {PlusX}, {0}));
        GridManager::getInstance()->startJob(job, nullptr, false, false, false);
        QCOMPARE(int(job->getResults().size()), results);
        // The manager does not keep pointing at a job it does not own.
        QVERIFY(!GridManager::getInstance()->getCurrentJob());
        delete job;
    }

    void abortBeforeTheFirstPositionTakesNone()
    {
        CubeAndSlab models;
        GridJob job(models.cube, models.slab, gridOf({0.95, 0.9}, {PlusX}, {0}));
        EventCounter started(qel::events::indentation::POSITION_CALCULATION_STARTED);
        DirectRun run(&job, true);
        QCOMPARE(started.count.load(), 0);
        // The end is signalled after an abort too, or whoever waits for the workers would wait
        // forever. No position was taken, so the other semaphore stays at 0.
        QCOMPARE(run.workersEnded.available(), 1);
        QCOMPARE(run.positionsDone.available(), 0);
    }

    void aGridWithoutDirectionsAnnouncesEveryPosition()
    {
        CubeAndSlab models;
        // Three positions times no directions times one angle leave no placement to compute.
        GridJob job(models.cube, models.slab, gridOf({0.95, 0.9, 0.8}, {}, {0}));
        EventCounter started(qel::events::indentation::POSITION_CALCULATION_STARTED);
        std::vector<int> progress;
        EventCounter finished(qel::events::indentation::POSITION_CALCULATION_FINISHED);
        DirectRun run(&job);
        QCOMPARE(started.count.load(), 3);
        QCOMPARE(finished.count.load(), 3);
        QCOMPARE(run.positionsDone.available(), 3);
        QCOMPARE(run.workersEnded.available(), 1);
        QVERIFY(job.getResults().empty());
    }

    void progressRunsToAHundredPerPosition()
    {
        CubeAndSlab models;
        // Two directions and two angles make four placements per position. At x = -5 and -6 the
        // cube is far from the slab, so nothing but the progress is at stake.
        GridJob job(models.cube, models.slab, gridOf({-5, -6}, {PlusX, MinusX}, {0, 1}));
        auto queue = std::make_shared<qel::indentation::PositionQueue>();
        for (Vector4 *p : *job.getGrid()->getPositions())
            queue->push(p);
        queue->finish();
        QSemaphore done, ended;
        std::atomic<bool> aborted{false};
        LocalGridWorker worker(&done, &job, queue, &ended, &aborted);
        std::vector<int> atStart, atEnd;
        EventCounter started(qel::events::indentation::POSITION_CALCULATION_STARTED,
                             [&](qel::main::Event *) { atStart.push_back(worker.getProcessed()); });
        EventCounter finished(qel::events::indentation::POSITION_CALCULATION_FINISHED,
                              [&](qel::main::Event *) { atEnd.push_back(worker.getProcessed()); });
        worker.execute();
        // The 100 is left over from the first position: when a start is announced, the value does
        // not yet speak for the position that begins.
        QCOMPARE(atStart, std::vector<int>({0, 100}));
        QCOMPARE(atEnd, std::vector<int>({100, 100}));
    }

    void aStoredRunKeepsTheJobAndGivesEverythingBack()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        EventCounter done(qel::events::indentation::GRIDJOB_DONE);
        std::vector<int> progress;
        // The lambda writes to a local vector while the manager lives on, so the connection is cut
        // as soon as the run is over.
        const auto connection = QObject::connect(manager, &GridManager::process, [&progress](int p) { progress.push_back(p); });
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95, -5}, {PlusX}, {0}));
        manager->startJob(job, nullptr, true, true, true);
        QObject::disconnect(connection);
        QCOMPARE(done.count.load(), 1);
        QCOMPARE(manager->getJobs().size(), std::size_t(1));
        QCOMPARE(manager->getJobs().front(), job);
        // A stored job stays the current one after its run, unlike the unstored job in
        // touchingGivesAResultIntersectingNever.
        QCOMPARE(manager->getCurrentJob(), job);
        // Progress is the percentage of positions done: 1 of 2 gives 50 and 2 of 2 gives 100,
        // although x = -5 has no result.
        QCOMPARE(progress, std::vector<int>({50, 100}));
        QCOMPARE(job->getResults().size(), std::size_t(1));
        QVERIFY(job->getSceneGrid());
        checkEverythingGivenBack();
    }

    void aResultIsPutIntoTheScene()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        GridJob *job = storedRunOfOnePlacement(models);
        QCOMPARE(job->getResults().size(), std::size_t(1));
        const GridJob::GridResultEntry *entry = job->getResults().front();
        // Moved to x = -7 so that the matrix compared below can come from viewJobEntry alone and
        // not from where the cube happened to stand.
        models.cube->setTransformMatrix(translation(-7.0, 0.0, 0.0));
        const void *shown = nullptr;
        EventCounter current(qel::events::indentation::POSITION_CURRENT,
                             [&shown](qel::main::Event *e) { shown = e->getData(); });
        manager->viewJobEntry(job, entry);
        QCOMPARE(current.count.load(), 1);
        QCOMPARE(shown, static_cast<const void *>(entry->position));
        QCOMPARE(models.cube->getCompleteTransformMatrix(), entry->elementMatrices.at(models.cube));
        const qel::collision::CollisionGroupsMap *groups = Handler::getInstance()->getCollisionGroups();
        // Without this check an empty map would let both loops below pass without comparing
        // anything.
        QVERIFY(!groups->empty());
        for (const auto &model : *groups)
            QCOMPARE(model.second->getCollisonAreaForTimeT(0),
                     entry->collisionGroups->at(model.first)->getCollisonAreaForTimeT(0));
        // Deleting the job shown deletes the time steps with it.
        QVERIFY(manager->deleteJob(job));
        // The map still lists the models after the deletion, with no steps left in their groups.
        // These groups come from the handler and not from the entry, which must not be used once
        // its job is deleted.
        for (const auto &model : *groups)
            QCOMPARE(model.second->getCollisionTimes(), std::size_t(0));
    }

    // A result put into the scene while a report on a command thread reads the results: the
    // application thread answers while it waits for them, and once the reader has let go
    // every model holds the result's step and nothing else.
    void aResultShownWhileAReaderHoldsTheResultsWaitsWithTheApplicationThreadAnswering()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        GridJob *job = storedRunOfOnePlacement(models);
        QCOMPARE(job->getResults().size(), std::size_t(1));
        const GridJob::GridResultEntry *entry = job->getResults().front();
        EventCounter deleted(qel::events::collision::ALLTIMESTEPS_DELETED);
        EventCounter current(qel::events::indentation::POSITION_CURRENT);
        WorkWaitingForAnAnswer reader(readingTheResults);
        // The reader must already hold the results, or the view would have no one to wait for and
        // the test would prove nothing.
        QVERIFY(reader.holding());
        manager->viewJobEntry(job, entry);
        reader.join();
        QVERIFY2(reader.answered, "the application thread stood still behind a reader of the results");
        QCOMPARE(deleted.count.load(), 1);
        QCOMPARE(current.count.load(), 1);
        const qel::collision::CollisionGroupsMap *groups = Handler::getInstance()->getCollisionGroups();
        QVERIFY(!groups->empty());
        for (const auto &model : *groups) {
            const qel::collision::CollisionGroups *shown = entry->collisionGroups->at(model.first);
            // Equal step counts show that nothing from an earlier step was left beside the result;
            // the area at step 0 alone would miss an extra one.
            QCOMPARE(model.second->getCollisionTimes(), shown->getCollisionTimes());
            QCOMPARE(model.second->getCollisonAreaForTimeT(0), shown->getCollisonAreaForTimeT(0));
        }
    }

    // The job is cleared from the list (a project load on a command thread) while the view
    // waits for a reader: nothing changes, nothing is announced, and the log says why.
    void aResultWhoseJobGoesWhileTheViewWaitsIsNotShownAndTheLogSaysWhy()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        GridJob *job = storedRunOfOnePlacement(models);
        QCOMPARE(job->getResults().size(), std::size_t(1));
        // Shown once: the steps a wrong deletion would take.
        manager->viewJobEntry(job, job->getResults().front());
        const qel::collision::CollisionGroupsMap *groups = Handler::getInstance()->getCollisionGroups();
        std::map<const qel::scene::SceneElement *, std::size_t> before;
        for (const auto &model : *groups) {
            before[model.first] = model.second->getCollisionTimes();
            QVERIFY(before[model.first] > 0);
        }
        testsupport::CapturedLog log;
        // Created after the first viewJobEntry, which announces events of its own; the zeros below
        // then belong to the second view alone.
        EventCounter deleted(qel::events::collision::ALLTIMESTEPS_DELETED);
        EventCounter current(qel::events::indentation::POSITION_CURRENT);
        WorkWaitingForAnAnswer reader(readingTheResults, [manager] { manager->clearJobs(); });
        QVERIFY(reader.holding());
        // The arguments are evaluated before the view starts to wait. Afterwards the job is gone
        // from the list and its pointer must not be followed, so the checks below do without it.
        manager->viewJobEntry(job, job->getResults().front());
        reader.join();
        QVERIFY2(reader.answered, "the application thread stood still behind a reader of the results");
        QVERIFY(manager->getJobs().empty());
        QVERIFY(log.sink->contains(QStringLiteral("The result was not shown")));
        QCOMPARE(deleted.count.load(), 0);
        QCOMPARE(current.count.load(), 0);
        // Clearing the list leaves the steps in the handler here, whereas deleteJob in
        // aResultIsPutIntoTheScene takes the shown job's steps along.
        for (const auto &model : *groups)
            QCOMPARE(model.second->getCollisionTimes(), before.at(model.first));
    }

    void anAbortMidRunKeepsWhatWasFoundAndGivesEverythingBack()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        std::atomic<bool> abort{false};
        EventCounter done(qel::events::indentation::GRIDJOB_DONE);
        // The abort comes as the first position is announced finished, so 0.95 is complete and 0.9
        // and 0.85 must not begin.
        EventCounter finished(qel::events::indentation::POSITION_CALCULATION_FINISHED,
                              [&abort](qel::main::Event *) { abort = true; });
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95, 0.9, 0.85}, {PlusX}, {0}));
        manager->startJob(job, &abort, false, true, false);
        QCOMPARE(finished.count.load(), 1);
        // GRIDJOB_DONE is announced for an aborted run too, and the job keeps the results found so
        // far.
        QCOMPARE(done.count.load(), 1);
        QCOMPARE(infoTexts(*job), QStringList({QStringLiteral("1 0 0 || 0.95 0 0 || 0")}));
        checkEverythingGivenBack();
    }

    void anExceptionInTheWorkerDeletesTheTimeStepsAndGivesEverythingBack()
    {
        CubeAndSlab models;
        testsupport::CapturedLog log;
        GridManager *manager = GridManager::getInstance();
        EventCounter done(qel::events::indentation::GRIDJOB_DONE);
        EventCounter deleted(qel::events::collision::ALLTIMESTEPS_DELETED);
        // The throw leaves the handler in the middle of the worker, before the first placement
        // gives a result. The run has to catch it, as an exception coming out of startJob would
        // end this test.
        EventCounter failing(qel::events::indentation::POSITION_CALCULATION_STARTED,
                             [](qel::main::Event *) { QEL_THROW(QStringLiteral("injected")); });
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95, 0.9}, {PlusX}, {0}));
        manager->startJob(job, nullptr, false, true, false);
        QCOMPARE(done.count.load(), 1);
        QCOMPARE(deleted.count.load(), 1);
        QVERIFY(job->getResults().empty());
        QVERIFY(log.sink->contains(QStringLiteral("injected")));
        checkEverythingGivenBack();
    }

    void aJobWithoutPositionsIsDeletedOnlyWhenItWasToBeStored()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        EventCounter done(qel::events::indentation::GRIDJOB_DONE);
        auto *kept = new GridJob(models.cube, models.slab, gridOf({}, {PlusX}, {0}));
        // A QPointer turns null when its object is destroyed, which allows asking whether the job
        // survived without touching it.
        QPointer<GridJob> watchKept(kept);
        manager->startJob(kept, nullptr, false, false, false);
        QVERIFY(watchKept);
        delete kept;
        auto *stored = new GridJob(models.cube, models.slab, gridOf({}, {PlusX}, {0}));
        QPointer<GridJob> watchStored(stored);
        // The job was to be stored, so it is the manager's to delete when there is nothing to
        // compute; stored must not be used after this call.
        manager->startJob(stored, nullptr, true, true, true);
        QVERIFY(!watchStored);
        QVERIFY(manager->getJobs().empty());
        QCOMPARE(done.count.load(), 0);
    }

    void aBusyJobIsNotDeleted()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        auto *job = new GridJob(models.cube, models.slab, gridOf({-5}, {PlusX}, {0}));
        bool deletedWhileRunning = true;
        // deleteJob is called from inside the run and has to answer false at once; waiting for the
        // run to end would block the run itself.
        EventCounter started(qel::events::indentation::POSITION_CALCULATION_STARTED,
                             [&](qel::main::Event *) { deletedWhileRunning = manager->deleteJob(job); });
        manager->startJob(job, nullptr, false, true, false);
        QVERIFY(!deletedWhileRunning);
        // Refining is a second reason to be busy, tested after the run has ended so that it has to
        // hold by itself. When it ends, the job can be deleted again.
        manager->setRefining(job, true);
        QVERIFY(!manager->deleteJob(job));
        manager->setRefining(job, false);
        QVERIFY(manager->deleteJob(job));
        QVERIFY(manager->getJobs().empty());
    }

    void aRunningJobStaysWhenTheListIsCleared_data()
    {
        // The list is cleared by a project opened or a model added or removed, on whatever
        // thread that happens: as the run's grid joins the scene (the job in the list, the
        // scene not yet held) and while a position is computed.
        QTest::addColumn<qel::events::EventId>("event");
        QTest::newRow("as its grid joins the scene") << qel::events::scene::SCENE_ELEMENT_ADDED;
        QTest::newRow("while a position is computed") << qel::events::indentation::POSITION_CALCULATION_STARTED;
    }
    void aRunningJobStaysWhenTheListIsCleared()
    {
        QFETCH(qel::events::EventId, event);
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95}, {PlusX}, {0}));
        bool cleared = false;
        bool kept = false;
        // Made after the models, so the first event seen belongs to the run. The handler acts
        // once; cleared is set before clearJobs, so an event raised while clearing returns at the
        // top.
        EventCounter clearing(event, [&](qel::main::Event *) {
            if (cleared)
                return;
            cleared = true;
            manager->clearJobs();
            const GridManager::JobList &jobs = manager->getJobs();
            // Looks for the pointer without following it, since the job would be gone if clearJobs
            // had deleted it.
            kept = std::find(jobs.begin(), jobs.end(), job) != jobs.end();
        });
        manager->startJob(job, nullptr, false, true, true);
        QVERIFY(cleared);
        QVERIFY2(kept, "the running job was deleted under its run");
        // The run went on with its job to the end.
        QCOMPARE(job->getResults().size(), std::size_t(1));
        manager->clearJobs();
        QVERIFY(manager->getJobs().empty());
    }

    // A project saved on another thread as a run starts: the run's job is in the list (as
    // its grid joins the scene) before its computation begins, which waits for the save. The
    // save leaves it out, without results as it is, and the next save has them.
    void aJobWhoseRunHasNotBegunIsLeftToTheNextSave()
    {
        CubeAndSlab models;
        GridManager *manager = GridManager::getInstance();
        auto *job = new GridJob(models.cube, models.slab, gridOf({0.95}, {PlusX}, {0}));
        bool saved = false;
        // True until the handler has looked, so an event that never came cannot pass for a save
        // without jobs.
        bool written = true;
        EventCounter joining(qel::events::scene::SCENE_ELEMENT_ADDED, [&](qel::main::Event *) {
            if (saved)
                return;
            saved = true;
            written = savedJobs() > 0;
        });
        manager->startJob(job, nullptr, false, true, true);
        QVERIFY(saved);
        QVERIFY2(!written, "a job without results was saved");
        QCOMPARE(job->getResults().size(), std::size_t(1));
        QCOMPARE(savedJobs(), 1);
        manager->clearJobs();
    }

private:
    /// How many jobs the module's save writes now.
    static int savedJobs()
    {
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        qel::io::VyrTarFile archive(&bytes);
        if (!archive.open(QIODevice::WriteOnly))
            return -1;
        qel::commands::indentation::Save(&archive).execute();
        int jobs = 0;
        // Adds 1 for a name in the job folder, as the condition is a bool used as a number. The
        // index lies in the same folder and is left out, so the index and one job give 1.
        for (const QString &name : archive.fileNames())
            jobs += name.startsWith(qel::commands::indentation::Load::EntryFolder) &&
                    name != qel::commands::indentation::Load::IndexEntry;
        return jobs;
    }

    OwnSettings m_Settings;
};

QTEST_MAIN(TestGridRun)
#include "tst_gridrun.moc"
