/*
 * Edits the recorded time steps of the collision results: whole steps are deleted, selected faces
 * are taken out of existing groups, or the current selection becomes a new step. Each command
 * first waits for the passes that build steps or holds them off, then checks its input, and only
 * then changes data and marks the project as changed. Removing faces feeds a queue of jobs to pool
 * workers and gathers the emptied groups in a second queue; these are detached, the predecessors
 * recomputed, and the groups deleted, in that order.
 */
#include "kestovar/commands/timesteps/TimestepCommands.h"

#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectChanges.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/Refusal.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/WorkerQueue.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMutex>
#include <QThreadPool>
#include <QWriteLocker>

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::FaceSet;
using qel::collision::Handler;
using qel::main::CommandDescriptor;
using qel::main::CommandGUIDescriptor;
using qel::main::Parameter;
using qel::main::ParameterSet;
using qel::scene::SceneVCGModel;

namespace {

const bool s_DeleteRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new DeleteTimesteps(); });
const bool s_DeleteFacesRegistered = qel::main::ModuleFactory::registerPrimaryCommand(
    []() -> qel::main::Command * { return new DeleteFacesFromTimesteps(); });
const bool s_CreateRegistered = qel::main::ModuleFactory::registerPrimaryCommand(
    []() -> qel::main::Command * { return new CreateTimestepFromSelection(); });

// Both range commands refuse with these texts, so an edit here changes what either of them
// reports.
const QString FromBelowZero = QStringLiteral("\"from\" value can not be less then 0");
const QString FromAboveTo = QStringLiteral(" \"from\" value can not be less then \"to\" value");
const QString ToTooLarge = QStringLiteral(" \"to\" value is larger then timesteps available");
const QString NoElements = QStringLiteral("no scene elements");
const QString ParameterFailure = QStringLiteral("Parameter failure");

QString menu()
{
    return QCoreApplication::translate("kestovar", "Collision");
}

// Takes the first model's count for all of them, which relies on every model having the same
// number of steps. An empty map or a null entry counts as 0.
size_t stepsOfFirstModel(Handler *controller)
{
    qel::collision::CollisionGroupsMap *groups = controller->getCollisionGroups();
    return groups->empty() || !groups->begin()->second ? 0 : groups->begin()->second->getCollisionTimes();
}

/// One group to clean, with the selection of its model and the list of its step.
struct Job
{
    // All three pointers are borrowed: the group and its list from the results, the selection from
    // execute. They must stay valid until both queues have been worked off.
    CollisionGroup *group = nullptr;
    const FaceSet *selection = nullptr;
    CollisionGroups::GroupList *list = nullptr;
};

using JobQueue = qel::collision::WorkerQueue<Job>;

/// Removes the selected faces from the job's group; true when the group is left empty.
bool removeSelected(const Job &job)
{
    // The matches are collected in a set of their own because faces refers to the group's own set,
    // which must not change while it is walked.
    FaceSet inside;
    const FaceSet &faces = job.group->getFaces();
    // Walks the smaller set and looks up in the larger one: 10 selected faces against a group of
    // 5000 take 10 lookups, not 5000.
    if (faces.size() < job.selection->size()) {
        for (const qel::scene::CFaceO *face : faces)
            if (job.selection->count(face))
                inside.insert(face);
    } else {
        for (const qel::scene::CFaceO *face : *job.selection)
            if (faces.count(face))
                inside.insert(face);
    }
    if (!inside.empty())
        job.group->removeFaces(inside, true);
    // Also true for a group that was already empty before this job, so such a group is cleared
    // away with the others.
    return job.group->getNumberOfFaces() == 0;
}

// The command is passed as the owner of both handlers, which is how its destructor finds them
// again. The callback is captured by value because the handlers run long after this function has
// returned.
void registerStructureLock(qel::main::Command *command, std::function<void(bool)> disable)
{
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED,
                                  [disable](qel::main::Event *) { disable(true); }, command);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED,
                                  [disable](qel::main::Event *) { disable(false); }, command);
}

} // namespace

