/*
 * Keeps the process-wide state of collision detection and the rules for changing it: one step
 * store per model, a comment per step, the overlay's gradient, the switches and the viewer.
 * Construction subscribes to scene, project, settings and collision events, whose callbacks feed
 * that state. The announced step deletions take the step lock, the results' lock and the GUI
 * delete lock in that order, make their checks before changing anything, and fire their event only
 * after letting go. Display numbers are atomics and the gradient has its own lock, so reading them
 * does not need the results' lock. Requests to show the viewer run on the application thread while
 * the calling thread waits.
 */
#include "kestovar/controller/Handler.h"

#include "kestovar/controller/AnsweringWait.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/ParallelTasks.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/realtime/RealTimeCollision.h"
#include "kestovar/history/CollisionHistory.h"
#include "kestovar/gui/CollisionGui.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/StructureHolders.h"

#include <QColor>
#include <QCoreApplication>
#include <QSettings>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>

namespace qel {
namespace collision {

namespace collisionevents = qel::events::collision;
namespace sceneevents = qel::events::scene;
namespace projectevents = qel::events::project;
namespace globalevents = qel::events::global;

Handler *Handler::mp_This = nullptr;

namespace {
// Guards mp_This alone. It is not recursive, and getInstance holds it while the constructor runs,
// so nothing the constructor calls on this thread may come back through getInstance or exists.
std::mutex s_InstanceMutex;
const QString PoolName = QStringLiteral("DetectCollision");
} // namespace

Handler *Handler::getInstance()
{
    std::lock_guard<std::mutex> lock(s_InstanceMutex);
    if (!mp_This)
        mp_This = new Handler();
    return mp_This;
}

bool Handler::exists()
{
    std::lock_guard<std::mutex> lock(s_InstanceMutex);
    return mp_This != nullptr;
}

// The pointer is cleared under the lock, but the object is deleted outside it: code reached from
// the destructor may ask exists or getInstance, which would deadlock on the non-recursive mutex if
// it were still held.
void Handler::destroyInstance()
{
    Handler *instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_InstanceMutex);
        instance = mp_This;
        mp_This = nullptr;
    }
    delete instance;
}

Handler::Handler()
{
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &Handler::sceneElementAdded);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &Handler::sceneElementRemoved);
    events->registerEventFunction(sceneevents::SCENE_ELEMENTS_REPARENTED, this, &Handler::sceneElementsReparented);
    events->registerEventFunction(collisionevents::OPEN_COLLISION_GUI, this, &Handler::openCollisionGui);
    events->registerEventFunction(projectevents::PROJECT_SAVING, this, &Handler::projectSaving);
    events->registerEventFunction(projectevents::PROJECT_OPENED, this, &Handler::projectOpened);
    events->registerEventFunction(projectevents::PROJECT_LOADING, this, &Handler::projectLoading);
    events->registerEventFunction(projectevents::PROJECT_LOADED, this, &Handler::projectLoaded);
    events->registerEventFunction(globalevents::SETTINGS_CHANGED, this, &Handler::settingsChanged);
    events->registerEventFunction(collisionevents::COLLISION_ACTIVATION_CHANGED, this, &Handler::activationChanged);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH, this,
                                  &Handler::multipleTransformFinish);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_PLACEMENT_RESTORED, this, &Handler::placementRestored);
    events->registerEventFunction(collisionevents::SHOW_COLLISIONGROUP, this, &Handler::showCollisionGroup);
    events->registerEventFunction(collisionevents::DETECT_COLLISION, this, &Handler::detectCollisionEvent);
    events->registerEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this, &Handler::timeTChanged);

    mp_History = new CollisionHistory();
    mp_RealTime = new handler::RealTimeCollision();
    // Stop positions are relative, 0 to 1, from green (hue 134) to red (hue 0). The values they
    // stand for come from the interpolation range that updateColorGradient sets.
    m_Gradient.addStop(0.0, QColor::fromHsv(134, 170, 255, 255));
    m_Gradient.addStop(1.0, QColor::fromHsv(0, 150, 255, 255));
    // Read before settingsChanged runs below, so that its comparison with the stored distance
    // finds no change at start-up.
    m_CollisionDistance = qel::project::ProjectSettings::getInstance()
                              ->getValue(QStringLiteral("collisiondistance"), CollisionTypes::DefaultCollisionDistance)
                              .toDouble();
    // No event has delivered the settings yet, so the callback is called directly with a null
    // event. It comes after mp_RealTime is made, since it passes the share of points on to it.
    settingsChanged(nullptr);

    // One thread: passes run one at a time, in the order they were handed over.
    auto *processor = qel::main::CommandProcessor::getInstance();
    processor->installThreadPool(PoolName, 1);
    processor->registerCommandForPool(QString::fromLatin1(qel::commands::collision::DetectCollision::CommandName),
                                      PoolName);
    // A pass holds the scene's structure while it runs: commands that change the structure
    // wait for the passes instead of taking them for a running computation.
    qel::scene::structureholders::setBriefHoldersWait([] { awaitRequestedPasses(); });
}

