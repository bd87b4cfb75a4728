/*
 * Sets the diagram module up and takes it down again, from the loader's view and from the module's
 * own. The exported C functions hand out and delete one factory, which holds the icon resources
 * and makes modules that share its information object. A module registers its event category when
 * constructed, starts its services in doStartupActions, and undoes both in its destructor. The
 * factory pointer is the state that ties these calls together: it is filled on the first request
 * and emptied when the factory dies.
 */
#include "quarrow/models/CollisionRecord.h"
#include "quarrow/ModuleDiagram.h"

#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/scene/CurrentReferencePlane.h"
#include "quarrow/commands/AutomatedReports.h"
#include "quarrow/gui/ReportWindows.h"
#include "quarrow/gui/commands/DocumentCommands.h"
#include "quarrow/gui/commands/ShowAngleDirection.h"
#include "quarrow/report/documents/DocumentManager.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"

#include <QObject>
#include <QUrl>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE must be used outside any namespace. The three
// resource sets register themselves when the library loads; the factory holds one more
// registration of the icons while it exists.
static void initialiseDiagramIcons()
{
    Q_INIT_RESOURCE(quarrow_images);
}

static void releaseDiagramIcons()
{
    Q_CLEANUP_RESOURCE(quarrow_images);
}

namespace qel {
namespace diagram {

// Null means no factory exists. It returns to null after deletion, so a later getInstance builds a
// new factory instead of returning a dangling pointer.
ModuleDiagram::ModuleDiagramFactory *ModuleDiagram::ModuleDiagramFactory::mp_Instance = nullptr;

ModuleDiagram::ModuleDiagramFactory *ModuleDiagram::ModuleDiagramFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleDiagramFactory();
    return mp_Instance;
}

ModuleDiagram::ModuleDiagramFactory::ModuleDiagramFactory()
{
    initialiseDiagramIcons();
    // createModule passes this same object to each module it makes, so they all carry the same
    // description, name and icon.
    mp_InformationObject = new qel::main::InformationObject(
        QStringLiteral("Create, view and export some statistical diagrams of collisions"), QStringLiteral("Diagram"),
        QStringLiteral(":/quarrow/image/createreport.png"), QUrl(), QUrl());
}

ModuleDiagram::ModuleDiagramFactory::~ModuleDiagramFactory()
{
    releaseDiagramIcons();
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleDiagram::ModuleDiagramFactory::createModule()
{
    return new ModuleDiagram(mp_InformationObject);
}

ModuleDiagram::ModuleDiagram(qel::main::InformationObject *information) : Module(information)
{
    qel::events::EventHandler::getInstance()->registerEventTypes(qel::events::diagram::categoryName());
    setGUIPosition(qel::main::CommandGUIDescriptor::MainMenu, QObject::tr("Diagram"), qel::main::MenuAndToolbarPosition(3000));
}

// Automated reports stop first, while the openers and the document store are still in place.
// Default-constructed openers then replace the installed ones, and the store itself is destroyed
// last.
ModuleDiagram::~ModuleDiagram()
{
    qel::commands::diagram::AutomatedReports::instance().stop();
    qel::diagram::model::CollisionRecord::install(false);
    qel::scene::diagram::currentreferenceplane::stop();
    qel::commands::diagram::ShowDocumentManager::releaseDock();
    qel::commands::diagram::ShowAngleDirection::releaseDock();
    report::DocumentManager::setViewerOpener(report::DocumentManager::ViewerOpener());
    report::DocumentManager::setEditorOpener(report::DocumentManager::EditorOpener());
    qel::events::EventHandler::getInstance()->unregisterEventTypes(qel::events::diagram::categoryName());
    report::DocumentManager::destroyInstance();
}

void ModuleDiagram::doStartupActions(StatusCallback status)
{
    // An empty callback throws, as a status callback must always be given.
    status(QStringLiteral("Initializing diagram module"));
    // Called for its effect alone: the store is there before the report services below start.
    report::DocumentManager::getInstance();
    DiagramHandler::initialize();
    qel::commands::diagram::AutomatedReports::instance().start();
    qel::gui::diagram::installReportWindowOpeners();
    qel::gui::diagram::installReportEditing();
    // Forms shown, printed or exported read the collision results as their data record.
    qel::diagram::model::CollisionRecord::install(true);
}

} // namespace diagram
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::diagram::ModuleDiagram::ModuleDiagramFactory::getInstance();
}

void recycleFactory()
{
    // getInstance creates a factory if none exists, so the delete has an object even when
    // getFactory was never called.
    delete qel::diagram::ModuleDiagram::ModuleDiagramFactory::getInstance();
}

}
