/*
 * Adds the scene's single reference plane to a model or a trajectory group, either from typed
 * values or from picked points. Both ways end in execute, which validates the element, base and
 * normal and then inserts the plane. For picked points, addReferencePlane fits a plane, writes it
 * as a script line of this same command and has that line executed. Event callbacks keep the
 * toolbar entry enabled only while focus, selection and structure lock permit the picked-point
 * way. The scene's focused node and selected points are the shared input, and a successful run
 * clears the selection.
 */
#include "quarrow/commands/AddReferencePlane.h"
#include "ostrel/commands/StructureRefusal.h"

#include "quarrow/commands/PlaneFromPoints.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/panels/SceneElementParameterPanelFactory.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QIcon>
#include <QKeySequence>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qel {
namespace commands {
namespace diagram {

using qel::scene::Scene;
using qel::scene::SceneElement;
using qel::scene::trajectory::SceneTrajectoryGroup;
using qel::scene::SceneVCGModel;
using qel::scene::diagram::SceneReferencePlane;

namespace {
const QString ElementParameter = QStringLiteral("element");
// The constructor declares the parameters under these names and execute reads them by the same
// names, so both follow a change made here.
const char *const BaseNames[3] = {"vx", "vy", "vz"};
const char *const NormalNames[3] = {"nx", "ny", "nz"};
const QString Icon = QStringLiteral(":/quarrow/image/addreferenceplane.png");

// A null element yields false, so callers may pass an unchecked pointer. The type name must match
// exactly.
bool isPlaneHolder(const SceneElement *element)
{
    return element
           && (element->getTypeName() == SceneVCGModel::TypeName || element->getTypeName() == SceneTrajectoryGroup::TypeName);
}

// Gives the shortest text that reads back as the same double, so 0.1 becomes "0.1" and a fitted
// plane loses no precision on its way through the script line.
QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
} // namespace

const QString AddReferencePlane::CommandName = QStringLiteral("addreferenceplane");
// Initialising this static registers the command when the library loads; no other code here has to
// call create.
bool AddReferencePlane::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddReferencePlane::create);

qel::main::Command *AddReferencePlane::create()
{
    return new AddReferencePlane();
}

AddReferencePlane::AddReferencePlane()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Adds a reference plane"), CommandName)),
      mp_ElementChooser(new qel::main::SceneElementParameterPanelFactory(
          QStringList{SceneVCGModel::TypeName, SceneTrajectoryGroup::TypeName}))
{
    // This is the only parameter set, with id 0, and execute refuses any other id.
    qel::main::ParameterSet set(0, QString());
    set.addParameter(new qel::main::Parameter<QString>(
        ElementParameter, QStringLiteral("name of the element where to assign the reference plane"), QString(), true,
        mp_ElementChooser.get()));
    const QString help[6] = {QStringLiteral("x position of the origin point"), QStringLiteral("y position of the origin point"),
                             QStringLiteral("z position of the origin point"), QStringLiteral("x direction of the plane normal"),
                             QStringLiteral("y direction of the plane normal"), QStringLiteral("z direction of the plane normal")};
    // Indices 0 to 2 take the base names and 3 to 5 the normal names, so i = 4 declares "ny". The
    // defaults are 0 except for the last, "nz", which is 1: the form starts with a plane through
    // the origin facing along z.
    for (int i = 0; i < 6; ++i) {
        auto *parameter = new qel::main::Parameter<double>(
            QLatin1String(i < 3 ? BaseNames[i] : NormalNames[i - 3]), help[i], QString(), true);
        parameter->setDefaultParameterForDefaultGUI(i == 5 ? QStringLiteral("1") : QStringLiteral("0"));
        set.addParameter(parameter);
    }
    addParameterSet(set);

    auto *menu = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 15,
                                                     CommandName, tr("Add reference plane"), QIcon(Icon));
    menu->setShortcut(QKeySequence(Qt::Key_R));
    addCommandGUIDescriptor(menu);
    mp_Attach = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Drawing"), 200,
                                                    CommandName, QStringLiteral("Attach reference plane"), QIcon(Icon));
    mp_Attach->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_R));
    // This entry opens no form for the values: it takes them from the picked points. It starts
    // disabled, and updateAttachAction turns it on once the selection fits.
    mp_Attach->setGUIOpenFunction([this] { addReferencePlane(); });
    mp_Attach->enableQAction(false);
    addCommandGUIDescriptor(mp_Attach);

    m_CommandExecution = InCommandThread;
    m_Abortable = false;

    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    // Each of these events can change whether the picked points suit the focused element, so all
    // of them lead to the same full re-check.
    for (const qel::events::EventId id : {qel::events::scene::POINTS_SELECTED, qel::events::scene::POINTS_DESELECTED,
                                        qel::events::scene::POINTS_REPLACED, qel::events::scene::SCENE_ELEMENT_FOCUSED})
        events->registerEventFunction(id, this, &AddReferencePlane::updateAttachAction);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this, &AddReferencePlane::structureLockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this,
                                  &AddReferencePlane::structureLockChanged);
}