Handler::~Handler()
{
    // The teardown order matters: the hook into the scene goes first, then the running passes end
    // while the members they use still exist, and only then are the event callbacks removed and
    // the state taken apart.
    qel::scene::structureholders::setBriefHoldersWait({});
    waitForDetections();
    auto *events = qel::main::EventManager::getInstance();
    events->unregisterAllEventFunctionsOf(this);
    // The viewer reaches its controller through getInstance, which no longer names this
    // one: told of the models removed below, it would make a new controller during the
    // destruction. It goes first.
    delete mp_Gui;
    mp_Gui = nullptr;
    std::list<ElementHandle> elements;
    {
        QMutexLocker lock(&m_DataMutex);
        // The list is emptied by a swap and walked as a local copy, so the loop does not depend on
        // what happens to the member list during the clean-up.
        elements.swap(m_SceneElements);
    }
    for (const ElementHandle &element : elements)
        cleanUpAllFor(element);
    // Deletes the stores still in the map after the clean-up per element; a null entry does no
    // harm to delete.
    for (auto &entry : m_CollisionGroups)
        delete entry.second;
    m_CollisionGroups.clear();
    delete mp_RealTime;
    delete mp_History;
}

// Switches ----------------------------------------------------------------------------------

void Handler::pushState()
{
    std::lock_guard<std::mutex> lock(m_StatesMutex);
    // The pair holds the collision switch first and the real-time switch second; popState reads
    // them back in that order.
    m_States.push(std::make_pair(m_CollisionOn.load(), m_RealTimeOn.load()));
}

// Saves and switches off within one hold of the lock, so no other push or pop falls between the
// two. The push is written out here because pushState would lock the same non-recursive mutex
// again.
void Handler::pushStateAndDisableCollision()
{
    std::lock_guard<std::mutex> lock(m_StatesMutex);
    m_States.push(std::make_pair(m_CollisionOn.load(), m_RealTimeOn.load()));
    m_CollisionOn = false;
    m_RealTimeOn = false;
}

void Handler::popState()
{
    std::lock_guard<std::mutex> lock(m_StatesMutex);
    if (m_States.empty()) {
        QEL_LOG(log::Warning, "Collision", "Status-Stack is empty!");
        return;
    }
    m_CollisionOn = m_States.top().first;
    m_RealTimeOn = m_States.top().second;
    m_States.pop();
}

// Display settings -------------------------------------------------------------------------------

