/*
 * Gives the host program one factory for the fitting-tools module through two C functions. The
 * factory's constructor registers the library's resources and builds the information object that
 * createModule() passes to the modules it makes. Deleting the factory in recycleFactory()
 * unregisters the resources and clears the static pointer, so a later getFactory() builds a new
 * factory and registers them again.
 */
#include "fennick/ModuleFittingTools.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/InformationObject.h"

#include <QObject>
#include <QUrl>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE must be used outside any namespace.
static void initialiseFittingResources()
{
    Q_INIT_RESOURCE(fennick);
}

static void cleanupFittingResources()
{
    Q_CLEANUP_RESOURCE(fennick);
}

namespace qel {
namespace fittingtools {

ModuleFittingTools::ModuleFittingToolsFactory *ModuleFittingTools::ModuleFittingToolsFactory::mp_Instance = nullptr;

ModuleFittingTools::ModuleFittingToolsFactory *ModuleFittingTools::ModuleFittingToolsFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleFittingToolsFactory();
    return mp_Instance;
}

ModuleFittingTools::ModuleFittingToolsFactory::ModuleFittingToolsFactory()
{
    // Comes first because the icon path given below lies inside these resources.
    initialiseFittingResources();
    mp_InformationObject = new qel::main::InformationObject(
        QStringLiteral("Offers funtionality for line and plane fitting."), QStringLiteral("Fitting Tools"),
        QStringLiteral(":/fennick/image/fittoplane.png"), QUrl(), QUrl());
}

ModuleFittingTools::ModuleFittingToolsFactory::~ModuleFittingToolsFactory()
{
    cleanupFittingResources();
    // Without this reset the next getInstance() would hand out the deleted factory.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleFittingTools::ModuleFittingToolsFactory::createModule()
{
    return new ModuleFittingTools(mp_InformationObject);
}

ModuleFittingTools::ModuleFittingTools(qel::main::InformationObject *information) : Module(information)
{
    setGUIPosition(qel::main::CommandGUIDescriptor::ToolBar, QObject::tr("Fitting Tools"),
                   qel::main::MenuAndToolbarPosition(700));
}

ModuleFittingTools::~ModuleFittingTools() = default;

} // namespace fittingtools
} // namespace qel

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return qel::fittingtools::ModuleFittingTools::ModuleFittingToolsFactory::getInstance();
}

void recycleFactory()
{
    delete qel::fittingtools::ModuleFittingTools::ModuleFittingToolsFactory::getInstance();
}

}
