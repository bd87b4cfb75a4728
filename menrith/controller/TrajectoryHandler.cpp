/*
 * Holds the simple (points) and advanced (triangles) trajectory results and keeps the scene, the
 * collision side and projects in step with them through events. A finished calculation arrives as
 * an event whose containers are copied at once; the application thread then selects the mode,
 * fills the matching result and updates its path element in the global scene. Position changes
 * pass in both directions between the results and the collision time while synchronisation is on,
 * with the sender test stopping echoes. Adding or removing a model discards both results, so the
 * functions reacting to that are taken off when a project is opened and put back once it is
 * loaded.
 */
#include "menrith/controller/TrajectoryHandler.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/elements/SceneTriangleTrajectoryPath.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/events/NewPathEvent.h"
#include "menrith/history/TrajectoryHistory.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QVariant>

namespace qel {
namespace trajectory {

using qel::main::Event;
using qel::main::EventManager;
using qel::scene::Scene;
using qel::scene::SceneElement;
namespace trajectoryevents = qel::events::trajectory;
namespace collisionevents = qel::events::collision;
namespace sceneevents = qel::events::scene;

// Set by getInstance() and cleared by the destructor, so it is null before the first use and again
// after destroyInstance().
TrajectoryHandler *TrajectoryHandler::mp_This = nullptr;

namespace {

/// The collision controller's binding: computed from the global scene, so it stays sound
/// whether or not the trajectory controller still exists. Called under the controller's
/// data lock, on the thread that asks for a pass, while a load may put a new root in on the
/// application thread: the root is copied under the scene's list lock, never the data
/// lock, which the load holds while it waits for the controller.
void bindGlobalScene(qel::collision::GroupBindingMap &partMap, qel::collision::GroupBindingMap &groupMap)
{
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const SceneElement::Handle root = scene ? scene->currentRoot() : SceneElement::Handle();
    // A static call that needs no TrajectoryHandler object. Without a scene it is made with a null
    // root.
    TrajectoryHandler::bindingOf(root.get(), partMap, groupMap);
}

/// Runs work on the application thread and returns after it ran (inline when already there).
void onApplicationThread(const std::function<void()> &work)
{
    if (qel::util::WorkerDelegate::isApplicationThread())
        work();
    else
        qel::util::WorkerDelegate::invokeSync(work);
}

/// Every pose turned from the complete matrix its element had in the run into the
/// transform that gives it that pose.
MatrixMapList toTransforms(const MatrixMapList *maps)
{
    // The result has one map for each step, in the same order, so a step index means the same in
    // both lists: three steps of two elements give three maps of two entries. A null list gives an
    // empty one. Each key is dereferenced for the conversion and therefore must not be null.
    MatrixMapList converted;
    if (!maps)
        return converted;
    for (const qel::collision::ElementMatrixMap &map : *maps) {
        qel::collision::ElementMatrixMap step;
        for (const auto &entry : map)
            step.emplace(entry.first, entry.first->modifyToTransformMatrix(entry.second));
        converted.push_back(std::move(step));
    }
    return converted;
}

/// Applies the visibility the root carries under key (a boolean) to element and drops it.
void takeVisibility(const char *key, SceneElement *element)
{
    // The scene is used without a test, so the global scene must exist when this is called.
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    SceneElement *root = scene->getRootNode().get();
    const QString name = QString::fromLatin1(key);
    if (!root || !root->hasCustomData(name))
        return;
    const QVariant value = root->getCustomData(name);
    if (value.type() == QVariant::Bool)
        element->setVisible(value.toBool());
    // Dropped even when the value was not a boolean. The update functions call this on every
    // refresh, and a value left on the root would override a visibility the user has chosen since.
    root->removeCustomData(name);
}

// Returns the first scene element of that type, or adds a new one when there is none or the cast
// fails. Repeated updates therefore reuse one element instead of piling up paths. The caller gets
// a plain pointer and leaves the element to the scene.
template <class Path>
Path *pathElement(const QString &typeName)
{
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    SceneElement::Handle existing = scene->getFirstSceneElementByType(typeName);
    if (auto *path = dynamic_cast<Path *>(existing.get()))
        return path;
    auto *path = new Path(typeName);
    scene->addElement(path);
    return path;
}

} // namespace

// The first call also runs the constructor, which registers the event functions, so results are
// received only from then on.
TrajectoryHandler *TrajectoryHandler::getInstance()
{
    if (!mp_This)
        mp_This = new TrajectoryHandler();
    return mp_This;
}

// For callers that must not bring the controller into being; they have to expect null.
TrajectoryHandler *TrajectoryHandler::existingInstance()
{
    return mp_This;
}

// Does nothing without an instance. The destructor clears mp_This, so a later getInstance() builds
// a new controller with empty results.
void TrajectoryHandler::destroyInstance()
{
    delete mp_This;
}

TrajectoryHandler::TrajectoryHandler()
    : m_TrajectoryInfo(new TrajectoryInfo()), m_AdvancedTrajectoryInfo(new AdvancedTrajectoryInfo()),
      mp_History(new TrajectoryHistory())
{
    EventManager *events = EventManager::getInstance();
    events->registerEventFunction(qel::events::project::PROJECT_OPENED, this, &TrajectoryHandler::projectOpened);
    events->registerEventFunction(qel::events::project::PROJECT_LOADED, this, &TrajectoryHandler::projectLoaded);
    events->registerEventFunction(qel::events::project::PROJECT_SAVING, this, &TrajectoryHandler::projectSaving);
    events->registerEventFunction(qel::events::project::PROJECT_LOADING, this, &TrajectoryHandler::projectLoading);
    // These two are taken off in projectOpened() and put back in projectLoaded(), because a model
    // added during a load would otherwise discard the results.
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &TrajectoryHandler::resetTrajectory);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &TrajectoryHandler::resetTrajectory);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_CHILD_REMOVED, this, &TrajectoryHandler::elementRemovedChild);
    events->registerEventFunction(trajectoryevents::PATH_AVAILABLE, this, &TrajectoryHandler::newTrajectoryPath);
    events->registerEventFunction(trajectoryevents::ADVANCEDPATH_AVAILABLE, this,
                                  &TrajectoryHandler::newAdvancedTrajectoryPath);
    events->registerEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this, &TrajectoryHandler::timeTChanged);
    events->registerEventFunction(trajectoryevents::POSITION_CHANGED, this, &TrajectoryHandler::positionChanged);
    events->registerEventFunction(trajectoryevents::ADVANCEDPOSITION_CHANGED, this, &TrajectoryHandler::positionChanged);
    // The two POINTS_CHANGED functions redraw from the stored result and ignore the event's data.
    // The path handlers use this to refresh the path of the other mode.
    events->registerEventFunction(trajectoryevents::POINTS_CHANGED, this, &TrajectoryHandler::pointsChanged);
    events->registerEventFunction(trajectoryevents::ADVANCEDPOINTS_CHANGED, this, &TrajectoryHandler::trianglesChanged);
    events->registerEventFunction(trajectoryevents::PATH_CALCULATION_STARTED, this, &TrajectoryHandler::trajectoryStarted);
    events->registerEventFunction(sceneevents::RESCALE_DATA, this, &TrajectoryHandler::rescaleData);
    // Registers a free function rather than a member, so the collision side never holds a pointer
    // to this object.
    qel::collision::Handler::getInstance()->registerAdvancedCollisionGroupBinding(&bindGlobalScene);
}

