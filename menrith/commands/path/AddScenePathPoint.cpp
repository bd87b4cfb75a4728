/*
 * Appends a vertex to the scene's simple path, making the path first if there is none. A click on
 * the menu entry has menuLine() turn the focused element's position into a command line, which
 * then runs through execute() like a typed one. Two scene events switch the command off and on
 * with the structure lock. The handlers are bound to the object, so the destructor has to take
 * them back.
 */
#include "menrith/commands/path/AddScenePathPoint.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "menrith/commands/Refusal.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>
#include <QKeySequence>

#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

using qel::scene::SceneElement;
using qel::scene::trajectory::ScenePath;
using qel::scene::trajectory::ScenePathPoint;

const QString AddScenePathPoint::CommandName = QStringLiteral("addscenepathpoint");
// The registration happens as this static is initialised, after CommandName, which create() uses.
bool AddScenePathPoint::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddScenePathPoint::create);

qel::main::Command *AddScenePathPoint::create()
{
    return new AddScenePathPoint();
}

AddScenePathPoint::AddScenePathPoint()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Adds a point to the collision path"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Trajectory"), 10,
                                                  CommandName, tr("Add point to path"),
                                                  QIcon(QStringLiteral(":/menrith/image/addscenepathpoint.png"))))
{
    using qel::main::Parameter;
    qel::main::ParameterSet set(0, QString());
    set.addParameter(new Parameter<double>(QStringLiteral("x"), QStringLiteral("x-part of the new point"), QString(), true));
    set.addParameter(new Parameter<double>(QStringLiteral("y"), QStringLiteral("y-part of the new point"), QString(), true));
    set.addParameter(new Parameter<double>(QStringLiteral("z"), QStringLiteral("z-part of the new point"), QString(), true));
    addParameterSet(set);
    qel::main::CommandGUIDescriptor *entry = getCommandGUIDescriptors().front();
    entry->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")), QKeySequence(QStringLiteral("Ctrl+A")));
    // The line is built at the click, not here, so it follows the focus of that moment. The lambda
    // captures nothing and so doesn't depend on this object.
    entry->setGUIOpenFunction([] { qel::main::Overseer::getInstance()->executeNativeCommand(menuLine()); });
    m_CommandExecution = InApplicationThread;
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this, &AddScenePathPoint::structureLocked);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this,
                                  &AddScenePathPoint::structureUnlocked);
}

AddScenePathPoint::~AddScenePathPoint()
{
    // The events were registered with this as receiver; left in place, the next lock or unlock
    // would call into a destroyed command.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void AddScenePathPoint::structureLocked(qel::main::Event *)
{
    disableCommand(true);
}

void AddScenePathPoint::structureUnlocked(qel::main::Event *)
{
    disableCommand(false);
}

QString AddScenePathPoint::menuLine()
{
    const SceneElement::Handle focused = qel::scene::GlobalScene::get()->getFocusedNode();
    // With no focus, or a focused element that can't be transformed, the entry still adds a point,
    // at the origin.
    if (!focused || !focused->isTransformable())
        return CommandName + QStringLiteral("(0,0,0)");
    // Elements 12 to 14 hold the translation, the same places execute() fills. As text they keep
    // six significant digits: 1234.5678 is passed on as 1234.57.
    const SceneElement::Matrix &m = focused->transformMatrix();
    return QStringLiteral("%1(%2,%3,%4)")
        .arg(CommandName, QString::number(m[12], 'g', 6), QString::number(m[13], 'g', 6), QString::number(m[14], 'g', 6));
}

void AddScenePathPoint::execute()
{
    // Claimed before anything is read and held by this local until execute() ends, on an early
    // exit as well.
    const auto structureChange = qel::commands::scene::claimStructureChange("Trajectory", CommandName);
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0)
        refuse(QStringLiteral("Invalid parameterset specified!"));
    double x = 0, y = 0, z = 0;
    // Infinite and NaN coordinates count as parameter failures. The check comes before the first
    // scene change, so a refused line leaves neither an empty path nor a stray point.
    if (!parameters.read(QStringLiteral("x"), x) || !parameters.read(QStringLiteral("y"), y)
        || !parameters.read(QStringLiteral("z"), z) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        parameterFailure();
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // Only the first path of this type is extended; further ones are left alone.
    SceneElement::Handle path = scene->getFirstSceneElementByType(ScenePath::TypeName);
    if (!path) {
        path = SceneElement::Handle(new ScenePath(ScenePath::TypeName));
        scene->addElement(path);
    }
    const SceneElement::Handle point(new ScenePathPoint(ScenePathPoint::TypeName));
    // Starts from the new point's own matrix and replaces just the translation, so the other
    // twelve elements keep their initial values.
    SceneElement::Matrix placed = point->transformMatrix();
    placed[12] = x;
    placed[13] = y;
    placed[14] = z;
    point->setTransformMatrix(placed);
    // The point joins the scene at its root first; the call after it then gives it its place in
    // the path.
    scene->addElement(point);
    // Moves the point from the root to the end of the path's children: the last vertex.
    path->addChild(point, true);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