void Handler::setCollisionAlpha(double alpha)
{
    // An unchanged value returns without an event, so setting the same value again does not make
    // listeners redraw. The other two setters of single display values do the same.
    if (alpha == m_CollisionAlpha)
        return;
    m_CollisionAlpha = alpha;
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

void Handler::setGradientSteps(int steps)
{
    if (steps == m_GradientSteps)
        return;
    m_GradientSteps = steps;
    // The range is brought up to date before the announcement, so a listener that fetches the
    // gradient gets the one that fits the new step count.
    updateColorGradient();
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

void Handler::setShowDistanceField(bool show)
{
    if (show == m_ShowDistanceField)
        return;
    m_ShowDistanceField = show;
    updateColorGradient();
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

qel::util::ColorGradient Handler::getGradient() const
{
    std::lock_guard<std::mutex> lock(m_GradientMutex);
    return m_Gradient;
}

void Handler::setGradient(const qel::util::ColorGradient &gradient)
{
    {
        // The lock ends with this block, before the event is fired: a listener that calls
        // getGradient on this thread would otherwise lock the same mutex twice.
        std::lock_guard<std::mutex> lock(m_GradientMutex);
        m_Gradient = gradient;
    }
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

void Handler::setGradientStop(double position, const QColor &color)
{
    std::lock_guard<std::mutex> lock(m_GradientMutex);
    m_Gradient.addStop(position, color);
}

// Fits the gradient's range to what the overlay shows. For the distance field it ends at the
// collision distance times the scene's scaling: 0.2 at a scaling of 10 gives 0 to 2. Otherwise it
// ends at the smaller of the gradient steps and the current time step: with 5 steps it is 3 at
// time step 3 and 5 at time step 12. Whatever changes one of these inputs has to call this again.
void Handler::updateColorGradient()
{
    double maximum = 0.0;
    if (m_ShowDistanceField) {
        // Without a global scene the distance is used unscaled; exists is asked first so that get
        // is called only when there is one.
        const double scaling = qel::scene::GlobalScene::exists() ? qel::scene::GlobalScene::get()->getGlobalScalingFactor() : 1.0;
        maximum = scaling * m_CollisionDistance;
    } else {
        maximum = double(std::min(uint32_t(m_GradientSteps.load()), uint32_t(m_CurrentTimeT.load())));
    }
    std::lock_guard<std::mutex> lock(m_GradientMutex);
    m_Gradient.setInterpolationRange(0.0, maximum);
}

// Queries ----------------------------------------------------------------------------------------

CollisionGroups *Handler::getCollisionGroup(const qel::scene::SceneElement *element)
{
    QMutexLocker lock(&m_DataMutex);
    auto found = m_CollisionGroups.find(element);
    // An entry with a null store counts as not found, so callers never receive null from here.
    if (found == m_CollisionGroups.end() || !found->second)
        QEL_THROW(QStringLiteral("Could not find element"));
    return found->second;
}

// Finds the element by name, then looks its store up through the other overload. When several
// elements share the name, the first in list order decides: if that one has no store this throws,
// even if a later one has.
CollisionGroups *Handler::getCollisionGroup(const QString &name)
{
    const qel::scene::SceneElement *element = nullptr;
    {
        QMutexLocker lock(&m_DataMutex);
        for (const ElementHandle &candidate : m_SceneElements)
            if (candidate && candidate->getName() == name) {
                element = candidate.get();
                break;
            }
    }
    if (!element)
        QEL_THROW(QStringLiteral("Could not find element"));
    return getCollisionGroup(element);
}

// Searches the step lists of each store in turn, so the cost grows with models, steps and groups.
// The group is only compared, never read, so a pointer to a group that has left the lists simply
// yields null.
const qel::scene::SceneElement *Handler::findSceneElement(const CollisionGroup *group)
{
    QMutexLocker lock(&m_DataMutex);
    for (const auto &entry : m_CollisionGroups) {
        if (!entry.second)
            continue;
        for (CollisionGroups::GroupList *list : entry.second->getCollisionGroupsTimeT())
            if (list && std::find(list->begin(), list->end(), group) != list->end())
                return entry.first;
    }
    return nullptr;
}

// Gives the index of the last step, taken from the first model because deletions keep all models
// at the same count: 5 steps give 4. The result 0 can mean one step, no step or no model;
// hasModelStores tells the last case apart.
size_t Handler::getTimeStepCount()
{
    QMutexLocker lock(&m_DataMutex);
    if (m_CollisionGroups.empty() || !m_CollisionGroups.begin()->second)
        return 0;
    const size_t times = m_CollisionGroups.begin()->second->getCollisionTimes();
    // A model without steps has no last step: 0, never the wrapped-around count.
    return times == 0 ? 0 : times - 1;
}

bool Handler::hasModelStores()
{
    QMutexLocker lock(&m_DataMutex);
    return !m_CollisionGroups.empty() && m_CollisionGroups.begin()->second;
}

// Binding maps ---------------------------------------------------------------------------------------

void Handler::getGroupBindingMaps(GroupBindingMap &first, GroupBindingMap &second)
{
    QMutexLocker lock(&m_DataMutex);
    // The maps are built on first request. The recursive mutex lets initMaps lock again, and the
    // outer hold keeps the maps from being cleared between building and copying.
    initMaps();
    first = m_FirstMap;
    second = m_SecondMap;
}

void Handler::registerAdvancedCollisionGroupBinding(BindingFunction function)
{
    QMutexLocker lock(&m_DataMutex);
    // Used the next time the maps are built; maps already filled stay as they are until clearMaps
    // empties them.
    m_BindingFunction = function;
}

void Handler::initMaps()
{
    QMutexLocker lock(&m_DataMutex);
    // A filled second map is the sign that both maps are built, so a binding function has to fill
    // the second one too, or it is called again on the next request.
    if (!m_SecondMap.empty())
        return;
    if (m_BindingFunction) {
        // Runs with the data mutex held, so a registered function must not wait for another thread
        // that needs the results.
        m_BindingFunction(m_FirstMap, m_SecondMap);
        return;
    }
    for (const ElementHandle &element : m_SceneElements) {
        // Without a registered binding each element is bound to itself alone. Both maps share the
        // one set, so a change made through one map shows in the other.
        ElementSetPtr set(new ElementSet{element});
        m_FirstMap[element] = set;
        m_SecondMap[element] = set;
    }
}

void Handler::clearMaps()
{
    QMutexLocker lock(&m_DataMutex);
    m_FirstMap.clear();
    m_SecondMap.clear();
}

// Time steps -------------------------------------------------------------------------------------------

void Handler::syncTimeT()
{
    size_t last = 0;
    {
        QMutexLocker lock(&m_DataMutex);
        if (m_CollisionGroups.empty() || !m_CollisionGroups.begin()->second)
            return;
        const size_t times = m_CollisionGroups.begin()->second->getCollisionTimes();
        last = times == 0 ? 0 : times - 1;
    }
    // An open viewer decides whether to follow the newest step and announces it.
    if (isCollisionGuiAvailable()) {
        mp_Gui->timeCountChanged();
        return;
    }
    // Fired with no sender on purpose: timeTChanged ignores events sent by this controller, and it
    // is this event that updates m_CurrentTimeT. The address of the local is good enough because
    // callbacks run on this thread before fireEvent returns.
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_TIMET_CHANGED, &last, nullptr);
}

namespace {

const QString MissingStep = QStringLiteral("timestep to delete does not exist");

/// Whether every model has step t: a deletion checks all of them before it changes any,
/// so that all keep the same step count.
bool everyModelHasStep(const CollisionGroupsMap &results, size_t t)
{
    // A null store counts as lacking the step. An empty map passes the test, which is why the
    // deletions check for an empty map first.
    for (const auto &entry : results)
        if (!entry.second || t >= entry.second->getCollisionTimes())
            return false;
    return true;
}

/// Deletes step t of every model (everyModelHasStep holds) and its comment. The caller
/// holds the results' lock and the GUI delete lock for writing.
void removeTimestep(CollisionGroupsMap &results, CommentMap &comments, size_t t)
{
    for (const auto &entry : results) {
        // The store unlinks the step's successors; the step that follows now links to
        // the one before the deleted step (step 0 keeps none).
        entry.second->deleteTimestep(t);
        if (t != 0)
            entry.second->reCalculatePredecessors(t);
    }
    // Comments are keyed by step index, so those behind the deleted step move down by one.
    // Deleting step 2 with comments at 1, 2 and 4 leaves them at 1 and 3.
    comments.erase(t);
    CommentMap shifted;
    for (const auto &comment : comments)
        shifted[comment.first > t ? comment.first - 1 : comment.first] = comment.second;
    comments.swap(shifted);
}

/// Empties every model's steps and the comments; the caller holds the same locks.
void removeAllTimesteps(CollisionGroupsMap &results, CommentMap &comments)
{
    for (const auto &entry : results)
        if (entry.second)
            entry.second->reset();
    comments.clear();
}

/// The results' lock, then the GUI delete lock for writing. On the application thread each
/// is taken only when free at once, the thread's events moving in between (user input
/// excluded), since a reader of the results on a command thread may hand it work before
/// it lets go; the results' lock is let go between tries: such a reader may want it. Other
/// threads wait for them in that order, as the command threads' deletions do.
class TakenAnswering
{
public:
    TakenAnswering(QMutex &data, QReadWriteLock &deleting) : m_Data(data, std::defer_lock), m_Deleting(deleting)
    {
        // Only the application thread has to keep answering; without an application object there
        // are no events to move, so plain waiting is right there too.
        if (!QCoreApplication::instance() || !qel::util::WorkerDelegate::isApplicationThread()) {
            m_Data.lock();
            m_Deleting.lockForWrite();
            return;
        }
        // Both locks are held when this returns, or neither is between two tries. The mutex is
        // recursive, so a caller that already held it would keep it through the unlock below; it
        // must be free of it on entry.
        waitAnswering([this] {
            if (!m_Data.try_lock())
                return false;
            if (m_Deleting.tryLockForWrite())
                return true;
            m_Data.unlock();
            return false;
        });
    }
    // The GUI delete lock goes here and the results' lock after it, when m_Data is destroyed: the
    // reverse of the order they were taken in.
    ~TakenAnswering() { m_Deleting.unlock(); }
    TakenAnswering(const TakenAnswering &) = delete;
    TakenAnswering &operator=(const TakenAnswering &) = delete;

private:
    std::unique_lock<QMutex> m_Data;
    QReadWriteLock &m_Deleting;
};

} // namespace

void Handler::deleteTimestep(size_t t)
{
    {
        // Released before the announcement: its listeners may wait for passes.
        const std::unique_lock<std::recursive_mutex> steps = holdStepsBetweenPasses();
        QMutexLocker lock(&m_DataMutex);
        if (m_CollisionGroups.empty()) {
            QEL_LOG(log::Warning, "Collision", "no timestep to delete");
            return;
        }
        // Taken last, after the step lock and the results' lock. Keep this order in new code, or
        // two threads can wait for each other.
        QWriteLocker deleting(&m_GuiDeleteLock);
        if (!everyModelHasStep(m_CollisionGroups, t)) {
            QEL_LOG(log::Warning, "Collision", MissingStep);
            return;
        }
        removeTimestep(m_CollisionGroups, m_Comments, t);
    }
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::TIMESTEP_DELETED, &t, this);
}

bool Handler::deleteTimestepAnswering(size_t t, quint64 removalsSeen)
{
    // A range of one step. No place for a reason is passed on, so a refusal goes to the log.
    return deleteTimestepsAnswering(t, t, removalsSeen);
}

bool Handler::deleteTimestepsAnswering(size_t from, size_t to, quint64 removalsSeen, QString *why)
{
    QString refusal;
    {
        const std::unique_lock<std::recursive_mutex> steps = holdStepsBetweenPasses();
        const TakenAnswering taken(m_DataMutex, m_GuiDeleteLock);
        // The checks run only once the locks are held, since events that ran during the wait may
        // have changed the steps. Testing step to is enough for the range, as a model that has it
        // has every lower index too. Deleting 2 to 4 removes index 2 three times, and the former
        // step 5 ends up as step 2.
        if (m_CollisionGroups.empty())
            refusal = QStringLiteral("no timestep to delete");
        else if (CollisionGroups::stepRemovals() != removalsSeen)
            // A step removed meanwhile may have moved the chosen ones, or be one of them.
            refusal = (from == to ? QStringLiteral("The time step was not deleted")
                                  : QStringLiteral("The time steps were not deleted"))
                      + QStringLiteral(": time steps were deleted while the deletion waited for other work");
        else if (from > to || !everyModelHasStep(m_CollisionGroups, to))
            refusal = MissingStep;
        else
            // Each deletion moves the later steps down: index from removes the whole range.
            for (size_t t = from; t <= to; ++t)
                removeTimestep(m_CollisionGroups, m_Comments, from);
    }
    // An empty refusal means the deletion was done; the log or the caller's string gets the reason
    // only after the locks are let go.
    if (!refusal.isEmpty()) {
        if (why)
            *why = refusal;
        else
            QEL_LOG(log::Warning, "Collision", refusal);
        return false;
    }
    // The whole range is already gone when the first of these events goes out, so a listener must
    // not expect the results to shrink step by step.
    for (size_t t = from; t <= to; ++t) {
        size_t deleted = from;
        qel::main::EventManager::getInstance()->fireEvent(collisionevents::TIMESTEP_DELETED, &deleted, this);
    }
    return true;
}

void Handler::deleteAllTimesteps()
{
    {
        const std::unique_lock<std::recursive_mutex> steps = holdStepsBetweenPasses();
        QMutexLocker lock(&m_DataMutex);
        QWriteLocker deleting(&m_GuiDeleteLock);
        removeAllTimesteps(m_CollisionGroups, m_Comments);
    }
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::ALLTIMESTEPS_DELETED);
}

void Handler::deleteAllTimestepsAnswering()
{
    // A replacement that is wanted in any case and writes nothing, so both routes share one way of
    // locking and announcing.
    replaceAllTimestepsAnswering([] { return true; }, [](CollisionGroupsMap &) {});
}

bool Handler::replaceAllTimestepsAnswering(const std::function<bool()> &stillWanted,
                                           const std::function<void(CollisionGroupsMap &)> &write)
{
    {
        const std::unique_lock<std::recursive_mutex> steps = holdStepsBetweenPasses();
        const TakenAnswering taken(m_DataMutex, m_GuiDeleteLock);
        // Asked after the wait, not before: the events that ran meanwhile may have made the new
        // steps obsolete. A no leaves the old steps in place and announces nothing.
        if (!stillWanted())
            return false;
        removeAllTimesteps(m_CollisionGroups, m_Comments);
        write(m_CollisionGroups);
    }
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::ALLTIMESTEPS_DELETED);
    return true;
}