TrajectoryHandler::~TrajectoryHandler()
{
    // Comes first, so that no event can reach a member function once the results are deleted
    // below.
    EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    // The collision controller must not call into a library that may be unloaded next.
    if (qel::collision::Handler::exists())
        qel::collision::Handler::getInstance()->registerAdvancedCollisionGroupBinding({});
    delete m_TrajectoryInfo;
    delete m_AdvancedTrajectoryInfo;
    delete mp_History;
    // Only the instance that mp_This names clears it, so destroying any other object leaves the
    // pointer valid.
    if (mp_This == this)
        mp_This = nullptr;
}

void TrajectoryHandler::switchMode(MODE mode)
{
    selectMode(mode);
}

void TrajectoryHandler::selectMode(MODE mode)
{
    // exchange() sets the new mode and returns the old one in a single step. When two threads
    // select the same mode, only the one that really changed it goes on to fire the event.
    if (m_SelectedMode.exchange(mode) == mode)
        return;
    // Listeners get a pointer to a plain MODE, which the atomic member cannot supply. It points to
    // this local variable and must not be kept after the event.
    MODE selected = mode;
    EventManager::getInstance()->fireEvent(trajectoryevents::MODE_CHANGED, &selected, this);
}

void TrajectoryHandler::enableSyncWithCollision(bool enable)
{
    EventManager *events = EventManager::getInstance();
    // Always off first: switching on twice must not answer every event twice.
    events->unregisterEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this);
    events->unregisterEventFunction(trajectoryevents::POSITION_CHANGED, this);
    events->unregisterEventFunction(trajectoryevents::ADVANCEDPOSITION_CHANGED, this);
    if (enable) {
        events->registerEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this, &TrajectoryHandler::timeTChanged);
        events->registerEventFunction(trajectoryevents::POSITION_CHANGED, this, &TrajectoryHandler::positionChanged);
        events->registerEventFunction(trajectoryevents::ADVANCEDPOSITION_CHANGED, this,
                                      &TrajectoryHandler::positionChanged);
    }
    // The handlers test this flag as well, which is needed because projectLoaded() registers
    // timeTChanged() whatever the setting.
    m_SyncWithCollision = enable;
    // Fired on every call, even when the value did not change.
    events->fireEvent(trajectoryevents::SYNC_CHANGED, &m_SyncWithCollision, this);
}

