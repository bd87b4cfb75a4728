/*
 * Connects collision detection to the host program as a loadable module. Loading the library
 * enters three detection handlers in the type registry; getFactory then gives out the one factory,
 * which makes the modules. A module registers the event category when it is constructed, brings up
 * the controller in its startup actions and takes both down again in its destructor. The Qt
 * resources stay registered from the factory's constructor to its destructor.
 */
#include "kestovar/ModuleCollision.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/bruteforce/BruteForceHandler.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"
#include "ostrel/commands/SetSelectionMode.h"

#include <QAction>
#include <QApplication>
#include <QObject>
#include <QThread>
#include <QUrl>

static void initialiseCollisionResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(kestovar);
}

// Kept at global scope like the function above: the macro declares an external function, and
// inside a namespace the linker would look for it there.
static void releaseCollisionResources()
{
    Q_CLEANUP_RESOURCE(kestovar);
}

namespace qel {
namespace collision {

namespace {

// Must stay the text under which CollisionEvents.h adds its ids. The constructor and the
// destructor both use it, so that what is registered is also what is unregistered.
const QString Category = QStringLiteral("Collision");

// A bare call cannot stand at namespace scope, so its result initialises a constant and the call
// runs during static initialisation.
const bool s_BruteForceRegistered = CollisionTypes::getInstance()->registerCollisionHandler(
    QStringLiteral("bruteforce"), &handler::bruteforce::BruteForceHandler::create);
const bool s_KDTreeRegistered = CollisionTypes::getInstance()->registerCollisionHandler(
    QStringLiteral("kdtree threaded pool list global"), &handler::kdtree::KDTreeHandlerThCPLIGL::create);
const bool s_OctreeKDTreeRegistered = CollisionTypes::getInstance()->registerCollisionHandler(
    QStringLiteral("octree kdtree threaded pool list global"), &handler::kdtree::OctreeKDTreeHandlerThCPLIGL::create);

} // namespace

ModuleCollision::ModuleCollisionFactory *ModuleCollision::ModuleCollisionFactory::mp_Instance = nullptr;

ModuleCollision::ModuleCollisionFactory *ModuleCollision::ModuleCollisionFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleCollisionFactory();
    return mp_Instance;
}

ModuleCollision::ModuleCollisionFactory::ModuleCollisionFactory()
{
    // Comes before the information object because the image path there starts with :/ and so can
    // be found only among registered resources.
    initialiseCollisionResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("offers functionality for collision detection"),
                                                            QStringLiteral("Collision"),
                                                            QStringLiteral(":/kestovar/image/showcollisiongui.png"),
                                                            QUrl(), QUrl());
}

ModuleCollision::ModuleCollisionFactory::~ModuleCollisionFactory()
{
    releaseCollisionResources();
    // Without this reset getInstance would hand out the deleted factory instead of building a new
    // one.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleCollision::ModuleCollisionFactory::createModule()
{
    return new ModuleCollision(mp_InformationObject);
}

ModuleCollision::ModuleCollision(qel::main::InformationObject *information) : Module(information)
{
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);
    // The menu "Collision" of the settings and of the tool bars.
    const QString menu = QObject::tr("Collision");
    setGUIPosition(qel::main::CommandGUIDescriptor::SettingsMenu, menu, qel::main::MenuAndToolbarPosition(300));
    setGUIPosition(qel::main::CommandGUIDescriptor::ToolBar, menu, qel::main::MenuAndToolbarPosition(300));
}

ModuleCollision::~ModuleCollision()
{
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
    Handler::destroyInstance();
}

void ModuleCollision::doStartupActions(StatusCallback status)
{
    // An empty callback throws, as a status callback must always be given.
    status(QStringLiteral("Register collision handlers"));
    // The controller installs the detection pool, the real-time check and the savepoint type.
    Handler::getInstance();
    joinSelectionModes();
}

void ModuleCollision::joinSelectionModes()
{
    // Tool actions exist only in a widget program, on its application thread.
    const QCoreApplication *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The cast gives null when there is no application at all as well as when it is not a widget
    // one, so the threads are compared only when there is an application to ask.
    if (!application || QThread::currentThread() != application->thread())
        return;
    // "Select collision" picks faces as "(Un-)Select face" does: one of the scene's exclusive
    // selection modes, so checking it unchecks the others.
    qel::main::Command *select = qel::main::CommandRegistry::getInstance()->getCommand(QStringLiteral("selectcollision"));
    if (!select || select->getCommandGUIDescriptors().empty())
        return;
    qel::commands::scene::SetSelectionMode::registerActionForGroup(select->getCommandGUIDescriptors().front()->getQAction());
}

} // namespace collision
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::collision::ModuleCollision::ModuleCollisionFactory::getInstance();
}

void recycleFactory()
{
    // With no factory alive, getInstance makes one just to be deleted here, so a second call does
    // not delete the same object twice.
    delete qel::collision::ModuleCollision::ModuleCollisionFactory::getInstance();
}

}
