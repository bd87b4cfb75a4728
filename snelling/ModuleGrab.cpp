/*
 * Supplies the grabbing library's two C entry points and the factory and module behind them.
 * getFactory returns the singleton factory, whose constructor registers the compiled-in resources
 * and whose createModule hands its one information object to the modules it makes. A module holds
 * its event category from constructor to destructor, fills the encoder registry in its start-up
 * actions and destroys that registry when it goes. recycleFactory deletes the factory, which also
 * gives the resources back.
 */
#include "snelling/ModuleGrab.h"

#include "snelling/GrabEvents.h"
#include "snelling/video/VideoEncoder.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"

#include <QObject>
#include <QUrl>

#include <atomic>

// Q_INIT_RESOURCE must be used outside any namespace. The library's resources are
// registered once per process however often factories come and go: registering them
// again on every factory (and unregistering once) would leave Qt's count off by one.
static std::atomic<bool> g_ResourcesRegistered{false};

static void registerGrabResources()
{
    // exchange sets the flag and returns its old value in one step, so of several callers just the
    // one that saw false registers.
    if (!g_ResourcesRegistered.exchange(true))
        Q_INIT_RESOURCE(snelling);
}

static void unregisterGrabResources()
{
    // Cleans up only after a registration, and leaves the flag false so that a later factory
    // registers again.
    if (g_ResourcesRegistered.exchange(false))
        Q_CLEANUP_RESOURCE(snelling);
}

namespace qel {
namespace grab {

const QString ModuleGrab::Name = QStringLiteral("Grab");
const QString ModuleGrab::Category = QStringLiteral("Grab");

ModuleGrab::ModuleGrabFactory *ModuleGrab::ModuleGrabFactory::mp_Instance = nullptr;

ModuleGrab::ModuleGrabFactory *ModuleGrab::ModuleGrabFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleGrabFactory();
    return mp_Instance;
}

ModuleGrab::ModuleGrabFactory::ModuleGrabFactory()
{
    registerGrabResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("Offers picture and video grabbing of the scene"),
                                                            Name, QStringLiteral(":/snelling/image/grabscene.png"),
                                                            QUrl(), QUrl());
}

ModuleGrab::ModuleGrabFactory::~ModuleGrabFactory()
{
    unregisterGrabResources();
    // Cleared so that getInstance does not hand out the deleted factory.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleGrab::ModuleGrabFactory::createModule()
{
    return new ModuleGrab(mp_InformationObject);
}

ModuleGrab::ModuleGrab(qel::main::InformationObject *information) : Module(information)
{
    // Paired with unregisterEventTypes in the destructor; both must use the same category.
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);
    const QString group = QObject::tr("Grab");
    setGUIPosition(qel::main::CommandGUIDescriptor::MainMenu, group, qel::main::MenuAndToolbarPosition(5000));
    setGUIPosition(qel::main::CommandGUIDescriptor::ToolBar, group, qel::main::MenuAndToolbarPosition(10));
    setGUIPosition(qel::main::CommandGUIDescriptor::SettingsMenu, group, qel::main::MenuAndToolbarPosition(500));
}

ModuleGrab::~ModuleGrab()
{
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
    qel::grab::video::VideoEncoder::destroyInstance();
}

void ModuleGrab::doStartupActions(StatusCallback status)
{
    status(QStringLiteral("Initializing Video"));
    status(QStringLiteral("Loading video encoder plugins"));
    // The first getInstance here may create the registry that the destructor later destroys.
    qel::grab::video::VideoEncoder::getInstance()->refreshPlugins();
}

} // namespace grab
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::grab::ModuleGrab::ModuleGrabFactory::getInstance();
}

void recycleFactory()
{
    delete qel::grab::ModuleGrab::ModuleGrabFactory::getInstance();
}

}