// Results ---------------------------------------------------------------------------------

void TrajectoryHandler::newTrajectoryPath(Event *event)
{
    // Cleared before the null test, so an event that carries no result also ends the calculation
    // state.
    m_CalculationInProgress = false;
    // Only the stepping command fires it, always as this class.
    auto *path = static_cast<qel::events::trajectory::NewPathEvent *>(event);
    if (!path) {
        QEL_LOG(qel::log::Misuse, "trajectoryhandler", "PATH_AVAILABLE without its result");
        return;
    }
    // The command clears its containers right after the event: copy everything now.
    const PointList points = path->mp_Points ? *path->mp_Points : PointList();
    // Converted on the calling thread, before the switch to the application thread, since the
    // command's matrices are valid only during this event.
    const MatrixMapList maps = toTransforms(path->mp_MatrixMaps);
    const DeltaMap deltas = path->mp_Deltas ? *path->mp_Deltas : DeltaMap();
    const ProperMotionFlags flags = path->mp_IsProperMotion ? *path->mp_IsProperMotion : ProperMotionFlags();
    // The cast is needed because the event holds the element as const. The handle is made before
    // the thread change and lasts until the work has run.
    const qel::collision::ElementHandle element(const_cast<SceneElement *>(path->mp_Element));
    // Capturing by reference works because onApplicationThread() returns only after the work has
    // run, so the copies above outlive it. The calling thread waits meanwhile, so it must not hold
    // a lock that the work needs.
    onApplicationThread([&] {
        // The mode is switched first, so MODE_CHANGED goes out before the new points are in
        // m_TrajectoryInfo.
        selectMode(SIMPLE);
        m_TrajectoryInfo->setPointsAndMatricies(&points, &maps, &deltas, &flags);
        m_TrajectoryInfo->setSceneElement(element.get());
        updateTrajectoryPath();
        // The advanced result itself has not changed here. The event leads to trianglesChanged(),
        // which brings the other path element up to date as well.
        EventManager::getInstance()->fireEvent(trajectoryevents::ADVANCEDPOINTS_CHANGED, m_AdvancedTrajectoryInfo);
    });
}

void TrajectoryHandler::newAdvancedTrajectoryPath(Event *event)
{
    m_CalculationInProgress = false;
    auto *path = static_cast<qel::events::trajectory::NewAdvancedPathEvent *>(event);
    if (!path) {
        QEL_LOG(qel::log::Misuse, "trajectoryhandler", "ADVANCEDPATH_AVAILABLE without its result");
        return;
    }
    // The same pattern as for the simple result: a missing container counts as empty, and
    // everything is copied before the command can clear it. There is no single scene element to
    // take over here.
    const TriangleList triangles = path->mp_Triangles ? *path->mp_Triangles : TriangleList();
    const MatrixMapList maps = toTransforms(path->mp_MatrixMaps);
    const DeltaMap deltas = path->mp_Deltas ? *path->mp_Deltas : DeltaMap();
    const ProperMotionFlags flags = path->mp_IsProperMotion ? *path->mp_IsProperMotion : ProperMotionFlags();
    onApplicationThread([&] {
        selectMode(ADVANCED);
        m_AdvancedTrajectoryInfo->setTrianglesAndMatrices(&triangles, &maps, &deltas, &flags);
        updateAdvancedTrajectoryPath();
        // Mirrors the simple case: the untouched simple result is announced so that
        // pointsChanged() refreshes its path element.
        EventManager::getInstance()->fireEvent(trajectoryevents::POINTS_CHANGED, m_TrajectoryInfo);
    });
}

