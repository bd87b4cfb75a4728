/*
 * Provides the entry points through which the indentation module is created and released.
 * getFactory() hands out one shared factory, which registers the Qt resources and builds the
 * modules; each module registers the event category, sets its menu positions and at startup calls
 * for the grid manager. Teardown runs in the opposite direction, so a module should be gone before
 * recycleFactory() unregisters the resources.
 */
#include "dunmire/ModuleIndentation.h"

#include "dunmire/gui/commands/ShowGridJobs.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"

#include <QObject>
#include <QUrl>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE must be used outside any namespace.
static void initialiseIndentationResources()
{
    Q_INIT_RESOURCE(dunmire);
}

static void releaseIndentationResources()
{
    Q_CLEANUP_RESOURCE(dunmire);
}

namespace qel {
namespace indentation {

namespace {
const QString Category = QStringLiteral("Indentation");
}

ModuleIndentation::ModuleIndentationFactory *ModuleIndentation::ModuleIndentationFactory::mp_Instance = nullptr;

ModuleIndentation::ModuleIndentationFactory *ModuleIndentation::ModuleIndentationFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleIndentationFactory();
    return mp_Instance;
}

ModuleIndentation::ModuleIndentationFactory::ModuleIndentationFactory()
{
    // Registered before the information object is built, because that object names an icon by
    // resource path.
    initialiseIndentationResources();
    mp_InformationObject = new qel::main::InformationObject(QStringLiteral("Calculate the maximal indentation."),
                                                            QStringLiteral("Indentation"),
                                                            QStringLiteral(":/dunmire/image/gridjobs.png"), QUrl(), QUrl());
}

ModuleIndentation::ModuleIndentationFactory::~ModuleIndentationFactory()
{
    releaseIndentationResources();
    // Clears the shared pointer, so a later getInstance() builds a new factory instead of
    // returning the deleted one.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleIndentation::ModuleIndentationFactory::createModule()
{
    // Each call builds a new module, and all of them receive the same information object.
    return new ModuleIndentation(mp_InformationObject);
}

ModuleIndentation::ModuleIndentation(qel::main::InformationObject *information) : Module(information)
{
    qel::events::EventHandler::getInstance()->registerEventTypes(Category);
    const QString menu = QObject::tr("Indentation");
    setGUIPosition(qel::main::CommandGUIDescriptor::MainMenu, menu, qel::main::MenuAndToolbarPosition(4000));
    setGUIPosition(qel::main::CommandGUIDescriptor::SettingsMenu, menu, qel::main::MenuAndToolbarPosition(700));
}

ModuleIndentation::~ModuleIndentation()
{
    // The job list reads the store: it goes first.
    qel::commands::indentation::releaseGridJobsDock();
    // The manager goes before the event category is unregistered, so the category still exists
    // during its teardown.
    GridManager::destroyInstance();
    qel::events::EventHandler::getInstance()->unregisterEventTypes(Category);
}

void ModuleIndentation::doStartupActions(StatusCallback status)
{
    status(QStringLiteral("Initializing identation module"));
    // The returned instance is not needed here; destroyInstance() in the destructor is the
    // counterpart of this call.
    GridManager::getInstance();
}

} // namespace indentation
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::indentation::ModuleIndentation::ModuleIndentationFactory::getInstance();
}

void recycleFactory()
{
    // Without an existing factory, getInstance() creates one that is deleted at once. Pointers
    // obtained from getFactory() are invalid afterwards.
    delete qel::indentation::ModuleIndentation::ModuleIndentationFactory::getInstance();
}

}