// Unlike deleteAllTimesteps it neither waits for passes nor fires an event; both are left to the
// caller.
void Handler::resetAllGroups()
{
    QMutexLocker lock(&m_DataMutex);
    QWriteLocker deleting(&m_GuiDeleteLock);
    removeAllTimesteps(m_CollisionGroups, m_Comments);
}

void Handler::timeTChanged(qel::main::Event *event)
{
    if (event->getSender() == this || !event->getData())
        return;
    // The event's data has to point to a size_t. Any sender that announces a step must pass that
    // type, as syncTimeT does.
    m_CurrentTimeT = *static_cast<const size_t *>(event->getData());
    updateColorGradient();
}

// Subordinated faces and export columns ------------------------------------------------------------------

void Handler::setSubordinatedFaces(const FaceSet &faces)
{
    QMutexLocker lock(&m_DataMutex);
    m_SubordinatedFaces = faces;
}

FaceSet Handler::getSubordinatedFaces() const
{
    QMutexLocker lock(&m_DataMutex);
    return m_SubordinatedFaces;
}

void Handler::registerAdditionalTableColumn(const AdditionalTableColumn &column)
{
    QMutexLocker lock(&m_DataMutex);
    m_AdditionalColumns.push_back(column);
}

std::vector<Handler::AdditionalTableColumn> Handler::getAdditionalTableColumns() const
{
    QMutexLocker lock(&m_DataMutex);
    // Returned as a copy in the order of registration, so the caller can run the columns'
    // functions without holding the mutex.
    return m_AdditionalColumns;
}

