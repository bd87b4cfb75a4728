/*
 * Passes command creators on to the command registry without needing a factory object, and deletes
 * the information object a subclass has stored.
 */
#include "kernel/main/modules/ModuleFactory.h"

#include "kernel/main/commands/CommandRegistry.h"

namespace qel {
namespace main {

ModuleFactory::ModuleFactory() = default;

ModuleFactory::~ModuleFactory()
{
    delete mp_InformationObject;
    mp_InformationObject = nullptr;
}

bool ModuleFactory::registerPrimaryCommand(CommandCreator creator)
{
    return CommandRegistry::getInstance()->registerCreator(std::move(creator));
}

} // namespace main
} // namespace qel
