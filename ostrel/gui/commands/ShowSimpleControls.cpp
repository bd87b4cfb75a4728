/*
 * Registers "showsimplecontrols" and describes a right-hand dock holding a SimpleControlGUI. The
 * factory function also asks for the widget at once, so creating the command through it has a
 * visible cost that plain construction lacks.
 */
#include "ostrel/gui/commands/ShowSimpleControls.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"

namespace qel {
namespace commands {
namespace scene {

const char *const ShowSimpleControls::CommandName = "showsimplecontrols";
bool ShowSimpleControls::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&ShowSimpleControls::create);

qel::main::Command *ShowSimpleControls::create()
{
    auto *command = new ShowSimpleControls();
    // The dock exists (hidden) from the first instance on.
    command->getWidget();
    return command;
}

// The null GUI descriptor means there is no action to give a shortcut or make checkable, as the
// setup commands do.
ShowSimpleControls::ShowSimpleControls()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the simple control GUI"), QString::fromLatin1(CommandName)),
                  nullptr,
                  Kind{tr("Simple Controls"), Qt::RightDockWidgetArea,
                       [] { return static_cast<QWidget *>(new qel::gui::SimpleControlGUI()); }, true, false})
{
}

} // namespace scene
} // namespace commands
} // namespace qel