// "deletetimesteps" ---------------------------------------------------------------------------------

DeleteTimesteps::DeleteTimesteps()
    : Command(new CommandDescriptor(QStringLiteral("Deletes timesteps if available"), QStringLiteral("deletetimesteps")),
              new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar, menu(), 100, QStringLiteral("deletetimesteps"),
                                       QStringLiteral("Delete timesteps"),
                                       QIcon(QStringLiteral(":/kestovar/image/deletetimestep.png"))))
{
    m_CommandExecution = InApplicationThread;
    addParameterSet(ParameterSet(0, QStringLiteral("Delete all timesteps")));
    ParameterSet range(1, QStringLiteral("delete timestep range"));
    // The range is read as doubles here, unlike the integers of the face command, so execute has
    // to deal with fractions and non-finite values.
    range.addParameter(new Parameter<double>(QStringLiteral("from"), QStringLiteral("Delete from index (inclusive)")));
    range.addParameter(new Parameter<double>(QStringLiteral("to"), QStringLiteral("Delete to index (inclusive)")));
    addParameterSet(range);
    registerStructureLock(this, [this](bool locked) { disableCommand(locked); });
}

DeleteTimesteps::~DeleteTimesteps()
{
    // The registered lambdas hold this pointer; left in place, the next lock event would call into
    // a destroyed command.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void DeleteTimesteps::execute()
{
    Handler *controller = Handler::getInstance();
    // The range is read against the steps of every move before this command.
    Handler::awaitRequestedPasses();
    if (controller->getCollisionGroups()->empty())
        refuse(NoElements);
    // Read before the count: a step removed after the range was checked against the count
    // refuses the deletion instead of shifting it onto other steps.
    const quint64 removalsSeen = CollisionGroups::stepRemovals();
    // Serves the range check and, after the deletion, the difference in the log.
    const size_t before = stepsOfFirstModel(controller);
    const qel::main::CommandParameters parameters(*this);
    // The deletions run on the application thread, which answers while they wait for the
    // results (a report may read them meanwhile and hand that thread work).
    if (parameters.setId() == 0) {
        controller->deleteAllTimestepsAnswering();
    } else if (parameters.setId() == 1) {
        // Non-finite values are refused before the range checks: every comparison with NaN is
        // false, so a NaN "from" would pass them and reach the conversion to size_t, which is
        // undefined for it.
        double from = 0.0, to = 0.0;
        if (!parameters.read(QStringLiteral("from"), from) || !parameters.read(QStringLiteral("to"), to) ||
            !std::isfinite(from) || !std::isfinite(to))
            refuse(ParameterFailure);
        if (from < 0.0)
            refuse(FromBelowZero);
        if (from > to)
            refuse(FromAboveTo);
        // Steps are numbered from 0: with 5 steps a "to" of 4 passes and 5 is refused.
        if (!(to < double(before)))
            refuse(ToTooLarge);
        // The last index is derived from this count: 2 to 4 gives 3 steps, 2 up to 2 + 3 - 1 = 4.
        // Fractions are cut off: 1.5 to 3.5 also gives 3 steps, 1 up to 3.
        const size_t count = size_t(to - from + 1.0);
        QString why;
        if (!controller->deleteTimestepsAnswering(size_t(from), size_t(from) + count - 1, removalsSeen, &why))
            refuse(why);
    } else {
        return;
    }
    // Only a project save keeps the steps' deletion: the questions before work is given up ask.
    qel::main::ProjectChanges::mark();
    // The steps are counted again, so the log tells what really went: 10 before and 7 now reads
    // "deleted 3 from 10 timesteps".
    QEL_LOG(log::Information, "Collision", "deleted %d from %d timesteps", int(before - stepsOfFirstModel(controller)),
            int(before));
}

// "deletefacesfromtimesteps" ----------------------------------------------------------------------------

class DeleteFacesFromTimesteps::ThreadWorker : public QRunnable
{
public:
    // A worker only reports emptied groups. Taking them out of their list here would let several
    // threads change one list while execute still walks it.
    ThreadWorker(JobQueue *jobs, JobQueue *removals) : mp_Jobs(jobs), mp_Removals(removals) {}
    void run() override
    {
        // Workers start before the first job is pushed, so the loop counts on pop to wait for more
        // jobs and to return false only after finish, once the queue is drained.
        Job job;
        while (mp_Jobs->pop(job))
            if (removeSelected(job))
                mp_Removals->push(job);
    }

private:
    // Both queues are locals of execute, which waits for the pool before they are destroyed.
    JobQueue *mp_Jobs;
    JobQueue *mp_Removals;
};

DeleteFacesFromTimesteps::DeleteFacesFromTimesteps()
    : Command(new CommandDescriptor(QStringLiteral("Deletes selected faces from timesteps if available"),
                                    QStringLiteral("deletefacesfromtimesteps")),
              new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar, menu(), 105,
                                       QStringLiteral("deletefacesfromtimesteps"),
                                       QStringLiteral("Delete selected faces from timesteps"),
                                       QIcon(QStringLiteral(":/kestovar/image/deleteselectedfacesfromtimesteps.png"))))
{
    m_CommandExecution = InCommandThread;
    addParameterSet(ParameterSet(0, QStringLiteral("Delete all faces from timesteps")));
    ParameterSet range(1, QStringLiteral("Delete timestep range"));
    range.addParameter(new Parameter<int>(QStringLiteral("from"), QStringLiteral("Delete from index (inclusive)")));
    range.addParameter(new Parameter<int>(QStringLiteral("to"), QStringLiteral("Delete to index (inclusive)")));
    addParameterSet(range);
    registerStructureLock(this, [this](bool locked) { disableCommand(locked); });
}