// Settings, switches and viewer requests -------------------------------------------------------------------

void Handler::settingsChanged(qel::main::Event *)
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    if (settings) {
        m_RealTimeOn = settings->value(QStringLiteral("settings/realtimecollision"), QStringLiteral("1")).toBool();
        if (mp_RealTime)
            mp_RealTime->setPercentageOfPoints(
                settings->value(QStringLiteral("settings/realtimecollisionpoints"), QStringLiteral("50")).toInt());
    }
    CollisionHandler::m_GlobalThreads.store(engineThreads());
    const double distance = qel::project::ProjectSettings::getInstance()
                                ->getValue(QStringLiteral("collisiondistance"), CollisionTypes::DefaultCollisionDistance)
                                .toDouble();
    // The distance fields are dropped only when the distance really differs, so other settings
    // changes keep them. The exact comparison works because an unchanged setting converts to the
    // same number.
    if (distance != m_CollisionDistance) {
        QMutexLocker lock(&m_DataMutex);
        for (const auto &entry : m_CollisionGroups)
            if (entry.second)
                entry.second->clearDistFields();
        m_CollisionDistance = distance;
    }
    updateColorGradient();
}

void Handler::activationChanged(qel::main::Event *event)
{
    // The data has to point to a bool; an event without data leaves the switch as it is.
    if (event->getData())
        m_CollisionOn = *static_cast<const bool *>(event->getData());
}

