/*
 * Refines a finished grid job by searching again, with finer steps, around its best results.
 * execute() reads and checks the settings, takes the run claim and scene locks, and then iterates:
 * refineGrid() lays a small grid around each chosen entry, a sub-job evaluates it, the results are
 * pooled, and selectNext() picks what the next iteration refines. Entries and grid vectors change
 * hands by raw pointer, so a Run object owns whatever no job owns at the moment and deletes the
 * rest at the end. Result jobs go to the grid manager's list.
 */
#include "dunmire/commands/Refine.h"

#include "dunmire/commands/Refusal.h"
#include "dunmire/commands/SetIndentationSettings.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/grid/GridBuilder.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/math/Flush.h"
#include "kestovar/controller/Handler.h"
#include "marrable/HistoryHandler.h"
#include "menrith/commands/RunTearDown.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>

namespace qel {
namespace commands {
namespace indentation {

using qel::indentation::Grid;
using qel::indentation::GridBuilder;
using qel::indentation::GridJob;
using qel::indentation::GridManager;

namespace {
constexpr double Pi = 3.141592653589793;

double radians(double degrees)
{
    return degrees / 180.0 * Pi;
}

// Rounds to four decimals, halves upwards: 1.23456 becomes floor(12345.6 + 0.5) / 10000 = 1.2346.
// Used to compare areas without taking numerical noise for an improvement.
double rounded4(double x)
{
    return std::floor(x * 1e4 + 0.5) / 1e4;
}

// Sorts the largest area first. It has to stay a strict comparison, as the list sort needs one;
// equal areas keep their earlier order.
bool greaterArea(const GridJob::GridResultEntry *a, const GridJob::GridResultEntry *b)
{
    return a->area > b->area;
}

// The constructor registers the parameters and execute() reads them under these same names. The
// multiplier names that differ between the two sets are spelled out in both places and must be
// changed together.
const QString JobName = QStringLiteral("gridjob name");
const QString Iterations = QStringLiteral("max iterations");
const QString DegreeStepping = QStringLiteral("degree stepping");
const QString DegreeReduction = QStringLiteral("degree reduction");
const QString SelfStepping = QStringLiteral("self degree stepping");
const QString SelfReduction = QStringLiteral("self degree reduction");
const QString DistanceReduction = QStringLiteral("distance reduction");
const QString TopUsage = QStringLiteral("top usage");
const QString Entries = QStringLiteral("index entries in the result list");
} // namespace

struct Refine::Run
{
    // Runs on every way out of execute(). Entries may point into the grids of result jobs, so
    // those jobs are opened to deletion only after the loose entries are gone.
    ~Run()
    {
        for (GridJob *job : subJobs)
            delete job;
        for (Entry *entry : looseEntries)
            delete entry;
        for (Vector4 *vector : looseVectors)
            delete vector;
        GridManager *manager = GridManager::getInstance();
        for (const GridJob *job : resultJobs)
            manager->setRefining(job, false);
    }
    // Sub-jobs of the current iteration, owned here until their results are collected; the list is
    // emptied before the next iteration starts.
    std::list<GridJob *> subJobs;
    /// Taken from finished sub-jobs, not (yet) given to a result job.
    std::set<Entry *> looseEntries;
    // Positions and directions from the sub-jobs' grids. A set, so that each pointer is deleted
    // once; vectors leave it when a result job's grid takes them over.
    std::set<Vector4 *> looseVectors;
    /// Result jobs of this run: in the manager's list, kept from deletion until the end
    /// (entries of the run may point into their grids).
    std::vector<const GridJob *> resultJobs;
};

const QString Refine::CommandName = QStringLiteral("refine");

qel::main::Command *Refine::create()
{
    return new Refine();
}

Refine::Refine()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Refines a gridjob"), CommandName),
              new qel::main::CommandGUIDescriptor(4, QStringLiteral("gridjobs"), 0, CommandName,
                                                  QStringLiteral("Refine"))),
      mp_EntriesCastClass(new qel::main::VectorCastClass<int>())
{
    m_CommandExecution = InOwnThread;
    m_Abortable = true;
    // Builds both sets in one loop: set 0 refines from the best results down, set 1 has one more
    // parameter that picks results by index. execute() checks for exactly 11 or 12 parameters, so
    // a new one must be counted there too.
    for (int id = 0; id < 2; ++id) {
        qel::main::ParameterSet set(id, id == 0 ? QStringLiteral("Refine all") : QStringLiteral("Refine predefined points"));
        auto add = [&set](qel::main::AbstractParameter *parameter, const char *defaultValue) {
            if (defaultValue)
                parameter->setDefaultParameterForDefaultGUI(QString::fromLatin1(defaultValue));
            set.addParameter(parameter);
        };
        auto integer = [](const QString &name, const char *help) {
            return new qel::main::Parameter<int>(name, QString::fromLatin1(help), QString(), true);
        };
        auto number = [](const QString &name, const char *help) {
            return new qel::main::Parameter<double>(name, QString::fromLatin1(help), QString(), true);
        };
        add(new qel::main::Parameter<QString>(JobName, QStringLiteral("the name of the gridjob to refine"), QString(), true),
            nullptr);
        add(integer(Iterations, "the number of iterations to use for refinment"), "2");
        add(number(DegreeStepping, "degrees to step from the current rotation"), "5");
        // Used as a fraction, not as a percentage: 0.2 multiplies the stepping by 0.8 after each
        // iteration, and 20 would be refused.
        add(number(DegreeReduction, "degree reduction per iteration step in %"), "0.2");
        add(number(SelfStepping, "stepping for self rotation"), "2");
        add(number(SelfReduction, "degree reduction per iteration step in %"), "0.2");
        add(number(DistanceReduction, "distance reduction per iteration step in %"), "0.5");
        add(integer(TopUsage, "the number of used top values"), "5");
        add(integer(id == 0 ? QStringLiteral("distance multiplier") : QStringLiteral("distance multiplie"),
                    "the number of times to use the distance as radius"),
            "2");
        add(integer(QStringLiteral("degree multiplier"), "the number of times to use the degree for the direction shield"),
            "2");
        add(integer(id == 0 ? QStringLiteral("self degree multiplier") : QStringLiteral("self degree multipliers"),
                    "the number of times to use the degree for self rotation"),
            "2");
        if (id == 1) {
            auto *entries = new qel::main::Parameter<std::vector<int>>(Entries, QStringLiteral("entries"), QString(), true);
            entries->setCastClass(mp_EntriesCastClass);
            add(entries, nullptr);
        }
        addParameterSet(set);
    }
}

Refine::~Refine()
{
    // The entries parameter uses the converter; it goes first.
    getParameterSets().clear();
    delete mp_EntriesCastClass;
}

// Chooses the entries worth refining next, best area first and at most one for each position key.
// The map holds the entries just refined; they must still be alive, as their info and area are
// read here.
GridJob::ResultList Refine::selectNext(GridJob::ResultList working, const std::map<QString, Entry *> &used)
{
    working.sort(&greaterArea);
    GridJob::ResultList kept;
    std::set<QString> keptKeys;
    for (Entry *entry : working) {
        const QString key = GridJob::getPositionKey(entry);
        // A position that was just refined comes back only with the same info or with a larger
        // area at four decimals. Against a refined area of 12.00001, an entry with different info
        // and 12.00004 is dropped, since both round to 12, while 12.0002 stays.
        const auto refined = used.find(key);
        if (refined != used.end() && entry->info != refined->second->info
            && !(rounded4(entry->area) > rounded4(refined->second->area)))
            continue;
        // The list is sorted, so the first entry to claim a key has the largest area. Entries
        // dropped above have not claimed it and do not block a later one.
        if (!keptKeys.insert(key).second)
            continue;
        kept.push_back(entry);
    }
    return kept;
}

// Builds the grid around one entry: positions in a sphere, directions in a patch and a range of
// self angles. Mind the units: s is in degrees and converted here, while r is already in radians.
// The shield is the caller's and is overwritten for each entry.
Grid *Refine::refineGrid(const Entry *entry, const Settings &settings, double d, double s, double r,
                         qel::indentation::ShieldInfo &shield, const GridJob *job)
{
    const GridBuilder::Matrix t = job->getStaticElement()->transformMatrix();
    const GridBuilder::Matrix inverse = t.getInverse();
    // The multiplier counts spacings on each side: with d = 0.5 and a multiplier of 2, the sphere
    // has a radius of 1.
    const double radius = settings.distanceMultiplier * d;
    shield.directionStepping = r;
    // The range is centred on the entry's own self angle. A stepping of 2 degrees with a
    // multiplier of 2 reaches from 4 degrees below it to 4 degrees above.
    shield.directionSteppingStart = entry->selfAngle - settings.selfMultiplier * r;
    shield.directionSteppingEnd = entry->selfAngle + settings.selfMultiplier * r;
    // Every count is checked before a list is made: the multipliers come from the line.
    const double directionCount =
        settings.degreeMultiplier > 0 ? double(2 * settings.degreeMultiplier + 1) * (2 * settings.degreeMultiplier + 1) + 1
                                      : 1.0;
    // The direction count is the square patch plus the entry's own direction: a multiplier of 2
    // gives 5 * 5 + 1 = 26, and 0 leaves just the one.
    const QString limits = Grid::checkLimits(GridBuilder::countSpherePositions(radius, d), directionCount,
                                             Grid::countSelfAngles(shield, false));
    if (!limits.isEmpty())
        refuse(limits);

    // The deleter frees the list together with its vectors if anything throws before the grid
    // takes them over.
    std::unique_ptr<Grid::VectorList, void (*)(Grid::VectorList *)> positions(new Grid::VectorList, &Grid::deleteVectors);
    std::unique_ptr<Grid::VectorList, void (*)(Grid::VectorList *)> directions(new Grid::VectorList, &Grid::deleteVectors);
    const GridBuilder::Matrix identity = GridBuilder::Matrix::identity();
    GridBuilder::buildSpherePositions(*positions, radius, d, &identity);
    // The entry's position is taken into the static element's own frame. The sphere is built
    // around the origin there, shifted by this vector and brought back with the element's
    // transform, so its axes follow the element.
    const Vector4 v = inverse * *entry->position;
    for (Vector4 *p : *positions) {
        Vector4 moved(qel::math::flushed((*p)[0] + v[0]), qel::math::flushed((*p)[1] + v[1]),
                      qel::math::flushed((*p)[2] + v[2]), 1.0);
        *p = t * moved;
    }
    if (settings.degreeMultiplier > 0) {
        const double k = settings.degreeMultiplier;
        const double stepping = radians(s);
        qel::indentation::ShieldInfo patch;
        patch.radianPolarStepping = stepping;
        // Both angles run around 90 degrees, with the entry's direction handed over as the
        // reference. With a stepping of 5 and a multiplier of 2 they go from 80 to 100 degrees,
        // five values each.
        const double from = Pi / 2 - k * stepping;
        const double to = Pi / 2 + k * stepping;
        GridBuilder::buildShieldDirections(*directions, patch, stepping, *entry->direction, from, to, from, to);
    }
    // The entry's own direction once more: a direction (fourth component 0).
    const Vector4 &own = *entry->direction;
    directions->push_back(new Vector4(own[0], own[1], own[2], 0.0));
    // release() passes both lists to the grid, which owns them from here on. Offset and parallel
    // setting come from the job being refined, so the sub-grid is evaluated in the same way.
    return new Grid(Grid::FULL_SPHERE, &shield, positions.release(), directions.release(), d, radius,
                    job->getGrid()->getOffset(), int(job->getGrid()->getParallel()), false, QString());
}

// All input is checked before anything is locked or changed, so a refusal up to that point needs
// no clean-up.
void Refine::execute()
{
    const qel::main::CommandParameters parameters(*this);
    const QString failure = QStringLiteral("Parameter failure");
    const int setId = parameters.setId();
    if ((setId != 0 && setId != 1) || !parameters.parameterSet()
        || parameters.parameterSet()->getParameterList().size() != (setId == 0 ? 11u : 12u))
        refuse(failure);
    Settings settings;
    QString jobName;
    std::vector<int> indices;
    const QString distanceMultiplier = setId == 0 ? QStringLiteral("distance multiplier") : QStringLiteral("distance multiplie");
    const QString selfMultiplier =
        setId == 0 ? QStringLiteral("self degree multiplier") : QStringLiteral("self degree multipliers");
    // The chain stops at the first parameter that cannot be read, and the index list is asked for
    // in set 1 only. The finite check matters for the range checks below: NaN compares false with
    // everything and would pass them.
    if (!parameters.read(JobName, jobName) || !parameters.read(Iterations, settings.iterations)
        || !parameters.read(DegreeStepping, settings.degreeStepping)
        || !parameters.read(DegreeReduction, settings.degreeReduction)
        || !parameters.read(SelfStepping, settings.selfStepping) || !parameters.read(SelfReduction, settings.selfReduction)
        || !parameters.read(DistanceReduction, settings.distanceReduction) || !parameters.read(TopUsage, settings.topUsage)
        || !parameters.read(distanceMultiplier, settings.distanceMultiplier)
        || !parameters.read(QStringLiteral("degree multiplier"), settings.degreeMultiplier)
        || !parameters.read(selfMultiplier, settings.selfMultiplier) || (setId == 1 && !parameters.read(Entries, indices))
        || !qel::commands::scene::allFinite({settings.degreeStepping, settings.degreeReduction, settings.selfStepping,
                                             settings.selfReduction, settings.distanceReduction}))
        refuse(failure);
    const double selfStepping = radians(settings.selfStepping);
    const bool showOnlyLast = qelSettings()->value(ShowOnlyLastRefineResultKey, true).toBool();

    if (settings.iterations < 1)
        refuse(QStringLiteral("iterations have to be at least 1"));
    // Every iteration narrows the sub-grids by the reductions: far beyond this count they
    // are finer than the positions' precision, and a run would only repeat itself.
    if (settings.iterations > MaxIterations)
        refuse(QStringLiteral("iterations have to be at most %1").arg(MaxIterations));
    if (settings.degreeStepping < 0)
        refuse(QStringLiteral("start degree has to be >= 0"));
    // A reduction of 1 would make the factor 1 - reduction zero and collapse the stepping; a
    // negative one would widen the search instead of narrowing it.
    if (settings.degreeReduction < 0 || settings.degreeReduction >= 1)
        refuse(QStringLiteral("degree reduction has to be >= 0 and < 1"));
    if (settings.distanceReduction < 0 || settings.distanceReduction >= 1)
        refuse(QStringLiteral("distance reduction has to be >= 0 and < 1"));
    if (settings.selfReduction < 0 || settings.selfReduction >= 1)
        refuse(QStringLiteral("self degree reduction has to be >= 0 and < 1"));
    if (settings.topUsage < 1)
        refuse(QStringLiteral("top usage has to be >= 1"));
    if (settings.distanceMultiplier < 1)
        refuse(QStringLiteral("distance multiplier to be >= 1"));
    // Zero is allowed here, unlike for the other multipliers: the entry's direction is then kept
    // and only position and self angle are varied.
    if (settings.degreeMultiplier < 0)
        refuse(QStringLiteral("degree multiplier has to be >= 0"));
    if (settings.selfMultiplier < 1)
        refuse(QStringLiteral("self degree multiplier has to be >= 1"));

    GridManager *manager = GridManager::getInstance();
    GridJob *job = nullptr;
    for (GridJob *candidate : manager->getJobs())
        if (candidate->getName() == jobName) {
            job = candidate;
            break;
        }
    if (!job)
        refuse(QStringLiteral("job not found"));
    // refineGrid() uses the grid and the static element without a check of its own, so both have
    // to be there.
    if (!job->getGrid() || !job->getStaticElement() || !job->getMovingElement())
        refuse(QStringLiteral("the job's models are not in the scene"));

    GridJob::ResultList working = job->getSortedResults();
    if (setId == 1) {
        // Indices count from 0 in the list sorted by the job, hence the copy into a vector for
        // direct access. The chosen entries keep the order they were given in, and top usage still
        // limits how many are refined.
        const std::vector<Entry *> sorted(working.begin(), working.end());
        GridJob::ResultList chosen;
        for (int index : indices) {
            if (index < 0 || std::size_t(index) >= sorted.size())
                refuse(QStringLiteral("index not found"));
            chosen.push_back(sorted[std::size_t(index)]);
        }
        working = chosen;
    }

    // From here on everything taken is given back in reverse order on every way out.
    qel::commands::trajectory::RunTearDown tearDown;
    qel::collision::Handler *tools = qel::collision::Handler::getInstance();
    if (!tools->claimRun())
        refuse(qel::collision::Handler::runClaimedText());
    tearDown.push([tools] { tools->releaseRun(); });
    // The first iteration works on entries that belong to this job, so it has to outlive the run.
    manager->setRefining(job, true);
    tearDown.push([manager, job] { manager->setRefining(job, false); });
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // Each sub-grid is placed with the static element's current transform, so the elements must
    // stay where they are for the whole run.
    scene->transformLock();
    tearDown.push([scene] { scene->transformUnlock(); });
    // Structure changes are refused from here on; one still running is waited for.
    qel::scene::structureholders::beginComputation(*scene);
    tearDown.push([scene] { qel::scene::structureholders::endComputation(*scene); });
    // Declared after the tear-down and so destroyed before it: the leftovers are deleted while the
    // locks and the run claim are still held.
    Run run;

    qel::history::HistoryHandler *history = qel::history::HistoryHandler::getInstance();
    history->executeCreateSavepoint(history->timedSavepointName(QStringLiteral("Indentation Refine")), QStringList());

    double d = job->getGrid()->getDistance();
    // A copy, because refineGrid() overwrites the self-angle fields and the original job must keep
    // its own.
    qel::indentation::ShieldInfo shield = *job->getGrid()->getShieldInfo();
    double r = selfStepping;
    double s = settings.degreeStepping;
    for (int i = 0; i < settings.iterations && !isAborted(); ++i) {
        // The distance is reduced before its first use, the two angle steppings only at the end of
        // an iteration. With the default settings, iteration 0 uses half the job's distance with 5
        // and 2 degrees, iteration 1 a quarter of it with 4 and 1.6 degrees.
        d *= 1.0 - settings.distanceReduction;
        std::map<QString, Entry *> used;
        int j = 0;
        for (Entry *entry : working) {
            if (j >= settings.topUsage || isAborted())
                break;
            // An entry read without its place in the grid has nothing to refine around.
            if (!entry->position || !entry->direction)
                continue;
            updateText(QStringLiteral("iteration: %1, subiteration: %2").arg(i).arg(j));
            used.emplace(GridJob::getPositionKey(entry), entry);
            Grid *grid = refineGrid(entry, settings, d, s, r, shield, job);
            auto *subJob = new GridJob(job->getMovingElement(), job->getStaticElement(), grid);
            // Listed before it starts, so that the run deletes it if startJob() throws.
            run.subJobs.push_back(subJob);
            manager->startJob(subJob, &m_Abort, false, false, true);
            // An interrupted sub-job is thrown away. It leaves the list first, or the run would
            // delete it a second time; the sub-jobs finished before it are still collected below.
            if (isAborted()) {
                run.subJobs.pop_back();
                delete subJob;
                break;
            }
            ++j;
            updateProcessed(int(double((i + 1) * j) / double(settings.topUsage * settings.iterations) * 100.0));
        }

        // An abort also stores, so the results reached so far are not lost when only the last
        // iteration is wanted.
        const bool store = !showOnlyLast || i + 1 == settings.iterations || isAborted();
        Grid::VectorList positions;
        Grid::VectorList directions;
        working.clear();
        for (GridJob *subJob : run.subJobs) {
            const GridJob::ResultList sorted = subJob->getSortedResults();
            working.insert(working.begin(), sorted.begin(), sorted.end());
            // The run takes over the entries before the sub-job lets go of them and is deleted. In
            // an iteration that is not stored they stay with the run, as the next one still reads
            // them.
            run.looseEntries.insert(sorted.begin(), sorted.end());
            for (Vector4 *p : *subJob->getGrid()->getPositions()) {
                positions.push_back(p);
                run.looseVectors.insert(p);
            }
            for (Vector4 *v : *subJob->getGrid()->getRotations()) {
                directions.push_back(v);
                run.looseVectors.insert(v);
            }
            subJob->releaseResults();
            delete subJob;
        }
        run.subJobs.clear();
        // Reached when no sub-job was finished or none gave a result: there is nothing to store or
        // to select from.
        if (working.empty())
            break;

        if (store) {
            auto *positionList = new Grid::VectorList(positions);
            auto *directionList = new Grid::VectorList(directions);
            // The new lists hold the same pointers, not copies. Their vectors now belong to the
            // result grid, so the run must forget them or they would be deleted twice.
            for (Vector4 *v : positions)
                run.looseVectors.erase(v);
            for (Vector4 *v : directions)
                run.looseVectors.erase(v);
            auto *grid = new Grid(Grid::FULL_SPHERE, &shield, positionList, directionList, d,
                                  settings.distanceMultiplier * d, job->getGrid()->getOffset(),
                                  int(job->getGrid()->getParallel()), false, QString());
            auto *result = new GridJob(job->getMovingElement(), job->getStaticElement(), grid);
            // The best ones (as many as the stored-results setting keeps) go to the job;
            // the others stay the run's while the selection below still reads them.
            GridJob::ResultList ranked = working;
            ranked.sort(&greaterArea);
            const int keep = qelSettings()->value(NumberOfStoredResultsKey, 50).toInt();
            GridJob::ResultList taken;
            for (Entry *entry : ranked) {
                // A negative setting keeps everything. With 120 entries and a limit of 50, the job
                // gets the 50 largest areas and the other 70 stay with the run until it ends.
                if (keep >= 0 && taken.size() >= std::size_t(keep))
                    break;
                taken.push_back(entry);
                run.looseEntries.erase(entry);
            }
            result->setResults(taken);
            result->acquireIndicies();
            result->setName(QStringLiteral("Iteration: %1 ").arg(i) + result->getName());
            // Marked and noted before it enters the manager's list, so it cannot be deleted there
            // while the run still needs it, and the mark is lifted again even if adding fails.
            manager->setRefining(result, true);
            run.resultJobs.push_back(result);
            manager->addJob(result);
        }

        // Selects from all entries of the iteration, not just from those stored.
        working = selectNext(working, used);
        s *= 1.0 - settings.degreeReduction;
        r *= 1.0 - settings.selfReduction;
    }
}

} // namespace indentation
} // namespace commands
} // namespace qel
