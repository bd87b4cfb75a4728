/*
 * Holds grid jobs from their arrival in the list to their deletion, and turns project and scene
 * events into commands or into a clearing of the list. addJob and addJobs pass each job through
 * uniqueName; deleteJob and clearJobs ask isBusy first and reset the raw job pointers before they
 * delete. The list is changed under m_JobsMutex, while deletions and events follow once it is
 * released. For saving and loading, the event handler starts a command and blocks on the event
 * until an observer of the command's future releases it.
 */
#include "dunmire/jobs/GridManager.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/commands/project/Load.h"
#include "dunmire/commands/project/Save.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/network/Listener.h"

#include "corrow/dnssd/BonjourBrowser.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/SceneEvents.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <set>

namespace qel {
namespace indentation {

using qel::main::Event;
using qel::main::EventManager;

GridManager *GridManager::mp_Instance = nullptr;

GridManager *GridManager::getInstance()
{
    if (!mp_Instance) {
        mp_Instance = new GridManager();
        // Applied from the event loop, not inline: the announcement waits for its
        // confirmation in a local event loop, which at start-up would run other modules'
        // posted start-up work out of order.
        QPointer<GridManager> manager(mp_Instance);
        // The QPointer turns null if the manager is deleted before the event loop gets here, so
        // the late call is then skipped.
        qel::util::WorkerDelegate::invoke([manager] {
            if (manager)
                manager->settingsChanged();
        });
    }
    return mp_Instance;
}

bool GridManager::exists()
{
    return mp_Instance != nullptr;
}

void GridManager::destroyInstance()
{
    delete mp_Instance;
}

GridManager::GridManager() : m_Uuid(QUuid::createUuid().toString())
{
    // Every registration names this as its owner, the lambda included, so the destructor can drop
    // them all with one call.
    EventManager *events = EventManager::getInstance();
    events->registerEventFunction(qel::events::project::PROJECT_SAVING, this, &GridManager::projectSaving);
    events->registerEventFunction(qel::events::project::PROJECT_LOADING, this, &GridManager::projectLoading);
    events->registerEventFunction(qel::events::project::PROJECT_OPENED, this, &GridManager::projectOpened);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_ADDED, this, &GridManager::sceneElementChanged);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_REMOVED, this, &GridManager::sceneElementChanged);
    events->registerEventFunction(qel::events::global::SETTINGS_CHANGED,
                                  qel::main::EventFunction([this](Event *) { settingsChanged(); }), this);
}

