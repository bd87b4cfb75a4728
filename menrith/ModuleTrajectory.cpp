/*
 * Plugs the trajectory library into the program as a module. The exported getFactory hands out a
 * single factory, made on demand, which registers the library's Qt resources and creates modules;
 * recycleFactory deletes it. A module registers the event category and its menu places when
 * constructed, and its start-up actions create the trajectory handler. Its destructor releases the
 * set-up windows, the handler and the category, in that order.
 */
#include "menrith/ModuleTrajectory.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/commands/SetupPathCommands.h"

#include <QObject>
#include <QUrl>

static void initialiseTrajectoryResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(menrith);
}

static void releaseTrajectoryResources()
{
    Q_CLEANUP_RESOURCE(menrith);
}

namespace qel {
namespace trajectory {

namespace {
const QString Category = QStringLiteral("Trajectory");
}

ModuleTrajectory::ModuleTrajectoryFactory *ModuleTrajectory::ModuleTrajectoryFactory::mp_Instance = nullptr;

// The destructor resets the pointer, so a call after recycleFactory makes a new factory instead of
// returning a deleted one.
ModuleTrajectory::ModuleTrajectoryFactory *ModuleTrajectory::ModuleTrajectoryFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleTrajectoryFactory();
    return mp_Instance;
}

ModuleTrajectory::ModuleTrajectoryFactory::ModuleTrajectoryFactory()
{
    // The icon path given below lies in these resources, so they are registered first.
    initialiseTrajectoryResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("offers funtionality for model trajectories"),
                                                            QStringLiteral("Trajectory"),
                                                            QStringLiteral(":/menrith/image/trajectoryicon.png"),
                                                            QUrl(), QUrl());
}

ModuleTrajectory::ModuleTrajectoryFactory::~ModuleTrajectoryFactory()
{
    releaseTrajectoryResources();
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleTrajectory::ModuleTrajectoryFactory::createModule()
{
    return new ModuleTrajectory(mp_InformationObject);
}

ModuleTrajectory::ModuleTrajectory(qel::main::InformationObject *information) : Module(information)
{
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);
    const QString menu = QObject::tr("Trajectory");
    setGUIPosition(qel::main::CommandGUIDescriptor::MainMenu, menu, qel::main::MenuAndToolbarPosition(4000));
    setGUIPosition(qel::main::CommandGUIDescriptor::ToolBar, menu, qel::main::MenuAndToolbarPosition(600));
    setGUIPosition(qel::main::CommandGUIDescriptor::SettingsMenu, menu, qel::main::MenuAndToolbarPosition(400));
}

ModuleTrajectory::~ModuleTrajectory()
{
    // The set-up windows read the controller: they go first.
    qel::commands::trajectory::releasePathSetupDocks();
    TrajectoryHandler::destroyInstance();
    // The category goes last, so it is still registered while the windows and the handler are
    // taken down.
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
}

void ModuleTrajectory::doStartupActions(StatusCallback status)
{
    status(QStringLiteral("Initializing trajectory"));
    // Called for its effect alone: the handler is created now, after the status text is out.
    TrajectoryHandler::getInstance();
}

} // namespace trajectory
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::trajectory::ModuleTrajectory::ModuleTrajectoryFactory::getInstance();
}

void recycleFactory()
{
    // If no factory exists, getInstance makes one just to be deleted; the instance pointer ends up
    // null either way.
    delete qel::trajectory::ModuleTrajectory::ModuleTrajectoryFactory::getInstance();
}

}
