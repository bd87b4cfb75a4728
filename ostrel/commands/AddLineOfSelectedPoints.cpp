/*
 * Turns the selected points into a line element and keeps its own tool bar entry enabled or
 * disabled to match. Selection events lead to update(), and structure-lock events to
 * structureLockChanged(), which records the lock before the state is worked out again. execute()
 * checks the number of points itself and empties the selection once the line has been added.
 */
#include "ostrel/commands/AddLineOfSelectedPoints.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/addlineofselectedpoints";
} // namespace

const char *const AddLineOfSelectedPoints::CommandName = "addlineofselectedpoints";
bool AddLineOfSelectedPoints::m_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand(&AddLineOfSelectedPoints::create);

qel::main::Command *AddLineOfSelectedPoints::create()
{
    return new AddLineOfSelectedPoints();
}

AddLineOfSelectedPoints::AddLineOfSelectedPoints()
    : qel::main::Command(
          new qel::main::CommandDescriptor(tr("Adds a line of the selected points to the scene"),
                                           QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Drawing"), 10,
                                              QString::fromLatin1(CommandName), tr("Add line"),
                                              QIcon(QStringLiteral(":/ostrel/image/addline.png"))))
{
    m_CommandExecution = InApplicationThread;
    // AddSelectionPlane also passes Ctrl+N first, so the second sequence is what tells the two
    // commands apart.
    getCommandGUIDescriptors().front()->setShortcut(
        QKeySequence(QStringLiteral("Ctrl+N")), QKeySequence(QStringLiteral("Ctrl+L")));
    // Starts disabled; the first selection or unlock event works out the real state.
    disableCommand(true);

    auto *events = qel::main::EventManager::getInstance();
    namespace ev = qel::events::scene;
    for (qel::events::EventId id : {ev::POINTS_SELECTED, ev::POINTS_DESELECTED, ev::POINTS_REPLACED})
        events->registerEventFunction(id, this, &AddLineOfSelectedPoints::update);
    for (qel::events::EventId id : {ev::SCENE_STRUCTURE_LOCKED, ev::SCENE_STRUCTURE_UNLOCKED})
        events->registerEventFunction(id, this, &AddLineOfSelectedPoints::structureLockChanged);
}

AddLineOfSelectedPoints::~AddLineOfSelectedPoints()
{
    // Needed because the event manager holds this object's address; a later event would otherwise
    // call into a destroyed command.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void AddLineOfSelectedPoints::update(qel::main::Event *)
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // Both conditions must hold: two points with the structure unlocked enable the command, while
    // one point, or two under a lock, disable it.
    disableCommand(scene->getSelectedPoints().size() < 2 || m_StructureLocked.load());
}

void AddLineOfSelectedPoints::structureLockChanged(qel::main::Event *event)
{
    // The event's data points to a bool, true for locked. An event without data says nothing about
    // the lock, so the last known state stays.
    if (!event || !event->getData())
        return;
    const bool locked = *static_cast<bool *>(event->getData());
    // Stored before update() runs, since update() reads it; the other way round, an unlock would
    // leave the command disabled.
    m_StructureLocked.store(locked);
    if (locked)
        disableCommand(true);
    else
        update(event);
}

void AddLineOfSelectedPoints::execute()
{
    const auto structureChange =
        claimStructureChange("ostrel/commands/addlineofselectedpoints", QString::fromLatin1(CommandName));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::Scene::PointList points = scene->getSelectedPoints();
    // Counted again here because the enabled state only reflects the last event handled.
    if (points.size() < 2)
        refuse(Category, tr("Couldn't add a line. Please selected at least two points."));
    auto *line = new qel::scene::LinesSceneElement();
    line->setPoints(points);
    scene->addElement(line);
    ::qConsole(tr("Added a line with %1 points").arg(points.size()));
    // Comes last, so a refused run leaves the user's selection as it was.
    scene->clearSelectedPoints();
}

} // namespace scene
} // namespace commands
} // namespace qel
