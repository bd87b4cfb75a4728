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
// otherwise). Then the post-run steps (indices, areas, limit, ranking) on 10^5 results.
//
// Last, the peers: two listening "qel" programs started here on loopback, each confined to
// an idle core of its own and the benchmark to a third (every instance with the threads it
// makes by default), the same grid computed by: the plain loop (the reference on that
// core), the local worker alone, one peer alone (no local worker: its time per position,
// from the position's sending or its previous result on, beside the local worker's time
// for the same positions is the protocol's cost), then in turn the local worker alone and
// with two or one peers (alone, +2, alone, +1, alone, ... for the given rounds), each shared
// run set against the mean of the lone runs right before and after it, and the median of
// those ratios. The temporary project the peers get is measured apart (its save, its size),
// and so is reading the jobs peers return (as the remote worker reads them, beside the XML
// reader alone). Every run's results must equal the reference.
//
// Usage: indentation_bench [faces per jaw] [local|peers] [rounds, 3]  (both parts without
// the second)
// The peers' program is $QEL_BIN_DIR/qel, else ../bin/qel beside this program; the cores
// are the three least busy ones, or $QEL_BENCH_CORES ("1,2,3").

#include "bench/JawModel.h"
#include "bench/PeerPrograms.h"
#include "bench/PositionTimeline.h"

#include <QThread>

#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/jobs/ReturnedJobReading.h"
#include "dunmire/network/GridProtocol.h"
#include "dunmire/network/NetworkSettings.h"
#include "dunmire/workers/LocalGridWorker.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/commands/SendProject.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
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
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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

/// Where the grid lies: the grazing height of the upper jaw in model units, and the
/// scene's scale (world units per model unit, which the placements are in).
struct Lattice
{
    double base = 0.0;
    double scale = 1.0;
};

Grid *benchGrid(const Lattice &lattice)
{
    const double s = lattice.scale;
    auto *positions = new Grid::VectorList;
    for (int h = 0; h < 8; ++h)
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j)
                positions->push_back(new Vector4(0.25 * i * s, 0.25 * j * s, (lattice.base + 0.05 * (h - 2)) * s, 1.0));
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
    return new Grid(Grid::FULL_SPHERE, &shield, positions, directions, 0.25 * s, 1.0, 0.0, 0, false, QString());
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

/// One run through the manager as a user's search runs (the job stored, the peers of
/// "settings/indentationclients" taking part); its results, its timeline and its time.
struct SharedRun
{
    Results results;
    std::unique_ptr<bench::PositionTimeline> timeline;
    /// Per position of the grid, in its order.
    std::vector<bench::PositionTimeline::Span> spans;
    double seconds = 0.0;
    bool complete = false;
};

SharedRun runWithPeers(const ElementHandle &upper, const ElementHandle &lower, const Lattice &lattice,
                       const QStringList &peers)
{
    qel::indentation::GridManager *manager = qel::indentation::GridManager::getInstance();
    qel::main::qelSettings()->setValue(qel::indentation::network::ClientsKey, peers);
    manager->settingsChanged();
    SharedRun run;
    auto *job = new GridJob(upper, lower, benchGrid(lattice));
    run.timeline.reset(new bench::PositionTimeline);
    run.complete = manager->startJob(job, nullptr, false, true, false);
    run.seconds = run.timeline->now() / 1e9;
    run.timeline->stop();
    run.spans = run.timeline->spans(*job->getGrid()->getPositions());
    run.results = ofJob(*job);
    manager->deleteJob(job);
    return run;
}

double ms(qint64 ns)
{
    return ns / 1e6;
}

/// Positions per second from the first position handed out to the end of the run: the
/// temporary project's save before it is measured apart.
double rate(const SharedRun &run, std::size_t positions)
{
    return positions / (run.seconds - run.timeline->firstStart() / 1e9);
}

/// Prints one run's line; false when its results differ from the reference.
bool report(const char *name, const SharedRun &run, std::size_t positions, double referenceRate,
            const Results &reference)
{
    std::printf("%-26s %6.2f s in all, first position after %6.1f ms, first result after %7.1f ms; "
                "%6.2f positions/s from the first position on (%.2f x the reference), load average %.2f\n",
                name, run.seconds, ms(run.timeline->firstStart()), ms(run.timeline->firstResult()),
                rate(run, positions), rate(run, positions) / referenceRate, loadAverage());
    const std::vector<bench::PositionTimeline::Worker> workers = run.timeline->workers();
    if (workers.size() > 1) {
        std::printf("%-26s positions (first result) per worker:", "");
        for (const auto &worker : workers)
            std::printf(" %d (%.0f ms)", worker.positions, ms(worker.firstResult));
        std::printf("\n");
    }
    if (!run.complete || run.results != reference) {
        std::printf("RESULTS DIFFER from the reference (%zu touching, %zu in the reference%s)\n", run.results.size(),
                    reference.size(), run.complete ? "" : ", the run did not compute every position");
        return false;
    }
    return true;
}

