// The controller's project hooks: the trajectory entry is written and read by
// "trajectorysave" and "trajectoryload", which the controller runs and waits for. The
// savepoint type "trajectory" uses the same path on an in-memory archive.

#include "menrith/controller/TrajectoryHandler.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/commands/project/Load.h"
#include "menrith/commands/project/Save.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace trajectory {

using qel::main::Event;
using qel::main::EventManager;
using qel::scene::SceneElement;

bool TrajectoryHandler::runProjectCommand(qel::main::Command *command)
{
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    future->setWait(true);
    qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode());
    future->wait();
    const bool finished = (future->getState() & qel::main::Future::EndBits) == qel::main::Future::Finished;
    delete command;
    return finished;
}

void TrajectoryHandler::projectSaving(Event *event)
{
    if (!save(static_cast<qel::io::VyrTarFile *>(event->getData())))
        QEL_LOG(log::Error, "Trajectory", "The trajectory data could not be saved");
}

void TrajectoryHandler::projectLoading(Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    auto *root = const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender()));
    if (archive && root && !runProjectCommand(new qel::commands::trajectory::Load(archive, root))) {
        QEL_LOG(log::Error, "Trajectory", "The trajectory data of the project could not be read; it is left out");
        qel::main::UnreadProjectParts::instance().leftOut(QStringLiteral("trajectory data"), archive,
                                                          QStringLiteral("trajectory/"));
    }
}

bool TrajectoryHandler::save(qel::io::VyrTarFile *archive)
{
    return archive && runProjectCommand(new qel::commands::trajectory::Save(archive));
}

bool TrajectoryHandler::load(qel::io::VyrTarFile *archive)
{
    if (!archive || !qel::scene::GlobalScene::exists())
        return false;
    SceneElement *root = qel::scene::GlobalScene::get()->getRootNode().get();
    if (!runProjectCommand(new qel::commands::trajectory::Load(archive, root)))
        return false;
    showLoadedResults();
    return true;
}

void TrajectoryHandler::showLoadedResults()
{
    EventManager *events = EventManager::getInstance();
    events->fireEvent(qel::events::trajectory::POINTS_CHANGED, m_TrajectoryInfo, this);
    events->fireEvent(qel::events::trajectory::ADVANCEDPOINTS_CHANGED, m_AdvancedTrajectoryInfo, this);
    // The stored mode stays while its result has steps; else the mode follows the data. A
    // stored choice of neither result stays as it is.
    const bool advancedSteps = m_AdvancedTrajectoryInfo->stepCount() != 0;
    const bool simpleSteps = m_TrajectoryInfo->stepCount() != 0;
    if (m_SelectedMode != NEITHER) {
        if (advancedSteps && (m_SelectedMode != SIMPLE || !simpleSteps))
            selectMode(ADVANCED);
        else if (simpleSteps)
            selectMode(SIMPLE);
    }
    // The results already hold the shown step; the elements may stand elsewhere.
    quint64 shown = NoPosition;
    if (m_SelectedMode == ADVANCED) {
        m_AdvancedTrajectoryInfo->reapplyPosition();
        shown = m_AdvancedTrajectoryInfo->getPosition();
    } else if (m_SelectedMode == SIMPLE) {
        m_TrajectoryInfo->reapplyPosition();
        shown = m_TrajectoryInfo->getPosition();
    }
    // The collision display shows the same step as the trajectory.
    if (m_SyncWithCollision && shown != NoPosition)
        events->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &shown, this);
}

} // namespace trajectory
} // namespace qel
