#pragma once

// Whole runs of "starttrajectory" on the global scene under the real collision stack: the
// models, the run's published poses, and an independent check that no accepted step lets
// two models interpenetrate.

#include "kestovar/CollisionTestSupport.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/events/NewPathEvent.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QReadLocker>
#include <QtTest>

#include <array>
#include <cmath>

namespace trajectoryrun {

using namespace collisiontest;
using qel::collision::Handler;
using Vector4 = qel::math::Vector<double, 4>;

/// The controllers and the one-thread detection pool, automatic and real-time detection off.
inline void startControllers(const QString &handler = QStringLiteral("kdtree threaded pool list global"))
{
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), 0.2);
    QVERIFY(qel::collision::CollisionTypes::getInstance()->chooseHandler(handler));
    auto *processor = qel::main::CommandProcessor::getInstance();
    if (!processor->getInstalledThreadPool(QStringLiteral("DetectCollision"))) {
        processor->installThreadPool(QStringLiteral("DetectCollision"), 1);
        processor->registerCommandForPool(QString::fromLatin1(qel::commands::collision::DetectCollision::CommandName),
                                          QStringLiteral("DetectCollision"));
    }
    Handler::getInstance()->setCollisionActivation(false);
    Handler::getInstance()->setRealtimeActivation(false);
    qel::trajectory::TrajectoryHandler::getInstance();
}

inline void stopControllers()
{
    qel::collision::CollisionTypes::getInstance()->getChoosenHandler()->stopAnyGlobalCollisionTools();
    qel::trajectory::TrajectoryHandler::destroyInstance();
    Handler::destroyInstance();
}

/// A slab across x, from x0, wide in y and z: [x0, x0 + thickness] x [-1, 2]^2.
inline CMeshO slab(double x0, double thickness = 0.2)
{
    CMeshO m = cube(6);
    for (auto &v : m.vert) {
        v.P()[0] = x0 + thickness * v.P()[0];
        v.P()[1] = -1.0 + 3.0 * v.P()[1];
        v.P()[2] = -1.0 + 3.0 * v.P()[2];
    }
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    return m;
}

/// The mesh turned about the vertical (z) axis through (cx, cy) by angle.
inline CMeshO turnedAboutZ(CMeshO m, double angle, double cx, double cy)
{
    const double c = std::cos(angle), s = std::sin(angle);
    for (auto &v : m.vert) {
        const double x = v.P()[0] - cx, y = v.P()[1] - cy;
        v.P()[0] = cx + c * x - s * y;
        v.P()[1] = cy + s * x + c * y;
    }
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    return m;
}

inline qel::util::VyrPointer<qel::scene::Scene> theScene()
{
    return qel::scene::GlobalScene::get();
}

/// A mesh model of the mesh, added to the global scene.
inline ElementHandle addModel(const QString &name, CMeshO mesh)
{
    ElementHandle m = model(name, std::move(mesh));
    theScene()->addElement(m);
    return m;
}

inline void setProject(const char *key, const QVariant &value)
{
    qel::project::ProjectSettings::getInstance()->setValue(QString::fromLatin1(key), value);
}

/// After a run, however it ended: no lock held, no calculation in progress, and
/// "activatecollision" enabled again.
inline void checkNothingHeld()
{
    QVERIFY(!theScene()->isTransformLocked());
    QVERIFY(!theScene()->isStructureLocked());
    QVERIFY(!Handler::getInstance()->isLocked());
    QVERIFY(!qel::trajectory::TrajectoryHandler::getInstance()->isTrajectoryCalculationInProgress());
    qel::main::Command *activate = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision"));
    QVERIFY(!activate || !activate->isDisabled());
}

/// Proper motion on, tested against every partner; a trajectory group of two cubes turned
/// by 45° (a's front edge at x = 1, b far off at y = bY) and a wall in front of a, from x = 0
/// to 1 in its own frame, that is moved in from +x.
inline void groupFacingAWall(ElementHandle &a, ElementHandle &b, ElementHandle &wall, double bY)
{
    setProject("settings/allowpropermotion", QStringLiteral("1"));
    setProject("settings/checkonlyagainstowngroup", QStringLiteral("0"));
    auto *group = new qel::scene::trajectory::SceneTrajectoryGroup();
    theScene()->addElement(group);
    const double x0 = 0.5 - std::sqrt(0.5);
    a = addModel(QStringLiteral("a"), turnedAboutZ(cube(4, 1.0, x0), M_PI / 4, x0 + 0.5, 0.5));
    b = addModel(QStringLiteral("b"), turnedAboutZ(cube(4, 1.0, x0), M_PI / 4, x0 + 0.5, 0.5));
    b->setTransformMatrix(translation(-3.0, bY, 0.0));
    group->addChild(a.get(), true);
    group->addChild(b.get(), true);
    wall = addModel(QStringLiteral("wall"), slab(0.0, 1.0));
}

