// "starttrajectory" on two generated jaw-like meshes (bench/JawGrid.h), beside the plain
// cost of one detection pass of the same pose.
//
// Per size (50k and 200k faces per jaw, or the sizes given) and per thread count (1 and
// all: the global pool's threads, but no more than the cores this process may use, as the
// program sets them), in the same run; each figure is taken at both thread counts by turns
// (1, all, all, 1, all, 1, 1, all; the sums of the four runs; the free paths, whose runs are
// short, that order four times: sixteen runs each), and each path's time starts after the
// last path's time steps were deleted:
// - reference: one "detectcollision" pass with the default handler at the grazing start
//   pose (contacts within the collision distance of 0.2 mm, nothing intersecting), median
//   of 5 (the mean of two such medians), each placing and intersecting the octrees (the
//   handler's reuse of a widened traversal for close poses off, which five passes at one
//   pose would take);
// - free path: the upper jaw 3 mm above its grazing height moves 2 mm sideways in steps of
//   0.05 mm: seconds per accepted step and detection passes per step;
// - grazing: from 0.1 mm above the lower jaw it moves 2 mm sideways while pressing 0.4 mm
//   down, steps of 0.05 mm: the cusps meet, so steps are approximated, deflected and slid.
//   Seconds per accepted step, in reference passes; detection passes per accepted step;
//   extra passes (beyond one per accepted step) per deflection (a blocked step). The
//   grazing path runs five times in the same run: first with every test a pass ("every
//   pass"), then answering candidates at poses tested before from the run's earlier
//   answers ("reused"), then reusing and answering "blocked" from the handler's contact
//   hint where it finds one ("hinted"; the hints are counted apart from the passes), then
//   reusing and answering "blocked" where the faces of the run's last blocked decision
//   still prove it ("witnessed"), then also answering from the handler's proofs at poses
//   close to its kept traversal (the default, "grazing"); all must accept the same
//   positions (exit code 1 otherwise).
// - the same free and grazing moves as joint-axis triangle paths ("starttriangletrajectory"),
//   and a path that turns 0.34° about a joint axis behind the jaws (closing) while moving
//   2 mm aside: the same figures, with the move-outs and break-free turns counted. The
//   turning path runs twice: with the default answers and with every test a pass ("tri
//   turn, every pass"); both must accept the same triangles (exit code 1 otherwise).
// Then all threads ÷ one thread, time a step, per path; all threads must accept the same
// positions and triangles as one (exit code 1 otherwise). Last, the total time of a
// 1000-step grazing path (steps of 0.002 mm) on all threads at the smallest size, with
// the default settings.
//
// Usage: trajectory_bench [faces per jaw ...]

#include "bench/JawModel.h"
#include "harrowby/ProjectSettings.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/ParallelTasks.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"
#include "menrith/commands/StartTrajectory.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

using namespace qel::collision;
using qel::collision::handler::kdtree::OctreeKDTreeHandlerThCPLIGL;
using qel::scene::CMeshO;

