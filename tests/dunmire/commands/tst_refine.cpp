// "refine" on a job of four touching placements of a cube beside a slab, under the real
// default collision handler: refusals (nothing locked, no job, no savepoint), one or every
// iteration kept as a job with its distance halved per iteration, predefined entries in
// their order, no job when the sub-grids have no self angles, the refined job unchanged
// and the scene given back.

#include "dunmire/IndentationRunSupport.h"
#include "RunScriptLine.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/commands/Refine.h"
#include "dunmire/commands/SetIndentationSettings.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "marrable/HistoryHandler.h"

#include <QSettings>

#include <memory>
#include <mutex>

using namespace indentationrun;

namespace {

/// The job "base": the cube at x = 0.95, 0.9, 0.85 and 0.82 beside the slab, grid distance
/// 0.5, kept in the manager's list.
GridJob *baseJob(const CubeAndSlab &models)
{
    // Four positions with a single axis and a single angle give four placements, and the tests
    // count on them: four results, so that the valid result indices run from 0 to 3.
    auto *job = new GridJob(models.cube, models.slab, gridOf({0.95, 0.9, 0.85, 0.82}, {Vector4(1, 0, 0, 0)}, {0}));
    job->setName(QStringLiteral("base"));
    // The callers read the job's results straight after this returns, so the run has to be
    // finished by then, and the job has to stay in the manager's list because the script lines
    // look it up by the name "base".
    GridManager::getInstance()->startJob(job, nullptr, false, true, false);
    return job;
}

// Keeps the order of the manager's list. The abort test relies on that order when it takes
// names[1] for the first job added after "base".
QStringList jobNames()
{
    QStringList names;
    for (const GridJob *job : GridManager::getInstance()->getJobs())
        names << job->getName();
    return names;
}

} // namespace