void TrajectoryHandler::updateTrajectoryPath()
{
    // There is no test for an empty result: the element is then still found or created, and its
    // path is set to empty lists, which replaces what it showed before.
    auto *path = pathElement<qel::scene::trajectory::SceneTrajectoryPath>(
        qel::scene::trajectory::SceneTrajectoryPath::TypeName);
    takeVisibility("scenetrajectorypath-visible", path);
    // Points and flags are taken from one snapshot instead of two separate reads, so they belong
    // to the same result.
    const qel::trajectory::TrajectoryInfo::Snapshot result = m_TrajectoryInfo->snapshot(false);
    path->setPath(result.points, result.isProperMotion);
}

void TrajectoryHandler::updateAdvancedTrajectoryPath()
{
    auto *path = pathElement<qel::scene::trajectory::SceneTriangleTrajectoryPath>(
        qel::scene::trajectory::SceneTriangleTrajectoryPath::TypeName);
    takeVisibility("scenetriangletrajectorypath-visible", path);
    const qel::trajectory::AdvancedTrajectoryInfo::Snapshot result = m_AdvancedTrajectoryInfo->snapshot(false);
    path->setPath(result.triangles, result.isProperMotion);
}

void TrajectoryHandler::pointsChanged(Event *)
{
    updateTrajectoryPath();
}

void TrajectoryHandler::trianglesChanged(Event *)
{
    updateAdvancedTrajectoryPath();
}

// Synchronisation ---------------------------------------------------------------------------

void TrajectoryHandler::positionChanged(Event *event)
{
    // The sender test breaks the circle between the two sides. If a result moves to position 7,
    // this fires COLLISION_TIMET_CHANGED with 7 and itself as sender; timeTChanged() recognises
    // that sender and does not set the position again.
    if (event->getSender() == this || !m_SyncWithCollision || !event->getData())
        return;
    quint64 position = *static_cast<const quint64 *>(event->getData());
    // A result without steps names none; the collision side is not asked for one.
    if (position == qel::trajectory::NoPosition)
        return;
    EventManager::getInstance()->fireEvent(collisionevents::COLLISION_TIMET_CHANGED, &position, this);
}

void TrajectoryHandler::timeTChanged(Event *event)
{
    if (event->getSender() == this || !m_SyncWithCollision || !event->getData())
        return;
    const quint64 position = *static_cast<const quint64 *>(event->getData());
    // Read once, so both comparisons see the same mode even if another thread switches it
    // meanwhile. Only the result of the selected mode is moved; with any other mode nothing
    // happens.
    const MODE mode = m_SelectedMode.load();
    if (mode == ADVANCED)
        m_AdvancedTrajectoryInfo->setPosition(position);
    else if (mode == SIMPLE)
        m_TrajectoryInfo->setPosition(position);
}

void TrajectoryHandler::trajectoryStarted(Event *)
{
    // Stays set until one of the two path events arrives.
    m_CalculationInProgress = true;
}

// Scene changes -------------------------------------------------------------------------------

void TrajectoryHandler::elementRemovedChild(Event *event)
{
    auto *child = static_cast<SceneElement *>(event->getData());
    // The event's data is the removed child and its sender the former parent. The cast gives null
    // for a parent of another kind, and such removals are ignored.
    auto *path = dynamic_cast<qel::scene::trajectory::SceneTrianglePath *>(
        const_cast<SceneElement *>(static_cast<const SceneElement *>(event->getSender())));
    if (!child || !path || child->getTypeName() != qel::scene::trajectory::SceneTriangle::TypeName)
        return;
    // The path goes only with its last triangle: of two triangles, removing the first still finds
    // one here, and removing the second finds none, so the path is taken out of the scene.
    if (!path->findAllChildsOfType(qel::scene::trajectory::SceneTriangle::TypeName, false).empty())
        return;
    qel::scene::GlobalScene::get()->removeElement(path);
}

