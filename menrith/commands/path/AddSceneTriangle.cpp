/*
 * Adds triangles to the advanced collision path and builds the command lines that do so from the
 * menu. A click takes three picked points, else the triangle of the current result step, else a
 * copy of an existing triangle, and sends the line through execute(). Lines carry corners divided
 * by the scene's factor, and execute() multiplies them back. Scene events request updates of the
 * entry's enabled state, which are merged and run on the application thread.
 */
#include "menrith/commands/path/AddSceneTriangle.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "menrith/commands/Refusal.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "menrith/commands/path/TrianglePathLookup.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QIcon>
#include <QKeySequence>
#include <QTimer>

#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using qel::scene::trajectory::SceneTrajectoryGroup;
using qel::scene::trajectory::SceneTriangle;
using qel::scene::trajectory::SceneTrianglePath;
namespace sceneevents = qel::events::scene;

namespace {

const char *const Category = "Trajectory";
const QString ElementParameter = QStringLiteral("element");
// The constructor and execute() both build the parameter names from this table; the two have to
// stay in step or the reads fail.
const char *const Axes[] = {"x", "y", "z"};
const char *const Ordinals[] = {"1st", "2nd", "3rd"};

} // namespace

const QString AddSceneTriangle::CommandName = QStringLiteral("addscenetriangle");
// Registers create() while statics are initialised; CommandName stands above it so that it is
// ready by then.
bool AddSceneTriangle::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddSceneTriangle::create);

qel::main::Command *AddSceneTriangle::create()
{
    return new AddSceneTriangle();
}

AddSceneTriangle::AddSceneTriangle()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Adds a triangle to the advanced collision path"),
                                               CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Trajectory"), 70,
                                                  CommandName, tr("Add triangle"),
                                                  QIcon(QStringLiteral(":/menrith/image/addscenetriangle.png"))))
{
    using qel::main::Parameter;
    // Nine numbers, corner by corner: x1, y1, z1, x2 and so on to z3, followed by the element
    // name. Corner 1 with axis 2 gives "z2", described as "z-part of the 2nd point".
    qel::main::ParameterSet corners(0, QString());
    for (int corner = 0; corner < 3; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            corners.addParameter(new Parameter<double>(
                QStringLiteral("%1%2").arg(QLatin1String(Axes[axis])).arg(corner + 1),
                QStringLiteral("%1-part of the %2 point").arg(QLatin1String(Axes[axis]), QLatin1String(Ordinals[corner])),
                QString(), true));
    corners.addParameter(new Parameter<QString>(ElementParameter, QStringLiteral("name of the element to bind"), QString(), true));
    addParameterSet(corners);
    // Cloning a triangle by name has no run of its own: the set is refused like any other.
    qel::main::ParameterSet byName(1, QString());
    byName.addParameter(new Parameter<QString>(ElementParameter, QStringLiteral("name of the triangle to clone"), QString(), true));
    addParameterSet(byName);

    qel::main::CommandGUIDescriptor *entry = getCommandGUIDescriptors().front();
    entry->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")), QKeySequence(QStringLiteral("Ctrl+T")));
    // Starts disabled; updateActionState() enables it once there is something to build a triangle
    // from.
    entry->enableQAction(false);
    entry->useOnly(0);
    entry->setGUIOpenFunction([] {
        const QString line = menuLine();
        // An empty line means that no triangle could be built, and the click then does nothing.
        if (!line.isEmpty())
            qel::main::Overseer::getInstance()->executeNativeCommand(line);
    });
    m_CommandExecution = InApplicationThread;

    auto *events = qel::main::EventManager::getInstance();
    // The three point events share one handler, since each of them only asks for the state to be
    // worked out again.
    events->registerEventFunction(sceneevents::POINTS_SELECTED, this, &AddSceneTriangle::pointsChanged);
    events->registerEventFunction(sceneevents::POINTS_DESELECTED, this, &AddSceneTriangle::pointsChanged);
    events->registerEventFunction(sceneevents::POINTS_REPLACED, this, &AddSceneTriangle::pointsChanged);
    events->registerEventFunction(sceneevents::SCENE_STRUCTURE_LOCKED, this, &AddSceneTriangle::structureLocked);
    events->registerEventFunction(sceneevents::SCENE_STRUCTURE_UNLOCKED, this, &AddSceneTriangle::structureUnlocked);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_DELETED, this, &AddSceneTriangle::elementDeleted);
}

