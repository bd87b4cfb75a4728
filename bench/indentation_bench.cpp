// Grid-job throughput: placements of an upper jaw-like mesh over a lower one tested per
// second, beside the plain way of testing the same placements.
//
// Two generated jaws of about 50,000 faces each (bench/JawGrid.h, as collision_bench);
// 200 positions (5 × 5 shifts of ±0.5 mm in x and y, 8 heights around the grazing one)
// × 9 approach directions (tilts of 0.2° around +z) × 5 self angles (−0.2° to 0.2°).
// In the same run:
// - reference: a plain single-thread loop over the same placements in the same order:
//   the default handler's detection called directly into fresh collision groups, the
//   intersection test, the area summed; no manager, queue, events or commands;
// - startJob with the one local worker (the manager's run: locks, queue, semaphores,
//   watcher, events, a detection command per placement, results into the job), then
//   with 2, 4 and all cores' local workers on the one queue (a pass context each).
// Both give a set of (placement, area); the run must equal the reference (exit 1
// otherwise). Last, the post-run steps (indices, areas, limit, ranking) on 10^5 results.
//
// Usage: indentation_bench [faces per jaw]

#include "bench/JawModel.h"

#include <QThread>

#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/workers/LocalGridWorker.h"
#include "harrowby/ProjectSettings.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

using namespace qel::collision;
using qel::commands::indentation::LocalGridWorker;
using qel::indentation::Grid;
using qel::indentation::GridJob;
using Vector4 = Grid::Vector4;

namespace {

constexpr double Distance = 0.2;
constexpr double Pi = 3.141592653589793;

using Key = std::tuple<std::size_t, std::size_t, std::size_t>; // position, direction, self angle
using Results = std::map<Key, double>;

Grid *benchGrid(double base)
{
    auto *positions = new Grid::VectorList;
    for (int h = 0; h < 8; ++h)
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j)
                positions->push_back(new Vector4(0.25 * i, 0.25 * j, base + 0.05 * (h - 2), 1.0));
    auto *directions = new Grid::VectorList;
    const double tilt = 0.2 / 180.0 * Pi;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            const double x = std::sin(tilt * i), y = std::sin(tilt * j);
            directions->push_back(new Vector4(x, y, std::sqrt(1.0 - x * x - y * y), 0.0));
        }
    qel::indentation::ShieldInfo shield;
    shield.sphereDirection = Vector4(0, 0, 1, 0);
    shield.directionStepping = 0.1 / 180.0 * Pi;
    shield.directionSteppingStart = -0.2 / 180.0 * Pi;
    shield.directionSteppingEnd = 0.2 / 180.0 * Pi;
    return new Grid(Grid::FULL_SPHERE, &shield, positions, directions, 0.25, 1.0, 0.0, 0, false, QString());
}

/// The plain loop: every placement's detection called directly on the chosen handler.
Results reference(const ElementHandle &moving, const std::vector<ElementHandle> &models, const Grid &grid)
{
    GroupBindingMap first, second;
    Handler::getInstance()->getGroupBindingMaps(first, second);
    CollisionHandler *handler = CollisionTypes::getInstance()->getChoosenHandler();
    ElementHandle element = moving;
    handler->checkPrerequisites(element, second);
    const Vector4 r = grid.getShieldInfo()->sphereDirection;
    const LocalGridWorker::Matrix4 start = *moving->getTransformMatrix() * *moving->getOrigin();
    CollisionGroup::allocateFaceCollisionThreads();
    Results results;
    ElementMatrixMap matrices;
    for (std::size_t p = 0; p < grid.getPositions()->size(); ++p) {
        const Vector4 &position = *(*grid.getPositions())[p];
        LocalGridWorker::Matrix4 placed = start;
        placed.setColumn(3, position);
        for (std::size_t a = 0; a < grid.getSelfAngles().size(); ++a)
            for (std::size_t d = 0; d < grid.getRotations()->size(); ++d) {
                LocalGridWorker::Matrix4 m =
                    LocalGridWorker::placement(placed, position, grid.getSelfAngles()[a], r, *(*grid.getRotations())[d]);
                qel::commands::trajectory::TrajectoryCommand::createMatrixMapForCollision(matrices, element, m, &second);
                std::vector<std::unique_ptr<CollisionGroups>> stores;
                CollisionGroupsMap groups;
                for (const ElementHandle &model : models) {
                    stores.emplace_back(new CollisionGroups(static_cast<const qel::scene::SceneVCGModel *>(model.get())));
                    groups[model.get()] = stores.back().get();
                }
                handler->calculateCollision(element, first, second, &groups, matrices);
                if (!qel::commands::trajectory::TrajectoryCommand::canDoMove(&groups, element, &second, matrices, 0))
                    continue;
                double sum = 0.0;
                for (const auto &g : groups)
                    sum += g.second->getCollisonAreaForTimeT(0);
                if (sum > 0.0)
                    results[Key(p, d, a)] = sum;
            }
    }
    handler->stopAnyGlobalCollisionTools();
    CollisionGroup::deAllocateFaceCollisionThreads();
    return results;
}