/// Reading the jobs peers return, the client's share of a remote position: the job of
/// every tenth position as a peer computes and writes it, read back as the remote worker
/// reads it and with the XML reader alone (the reference), best of five rounds on this
/// program's core; false when the two ways give different jobs.
bool returnedJobReading(const ElementHandle &upper, const ElementHandle &lower, const Lattice &lattice)
{
    namespace indentation = qel::indentation;
    std::unique_ptr<Grid> grid(benchGrid(lattice));
    const std::unique_ptr<Grid> all(benchGrid(lattice));
    std::vector<QByteArray> documents;
    double bytes = 0.0;
    for (std::size_t p = 0; p < all->getPositions()->size(); p += 10) {
        grid->setPositions({new Vector4(*(*all->getPositions())[p])});
        std::unique_ptr<GridJob> job(new GridJob(upper, lower, grid->clone()));
        indentation::GridManager::getInstance()->startJob(job.get(), nullptr, false, false, false);
        documents.push_back(indentation::protocol::jobDocument(*job));
        bytes += documents.back().size();
    }
    const qel::scene::SceneElement *root = qel::scene::GlobalScene::get()->getRootNode().get();
    double plainMs = 1e300, aheadMs = 1e300;
    bool same = true;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<GridJob>> plain;
        for (const QByteArray &document : documents)
            plain.push_back(indentation::readReturnedJobPlainly(document, root));
        plainMs = std::min(plainMs, clock.nsecsElapsed() / 1e6 / documents.size());
        clock.restart();
        std::vector<std::unique_ptr<GridJob>> ahead;
        for (const QByteArray &document : documents)
            ahead.push_back(indentation::readReturnedJob(document, root));
        aheadMs = std::min(aheadMs, clock.nsecsElapsed() / 1e6 / documents.size());
        for (std::size_t i = 0; round == 0 && i < documents.size(); ++i)
            same = same && plain[i] && ahead[i]
                   && indentation::protocol::jobDocument(*plain[i]) == indentation::protocol::jobDocument(*ahead[i]);
    }
    std::printf("%-26s %zu jobs of %.0f KB on average: read plainly (the XML reader alone) %.2f ms each, with "
                "their lists read ahead %.2f ms (%.1f x faster)%s\n",
                "returned jobs:", documents.size(), bytes / documents.size() / 1e3, plainMs, aheadMs,
                plainMs / aheadMs, same ? "" : "; THE JOBS DIFFER");
    return same;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

