#pragma once

// Indentation runs on the global scene under the real default collision handler: a unit
// cube (the moving model) beside a thin slab (the static one) whose face x = 2 it touches
// from x = 0.95 on, small grids of chosen placements, and what a run must give back.

#include "menrith/commands/TrajectoryRunSupport.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/scene/SceneGrid.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QTemporaryDir>

namespace indentationrun {

using namespace trajectoryrun;
using qel::indentation::Grid;
using qel::indentation::GridJob;
using qel::indentation::GridManager;

/// The application settings in a file of the test's own (results kept, refine's jobs).
struct OwnSettings
{
    OwnSettings() { qel::main::Overseer::getInstance()->setSettingsFile(dir.filePath(QStringLiteral("settings.ini"))); }
    QTemporaryDir dir;
};

inline const QString DefaultHandler = QStringLiteral("octree kdtree threaded pool list global");

inline qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// The model in the global scene. With a box (as a loaded scan has one) the scene scales
/// every model so that the largest spans 100 units; without one, scene units are the
/// mesh's own.
inline ElementHandle add(const QString &name, CMeshO mesh, bool box = false)
{
    if (box) {
        mesh.bbox.SetNull();
        for (const auto &v : mesh.vert)
            mesh.bbox.Add(v.cP());
    }
    ElementHandle m = model(name, std::move(mesh));
    scene()->addElement(m);
    return m;
}

/// The slab [2, 2.2] x [-1, 2]^2 and the unit cube at the origin.
struct CubeAndSlab
{
    explicit CubeAndSlab(bool boxes = false)
        : slab(add(QStringLiteral("slab"), trajectoryrun::slab(2.0), boxes)),
          cube(add(QStringLiteral("cube"), collisiontest::cube(4), boxes))
    {
    }
    ElementHandle slab;
    ElementHandle cube;
};

/// A grid of the positions (x, 0, 0), the directions and the self angles (radians), the
/// sphere direction +x.
inline Grid *gridOf(std::initializer_list<double> xs, std::initializer_list<Vector4> directions,
                    std::initializer_list<double> angles)
{
    auto *positions = new Grid::VectorList;
    for (double x : xs)
        positions->push_back(new Vector4(x, 0, 0, 1));
    auto *rotations = new Grid::VectorList;
    for (const Vector4 &d : directions)
        rotations->push_back(new Vector4(d));
    qel::indentation::ShieldInfo shield;
    shield.sphereDirection = Vector4(1, 0, 0, 0);
    auto *grid = new Grid(Grid::FULL_SPHERE, &shield, positions, rotations, 0.5, 1.0, 0.0, 0, true, QString());
    // The self angles exactly as given.
    std::deque<double> &selfAngles = const_cast<std::deque<double> &>(grid->getSelfAngles());
    selfAngles.assign(angles.begin(), angles.end());
    return grid;
}

inline QStringList infoTexts(const GridJob &job)
{
    QStringList texts;
    for (const GridJob::GridResultEntry *entry : job.getResults())
        texts << entry->info;
    return texts;
}

/// The test case's set-up: the collision and trajectory controllers with the default
/// handler, unit scale, the job store.
inline void startRuns()
{
    startControllers(DefaultHandler);
    scene()->forceScaleFactor(1.0);
    GridManager::getInstance();
}

/// Each test's start: collision distance 0.2, collision detection on (a run must switch it
/// back on), measuring factor 1.
inline void resetRuns()
{
    qel::project::ProjectSettings::getInstance()->reset();
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), 0.2);
    Handler::getInstance()->setCollisionActivation(true);
    scene()->setMeasuring(1.0);
    // One local worker takes the positions in grid order, which the tests that count what
    // a run did rely on; the tests of several workers set their number.
    GridManager::setLocalWorkerCount(1);
}

/// Each test's end: no job, no time step, an empty scene.
inline void cleanRuns()
{
    GridManager::getInstance()->clearJobs();
    Handler::getInstance()->setCollisionActivation(false);
    Handler::getInstance()->deleteAllTimesteps();
    scene()->cleanScene();
}

inline void stopRuns()
{
    GridManager::destroyInstance();
    stopControllers();
}

/// Nothing of a run is held any more: locks, collision state, "activatecollision".
inline void checkEverythingGivenBack()
{
    QVERIFY(!scene()->isTransformLocked());
    QVERIFY(!scene()->isStructureLocked());
    QVERIFY(!qel::collision::Handler::getInstance()->isLocked());
    QVERIFY(!qel::collision::CollisionGroup::faceCollisionThreadsRunning());
    QVERIFY(qel::collision::Handler::getInstance()->getCollisionActivation());
    if (qel::main::Command *activate =
            qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision")))
        QVERIFY(!activate->isDisabled());
}

} // namespace indentationrun