AddSceneTriangle::~AddSceneTriangle()
{
    // Stops further events from reaching this object. Updates already posted are caught by the
    // mp_Alive check instead.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void AddSceneTriangle::execute()
{
    // Held in a local so that the claim covers the whole change, up to the end of execute().
    const auto structureChange = qel::commands::scene::claimStructureChange("Trajectory", CommandName);
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0)
        refuse(QStringLiteral("Invalid parameterset specified!"));
    double values[9];
    QString name;
    for (int i = 0; i < 9; ++i) {
        // Undoes the constructor's numbering: i = 5 gives axis 5 % 3 = 2 and corner 5 / 3 + 1 = 2,
        // so "z2".
        const QString parameter = QStringLiteral("%1%2").arg(QLatin1String(Axes[i % 3])).arg(i / 3 + 1);
        if (!parameters.read(parameter, values[i]) || !std::isfinite(values[i]))
            parameterFailure();
    }
    if (!parameters.read(ElementParameter, name))
        parameterFailure();

    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The counterpart of the division in the line builders. A script's numbers are therefore in
    // the divided unit, not in scene coordinates.
    const double f = trianglepath::factor(*scene);
    SceneElement::Vector4 p[3];
    for (int corner = 0; corner < 3; ++corner)
        p[corner] = SceneElement::Vector4(f * values[3 * corner], f * values[3 * corner + 1], f * values[3 * corner + 2], 1.0);

    const SceneElement::Handle element = scene->getSceneElement(name);
    // The triangles hang below a model or a trajectory group, so other element types are refused
    // by name, before the scene has been changed.
    if (!element
        || (element->getTypeName() != SceneVCGModel::TypeName && element->getTypeName() != SceneTrajectoryGroup::TypeName))
        refuse(QStringLiteral("Element with name '%1' not found or is not a model/group!").arg(name), qel::log::Notice);
    SceneElement::Handle path = trianglepath::find(*scene);
    // All triangles share one path and thus one parent. Once the path exists, a line naming
    // another element is refused rather than moving the path there.
    if (path && path->getParentSceneElement() != element)
        refuse(QStringLiteral("Invalid element. All triangles must have the same parent!"));
    if (!path) {
        path = SceneElement::Handle(new SceneTrianglePath(SceneTrianglePath::TypeName));
        scene->addElement(path);
    }
    // Puts a new path under the element. An existing path gets here too, but the check above has
    // shown that this element is already its parent.
    element->addChild(path, true);

    // Records where every model stands at this moment; the triangle keeps these matrices along
    // with its corners.
    SceneTriangle::ElementMatrices snapshot;
    for (const SceneElement::Handle &model : scene->getSceneElementsOfType(SceneVCGModel::TypeName))
        snapshot.emplace(model, model->transformMatrix());
    // The raw pointer is for the calls that only SceneTriangle has; the handle below holds the
    // object and is what the scene receives.
    auto *triangle = new SceneTriangle(SceneTriangle::TypeName);
    const SceneElement::Handle held(triangle);
    triangle->setPoints(p[0], p[1], p[2]);
    triangle->setElementMatrices(snapshot);
    path->addChild(held, true);
    scene->addElement(held);
    // With the focus on the new triangle, a following clone takes it as its source.
    scene->setFocus(held);
    // Called directly, as execute() already runs on the application thread and the new triangle
    // can now be cloned.
    updateActionState();
}

// Action state -----------------------------------------------------------------------------

