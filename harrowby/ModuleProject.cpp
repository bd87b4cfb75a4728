/*
 * Supplies the library's module through a single factory, which two C functions hand out and
 * destroy. The factory keeps the library's embedded resources registered while it exists and
 * passes its information object to the modules it creates. A module registers its event category
 * and owns a listener that empties the undo history on project events; the destructors take these
 * registrations back.
 */
#include "harrowby/ModuleProject.h"

#include "harrowby/ProjectEvents.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/InformationObject.h"

#include <QObject>
#include <QUrl>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE must be used outside any namespace.
static void initialiseProjectResources()
{
    Q_INIT_RESOURCE(harrowby);
}

static void cleanupProjectResources()
{
    Q_CLEANUP_RESOURCE(harrowby);
}

namespace qel {
namespace project {

namespace {
const QString Category = QStringLiteral("Project");
}

/// A new or freshly loaded project starts without undo steps of the one before.
class ModuleProject::UndoHistoryListener
{
public:
    UndoHistoryListener()
    {
        auto *manager = qel::main::EventManager::getInstance();
        // Captures nothing and ignores the event, so one function serves both registrations.
        const auto clear = [](qel::main::Event *) { qel::main::UndoRedoManager::getInstance()->clear(); };
        // The last argument names the owner, by which the destructor finds and removes both
        // functions.
        manager->registerEventFunction(projectevents::PROJECT_LOADED, clear, this);
        manager->registerEventFunction(projectevents::PROJECT_NEW, clear, this);
    }
    ~UndoHistoryListener() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
};

ModuleProject::ModuleProjectFactory *ModuleProject::ModuleProjectFactory::mp_Instance = nullptr;

ModuleProject::ModuleProjectFactory *ModuleProject::ModuleProjectFactory::getInstance()
{
    // Created on first use and without a lock, so the first call must not race with another.
    if (!mp_Instance)
        mp_Instance = new ModuleProjectFactory();
    return mp_Instance;
}

ModuleProject::ModuleProjectFactory::ModuleProjectFactory()
{
    // Comes before the information object, whose icon path points into these resources.
    initialiseProjectResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("Load and save project files"), Category,
                                                            QStringLiteral(":/harrowby/image/project_open.png"),
                                                            QUrl(), QUrl());
}

ModuleProject::ModuleProjectFactory::~ModuleProjectFactory()
{
    // Lets a later getInstance build a new factory instead of returning a dangling pointer.
    if (mp_Instance == this)
        mp_Instance = nullptr;
    cleanupProjectResources();
}

qel::main::Module *ModuleProject::ModuleProjectFactory::createModule()
{
    return new ModuleProject(mp_InformationObject);
}

ModuleProject::ModuleProject(qel::main::InformationObject *information)
    : Module(information), mp_UndoListener(new UndoHistoryListener())
{
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);
    setGUIPosition(qel::main::CommandGUIDescriptor::MainMenu, QObject::tr("Project"),
                   qel::main::MenuAndToolbarPosition(1000));
}

ModuleProject::~ModuleProject()
{
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
    // Deleting the listener also unregisters its event functions, so project events no longer
    // reach it.
    delete mp_UndoListener;
    mp_UndoListener = nullptr;
}

void ModuleProject::doStartupActions(StatusCallback)
{
}

} // namespace project
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::project::ModuleProject::ModuleProjectFactory::getInstance();
}

void recycleFactory()
{
    // If no factory exists, getInstance creates one just to be deleted here; afterwards the
    // instance pointer is null again.
    delete qel::project::ModuleProject::ModuleProjectFactory::getInstance();
}

}