GridManager::~GridManager()
{
    // Unregistering comes first so that no event reaches a half-destroyed manager. mp_Instance is
    // reset last: clearJobs still fires an event, and a getInstance call from its handlers must
    // not create a second manager.
    EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    delete mp_Browser;
    mp_Browser = nullptr;
    delete mp_Listener;
    mp_Listener = nullptr;
    clearJobs();
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

// Takes no lock, because addJob and addJobs call it while holding the non-recursive m_JobsMutex.
// With "a" and "a (2)" in the list, another "a" becomes "a (3)"; another "a (2)" becomes "a (2)
// (2)". The job itself is left out of the comparison, so it can keep its own name.
QString GridManager::uniqueName(const GridJob *job) const
{
    auto taken = [this, job](const QString &name) {
        return std::any_of(m_Jobs.begin(), m_Jobs.end(),
                           [job, &name](const GridJob *other) { return other != job && other->getName() == name; });
    };
    const QString name = job->getName();
    if (!taken(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

void GridManager::addJob(GridJob *job)
{
    if (!job)
        return;
    {
        // The block ends the lock before the event is fired: a handler calling holdJobs on this
        // thread would otherwise deadlock.
        std::lock_guard<std::mutex> lock(m_JobsMutex);
        job->setName(uniqueName(job));
        m_Jobs.push_back(job);
    }
    EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE);
}

void GridManager::addJobs(const JobList &jobs)
{
    for (GridJob *job : jobs)
        if (job) {
            // Locked per job, so a reader may see part of the batch. Jobs already appended count
            // for the next name: two new jobs called "a" end up as "a" and "a (2)".
            std::lock_guard<std::mutex> lock(m_JobsMutex);
            job->setName(uniqueName(job));
            m_Jobs.push_back(job);
        }
    EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE);
}

bool GridManager::deleteJob(GridJob *job)
{
    if (!job)
        return false;
    if (isBusy(job)) {
        QEL_LOG(qel::log::Warning, "Indentation", "a running or refined grid job can not be deleted");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_JobsMutex);
        m_Jobs.remove(job);
    }
    // The shared pointers are reset before the delete, so none of them is left dangling.
    forget(mp_CurrentJob, job);
    // A copy is needed because a failed compare_exchange_strong overwrites its expected value, and
    // job is still to be deleted.
    GridJob *viewed = job;
    if (mp_ViewedJob.compare_exchange_strong(viewed, nullptr)) {
        if (qel::collision::Handler::exists())
            qel::collision::Handler::getInstance()->deleteAllTimesteps();
    }
    delete job;
    return true;
}

void GridManager::clearJobs()
{
    // Taken out first: deleting a job removes its preview from the scene, which may call back.
    // A running or refined job stays: its run still works on it (a model may come or go
    // before the run holds the scene).
    JobList jobs;
    {
        std::lock_guard<std::mutex> lock(m_JobsMutex);
        // The swap empties m_Jobs in one step; busy jobs are then put back in their old order, and
        // the local list keeps just those to delete.
        jobs.swap(m_Jobs);
        for (auto it = jobs.begin(); it != jobs.end();) {
            if (isBusy(*it)) {
                m_Jobs.push_back(*it);
                it = jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The pointer is read once, and forget resets it only if it still holds that value, so a job
    // set in between survives. A null value changes nothing.
    GridJob *current = mp_CurrentJob.load();
    if (!isBusy(current))
        forget(mp_CurrentJob, current);
    GridJob *viewed = mp_ViewedJob.load();
    if (!isBusy(viewed))
        forget(mp_ViewedJob, viewed);
    // The set makes sure that a job listed twice is deleted once.
    for (GridJob *job : std::set<GridJob *>(jobs.begin(), jobs.end()))
        delete job;
    EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE);
}

void GridManager::forget(std::atomic<GridJob *> &pointer, GridJob *job)
{
    // job is a by-value copy, so the value written back on a failed exchange does not reach the
    // caller.
    pointer.compare_exchange_strong(job, nullptr);
}

void GridManager::removeSceneGrids()
{
    for (GridJob *job : m_Jobs)
        job->removeSceneGrid();
}

void GridManager::ProjectCommandObserver::update(qel::util::VyrObservedClass *, void *data)
{
    // The future's state arrives as a uint32_t behind data; intermediate states and null are
    // ignored.
    if (data && qel::main::Future::isEndState(*static_cast<const uint32_t *>(data)))
        finish();
}

void GridManager::ProjectCommandObserver::finish()
{
    {
        // update and runProjectCommand may both get here, possibly from different threads. The
        // flag lets one of them through, so the event is released once for its single wait.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Done)
            return;
        m_Done = true;
    }
    mp_Event->release();
}

void GridManager::runProjectCommand(qel::main::Command *command, Event *event)
{
    const qel::util::VyrPointer<ProjectCommandObserver> observer(new ProjectCommandObserver(event));
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    // Attached before the command is started, so an end reported early is not missed. The future
    // was fetched beforehand, and command is not touched after processCommand.
    future->attachObserver(observer.get());
    const bool started =
        qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), false);
    // A command that could not start may never report an end: the event is released now.
    if (!started || future->hasEnded())
        observer->finish();
    event->wait();
    // Detached only after the wait, while both local pointers still hold the observer and the
    // future.
    future->detachObserver(observer.get());
}

void GridManager::projectSaving(Event *event)
{
    // The archive travels as the event's data; without one no command runs and the event is not
    // held up.
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    if (archive)
        runProjectCommand(new qel::commands::indentation::Save(archive), event);
}

void GridManager::projectLoading(Event *event)
{
    auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
    // The event's sender is passed to Load as the root element, unchecked.
    const auto *root = static_cast<const qel::scene::SceneElement *>(event->getSender());
    if (archive)
        runProjectCommand(new qel::commands::indentation::Load(archive, root), event);
}

void GridManager::projectOpened(Event *)
{
    clearJobs();
}

void GridManager::sceneElementChanged(Event *event)
{
    // Elements are told apart by type name; any other type, or an event without an element, leaves
    // the jobs alone.
    const auto *element = static_cast<const qel::scene::SceneElement *>(event->getData());
    if (element && element->getTypeName() == qel::scene::SceneVCGModel::TypeName)
        clearJobs();
}

} // namespace indentation
} // namespace qel