bool AddSceneTriangle::hasValidSelectedPoints(const qel::scene::Scene &scene)
{
    const qel::scene::Scene::PointList &points = scene.getSelectedPoints();
    if (points.size() != 3)
        return false;
    // The first point sets the element and group that the other two are compared with.
    const SceneElement *firstElement = nullptr;
    const SceneElement *firstGroup = nullptr;
    bool first = true;
    for (const auto &point : points) {
        const SceneElement *element = point->getElement();
        // A pick can outlast its element, so the deleted mark is tested before the element is
        // asked for its type.
        if (!element || point->isElementDeleted())
            return false;
        // Only models are looked up in a group. A pick on another kind of element counts as
        // ungrouped.
        const SceneElement *group = element->getTypeName() == SceneVCGModel::TypeName
                                        ? element->findFirstParentOfType(SceneTrajectoryGroup::TypeName)
                                        : nullptr;
        if (first) {
            firstElement = element;
            firstGroup = group;
            first = false;
            continue;
        }
        // Within one group the points may lie on different models; without a group all three must
        // lie on the same element. A point on a model in group G and one on an ungrouped model
        // don't go together.
        if (group != firstGroup || (!firstGroup && element != firstElement))
            return false;
    }
    return true;
}

bool AddSceneTriangle::hasTriangleToClone(const qel::scene::Scene &scene)
{
    const SceneElement::Handle path = trianglepath::find(scene);
    if (!path)
        return false;
    // A focused triangle is enough, otherwise the path must have at least one triangle child: the
    // same two sources cloneTriangle() uses.
    const SceneElement::Handle &focused = scene.getFocusedNode();
    return (focused && focused->getTypeName() == SceneTriangle::TypeName)
           || !path->findAllChildsOfType(SceneTriangle::TypeName, false).empty();
}