/// The peer part (see the top); false when a run's results differ from the reference.
bool peerFigures(const ElementHandle &upper, const ElementHandle &lower, const Lattice &lattice,
                 const Results *expected, int rounds)
{
    const QString program = bench::qelProgram();
    if (program.isEmpty()) {
        std::printf("peer figures skipped: no qel program in $QEL_BIN_DIR or ../bin beside this program\n");
        return true;
    }
    qel::indentation::GridManager::setLocalWorkerCount(1);
    const std::vector<int> cpus = bench::idleCpus(3);
    if (cpus.size() < 3) {
        std::printf("peer figures skipped: fewer than three cores to run on\n");
        return true;
    }
    QTemporaryDir dir;
    if (!bench::pinProcess(cpus[0]))
        std::printf("(could not confine every thread of this program to cpu %d)\n", cpus[0]);
    // Confined now, this program sizes its engine's threads again as one started on that
    // core would (the peers start confined).
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
    std::printf("\npeers: %s on 127.0.0.1; this program on cpu %d, the peers on cpu %d and %d, every instance "
                "with its default threads (here %d query workers per detection), load average %.2f\n",
                qPrintable(program), cpus[0], cpus[1], cpus[2], CollisionHandler::m_GlobalThreads.load(),
                loadAverage());
    std::printf("every instance at nice %d: %s\n", bench::FavouredNice,
                bench::favoured() ? "yes" : "no (not permitted), so other work may share their cores");
    // Started first: their start-up runs on their cores beside the reference.
    std::vector<std::unique_ptr<bench::PeerProgram>> peers;
    for (int i = 1; i <= 2; ++i)
        peers.emplace_back(new bench::PeerProgram(program, dir.path(), QStringLiteral("peer%1").arg(i), cpus[i]));

    std::unique_ptr<Grid> grid(benchGrid(lattice));
    const std::size_t positions = grid->getPositions()->size();
    QElapsedTimer clock;
    clock.start();
    const Results plain = reference(upper, {lower, upper}, *grid);
    const double referenceRate = positions / (clock.nsecsElapsed() / 1e9);
    std::printf("%-26s %6.2f s, %6.2f positions/s, %zu touching, load average %.2f\n", "reference (plain loop):",
                clock.nsecsElapsed() / 1e9, referenceRate, plain.size(), loadAverage());
    bool equal = true;
    if (expected && plain != *expected) {
        std::printf("RESULTS DIFFER from the first reference\n");
        equal = false;
    }
    equal = returnedJobReading(upper, lower, lattice) && equal;

    const SharedRun local = runWithPeers(upper, lower, lattice, {});
    equal = report("local worker alone:", local, positions, referenceRate, plain) && equal;

    for (const auto &peer : peers)
        if (!peer->waitUntilListening()) {
            std::printf("peer figures skipped: the peer on cpu %d does not listen; its output:\n%s\n", peer->cpu(),
                        qPrintable(peer->output()));
            return equal;
        }

    // The project the manager sends its peers, measured apart.
    clock.restart();
    const QString project = qel::commands::project::SendProject::saveTempProject(false);
    const double saveMs = clock.nsecsElapsed() / 1e6;
    const double projectMb = QFileInfo(project).size() / 1e6;
    QFile::remove(project);
    qel::indentation::GridManager::setLocalWorkerEnabled(false);
    const SharedRun remote = runWithPeers(upper, lower, lattice, {peers[0]->entry()});
    qel::indentation::GridManager::setLocalWorkerEnabled(true);
    equal = report("one peer alone:", remote, positions, referenceRate, plain) && equal;
    // The protocol's cost: a remote position's time beside the local worker's time for the
    // same position (the peer's first one also waited for the project's transfer and load).
    // A peer holds two positions at a time and answers them in turn, so a position's time
    // is from its sending or the peer's previous result, whichever came later, to its own
    // result: what the peer spent on it, with the exchange.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < positions; ++i)
        if (remote.spans[i].end >= 0)
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&remote](std::size_t a, std::size_t b) { return remote.spans[a].end < remote.spans[b].end; });
    double roundTrip = 0.0, compute = 0.0;
    int counted = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const bench::PositionTimeline::Span &there = remote.spans[order[k]];
        const bench::PositionTimeline::Span &here = local.spans[order[k]];
        if (here.end < 0)
            continue;
        roundTrip += there.end - std::max(there.start, remote.spans[order[k - 1]].end);
        compute += here.end - here.start;
        ++counted;
    }
    if (counted > 0) {
        const double trip = roundTrip / counted;
        std::printf("%-26s %.1f ms per remote position (from its sending or the previous result on), %.1f ms for "
                    "the same positions on the local worker: %.1f ms per position (%.1f %%)\n",
                    "protocol cost:", ms(qint64(trip)), ms(qint64(compute / counted)),
                    ms(qint64((roundTrip - compute) / counted)), 100.0 * (roundTrip - compute) / compute);
        // Before the first position: the save and the project's send; before its result: the
        // peer's load of the project and one position's round trip.
        std::printf("%-26s %.2f MB, saved in %.0f ms (measured apart), saved and sent before the first position "
                    "%.0f ms, loaded by the peer in about %.0f ms (first result after %.0f ms less one round trip)\n",
                    "project for the peer:", projectMb, saveMs, ms(remote.timeline->firstStart()),
                    ms(qint64(remote.timeline->firstResult() - remote.timeline->firstStart() - trip)),
                    ms(remote.timeline->firstResult() - remote.timeline->firstStart()));
    }

    // The machine's speed drifts between minutes, so every shared run has a run of the
    // local worker alone right before and right after it and is set against their mean:
    // alone, +2, alone, +1, alone, +2, ... Each pair's ratio is printed, and the median of
    // each way's ratios is the figure.
    const QStringList lists[3] = {{}, {peers[0]->entry()}, {peers[0]->entry(), peers[1]->entry()}};
    const char *const names[3] = {"local worker alone:", "local worker + 1 peer:", "local worker + 2 peers:"};
    std::vector<double> ratios[3];
    double before = rate(local, positions);
    for (int round = 0; round < rounds; ++round)
        for (int way : {2, 1}) {
            const SharedRun shared = runWithPeers(upper, lower, lattice, lists[way]);
            equal = report(names[way], shared, positions, referenceRate, plain) && equal;
            const SharedRun alone = runWithPeers(upper, lower, lattice, lists[0]);
            equal = report(names[0], alone, positions, referenceRate, plain) && equal;
            const double after = rate(alone, positions);
            const double ratio = rate(shared, positions) / ((before + after) / 2.0);
            std::printf("%-26s %.2f x the local worker alone (%.2f positions/s before it, %.2f after it)\n", "",
                        ratio, before, after);
            ratios[way].push_back(ratio);
            before = after;
        }
    for (int way : {1, 2}) {
        const auto range = std::minmax_element(ratios[way].begin(), ratios[way].end());
        std::printf("local worker + %d peer%s: median %.2f x the local worker alone beside it (%zu runs, %.2f to "
                    "%.2f)\n",
                    way, way > 1 ? "s" : "", median(ratios[way]), ratios[way].size(), *range.first, *range.second);
    }
    qel::main::qelSettings()->setValue(qel::indentation::network::ClientsKey, QStringList());
    for (auto &peer : peers)
        peer->stop();
    return equal;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings of its own: the peer list it writes never reaches the user's.
    QTemporaryDir settingsDir;
    qputenv("QEL_SETTINGS_FILE", settingsDir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        QSettings *settings = qel::main::qelSettings();
        settings->setValue(qel::indentation::network::ListenEnabledKey, false);
        settings->setValue(qel::indentation::network::BonjourDiscoveryKey, false);
        settings->setValue(QStringLiteral("settings/updatecheck"), false);
    }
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
    const QString part = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int n = int(std::lround(std::sqrt(faces / 2.0)));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // With their boxes, as loaded scans: the scene's scale (world units per model unit) is
    // then the one a peer computes when it loads the project; the collision distance is
    // Distance model units whatever the scale.
    ElementHandle lower = bench::jawModel(QStringLiteral("lower"), n, 0.0, 1.0, 0.0, true);
    ElementHandle upper = bench::jawModel(QStringLiteral("upper"), n, 0.0, -1.0, 0.4, true);
    scene->addElement(lower);
    scene->addElement(upper);
    const Lattice lattice{bench::upperBase(n, 0.1), scene->getGlobalScalingFactor()};
    Grid *grid = benchGrid(lattice);
    const double placements = grid->getPlacementCount();
    std::printf("%d faces per jaw, %zu positions x %zu directions x %zu self angles = %.0f placements, "
                "scene scale %.4g, global pool %d threads, load average %.2f\n",
                2 * n * n, grid->getPositions()->size(), grid->getRotations()->size(), grid->getSelfAngles().size(),
                placements, lattice.scale, QThreadPool::globalInstance()->maxThreadCount(), loadAverage());

    bool equal = true;
    Results plain;
    if (part != QLatin1String("peers")) {
        QElapsedTimer clock;
        clock.start();
        plain = reference(upper, {lower, upper}, *grid);
        const double plainSeconds = clock.nsecsElapsed() / 1e9;
        std::printf("reference (plain loop):     %7.2f s, %7.1f placements/s, %zu touching\n", plainSeconds,
                    placements / plainSeconds, plain.size());

        // One local worker (the handler's own passes), then several on the one queue (each
        // with a pass context of its own on the shared handler).
        const int cores = QThread::idealThreadCount();
        std::vector<int> counts{1, 2, 4};
        if (cores > 4)
            counts.push_back(cores);
        for (int count : counts) {
            manager->setLocalWorkerCount(count);
            auto *job = new GridJob(upper, lower, benchGrid(lattice));
            clock.restart();
            manager->startJob(job, nullptr, false, false, false);
            const double runSeconds = clock.nsecsElapsed() / 1e9;
            const Results run = ofJob(*job);
            std::printf("startJob, %2d local workers: %7.2f s, %7.1f placements/s, %zu touching, %.2f x the reference, "
                        "load average %.2f\n",
                        count, runSeconds, placements / runSeconds, run.size(), plainSeconds / runSeconds,
                        loadAverage());
            if (run != plain) {
                std::printf("RESULTS DIFFER from the reference\n");
                equal = false;
            }
            delete job;
        }
        manager->setLocalWorkerCount(1);
        postRunSteps();
    }
    delete grid;
    if (part != QLatin1String("local"))
        equal = peerFigures(upper, lower, lattice, plain.empty() ? nullptr : &plain, rounds) && equal;

    scene->removeElement(upper);
    scene->removeElement(lower);
    CollisionTypes::getInstance()->getChoosenHandler()->stopAnyGlobalCollisionTools();
    qel::indentation::GridManager::destroyInstance();
    Handler::destroyInstance();
    return equal ? 0 : 1;
}