qel::gui::collision::CollisionGui *Handler::getCollisionGui()
{
    if (!mp_Gui) {
        BindingFunction binding;
        {
            QMutexLocker lock(&m_DataMutex);
            // Copied under the lock, which is let go before the call to the application thread:
            // that thread may want the same mutex, and waiting for it while holding the mutex
            // could block both.
            binding = m_BindingFunction;
        }
        // A QObject of the application thread: its queued work and its widgets live there.
        qel::util::WorkerDelegate::invokeSync([this, binding] {
            // Tested again here because two threads may both have found no viewer; their calls run
            // one after the other on the application thread, so the second finds the first one's.
            // The viewer gets the addresses of the results map and the comments, so it must be
            // deleted before them.
            if (!mp_Gui)
                mp_Gui = new qel::gui::collision::CollisionGui(&m_CollisionGroups, &m_Comments, binding);
        });
    }
    return mp_Gui;
}

bool Handler::isCollisionGuiAvailable() const
{
    return mp_Gui && mp_Gui->isInitialized();
}

void Handler::groupsChanged()
{
    if (isCollisionGuiAvailable())
        mp_Gui->groupsChanged();
}

void Handler::openCollisionGui(qel::main::Event *)
{
    qel::gui::collision::CollisionGui *gui = getCollisionGui();
    qel::util::WorkerDelegate::invokeSync([this, gui] {
        gui->show();
        gui->showTimestep(m_CurrentTimeT);
    });
}