// The tests share one pattern: build the models, run the base job, send one "refine" line through
// runScriptLine, then look at the manager's job list and at what the scene still holds. An empty
// string from runScriptLine means success, other text is the failure. Tests that watch the run
// itself hook an event function or a signal around that one line and take it off again before the
// first check.
class TestRefine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startRuns(); }
    // Qt Test calls this before each test function and again before each data row, so a row starts
    // without the jobs or settings of the row before it.
    void init()
    {
        resetRuns();
        // One test stores this key. Left in place, the value would decide how many jobs the
        // following tests get, and those expect the default of keeping only the last iteration.
        qelSettings()->remove(qel::commands::indentation::ShowOnlyLastRefineResultKey);
    }
    // Qt Test also calls this after a failed test, so a check that returns early from a test
    // function still gets its clean-up.
    void cleanup() { cleanRuns(); }
    void cleanupTestCase() { stopRuns(); }

    // Each row takes a working line and spoils one argument. The order is job, iterations, start
    // degree, degree reduction, self degree, self degree reduction, distance reduction, top usage,
    // distance multiplier, degree multiplier, self degree multiplier and, optionally, a list of
    // result indices.
    void refusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("no iteration") << "refine(base,0,5,0.2,2,0.2,0.5,5,1,0,1)" << "iterations have to be at least 1";
        QTest::newRow("a billion iterations") << "refine(base,1000000000,5,0.2,2,0.2,0.5,5,1,0,1)"
                                              << "iterations have to be at most 100";
        QTest::newRow("degree stepping") << "refine(base,1,-1,0.2,2,0.2,0.5,5,1,0,1)" << "start degree has to be >= 0";
        QTest::newRow("degree reduction 1") << "refine(base,1,5,1,2,0.2,0.5,5,1,0,1)"
                                            << "degree reduction has to be >= 0 and < 1";
        QTest::newRow("distance reduction 1") << "refine(base,1,5,0.2,2,0.2,1,5,1,0,1)"
                                              << "distance reduction has to be >= 0 and < 1";
        QTest::newRow("self reduction") << "refine(base,1,5,0.2,2,-0.1,0.5,5,1,0,1)"
                                        << "self degree reduction has to be >= 0 and < 1";
        QTest::newRow("top usage") << "refine(base,1,5,0.2,2,0.2,0.5,0,1,0,1)" << "top usage has to be >= 1";
        QTest::newRow("distance multiplier") << "refine(base,1,5,0.2,2,0.2,0.5,5,0,0,1)" << "distance multiplier to be >= 1";
        QTest::newRow("degree multiplier") << "refine(base,1,5,0.2,2,0.2,0.5,5,1,-1,1)" << "degree multiplier has to be >= 0";
        QTest::newRow("self multiplier") << "refine(base,1,5,0.2,2,0.2,0.5,5,1,0,0)"
                                         << "self degree multiplier has to be >= 1";
        // 1e400 is beyond the range of a double, so this row expects the general "refused" instead
        // of one of the command's own range messages.
        QTest::newRow("not finite") << "refine(base,1,1e400,0.2,2,0.2,0.5,5,1,0,1)" << "refused";
        QTest::newRow("unknown job") << "refine(other,1,5,0.2,2,0.2,0.5,5,1,0,1)" << "job not found";
        // The base job has four results, so 3 is the last index that exists.
        QTest::newRow("index beyond the results") << "refine(base,1,5,0.2,2,0.2,0.5,5,1,0,1,[7])" << "index not found";
        // The valid 0 in front must not rescue the list: one bad index refuses the whole line.
        QTest::newRow("negative index") << "refine(base,1,5,0.2,2,0.2,0.5,5,1,0,1,[0,-1])" << "index not found";
        // Counts are checked before a list is made.
        QTest::newRow("lattice beyond the limit") << "refine(base,1,5,0.2,2,0.2,0.5,5,100000,0,1)" << "";
    }
    void refusals()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        CubeAndSlab models;
        baseJob(models);
        // Taken after the base job has run, so that a difference can only come from the line under
        // test.
        const std::size_t savepoints = qel::history::HistoryHandler::getInstance()->getSavepoints().size();
        const QString failure = testsupport::runScriptLine(line);
        // An empty message in the row stands for "fails with some text", for rows where the
        // wording is not pinned down.
        if (message.isEmpty())
            QVERIFY(!failure.isEmpty());
        else
            QCOMPARE(failure, message);
        // The base job has to be the only one left: a refused line neither adds a job nor removes
        // the one it names.
        QCOMPARE(jobNames(), QStringList{QStringLiteral("base")});
        // Only rows with a known message are held to an unchanged savepoint count; the lattice row
        // is left out of this comparison.
        if (!message.isEmpty())
            QCOMPARE(qel::history::HistoryHandler::getInstance()->getSavepoints().size(), savepoints);
        checkEverythingGivenBack();
    }

    void theLastOrEveryIterationBecomesAJob_data()
    {
        QTest::addColumn<bool>("onlyLast");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<QList<double>>("distances");
        // The base grid has distance 0.5 and the line reduces by 0.5 per iteration: 0.5 becomes
        // 0.25 in iteration 0 and 0.125 in iteration 1. The reduction already applies to the first
        // iteration, so 0.5 itself does not appear in a refined job.
        QTest::newRow("only the last") << true << QStringList{"Iteration: 1 "} << QList<double>{0.125};
        QTest::newRow("every one") << false << QStringList{"Iteration: 0 ", "Iteration: 1 "} << QList<double>{0.25, 0.125};
    }
    void theLastOrEveryIterationBecomesAJob()
    {
        QFETCH(bool, onlyLast);
        QFETCH(QStringList, prefixes);
        QFETCH(QList<double>, distances);
        // Has to be stored before the line runs, since the command takes its choice between one
        // job and several from the settings.
        qelSettings()->setValue(qel::commands::indentation::ShowOnlyLastRefineResultKey, onlyLast);
        CubeAndSlab models;
        GridJob *base = baseJob(models);
        // Remembered to show at the end that refining leaves the source job's results alone.
        const std::size_t baseResults = base->getResults().size();
        QCOMPARE(baseResults, std::size_t(4));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("refine(base,2,5,0.2,2,0.2,0.5,5,1,0,1)")), QString());
        const GridManager::JobList &jobs = GridManager::getInstance()->getJobs();
        // This check also protects the loop below, which advances an iterator once per expected
        // prefix and would run past the end of a shorter list.
        QCOMPARE(int(jobs.size()), 1 + prefixes.size());
        // The base job was added first and stays at the front; the refined jobs follow in the
        // order of their iterations.
        auto job = std::next(jobs.begin());
        for (int i = 0; i < prefixes.size(); ++i, ++job) {
            // Only the start of the name is fixed. The blank at the end of each prefix belongs to
            // the check: without it "Iteration: 1" would also match a name starting with
            // "Iteration: 10".
            QVERIFY2((*job)->getName().startsWith(prefixes[i]), qPrintable((*job)->getName()));
            QCOMPARE((*job)->getGrid()->getDistance(), distances[i]);
            QVERIFY(!(*job)->getResults().empty());
            // Every result points into its own job's grid.
            for (const GridJob::GridResultEntry *entry : (*job)->getResults())
                QVERIFY(entry->positionIndex < (*job)->getGrid()->getPositions()->size());
        }
        QCOMPARE(base->getResults().size(), baseResults);
        // The sub-grids are working material of the command, so none of them may stay behind as a
        // scene element.
        QVERIFY(scene()->getSceneElementsOfType(QStringLiteral("SceneGrid")).empty());
        checkEverythingGivenBack();
    }

    // Tells the order of refinement from the order in which the sub-grids start, by recording the
    // centre of each one. The list [3,0] runs against the sorted order, so a command that sorted
    // or ignored the list would record other centres.
    void predefinedEntriesAreRefinedInTheirOrder()
    {
        CubeAndSlab models;
        GridJob *base = baseJob(models);
        // The indices in the script line count in this sorted list, not in the order in which the
        // placements were calculated.
        const GridJob::ResultList sorted = base->getSortedResults();
        // The positions are copied by value before the line runs: index 3 first, then index 0,
        // just as the line lists them.
        const std::vector<Vector4> expected{*(*std::next(sorted.begin(), 3))->position, *sorted.front()->position};
        // The first position of a sub-grid is its centre: the refined entry's position.
        std::vector<Vector4> centres;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::indentation::POSITION_CALCULATION_STARTED,
            qel::main::EventFunction([&](qel::main::Event *e) {
                // The sender is the sub-grid being run, and the event's data points at the
                // position that is starting.
                const auto *grid = static_cast<const Grid *>(e->getSender());
                // Compares addresses, not coordinates: the event carries a pointer into the grid's
                // own position list, so only the first element itself matches, even if another
                // position had equal values.
                if (grid->getPositions()->front() == e->getData())
                    centres.push_back(*static_cast<const Vector4 *>(e->getData()));
            }),
            this);
        // With a single iteration each listed entry gets one sub-grid, which makes exactly two
        // centres.
        const QString failure = testsupport::runScriptLine(QStringLiteral("refine(base,1,5,0.2,2,0.2,0.5,5,1,0,1,[3,0])"));
        // Comes before the checks because a failing QCOMPARE returns from the function at once.
        // The event function would then stay registered with a reference to the destroyed local
        // vector.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        QCOMPARE(failure, QString());
        QCOMPARE(centres, expected);
    }

    // Top usage is 1 in these rows, so each iteration refines a single entry and the expected list
    // has one number per iteration.
    void everySubGridTurnsToBothSidesOfItsEntry_data()
    {
        // The line, and the directions of each sub-grid in the order they run (one entry per
        // iteration): (2 * degree multiplier + 1)^2 around the entry, and its own once more.
        QTest::addColumn<QString>("line");
        // Multiplier 2 gives (2 * 2 + 1)^2 + 1 = 26 directions and multiplier 1 gives (2 * 1 +
        // 1)^2 + 1 = 10.
        QTest::addColumn<QList<int>>("directions");
        // The defaults reduce 5 deg to 4: 90 deg + 2 * 4 deg is reached only but for rounding.
        QTest::newRow("5 then 4 degrees") << "refine(base,2,5,0.2,2,0.2,0.5,1,1,2,1)" << QList<int>{26, 26};
        QTest::newRow("4 degrees from the start") << "refine(base,1,4,0.2,2,0.2,0.5,1,1,2,1)" << QList<int>{26};
        QTest::newRow("three iterations, multiplier 1") << "refine(base,3,5,0.2,2,0.2,0.5,1,1,1,1)"
                                                         << QList<int>{10, 10, 10};
        // Multiplier 0 departs from the formula: the entry's direction is expected once, so the
        // count is 1 and not 1 + 1 = 2.
        QTest::newRow("the entry's own direction only") << "refine(base,1,5,0.2,2,0.2,0.5,1,1,0,1)" << QList<int>{1};
    }
    void everySubGridTurnsToBothSidesOfItsEntry()
    {
        QFETCH(QString, line);
        QFETCH(QList<int>, directions);
        CubeAndSlab models;
        baseJob(models);
        QList<int> counted;
        // Guards the list in case the event is raised on more than one thread.
        std::mutex countedMutex;
        // The first position of a sub-grid starts once per sub-grid.
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::indentation::POSITION_CALCULATION_STARTED,
            qel::main::EventFunction([&](qel::main::Event *e) {
                const auto *grid = static_cast<const Grid *>(e->getSender());
                if (grid->getPositions()->front() == e->getData()) {
                    std::lock_guard<std::mutex> lock(countedMutex);
                    // Appended as the sub-grids start, so the comparison below checks the sequence
                    // of the iterations as well as the counts.
                    counted << int(grid->getRotations()->size());
                }
            }),
            this);
        const QString failure = testsupport::runScriptLine(line);
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        QCOMPARE(failure, QString());
        QCOMPARE(counted, directions);
        checkEverythingGivenBack();
    }

    // An abort is no failure: the line returns an empty string, and what was finished before it
    // becomes a job. The direct connection matters, as it runs the handler inside the emitting
    // call, so the abort is set before the command goes on to the second entry.
    void anAbortKeepsTheFinishedSubJobsAndGivesEverythingBack()
    {
        CubeAndSlab models;
        baseJob(models);
        auto *processor = qel::main::CommandProcessor::getInstance();
        // Aborted as the second entry's sub-job starts: the first one's results are kept.
        const auto connection = QObject::connect(
            processor, &qel::main::CommandProcessor::commandTextChanged, processor,
            [](qel::main::Command *command, const QString &text) {
                // Both counters start at 0, so this text belongs to the second entry of the first
                // iteration, when exactly one sub-job is complete.
                if (text == QStringLiteral("iteration: 0, subiteration: 1"))
                    command->abort();
            },
            Qt::DirectConnection);
        const QString failure = testsupport::runScriptLine(QStringLiteral("refine(base,2,5,0.2,2,0.2,0.5,5,1,0,1)"));
        // The processor outlives this test, and a handler left connected would abort later
        // refinements that report the same text.
        QObject::disconnect(connection);
        QCOMPARE(failure, QString());
        const QStringList names = jobNames();
        // The base job and one refined job: the second iteration was requested but must not have
        // begun, and the partial first iteration is kept in its place.
        QCOMPARE(names.size(), 2);
        QVERIFY2(names[1].startsWith(QStringLiteral("Iteration: 0 ")), qPrintable(names[1]));
        QVERIFY(scene()->getSceneElementsOfType(QStringLiteral("SceneGrid")).empty());
        checkEverythingGivenBack();
    }

    // The expected values fit 100 * (i + 1) * (j + 1) / (iterations * top usage) for entry j of
    // iteration i, both from 0. With 2 * 5 = 10 below the line, iteration 0 reports 10, 20, 30 and
    // iteration 1 reports 20, 40 and so on, so the value drops from 30 to 20 between them.
    void progressCountsTheRefinedEntriesOfAllIterations()
    {
        CubeAndSlab models;
        baseJob(models);
        auto *processor = qel::main::CommandProcessor::getInstance();
        std::vector<int> progress;
        const auto connection = QObject::connect(
            processor, &qel::main::CommandProcessor::commandProgressChanged, processor,
            [&progress](qel::main::Command *command, int percent) {
                // The signal belongs to the processor and names the command it is about; other
                // commands' progress must not mix into the list.
                if (command->getScriptName() == QStringLiteral("refine"))
                    progress.push_back(percent);
            },
            Qt::DirectConnection);
        // Three entries, top usage 5, two iterations: 10, 20, 30 in the first iteration, then
        // steps of 20 for as many entries as the selection kept.
        const QString failure =
            testsupport::runScriptLine(QStringLiteral("refine(base,2,5,0.2,2,0.2,0.5,5,1,0,1,[0,1,2])"));
        // The handler writes to a local vector, so it has to be gone before this function can
        // return.
        QObject::disconnect(connection);
        QCOMPARE(failure, QString());
        // Shows that the second iteration reported something, and makes begin() + 3 below a valid
        // iterator.
        QVERIFY(progress.size() > 3);
        QCOMPARE(std::vector<int>(progress.begin(), progress.begin() + 3), std::vector<int>({10, 20, 30}));
        // Index 3 is the first report of the second iteration: k = 3 gives 20, k = 4 gives 40.
        for (std::size_t k = 3; k < progress.size(); ++k)
            QCOMPARE(progress[k], 20 * int(k - 2));
    }

    void theSelectionKeepsTheBestPlacementPerPosition_data()
    {
        // Entries: position x, info text, area. The refined entry (used) sits at x = 0 with
        // info "r" and area 2.
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<QStringList>("infos");
        QTest::addColumn<QList<double>>("areas");
        QTest::addColumn<QStringList>("kept");
        // Position x = 1 was not refined before, so only the two candidates compete and area 1.5
        // beats 1.0.
        QTest::newRow("same position, the larger survives")
            << QList<double>{1, 1} << QStringList{"a", "b"} << QList<double>{1.0, 1.5} << QStringList{"b"};
        // The gain of 0.00004 disappears in the rounding, so the areas count as equal and the
        // placement already refined keeps its position.
        QTest::newRow("at the refined position another placement must be better")
            << QList<double>{0, 0} << QStringList{"r", "c"} << QList<double>{2.0, 2.00004} << QStringList{"r"};
        // A gain of 0.0001 survives the rounding, so "c" replaces "r" and only one placement
        // remains for the position.
        QTest::newRow("better once rounded")
            << QList<double>{0, 0} << QStringList{"r", "c"} << QList<double>{2.0, 2.0001} << QStringList{"c"};
        // "r" is no better than the refined entry, being that very placement, and still stays. The
        // result is ordered by area, largest first, so "d" with 3.0 precedes "r" with 2.0 although
        // it was added later.
        QTest::newRow("the refined placement itself stays")
            << QList<double>{0, 2} << QStringList{"r", "d"} << QList<double>{2.0, 3.0} << QStringList{"d", "r"};
    }
    void theSelectionKeepsTheBestPlacementPerPosition()
    {
        QFETCH(QList<double>, xs);
        QFETCH(QStringList, infos);
        QFETCH(QList<double>, areas);
        QFETCH(QStringList, kept);
        using Entry = qel::commands::indentation::Refine::Entry;
        // The entries point at their positions and the working list points at the entries. Holding
        // each object by its own unique_ptr keeps those addresses fixed while the vectors grow.
        std::vector<std::unique_ptr<Vector4>> positions;
        std::vector<std::unique_ptr<Entry>> entries;
        GridJob::ResultList working;
        for (int i = 0; i < xs.size(); ++i) {
            positions.emplace_back(new Vector4(xs[i], 0, 0, 1));
            entries.emplace_back(new Entry);
            entries.back()->position = positions.back().get();
            entries.back()->info = infos[i];
            entries.back()->area = areas[i];
            working.push_back(entries.back().get());
        }
        Vector4 refinedPosition(0, 0, 0, 1);
        // A separate object from the "r" in the working list, so the selection has to recognise
        // the refined placement by its contents and not by its address.
        Entry refined;
        refined.position = &refinedPosition;
        refined.info = QStringLiteral("r");
        refined.area = 2.0;
        // The key must come from getPositionKey, the function that makes positions comparable; a
        // key written by hand might not match the candidates at x = 0.
        const std::map<QString, Entry *> used{{GridJob::getPositionKey(&refined), &refined}};
        QStringList selected;
        // Called directly with hand-made entries, so this test needs neither a base job nor the
        // scene.
        for (const Entry *entry : qel::commands::indentation::Refine::selectNext(working, used))
            selected << entry->info;
        QCOMPARE(selected, kept);
    }

    // The fifth argument, the self degree, is 0 here. The line still succeeds with an empty
    // string, but no job is added, not even an empty one.
    void noSelfAnglesGiveNoJob()
    {
        CubeAndSlab models;
        baseJob(models);
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("refine(base,2,5,0.2,0,0.2,0.5,5,1,0,1)")), QString());
        QCOMPARE(jobNames(), QStringList{QStringLiteral("base")});
        checkEverythingGivenBack();
    }

private:
    // As a member it is constructed before initTestCase and destroyed after cleanupTestCase, so it
    // spans all uses of the settings in this class.
    OwnSettings m_Settings;
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated .moc has to be included
// here, after the class definition.
QTEST_MAIN(TestRefine)
#include "tst_refine.moc"