AddReferencePlane::~AddReferencePlane()
{
    // The registrations hold this object's address, so they must go before it does; an event
    // arriving later would call into a destroyed command.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

// Never returns: it prints the text and throws. The checks in execute depend on that, since the
// code after them uses the element without testing it again.
void AddReferencePlane::refuse(const QString &text)
{
    ::qConsole(text);
    QEL_THROW(text);
}

void AddReferencePlane::execute()
{
    // Held in a local so that the claim lasts until execute ends, on the throwing paths as well.
    const auto structureChange =
        qel::commands::scene::claimStructureChange("quarrow/commands/addreferenceplane", CommandName);
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    // The check and the addition in one hold of the data lock, which every addition and
    // removal holds while it changes the element list: two of these lines at once (claims
    // do not exclude each other) add one plane, and the list is never read while it changes.
    qel::scene::SceneLocker elements(scene, qel::scene::SceneLocker::DATA);
    if (scene->getFirstSceneElementByType(SceneReferencePlane::TypeName))
        refuse(tr("There can only be one reference plane in the scene!"));
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0)
        refuse(tr("Parameter failure"));
    QString name;
    double base[3], normal[3];
    // Reading stops at the first failure and leaves the remaining numbers unset. That is why the
    // largest component is computed only if read is true, and why the check below tests read
    // first.
    bool read = parameters.read(ElementParameter, name);
    for (int i = 0; read && i < 3; ++i)
        read = parameters.read(QLatin1String(BaseNames[i]), base[i]) && parameters.read(QLatin1String(NormalNames[i]), normal[i]);
    // A normal that is not unit long is made so; one without a direction names no plane.
    // Scaled by its largest component first, so that neither the squares of huge
    // components overflow nor those of tiny ones vanish.
    const double largest =
        read ? std::max({std::abs(normal[0]), std::abs(normal[1]), std::abs(normal[2])}) : 0.0;
    // Stays 0 for a zero or infinite normal, which the check below then refuses. For (0, 3e200,
    // 4e200) the largest component is 4e200, the scaled normal is (0, 0.75, 1) and the length
    // 1.25, so the stored normal becomes (0, 0.6, 0.8).
    double length = 0.0;
    if (largest > 0.0 && std::isfinite(largest)) {
        for (double &component : normal)
            component /= largest;
        length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    }
    // A NaN in the normal may slip past the search for the largest component, but it then makes
    // the length NaN and is caught here. The base has no such step, so its components are tested
    // one by one.
    if (!read || !std::isfinite(length) || length == 0.0 || !std::isfinite(base[0]) || !std::isfinite(base[1])
        || !std::isfinite(base[2]))
        refuse(tr("Parameter failure"));

    const SceneElement::Handle element = scene->getSceneElement(name);
    if (!element)
        refuse(tr("An element with given name is not part of this scene!"));
    if (!isPlaneHolder(element.get()))
        refuse(tr("A reference-plane can only be added to a model or a group!"));

    // Homogeneous coordinates: the fourth component is 1 for the base, a point, and 0 for the
    // normal, a direction that translation must not affect.
    SceneReferencePlane::Vector4 b, n;
    for (int i = 0; i < 3; ++i) {
        b[i] = base[i];
        n[i] = normal[i] / length;
    }
    b[3] = 1.0;
    n[3] = 0.0;
    SceneElement::Handle plane(new SceneReferencePlane(element.get(), SceneReferencePlane::TypeName));
    scene->addElement(plane);
    // Released before the points are let go: their events' listeners may read the scene.
    elements.unlock();
    // The cast holds because the element was created as a SceneReferencePlane just above. The
    // local handle keeps it referenced after the lock is released.
    auto *reference = static_cast<SceneReferencePlane *>(plane.get());
    reference->setPlaneBase(b);
    reference->setPlaneNormal(n);
    element->addChild(plane.get(), true);
    scene->clearSelectedPoints();
}