namespace {

constexpr double Distance = 0.2;

ElementHandle jaw(const QString &name, int n, double base, double sign, double phase)
{
    return bench::jawModel(name, n, base, sign, phase);
}

/// Counts the default handler's passes (it announces each one) and the run's deflections.
struct Counters
{
    Counters()
    {
        CollisionHandler *handler = CollisionTypes::getInstance()->getChoosenHandler();
        m_Connections << QObject::connect(
            handler, &CollisionHandler::textUpdate, handler,
            [this, handler](const QString &text) {
                if (text != QStringLiteral("starting kdtree calculation"))
                    return;
                if (handler->getMethod() == CollisionHandler::ContactHint)
                    ++hints;
                else
                    ++passes;
            },
            Qt::DirectConnection);
        auto *processor = qel::main::CommandProcessor::getInstance();
        m_Connections << QObject::connect(
            processor, &qel::main::CommandProcessor::commandTextChanged, processor,
            [this](qel::main::Command *, const QString &text) {
                if (text == QStringLiteral("deflecting..."))
                    ++deflections;
                else if (text.startsWith(QStringLiteral("break free with ")))
                    ++breakFreeTurns;
                else if (text == QStringLiteral("out approximation..."))
                    ++moveOuts;
            },
            Qt::DirectConnection);
    }
    ~Counters()
    {
        for (const QMetaObject::Connection &c : m_Connections)
            QObject::disconnect(c);
    }
    std::atomic<long> passes{0};
    /// Contact hints asked before a test's pass (not counted in passes).
    std::atomic<long> hints{0};
    std::atomic<long> deflections{0};
    std::atomic<long> breakFreeTurns{0};
    std::atomic<long> moveOuts{0};
    QList<QMetaObject::Connection> m_Connections;
};

struct RunFigures
{
    qel::trajectory::PointList points;
    /// The accepted triangles of a triangle path.
    qel::trajectory::TriangleList triangles;
    double seconds = 0;
    size_t steps = 0;
    long passes = 0;
    long hints = 0;
    long deflections = 0;
    long breakFreeTurns = 0;
    long moveOuts = 0;
};

RunFigures runPath(const ElementHandle &upper, const QString &path, double lambda)
{
    upper->setTransformMatrix(qel::math::Matrix<double, 4, 4>::identity());
    // The last run's steps go before the clock starts: deleting them (tens of
    // milliseconds after a long path) is no part of this path's steps.
    Handler::getInstance()->deleteAllTimesteps();
    Counters counters;
    QElapsedTimer clock;
    clock.start();
    const QString line = QStringLiteral("starttrajectory(upper,%1,[%2])").arg(lambda, 0, 'g', 17).arg(path);
    if (!qel::main::CommandProcessor::getInstance()->executeScriptLine(line, qel::main::Command::Synchronous))
        std::printf("  the line \"%s\" did not run\n", qPrintable(line));
    RunFigures figures;
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.points = *qel::trajectory::TrajectoryHandler::getInstance()->getTrajectoryInfo()->getPoints();
    figures.steps = figures.points.size();
    figures.passes = counters.passes;
    figures.hints = counters.hints;
    figures.deflections = counters.deflections;
    figures.breakFreeTurns = counters.breakFreeTurns;
    figures.moveOuts = counters.moveOuts;
    return figures;
}

/// The move of a path as a joint-axis triangle path, the upper jaw first put at height z0:
/// a triangle over the jaws (its axis along x behind the patch, its apex in front) and the
/// same triangle shifted by shift and turned about its axis by turn (radians, closing for
/// negative values).
RunFigures runTrianglePath(const ElementHandle &upper, double z0, const double shift[3], double turn, double lambda)
{
    upper->setTransformMatrix(qel::math::Matrix<double, 4, 4>::translation(0, 0, z0));
    const double key[3][3] = {{0, -20, 10}, {40, -20, 10}, {20, 60, 5}};
    QStringList coordinates;
    for (const auto &p : key)
        coordinates << QString::number(p[0]) << QString::number(p[1]) << QString::number(p[2]);
    for (const auto &p : key) {
        const double y = p[1] + 20.0, z = p[2] - 10.0;
        coordinates << QString::number(p[0] + shift[0], 'g', 17)
                    << QString::number(-20.0 + y * std::cos(turn) - z * std::sin(turn) + shift[1], 'g', 17)
                    << QString::number(10.0 + y * std::sin(turn) + z * std::cos(turn) + shift[2], 'g', 17);
    }
    Handler::getInstance()->deleteAllTimesteps();
    Counters counters;
    QElapsedTimer clock;
    clock.start();
    const QString line = QStringLiteral("starttriangletrajectory(upper,%1,[%2],0,0,0,0)")
                             .arg(lambda, 0, 'g', 17)
                             .arg(coordinates.join(QLatin1Char(',')));
    if (!qel::main::CommandProcessor::getInstance()->executeScriptLine(line, qel::main::Command::Synchronous))
        std::printf("  the line \"%s\" did not run\n", qPrintable(line));
    RunFigures figures;
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.triangles = *qel::trajectory::TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->getTriangles();
    figures.steps = figures.triangles.size();
    figures.passes = counters.passes;
    figures.deflections = counters.deflections;
    figures.breakFreeTurns = counters.breakFreeTurns;
    figures.moveOuts = counters.moveOuts;
    return figures;
}

/// Which answers a grazing path's tests take besides passes (see the file's head).
enum class Answers { EveryPass, Reused, Hinted, Witnessed, Default };

void answerTests(Answers answers)
{
    using qel::commands::trajectory::StartTrajectory;
    StartTrajectory::setReuseOfTestedPoses(answers != Answers::EveryPass);
    StartTrajectory::setQuickBlockedTests(answers == Answers::Hinted);
    StartTrajectory::setWitnessedBlockedTests(answers == Answers::Witnessed || answers == Answers::Default);
    StartTrajectory::setProvenTests(answers == Answers::Default);
}

/// The figures of one size at one thread count.
struct ThreadFigures
{
    double passMs = 0;
    RunFigures free, everyPass, reused, hinted, witnessed, grazing, triFree, triGrazing, turn, turnEveryPass;
};

double perStepSeconds(const RunFigures &f)
{
    return f.steps ? f.seconds / double(f.steps) : 0.0;
}

double referencePassMs(const ElementHandle &lower, const ElementHandle &upper)
{
    GroupBindingMap first, second;
    for (const ElementHandle &m : {lower, upper}) {
        ElementSetPtr set(new ElementSet{m});
        first[m] = set;
        second[m] = set;
    }
    // The grazing start pose, whichever path ran before.
    upper->setTransformMatrix(qel::math::Matrix<double, 4, 4>::identity());
    std::vector<double> times;
    const bool reusing = OctreeKDTreeHandlerThCPLIGL::reusesNearbyLeaves();
    OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(false);
    for (int i = 0; i < 5; ++i) {
        CollisionGroups lowerGroups(static_cast<qel::scene::SceneVCGModel *>(lower.get()));
        CollisionGroups upperGroups(static_cast<qel::scene::SceneVCGModel *>(upper.get()));
        CollisionGroupsMap results{{lower.get(), &lowerGroups}, {upper.get(), &upperGroups}};
        ElementMatrixMap poses{{lower, lower->getCompleteTransformMatrix()}, {upper, upper->getCompleteTransformMatrix()}};
        QElapsedTimer clock;
        clock.start();
        qel::commands::collision::DetectCollision pass(upper, first, second, &results, poses);
        pass.setHandler(CollisionTypes::getInstance()->getChoosenHandler());
        pass.execute();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(reusing);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *name, const RunFigures &f, double passMs)
{
    const double perStep = perStepSeconds(f);
    const long extra = f.passes - long(f.steps);
    std::printf("  %-10s %4zu steps in %7.3f s: %8.2f ms per step = %5.2f reference passes; %5.2f passes per step",
                name, f.steps, f.seconds, perStep * 1e3, passMs > 0 ? perStep * 1e3 / passMs : 0.0,
                f.steps ? double(f.passes) / double(f.steps) : 0.0);
    if (f.deflections > 0)
        std::printf("; %ld deflections, %5.2f extra passes each", f.deflections, double(extra) / double(f.deflections));
    if (f.moveOuts > 0 || f.breakFreeTurns > 0)
        std::printf(" (%ld move-outs, %ld break-free turns)", f.moveOuts, f.breakFreeTurns);
    if (f.hints > 0)
        std::printf("; %ld contact hints", f.hints);
    std::printf("\n");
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
    qel::trajectory::TrajectoryHandler::getInstance();
    // All threads as the program sets them: the global pool's, but no more than the cores
    // this process may use (a run pinned to four cores of eight uses four).
    const int all = engineThreads();
    std::printf("global pool: %d threads; all threads: %d (the cores this process may use)\n",
                QThreadPool::globalInstance()->maxThreadCount(), all);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {50000, 200000};
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->forceScaleFactor(1.0);
    bool same = true;
    for (size_t s = 0; s < sizes.size(); ++s) {
        const int n = int(std::lround(std::sqrt(sizes[s] / 2.0)));
        ElementHandle lower = jaw(QStringLiteral("lower"), n, 0.0, 1.0, 0.0);
        ElementHandle upper = jaw(QStringLiteral("upper"), n, bench::upperBase(n, 0.1), -1.0, 0.4);
        scene->addElement(lower);
        scene->addElement(upper);
        std::printf("\n%d faces per jaw\n", 2 * n * n);
        // Each figure at one thread and at all threads by turns, 1, all, all, 1, all, 1, 1,
        // all, after one run of the path that is not counted: a load that changes during the
        // run counts against both thread counts alike, each count comes first after the
        // other as often, four runs each keep a path's spread between runs (5-10 %) from
        // deciding which count is quicker, and neither pays for the first run of a path
        // after another (its first passes set up what later runs find made: 10-20 ms at
        // 200k faces, as much as all of a free path's passes). The long every-pass turn
        // runs once a thread count, all threads first.
        const int counts[2] = {1, all};
        ThreadFigures at[2];
        auto byTurns = [&](RunFigures ThreadFigures::*field, const std::function<RunFigures()> &run, bool twice,
                           int rounds = 1) {
            std::vector<int> order;
            for (int r = 0; r < rounds; ++r)
                for (int i : twice ? std::vector<int>{0, 1, 1, 0, 1, 0, 0, 1} : std::vector<int>{1, 0})
                    order.push_back(i);
            if (twice) {
                CollisionHandler::m_GlobalThreads.store(counts[0]);
                run();
            }
            for (int i : order) {
                CollisionHandler::m_GlobalThreads.store(counts[i]);
                const RunFigures f = run();
                RunFigures &sum = at[i].*field;
                if (sum.steps == 0 && sum.seconds == 0) {
                    sum = f;
                    continue;
                }
                if (f.points != sum.points || f.triangles != sum.triangles) {
                    std::printf("  A REPEATED RUN ACCEPTED OTHER POSITIONS\n");
                    same = false;
                }
                sum.seconds += f.seconds;
                sum.steps += f.steps;
                sum.passes += f.passes;
                sum.hints += f.hints;
                sum.deflections += f.deflections;
                sum.breakFreeTurns += f.breakFreeTurns;
                sum.moveOuts += f.moveOuts;
            }
        };
        const QString freeMove = QStringLiteral("0,0,3,2,0,3"), grazingMove = QStringLiteral("0,0,0,2,0,-0.4");
        const double down[3] = {2, 0, -0.4}, aside[3] = {2, 0, 0};
        for (int i : {0, 1, 1, 0}) {
            CollisionHandler::m_GlobalThreads.store(counts[i]);
            at[i].passMs += referencePassMs(lower, upper) / 2.0;
        }
        auto path = [&](Answers answers, const QString &move) {
            return [&upper, answers, move]() {
                answerTests(answers);
                return runPath(upper, move, 0.05);
            };
        };
        // A free path's run takes about 15 ms: sixteen runs a thread count keep the
        // machine's swings of a few milliseconds from deciding its ratio.
        byTurns(&ThreadFigures::free, path(Answers::Default, freeMove), true, 4);
        byTurns(&ThreadFigures::everyPass, path(Answers::EveryPass, grazingMove), true);
        byTurns(&ThreadFigures::reused, path(Answers::Reused, grazingMove), true);
        byTurns(&ThreadFigures::hinted, path(Answers::Hinted, grazingMove), true);
        byTurns(&ThreadFigures::witnessed, path(Answers::Witnessed, grazingMove), true);
        byTurns(&ThreadFigures::grazing, path(Answers::Default, grazingMove), true);
        answerTests(Answers::Default);
        // The same moves along joint-axis triangles, and a closing turn about the axis.
        byTurns(&ThreadFigures::triFree, [&]() { return runTrianglePath(upper, 3.0, aside, 0.0, 0.05); }, true, 4);
        byTurns(&ThreadFigures::triGrazing, [&]() { return runTrianglePath(upper, 0.0, down, 0.0, 0.05); }, true);
        byTurns(&ThreadFigures::turn, [&]() { return runTrianglePath(upper, 0.0, aside, -0.006, 0.05); }, true);
        // The triangle paths answer their tests as the simple paths do: the same accepted
        // triangles as with every test a pass.
        byTurns(&ThreadFigures::turnEveryPass, [&]() {
            answerTests(Answers::EveryPass);
            const RunFigures f = runTrianglePath(upper, 0.0, aside, -0.006, 0.05);
            answerTests(Answers::Default);
            return f;
        }, false);
        for (int i = 0; i < 2; ++i) {
            const ThreadFigures &f = at[i];
            std::printf(" %d thread%s: reference pass %.2f ms\n", counts[i], counts[i] == 1 ? "" : "s", f.passMs);
            report("free", f.free, f.passMs);
            report("every pass", f.everyPass, f.passMs);
            report("reused", f.reused, f.passMs);
            report("witnessed", f.witnessed, f.passMs);
            report("grazing", f.grazing, f.passMs);
            report("hinted", f.hinted, f.passMs);
            report("tri free", f.triFree, f.passMs);
            report("tri graz", f.triGrazing, f.passMs);
            report("tri turn", f.turn, f.passMs);
            report("tri turn, every pass", f.turnEveryPass, f.passMs);
            if (f.reused.points != f.everyPass.points || f.grazing.points != f.everyPass.points ||
                f.hinted.points != f.everyPass.points || f.witnessed.points != f.everyPass.points) {
                std::printf("  THE ACCEPTED POSITIONS DIFFER\n");
                same = false;
            }
            if (f.turn.triangles != f.turnEveryPass.triangles) {
                std::printf("  THE ACCEPTED TRIANGLES DIFFER\n");
                same = false;
            }
        }
        // All threads accept what one thread accepts.
        const ThreadFigures &one = at[0], &many = at[1];
        if (many.free.points != one.free.points || many.everyPass.points != one.everyPass.points ||
            many.grazing.points != one.grazing.points || many.triFree.triangles != one.triFree.triangles ||
            many.triGrazing.triangles != one.triGrazing.triangles || many.turn.triangles != one.turn.triangles) {
            std::printf("  ALL THREADS ACCEPT OTHER POSITIONS THAN ONE\n");
            same = false;
        }
        std::printf(" %d threads / 1 thread, time a step:", all);
        const std::pair<const char *, const RunFigures ThreadFigures::*> paths[] = {
            {"free", &ThreadFigures::free},           {"every pass", &ThreadFigures::everyPass},
            {"reused", &ThreadFigures::reused},       {"witnessed", &ThreadFigures::witnessed},
            {"grazing", &ThreadFigures::grazing},     {"hinted", &ThreadFigures::hinted},
            {"tri free", &ThreadFigures::triFree},    {"tri graz", &ThreadFigures::triGrazing},
            {"tri turn", &ThreadFigures::turn},       {"tri turn, every pass", &ThreadFigures::turnEveryPass}};
        std::printf(" reference pass %.2f", one.passMs > 0 ? many.passMs / one.passMs : 0.0);
        for (const auto &path : paths)
            std::printf("; %s %.2f", path.first, perStepSeconds(many.*path.second) / std::max(1e-12, perStepSeconds(one.*path.second)));
        std::printf("\n");
        if (s == 0) {
            CollisionHandler::m_GlobalThreads.store(all);
            report("1000", runPath(upper, grazingMove, 0.002), many.passMs);
        }
        Handler::getInstance()->deleteAllTimesteps();
        scene->removeElement(upper);
        scene->removeElement(lower);
    }
    CollisionTypes::getInstance()->getChoosenHandler()->stopAnyGlobalCollisionTools();
    qel::trajectory::TrajectoryHandler::destroyInstance();
    Handler::destroyInstance();
    return same ? 0 : 1;
}
