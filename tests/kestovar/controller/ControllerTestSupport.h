#pragma once

// A scene with two jaw pieces under the collision controller: the models are added to the
// global scene (so the controller follows them), moved by "translate" script lines, and
// each pose can be checked against the brute-force handler run directly.

#include "kestovar/CollisionTestSupport.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "ostrel/scene/GlobalScene.h"
#include "kernel/util/io/VyrTarFile.h"
#include "ostrel/scene/Scene.h"

#include <QBuffer>
#include <QSettings>
#include <QtTest>

namespace controllertest {

using namespace collisiontest;
using qel::collision::Handler;

inline bool run(const QString &line)
{
    return qel::main::CommandProcessor::getInstance()->executeScriptLine(line, qel::main::Command::Synchronous);
}

/// The two pieces in the global scene; removed again when it goes.
struct JawScene
{
    JawScene()
    {
        scene = qel::scene::GlobalScene::get();
        scene->addElement(lower);
        scene->addElement(upper);
        scene->forceScaleFactor(1.0);
    }
    ~JawScene()
    {
        Handler::getInstance()->waitForDetections();
        scene->removeElement(upper);
        scene->removeElement(lower);
    }
    JawScene(const JawScene &) = delete;
    JawScene &operator=(const JawScene &) = delete;

    /// Moves the upper piece by dz through the script command and waits for the pass.
    void lowerBy(double dz)
    {
        QVERIFY(run(QStringLiteral("translate(\"%1\",0,0,%2,0)").arg(upper->getName()).arg(-dz)));
        Handler::getInstance()->waitForDetections();
    }

    CollisionGroups *groupsOf(const ElementHandle &m) { return Handler::getInstance()->getCollisionGroup(m.get()); }

    /// Face indices of every group of step t of the model.
    std::set<size_t> facesAt(const ElementHandle &m, size_t t)
    {
        std::set<size_t> out;
        CollisionGroups *g = groupsOf(m);
        if (t >= g->getCollisionTimes())
            return out;
        for (CollisionGroup *group : *g->getCollisionGroupTimeT(t))
            for (const CFaceO *f : group->getFaces())
                out.insert(meshOf(m).index(f));
        return out;
    }

    /// The brute-force answer at the current pose: colliding faces per model (and, when
    /// asked, the number of groups per model).
    std::pair<std::set<size_t>, std::set<size_t>> bruteForce(std::pair<size_t, size_t> *groups = nullptr)
    {
        qel::collision::handler::bruteforce::BruteForceHandler reference;
        Results results({lower, upper});
        GroupBindingMap first, second;
        bindEach({lower, upper}, first, second);
        ElementMatrixMap matrices{{lower, lower->getCompleteTransformMatrix()}, {upper, upper->getCompleteTransformMatrix()}};
        ElementHandle moved = upper;
        reference.calculateCollision(moved, first, second, &results.map, matrices);
        reference.stopAnyGlobalCollisionTools();
        if (groups)
            *groups = {results.of(lower)->getCollisionGroupTimeT(0)->size(),
                       results.of(upper)->getCollisionGroupTimeT(0)->size()};
        return {results.lastFaces(lower), results.lastFaces(upper)};
    }

    qel::util::VyrPointer<qel::scene::Scene> scene;
    ElementHandle lower = model(QStringLiteral("lower piece"), jawPatch(24, 0.0, 1.0, 0.0));
    ElementHandle upper = model(QStringLiteral("upper piece"), jawPatch(24, 0.6, -1.0, 0.4));
};

/// The controller's collision entries written into an in-memory archive, as a savepoint
/// keeps them; false when the archive or the save failed.
inline bool saveCollisions(QByteArray &bytes)
{
    QBuffer buffer(&bytes);
    qel::io::VyrTarFile archive(&buffer);
    return archive.open(QIODevice::ReadWrite) && Handler::getInstance()->save(&archive) && archive.close();
}

/// The entries saveCollisions wrote, read back in place of the controller's state.
inline bool loadCollisions(QByteArray &bytes)
{
    QBuffer buffer(&bytes);
    qel::io::VyrTarFile archive(&buffer);
    return archive.open(QIODevice::ReadOnly) && Handler::getInstance()->load(&archive);
}

/// Detection on, the default handler chosen, real-time vetoes off (the pieces are moved
/// into each other on purpose).
inline void startController()
{
    qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), 0.2);
    QVERIFY(qel::collision::CollisionTypes::getInstance()->chooseHandler(
        QStringLiteral("octree kdtree threaded pool list global")));
    qelSettings()->setValue(QStringLiteral("settings/realtimecollision"), QStringLiteral("0"));
    Handler *controller = Handler::getInstance();
    controller->setCollisionActivation(true);
    controller->setRealtimeActivation(false);
}

} // namespace controllertest