// Returns the command line for a plane through the picked points, or an empty string after logging
// a warning. Unlike execute it does not throw, because a selection that does not fit is an
// ordinary case here.
QString AddReferencePlane::scriptLineForPickedPoints()
{
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const SceneElement::Handle focused = scene->getFocusedNode();
    if (!focused) {
        QEL_LOG(qel::log::Warning, "Diagram", "There is no element focused!");
        return QString();
    }
    if (!isPlaneHolder(focused.get())) {
        QEL_LOG(qel::log::Warning, "Diagram", "A reference-plane can only be added to a model or a group!");
        return QString();
    }
    const Scene::PointList &picked = scene->getSelectedPoints();
    if (picked.size() < 3) {
        QEL_LOG(qel::log::Warning, "Diagram", "Please select at least three points to build a reference plane!");
        return QString();
    }
    // Every point in one frame: its transformed position, brought to scene units by the
    // same factor.
    std::vector<Point3> points;
    points.reserve(picked.size());
    for (const Scene::PointHandle &point : picked) {
        const auto &p = point->getTransformedPoint();
        points.push_back(Point3{{p[0], p[1], p[2]}});
    }
    const PlaneFromPoints plane = PlaneFromPoints::fit(points, scene->getGlobalScalingFactor() / scene->getMeasuring());
    if (!plane.valid) {
        QEL_LOG(qel::log::Warning, "Diagram", "The selected points lie on one line and do not define a plane!");
        return QString();
    }
    // The order must match the parameter declarations in the constructor: element name, then base
    // x, y, z, then normal x, y, z, seven values in all.
    QStringList values{focused->getName()};
    for (double v : plane.base)
        values << number(v);
    for (double v : plane.normal)
        values << number(v);
    return qel::main::ScriptLine::build(CommandName, values);
}

// An empty line means the reason has already been logged, so nothing runs. Otherwise the values
// pass through the same checks in execute as typed ones.
void AddReferencePlane::addReferencePlane(QAction *, qel::main::CommandGUIDescriptor *)
{
    const QString line = scriptLineForPickedPoints();
    if (!line.isEmpty())
        qel::main::Overseer::getInstance()->executeNativeCommand(line);
}

// Recomputes the toolbar state from the scene and ignores the event itself, so
// structureLockChanged can call it without one. With no scene the entry keeps its present state.
void AddReferencePlane::updateAttachAction(qel::main::Event *)
{
    if (!qel::scene::GlobalScene::exists())
        return;
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const SceneElement::Handle focused = scene->getFocusedNode();
    const Scene::PointList points = scene->getSelectedPoints();
    bool enable = points.size() >= 3 && !m_StructureLocked.load() && focused;
    if (enable) {
        const bool model = focused->getTypeName() == SceneVCGModel::TypeName;
        const bool group = focused->getTypeName() == SceneTrajectoryGroup::TypeName;
        enable = model || group;
        // With a model focused, each point must lie on that very model; with a group, on one of
        // its children. Three points of which one belongs to another model disable the entry, as
        // does a point without an owner. The loop ends at the first misfit.
        for (const Scene::PointHandle &point : points) {
            if (!enable)
                break;
            const SceneElement *owner = point->getElement();
            enable = owner && (model ? owner == focused.get() : focused->hasAsChild(owner, true));
        }
    }
    mp_Attach->enableQAction(enable);
}

void AddReferencePlane::structureLockChanged(qel::main::Event *event)
{
    // The event data is read as a bool; a missing event or missing data counts as unlocked.
    const bool locked = event && event->getData() && *static_cast<const bool *>(event->getData());
    // Stored before the branch because updateAttachAction reads it. Unlocking does not simply
    // enable the entry: focus or selection may not fit, so the full check decides.
    m_StructureLocked = locked;
    if (locked)
        mp_Attach->enableQAction(false);
    else
        updateAttachAction();
}

} // namespace diagram
} // namespace commands
} // namespace qel