void AddSceneTriangle::updateActionState()
{
    if (!qel::scene::GlobalScene::exists())
        return;
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The tree (the path's children, the focus, the picked points) is read under the data
    // lock, which structure changes of other threads hold; this thread never waits for it:
    // while it is taken the state is looked at again a moment later.
    if (!scene->tryLock()) {
        // The entry keeps its present state until the retry has got the lock.
        requestActionStateUpdate(RetryMs);
        return;
    }
    bool enable = hasValidSelectedPoints(*scene) || hasTriangleToClone(*scene);
    // Released before the controller is asked, so the scene lock isn't held while the result is
    // read.
    scene->unlock();
    // The result matters only if the scene offers nothing, and it needs steps and a position other
    // than 0, as in menuLine(). An enabled entry can still yield an empty line, for example at a
    // step with proper motion.
    if (!enable)
        if (qel::trajectory::TrajectoryHandler *controller = qel::trajectory::TrajectoryHandler::existingInstance()) {
            const qel::trajectory::AdvancedTrajectoryInfo *result = controller->getAdvancedTrajectoryInfo();
            enable = result->stepCount() != 0 && result->getPosition() != 0;
        }
    getCommandGUIDescriptors().front()->enableQAction(enable);
}

void AddSceneTriangle::requestActionStateUpdate(int delayMs)
{
    // Merges bursts: while an update is pending, further requests return here, so ten events in a
    // row lead to one update. The atomic exchange lets events from several threads race for it.
    if (m_UpdateRequested.exchange(true))
        return;
    // Captured weakly so that a pending update doesn't prolong the token's life; the update can
    // then tell whether the command still exists before it touches any member.
    const std::weak_ptr<int> alive = mp_Alive;
    const auto update = [this, alive] {
        // Posted calls and the command's end both run on the application thread.
        if (alive.expired())
            return;
        // Cleared before the update, not after: updateActionState() may request a retry, which
        // would be dropped if the flag were still set. A change arriving during the update also
        // gets a new run this way.
        m_UpdateRequested = false;
        updateActionState();
    };
    // singleShot needs the event loop of the calling thread, so the delay is used only on the
    // application thread. Calls from other threads are handed over without it.
    if (delayMs > 0 && qel::util::WorkerDelegate::isApplicationThread())
        QTimer::singleShot(delayMs, update);
    else
        qel::util::WorkerDelegate::invoke(update);
}

void AddSceneTriangle::pointsChanged(qel::main::Event *)
{
    requestActionStateUpdate();
}

void AddSceneTriangle::structureLocked(qel::main::Event *)
{
    disableCommand(true);
}

void AddSceneTriangle::structureUnlocked(qel::main::Event *)
{
    disableCommand(false);
    // The tree may have changed while it was locked, so enabling the command again isn't enough;
    // its sources are looked at anew.
    requestActionStateUpdate();
}

void AddSceneTriangle::elementDeleted(qel::main::Event *)
{
    // Inside the element's destructor: nothing of the scene is read here. The update runs
    // after the deletion, when picked points on the element know it is gone.
    requestActionStateUpdate();
}

// Script builders ----------------------------------------------------------------------------

QString AddSceneTriangle::createFromSelectedPoints(qel::scene::Scene &scene)
{
    // A copy, because the scene's own list is cleared further down.
    const qel::scene::Scene::PointList points = scene.getSelectedPoints();
    if (points.size() != 3 || !points.front()->getElement())
        return QString();
    auto *element = const_cast<SceneElement *>(points.front()->getElement());
    const SceneElement::Handle group = element->findFirstParentOfType(SceneTrajectoryGroup::TypeName);
    // The group goes before the element, matching hasValidSelectedPoints(): points on several
    // models of a group need the group as their common parent.
    const QString name = group ? group->getName() : element->getName();
    qel::math::Matrix<double, 4, 3> corners;
    int corner = 0;
    // One column per point in picking order, so the first pick becomes x1, y1, z1.
    for (const auto &point : points)
        corners.setColumn(corner++, point->getTransformedPoint());
    // The picks are used up here, after corners and name have been taken from them. The next click
    // falls through to the result or the clone unless new points are picked.
    scene.clearSelectedPoints();
    // Picked points are scene coordinates: divided by f like the stored triangles, so that
    // the command's multiplication puts the corners back on the picked points.
    return trianglepath::line(corners, trianglepath::factor(scene), name);
}

QString AddSceneTriangle::cloneTriangle(qel::scene::Scene &scene)
{
    const SceneElement::Handle path = trianglepath::find(scene);
    // The parent's name goes into the line as the element, since execute() refuses any other for
    // an existing path.
    if (!path || !path->getParentSceneElement())
        return QString();
    SceneElement::Handle source = scene.getFocusedNode();
    // The focused triangle is preferred; with the focus elsewhere, the last one in the path's list
    // is copied.
    if (!source || source->getTypeName() != SceneTriangle::TypeName) {
        const SceneElement::HandleList triangles = path->findAllChildsOfType(SceneTriangle::TypeName, false);
        if (triangles.empty())
            return QString();
        source = triangles.back();
    }
    const auto *triangle = dynamic_cast<const SceneTriangle *>(source.get());
    if (!triangle)
        return QString();
    return trianglepath::line(triangle->getTransformedPoints(), trianglepath::factor(scene),
                              path->getParentSceneElement()->getName());
}

QString AddSceneTriangle::useTriangleOfCurrentTimestep(qel::scene::Scene &scene,
                                                       const qel::trajectory::AdvancedTrajectoryInfo &result)
{
    // A copy: other threads change the result meanwhile.
    const qel::trajectory::AdvancedTrajectoryInfo::Snapshot shown = result.snapshot(false);
    const quint64 n = shown.position;
    // Covers an empty list as well as a position past the end: position 5 with four triangles
    // gives no line.
    if (n >= shown.triangles.size())
        return QString();
    const qel::trajectory::ProperMotionFlags &flags = shown.isProperMotion;
    // The flags may be shorter than the triangles; a step without a flag counts as not moved. A
    // flagged step gives no line, only the warning.
    if (n < flags.size() && flags[n]) {
        QEL_LOG(qel::log::Warning, Category, "Elements were moved by proper motion in this timestep (%ld) - abort.",
                long(n));
        return QString();
    }
    const SceneElement::Handle path = trianglepath::find(scene);
    if (!path || !path->getParentSceneElement())
        return QString();
    // The stored triangle is divided by the factor like picked points, and the new one goes under
    // the path's present parent.
    return trianglepath::line(shown.triangles[n], trianglepath::factor(scene),
                              path->getParentSceneElement()->getName());
}

QString AddSceneTriangle::menuLine()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::trajectory::AdvancedTrajectoryInfo *result =
        qel::trajectory::TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo();
    // Checked again at the click, because the entry's state may date from before the last change.
    // Picked points win over everything else.
    if (hasValidSelectedPoints(*scene))
        return createFromSelectedPoints(*scene);
    // Without steps, or at position 0, the result has no triangle to offer and an existing one is
    // cloned instead.
    if (result->stepCount() == 0 || result->getPosition() == 0)
        return cloneTriangle(*scene);
    return useTriangleOfCurrentTimestep(*scene, *result);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
