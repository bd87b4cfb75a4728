/*
 * Sets up the command that toggles the dock listing the grid jobs, and the function that removes
 * this dock again; both find it by the same command name.
 */
#include "dunmire/gui/commands/ShowGridJobs.h"

#include "dunmire/gui/jobs/GridJobsWidget.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/util/WorkerDelegate.h"

#include <QDockWidget>
#include <QIcon>

namespace qel {
namespace commands {
namespace indentation {

const char *const ShowGridJobs::CommandName = "showgridjobs";

qel::main::Command *ShowGridJobs::create()
{
    auto *command = new ShowGridJobs();
    // Called for its effect only: it makes the dock now instead of at the first use.
    command->getWidget();
    return command;
}

ShowGridJobs::ShowGridJobs()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows all calculated gridjobs"), QString::fromLatin1(CommandName)),
                  new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Indentation"), 0,
                                                      QString::fromLatin1(CommandName), tr("Gridjobs"),
                                                      QIcon(QStringLiteral(":/dunmire/image/gridjobs.png"))),
                  Kind{tr("Gridjobs"), Qt::BottomDockWidgetArea,
                       [] { return static_cast<QWidget *>(new qel::gui::indentation::GridJobsWidget()); }, true, true,
                       QString()})
{
    makeFirstActionCheckable();
}

void releaseGridJobsDock()
{
    // Widgets may only be deleted on the application thread, so a call from another thread leaves
    // the dock alone. When no dock exists, deleting the null pointer does nothing.
    if (qel::util::WorkerDelegate::isApplicationThread())
        delete qel::commands::scene::DockCommand::existingDock(QString::fromLatin1(ShowGridJobs::CommandName));
}

} // namespace indentation
} // namespace commands
} // namespace qel
