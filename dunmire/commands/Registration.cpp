// The module's commands, registered while the library loads in the order their menus and
// the command list show them. Project commands and workers are built directly, never here.

#include "dunmire/commands/AddIndentationPlane.h"
#include "dunmire/commands/Converge.h"
#include "dunmire/commands/Refine.h"
#include "dunmire/commands/SetIndentationSettings.h"
#include "dunmire/commands/SetNetworkSettings.h"
#include "dunmire/commands/StartIndentation.h"
#include "dunmire/gui/commands/ShowGridJobs.h"

#include "kernel/main/modules/ModuleFactory.h"

namespace qel {
namespace commands {
namespace indentation {

namespace {
const bool s_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddIndentationPlane::create)
                          && qel::main::ModuleFactory::registerPrimaryCommand(&Converge::create)
                          && qel::main::ModuleFactory::registerPrimaryCommand(&Refine::create)
                          && qel::main::ModuleFactory::registerPrimaryCommand(&SetIndentationSettings::create)
                          && qel::main::ModuleFactory::registerPrimaryCommand(&SetNetworkSettings::create)
                          && qel::main::ModuleFactory::registerPrimaryCommand(&ShowGridJobs::create)
                          && qel::main::ModuleFactory::registerPrimaryCommand(&StartIndentation::create);
}

} // namespace indentation
} // namespace commands
} // namespace qel