Results ofJob(const GridJob &job)
{
    Results results;
    const Grid &grid = *job.getGrid();
    for (const GridJob::GridResultEntry *entry : job.getResults()) {
        std::size_t a = 0;
        while (a < grid.getSelfAngles().size() && grid.getSelfAngles()[a] != entry->selfAngle)
            ++a;
        results[Key(entry->positionIndex, entry->directionIndex, a)] = entry->area;
    }
    return results;
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = 0.0;
    file >> load;
    return load;
}

void postRunSteps()
{
    const std::size_t n = 100000;
    auto *positions = new Grid::VectorList;
    auto *directions = new Grid::VectorList{new Vector4(0, 0, 1, 0)};
    for (std::size_t i = 0; i < n; ++i)
        positions->push_back(new Vector4(double(i), 0, 0, 1));
    GridJob job(ElementHandle(), ElementHandle(),
                new Grid(Grid::FULL_SPHERE, nullptr, positions, directions, 1.0, 1.0, 0.0, 0, false, QString()));
    for (std::size_t i = 0; i < n; ++i)
        job.addResult(ElementMatrixMap(), nullptr, double((i * 7919) % n), QString(), (*positions)[n - 1 - i],
                      directions->front(), 0.0);
    QElapsedTimer clock;
    clock.start();
    job.acquireIndicies();
    const double indices = clock.nsecsElapsed() / 1e6;
    clock.restart();
    job.reCalculateArea();
    const double areas = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const GridJob::ResultList ranked = job.getSortedResults();
    const double ranking = clock.nsecsElapsed() / 1e6;
    clock.restart();
    job.limitStoredResults();
    const double limit = clock.nsecsElapsed() / 1e6;
    std::printf("post-run steps on %zu results: indices %.1f ms, areas %.1f ms, ranking %.1f ms, limit to 50 %.1f ms\n",
                n, indices, areas, ranking, limit);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), Distance);
    CollisionTypes::getInstance()->chooseHandler(QStringLiteral("octree kdtree threaded pool list global"));
    auto *processor = qel::main::CommandProcessor::getInstance();
    processor->installThreadPool(QStringLiteral("DetectCollision"), 1);
    processor->registerCommandForPool(QString::fromLatin1(qel::commands::collision::DetectCollision::CommandName),
                                      QStringLiteral("DetectCollision"));
    Handler::getInstance()->setCollisionActivation(false);
    Handler::getInstance()->setRealtimeActivation(false);
    qel::indentation::GridManager *manager = qel::indentation::GridManager::getInstance();

    const int faces = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int n = int(std::lround(std::sqrt(faces / 2.0)));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->forceScaleFactor(1.0);
    ElementHandle lower = bench::jawModel(QStringLiteral("lower"), n, 0.0, 1.0, 0.0);
    ElementHandle upper = bench::jawModel(QStringLiteral("upper"), n, 0.0, -1.0, 0.4);
    scene->addElement(lower);
    scene->addElement(upper);
    const double base = bench::upperBase(n, 0.1);
    Grid *grid = benchGrid(base);
    const double placements = grid->getPlacementCount();
    std::printf("%d faces per jaw, %zu positions x %zu directions x %zu self angles = %.0f placements, "
                "global pool %d threads, load average %.2f\n",
                2 * n * n, grid->getPositions()->size(), grid->getRotations()->size(), grid->getSelfAngles().size(),
                placements, QThreadPool::globalInstance()->maxThreadCount(), loadAverage());

    QElapsedTimer clock;
    clock.start();
    const Results plain = reference(upper, {lower, upper}, *grid);
    const double plainSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("reference (plain loop):     %7.2f s, %7.1f placements/s, %zu touching\n", plainSeconds,
                placements / plainSeconds, plain.size());

    // One local worker (the handler's own passes), then several on the one queue (each
    // with a pass context of its own on the shared handler).
    bool equal = true;
    const int cores = QThread::idealThreadCount();
    std::vector<int> counts{1, 2, 4};
    if (cores > 4)
        counts.push_back(cores);
    for (int count : counts) {
        manager->setLocalWorkerCount(count);
        auto *job = new GridJob(upper, lower, count == 1 ? grid : benchGrid(base));
        clock.restart();
        manager->startJob(job, nullptr, false, false, false);
        const double runSeconds = clock.nsecsElapsed() / 1e9;
        const Results run = ofJob(*job);
        std::printf("startJob, %2d local workers: %7.2f s, %7.1f placements/s, %zu touching, %.2f x the reference, "
                    "load average %.2f\n",
                    count, runSeconds, placements / runSeconds, run.size(), plainSeconds / runSeconds, loadAverage());
        if (run != plain) {
            std::printf("RESULTS DIFFER from the reference\n");
            equal = false;
        }
        delete job;
    }
    postRunSteps();

    scene->removeElement(upper);
    scene->removeElement(lower);
    CollisionTypes::getInstance()->getChoosenHandler()->stopAnyGlobalCollisionTools();
    qel::indentation::GridManager::destroyInstance();
    Handler::destroyInstance();
    return equal ? 0 : 1;
}