DeleteFacesFromTimesteps::~DeleteFacesFromTimesteps()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void DeleteFacesFromTimesteps::execute()
{
    Handler *controller = Handler::getInstance();
    // Held until the emptied groups are deleted, so that no pass builds a step while the lists are
    // walked and changed.
    auto steps = controller->holdStepsBetweenPasses();
    qel::collision::CollisionGroupsMap *results = controller->getCollisionGroups();
    if (results->empty())
        refuse(NoElements);
    // Used as the highest index, inclusive, both for the default range and for the check of "to".
    const long last = long(controller->getTimeStepCount());
    long from = 0, to = last;
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() == 1) {
        int first = 0, end = 0;
        if (!parameters.read(QStringLiteral("from"), first) || !parameters.read(QStringLiteral("to"), end))
            refuse(ParameterFailure);
        if (first < 0)
            refuse(FromBelowZero);
        if (first > end)
            refuse(FromAboveTo);
        if (end > last)
            refuse(ToTooLarge);
        from = first;
        to = end;
    }
    updateProcessed(-1);
    // Taken only after the checks, so a refused line does not hold up readers of this lock.
    QWriteLocker deleting(controller->getGuiDeleteLock());
    updateText(QStringLiteral("removing faces"));

    // The selections stay alive (and unchanged) until every worker has ended.
    std::list<FaceSet> selections;
    JobQueue removals;
    QThreadPool *pool = QThreadPool::globalInstance();
    // With a pool of one thread no worker is started; each job then runs right here as the loop
    // below finds it.
    const bool threaded = pool->maxThreadCount() > 1;
    JobQueue jobs;
    // The pool deletes each worker after its run, as QRunnable's auto-delete is on by default.
    if (threaded)
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start(new ThreadWorker(&jobs, &removals), 0);
    for (const auto &entry : *results) {
        const auto *model = dynamic_cast<const SceneVCGModel *>(entry.first);
        if (!model || !entry.second) {
            // Such an entry has no face selection: it is left out, the others are cleaned.
            QEL_LOG(log::Error, "Collision", "a none scenevcgmodel in allcollisiongroups!?");
            qel::commands::project::toConsole(QStringLiteral("a none scenevcgmodel in allcollisiongroups!?"));
            continue;
        }
        // A std::list keeps its elements in place as it grows, so the pointers in jobs already
        // queued stay valid; a vector could move the selections.
        selections.push_back(model->getSelectedFaces());
        const FaceSet &selection = selections.back();
        // Without selected faces no group of this model can lose any, so its steps are not walked.
        if (selection.empty())
            continue;
        for (long t = from; t <= to; ++t) {
            CollisionGroups::GroupList *list = entry.second->getCollisionGroupTimeT(size_t(t));
            if (!list)
                continue;
            for (CollisionGroup *group : *list) {
                // Workers may already be cleaning groups of this list while it is walked; they
                // change a group's faces and leave the list as it is.
                const Job job{group, &selection, list};
                if (threaded)
                    jobs.push(job);
                else if (removeSelected(job))
                    removals.push(job);
            }
        }
    }
    if (threaded) {
        // The queue must be closed before the wait: workers end only when pop returns false, so
        // waiting first would never return. waitForDone covers everything running in the global
        // pool, not just these workers.
        jobs.finish();
        pool->waitForDone();
    }

    updateText(QStringLiteral("cleaning up groups"));
    // No push can follow now. Closing the queue lets the loop below end when it is empty instead
    // of waiting for more.
    removals.finish();
    // Emptied groups are detached first and deleted later, because groups of other steps may still
    // name them as predecessors until the recalculation.
    std::vector<CollisionGroup *> removed;
    Job job;
    while (removals.pop(job)) {
        job.list->remove(job.group);
        removed.push_back(job.group);
    }
    updateText(QStringLiteral("recalculating predecessors"));
    for (const auto &entry : *results)
        if (entry.second)
            entry.second->reCalculatePredecessors();
    // No predecessor refers to them any more.
    for (CollisionGroup *group : removed)
        delete group;
    // Released before the notifications below: a listener that takes this lock for reading would
    // otherwise wait for this thread.
    deleting.unlock();
    qel::main::ProjectChanges::mark();
    steps.unlock();
    // The viewer's rows may name the deleted groups.
    controller->groupsChanged();
    qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_APPEARANCE_CHANGED);
}