void Handler::showCollisionGroup(qel::main::Event *event)
{
    // While a run holds the handler, the request is dropped without a message.
    if (isLocked())
        return;
    if (!event->getData()) {
        QEL_LOG(log::Warning, "Collision", "event show collison group but no group given");
        return;
    }
    const auto *group = static_cast<const CollisionGroup *>(event->getData());
    qel::gui::collision::CollisionGui *gui = getCollisionGui();
    qel::util::WorkerDelegate::invokeSync([this, gui, group] {
        gui->show();
        // The current step is shown before the group is selected. It is read here, on the
        // application thread, so a step announced while the call was waiting is already taken into
        // account.
        gui->showTimestep(m_CurrentTimeT);
        gui->showCollisionGroup(group);
    });
}

bool Handler::showCollisionGroupInTimeT(const CollisionGroup *group, int t)
{
    if (isLocked() || !group)
        return false;
    qel::gui::collision::CollisionGui *gui = getCollisionGui();
    bool shown = false;
    // Capturing the local by reference is valid because invokeSync returns only after the function
    // has run.
    qel::util::WorkerDelegate::invokeSync([this, gui, group, t, &shown] {
        gui->show();
        gui->showTimestep(m_CurrentTimeT);
        shown = gui->showCollisionGroup(group, t);
    });
    return shown;
}

} // namespace collision
} // namespace qel
