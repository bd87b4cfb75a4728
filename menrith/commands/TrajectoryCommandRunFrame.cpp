// The frame every run of a stepping command shares: claiming the run, readying the
// collision controller, the start and end events, the locks while stepping, and their
// undoing in reverse order however the run ends.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/commands/Refusal.h"
#include "menrith/commands/RunTearDown.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QThreadPool>

#include <algorithm>

namespace qel {
namespace commands {
namespace trajectory {

using qel::main::EventManager;

namespace {

const char *const Category = "trajectorycommand";

void setActivateCollisionDisabled(bool disabled)
{
    if (qel::main::Command *command = qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision")))
        command->disableCommand(disabled);
}

} // namespace

void TrajectoryCommand::noteCalculationEnd(RunTearDown &ended)
{
    ended.push([] {
        if (qel::trajectory::TrajectoryHandler *controller = qel::trajectory::TrajectoryHandler::existingInstance())
            controller->trajectoryCalculationEnded();
    });
}

void TrajectoryCommand::prepareRun(RunFrame &frame, RunTearDown &ended)
{
    // A second run at the same time would interleave its time steps with this one's.
    if (!claimRun())
        refuse(QStringLiteral("a trajectory is already being calculated"));
    ended.push([] { releaseRun(); });
    // A search or a convergence may hold the collision tools.
    qel::collision::Handler *tools = qel::collision::Handler::getInstance();
    if (!tools->claimRun())
        refuse(qel::collision::Handler::runClaimedText());
    ended.push([tools] { tools->releaseRun(); });
    reset();
    // The run works on the steps and the handler the passes requested before it use.
    qel::collision::Handler::awaitRequestedPasses();
    frame.handler = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
    if (!frame.handler)
        refuse(QStringLiteral("No valid collision handler found!"), qel::log::Error);
    qel::trajectory::TrajectoryHandler::getInstance()->getPreCollisionInformation(frame.partMap, frame.groupMap);
    // Only a moving unit (a model outside any group, or a trajectory group) can be moved.
    if (!frame.groupMap.count(frame.element)) {
        // A member moves with its group only.
        if (const qel::scene::SceneElement::Handle group =
                frame.element->findFirstParentOfType(qel::scene::trajectory::SceneTrajectoryGroup::TypeName))
            refuse(QStringLiteral("The selected element is part of trajectory group '%1' - abort!").arg(group->getName()));
        refuse(QStringLiteral("Scene element is not a model"));
    }
    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    {
        // The check may reset the handler's trees: no pass may build on them meanwhile (one
        // requested since the wait above holds a use until it ends, and this waits for it),
        // and the scene listeners' changes wait while the check runs.
        const qel::collision::Handler::HandlerUse use = collision->useHandlersAlone();
        frame.handler->checkPrerequisites(frame.element, frame.groupMap);
    }
    collision->deleteAllTimesteps();
    frame.groups = collision->getCollisionGroups();
}

void TrajectoryCommand::openCollisionTools(RunFrame &frame, RunTearDown &tearDown, std::function<void()> publish,
                                           std::function<void()> restore)
{
    tearDown.push([this, &frame] {
        reset();
        if (m_UseStackingForProperMotion)
            resetProperMotionStacking(&frame.groupMap);
    });
    EventManager *events = EventManager::getInstance();
    events->fireEvent(qel::events::collision::LOCK_COLLISIONTOOLS);
    events->fireEvent(qel::events::trajectory::PATH_CALCULATION_STARTED);
    bool detecting = true;
    events->fireEvent(qel::events::collision::DETECT_COLLISION, &detecting);
    tearDown.push([events] {
        events->fireEvent(qel::events::collision::UNLOCK_COLLISIONTOOLS);
        bool off = false;
        events->fireEvent(qel::events::collision::DETECT_COLLISION, &off);
    });
    tearDown.push(std::move(publish));
    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    collision->pushStateAndDisableCollision();
    setActivateCollisionDisabled(true);
    tearDown.push([collision, restore] {
        if (restore)
            restore();
        collision->popState();
        setActivateCollisionDisabled(false);
    });
}

void TrajectoryCommand::lockForStepping(RunFrame &frame, RunTearDown &tearDown)
{
    EventManager *events = EventManager::getInstance();
    events->fireEvent(qel::events::global::SETTINGS_LOCKED);
    tearDown.push([this, events] {
        events->fireEvent(qel::events::global::SETTINGS_UNLOCKED);
        sortGroups();
    });
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->transformLock();
    tearDown.push([scene] { scene->transformUnlock(); });
    // Structure changes are refused from here on; one still running is waited for.
    qel::scene::structureholders::beginComputation(*scene);
    tearDown.push([scene] { qel::scene::structureholders::endComputation(*scene); });
    // A move that ended after the run's first wait, before detection was switched off,
    // has requested a pass on the same handler: it ends before the run takes the handler
    // over (a pass beside the run's steps would share the handler's workers and tools).
    qel::collision::Handler::awaitRequestedPasses();
    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    collision->lock();
    tearDown.push([collision] { collision->unLock(); });
    qel::collision::CollisionGroup::allocateFaceCollisionThreads();
    tearDown.push([] { qel::collision::CollisionGroup::deAllocateFaceCollisionThreads(); });
    qel::collision::CollisionHandler *handler = frame.handler;
    tearDown.push([handler] { handler->stopAnyGlobalCollisionTools(); });
    if (handler->handlesGUIUpdate()) {
        auto *observer = new CollisionQueueObserver(this);
        handler->attachObserver(observer);
        tearDown.push([handler, observer] {
            handler->detachObserver(observer);
            delete observer;
        });
    }
    qel::main::Memento *memento = frame.element->getMemento();
    tearDown.push([memento] {
        if (memento)
            qel::main::UndoRedoManager::getInstance()->addMemento(memento);
    });
}

double TrajectoryCommand::moveOutLimit(const qel::collision::GroupBindingMap &parts, const Vector4 &start)
{
    double extents = 0.0;
    double farthest = 0.0;
    for (const auto &part : parts) {
        const Matrix4 pose = part.first->getCompleteTransformMatrix();
        extents += part.first->getBoundingBox(true).getSize().length() * std::max(1.0, pose.getColumn(0).length());
        const Vector4 position = pose.getColumn(3);
        farthest = std::max(farthest, (position - start).length());
    }
    return extents + farthest;
}

void TrajectoryCommand::stepGuarded(RunFrame &frame, const std::function<void()> &steps,
                                    const std::function<size_t()> &accepted)
{
    try {
        steps();
    } catch (const std::exception &error) {
        QEL_LOG(qel::log::Error, Category, "%s", error.what());
        while (frame.groups && !frame.groups->empty() && frame.groups->begin()->second &&
               frame.groups->begin()->second->getCollisionTimes() > accepted())
            deleteLastTimeStep(frame.groups);
    }
}

void TrajectoryCommand::tellStartInContact(const char *category)
{
    const QString reason = QStringLiteral("start position is in collision - aborting. All faces with pre-configured "
                                          "collision distance are shown to correct the error.");
    QEL_LOG(qel::log::Information, category, "%s", qPrintable(reason));
    qConsole(reason);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