/// The pose maps (complete matrices) a run publishes, copied while the event is delivered.
struct PublishedPoses
{
    PublishedPoses()
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::trajectory::PATH_AVAILABLE,
            qel::main::EventFunction([this](qel::main::Event *e) {
                auto *path = static_cast<qel::events::trajectory::NewPathEvent *>(e);
                ++published;
                poses = *path->mp_MatrixMaps;
                points = *path->mp_Points;
            }),
            this);
    }
    ~PublishedPoses() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    int published = 0;
    qel::trajectory::MatrixMapList poses;
    qel::trajectory::PointList points;
};

/// The result of a triangle run as published, copied while the event is delivered.
struct PublishedTriangles
{
    PublishedTriangles()
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::trajectory::ADVANCEDPATH_AVAILABLE,
            qel::main::EventFunction([this](qel::main::Event *e) {
                auto *path = static_cast<qel::events::trajectory::NewAdvancedPathEvent *>(e);
                ++published;
                poses = *path->mp_MatrixMaps;
                triangles = *path->mp_Triangles;
                flags = *path->mp_IsProperMotion;
            }),
            this);
    }
    ~PublishedTriangles() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    int published = 0;
    qel::trajectory::MatrixMapList poses;
    qel::trajectory::TriangleList triangles;
    qel::trajectory::ProperMotionFlags flags;
};

// Independent of the collision module: two triangles (not in one plane) meet exactly when
// an edge of one passes through the other.
using P3 = std::array<double, 3>;

inline P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline P3 crossP(const P3 &a, const P3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dotP(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Whether the segment p → q passes through the inside of triangle (a, b, c).
inline bool segmentThroughTriangle(const P3 &p, const P3 &q, const P3 &a, const P3 &b, const P3 &c)
{
    const P3 n = crossP(sub(b, a), sub(c, a));
    const double dp = dotP(n, sub(p, a)), dq = dotP(n, sub(q, a));
    if ((dp > 0 && dq > 0) || (dp < 0 && dq < 0) || dp == dq)
        return false;
    const double t = dp / (dp - dq);
    const P3 x{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
    const double s1 = dotP(n, crossP(sub(b, a), sub(x, a)));
    const double s2 = dotP(n, crossP(sub(c, b), sub(x, b)));
    const double s3 = dotP(n, crossP(sub(a, c), sub(x, c)));
    return (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
}

inline std::vector<std::array<P3, 3>> placedTriangles(const ElementHandle &m, const Matrix &pose)
{
    std::vector<std::array<P3, 3>> out;
    for (const CFaceO &f : meshOf(m).face) {
        std::array<P3, 3> t;
        for (int i = 0; i < 3; ++i) {
            const auto &p = f.cV(i)->cP();
            const Vector4 w = pose * Vector4(p[0], p[1], p[2], 1.0);
            t[i] = {w[0], w[1], w[2]};
        }
        out.push_back(t);
    }
    return out;
}

/// True when a triangle of a placed at poseA passes through one of b placed at poseB.
inline bool interpenetrate(const ElementHandle &a, const Matrix &poseA, const ElementHandle &b, const Matrix &poseB)
{
    const auto ta = placedTriangles(a, poseA), tb = placedTriangles(b, poseB);
    auto through = [](const std::array<P3, 3> &edges, const std::array<P3, 3> &face) {
        for (int i = 0; i < 3; ++i)
            if (segmentThroughTriangle(edges[i], edges[(i + 1) % 3], face[0], face[1], face[2]))
                return true;
        return false;
    };
    for (const auto &x : ta)
        for (const auto &y : tb)
            if (through(x, y) || through(y, x))
                return true;
    return false;
}

/// The first step (index) at which any two models of different units interpenetrate, -1 when none.
inline int firstInterpenetratingStep(const qel::trajectory::MatrixMapList &poses,
                                     const std::vector<std::pair<ElementHandle, ElementHandle>> &pairs)
{
    for (size_t i = 0; i < poses.size(); ++i)
        for (const auto &pair : pairs) {
            auto a = poses[i].find(pair.first), b = poses[i].find(pair.second);
            if (a != poses[i].end() && b != poses[i].end() && interpenetrate(pair.first, a->second, pair.second, b->second))
                return int(i);
        }
    return -1;
}

/// The model's number of steps, read under its store's lock: tests ask while a run is still
/// adding (or, at its start, deleting) steps.
inline size_t timeSteps(const ElementHandle &m)
{
    qel::collision::CollisionGroups *groups = Handler::getInstance()->getCollisionGroup(m.get());
    QReadLocker lock(groups->getLock());
    return groups->getCollisionTimes();
}

inline bool run(const QString &line)
{
    return qel::main::CommandProcessor::getInstance()->executeScriptLine(line, qel::main::Command::Synchronous);
}

} // namespace trajectoryrun