void TrajectoryHandler::resetTrajectory(Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    // Only models count. The path elements that this class adds and removes itself have other
    // types, so they cannot discard the result they are showing.
    if (!element || element->getTypeName() != qel::scene::SceneVCGModel::TypeName)
        return;
    auto *scene = const_cast<Scene *>(static_cast<const Scene *>(event->getSender()));
    if (scene) {
        SceneElement::Handle path = scene->getFirstSceneElementByType(qel::scene::trajectory::SceneTrajectoryPath::TypeName);
        if (path)
            scene->removeElement(path);
        path = scene->getFirstSceneElementByType(qel::scene::trajectory::SceneTriangleTrajectoryPath::TypeName);
        if (path)
            scene->removeElement(path);
    }
    // Reached even when the event names no scene, so the stored results never outlast a model
    // change just because there was no path element to remove.
    m_TrajectoryInfo->reset();
    m_AdvancedTrajectoryInfo->reset();
}

void TrajectoryHandler::rescaleData(Event *event)
{
    if (!event->getData())
        return;
    const double factor = *static_cast<const double *>(event->getData());
    // Both results are rescaled whatever the mode, and before the scene is looked at, so they
    // follow the new scale even without a scene or a triangle path.
    m_TrajectoryInfo->rescale(factor);
    m_AdvancedTrajectoryInfo->rescale(factor);
    auto *scene = const_cast<Scene *>(static_cast<const Scene *>(event->getSender()));
    if (!scene)
        return;
    SceneElement::Handle path = scene->getFirstSceneElementByType(qel::scene::trajectory::SceneTrianglePath::TypeName);
    if (!path)
        return;
    // Triangles are rescaled one by one through the first triangle path found; a child that is not
    // a SceneTriangle object is passed over.
    for (const SceneElement::Handle &child : path->findAllChildsOfType(qel::scene::trajectory::SceneTriangle::TypeName, false))
        if (auto *triangle = dynamic_cast<qel::scene::trajectory::SceneTriangle *>(child.get()))
            triangle->rescale(factor);
}

// Projects ------------------------------------------------------------------------------------

void TrajectoryHandler::projectOpened(Event *)
{
    // Holds back the functions that would disturb a load: models being added would reset the
    // results, and a time change would move the position in them. projectLoaded() puts all three
    // back.
    EventManager *events = EventManager::getInstance();
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this);
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this);
    events->unregisterEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this);
}

void TrajectoryHandler::projectLoaded(Event *)
{
    using qel::scene::trajectory::SceneTriangle;
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    // Triangles of older files carry one assigned transform instead of a pose per model.
    for (const SceneElement::Handle &child : scene->getSceneElementsOfType(SceneTriangle::TypeName)) {
        auto *triangle = dynamic_cast<SceneTriangle *>(child.get());
        // Triangles without an assigned transform are left exactly as they were loaded.
        if (!triangle || !triangle->getAssignedTransform())
            continue;
        const SceneElement::Handle model = triangle->findFirstParentOfType(qel::scene::SceneVCGModel::TypeName);
        if (!model) {
            QEL_LOG(qel::log::Error, "trajectoryhandler",
                    "Could not find a parent model for triangle (%s) -> You need to redefine the triangles!",
                    triangle->getName().toLocal8Bit().constData());
            // Only this triangle stays unconverted; the loop goes on with the others, and the load
            // does not fail.
            continue;
        }
        SceneTriangle::ElementMatrices matrices;
        // The single transform becomes a map with one entry, under the model that the triangle
        // belongs to.
        matrices.emplace(model, *triangle->getAssignedTransform());
        triangle->setElementMatrices(matrices);
    }
    for (const SceneElement::Handle &child : scene->getSceneElementsOfType(qel::scene::trajectory::SceneTrajectoryGroup::TypeName))
        if (auto *group = dynamic_cast<qel::scene::trajectory::SceneTrajectoryGroup *>(child.get()))
            group->updateBoundingBox();
    // Comes after the triangles are converted and before the scene functions are registered again,
    // so scene changes made here do not reach resetTrajectory() when projectOpened() ran before.
    showLoadedResults();
    EventManager *events = EventManager::getInstance();
    // Registered whatever the synchronisation: timeTChanged tests it itself.
    events->unregisterEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this);
    // Taken off first because the registrations from the constructor are still in place if
    // projectOpened() did not run before; each event would then be answered twice.
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this);
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this);
    events->registerEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this, &TrajectoryHandler::timeTChanged);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &TrajectoryHandler::resetTrajectory);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &TrajectoryHandler::resetTrajectory);
}

} // namespace trajectory
} // namespace qel