// "createtimestepfromselection" -----------------------------------------------------------------------------

CreateTimestepFromSelection::CreateTimestepFromSelection()
    : Command(new CommandDescriptor(QStringLiteral("Creates a new timestep from the selection"),
                                    QStringLiteral("createtimestepfromselection")))
{
    // There is no GUI descriptor and no parameter set: the whole input is the face selection in
    // the scene.
    m_CommandExecution = InCommandThread;
}

CreateTimestepFromSelection::~CreateTimestepFromSelection() = default;

void CreateTimestepFromSelection::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    Handler *controller = Handler::getInstance();
    // The new step follows the steps of the moves before it and is never built while a
    // pass builds one.
    auto steps = controller->holdStepsBetweenPasses();
    // The static_cast below relies on the scene returning only elements of the requested type.
    std::vector<std::pair<SceneVCGModel *, CollisionGroups *>> models;
    // Every model is checked before one gets a step, so all keep the same step count.
    for (const qel::scene::SceneElement::Handle &element : scene->getSceneElementsOfType(SceneVCGModel::TypeName))
        models.emplace_back(static_cast<SceneVCGModel *>(element.get()), controller->getCollisionGroup(element.get()));
    for (auto &entry : models) {
        CollisionGroups *groups = entry.second;
        // A step is started and finished even without selected faces, so the counts stay equal:
        // three models with 4 steps all end at 5, though only one had a selection.
        groups->startNewCollisionForTimeT();
        for (const qel::scene::CFaceO *face : entry.first->getSelectedFaces())
            groups->addNewCollisonFace(face);
        groups->finishNewCollisionForTimeT();
        // Cleared only once the step is complete, since the loop above reads the faces from this
        // selection.
        entry.first->clearFaceSelection();
    }
    qel::main::ProjectChanges::mark();
    // Given up before the controller is called again, so syncTimeT does not run under this
    // command's hold on the steps.
    steps.unlock();
    controller->syncTimeT();
}

} // namespace collision
} // namespace commands
} // namespace qel
