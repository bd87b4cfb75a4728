/*
 * Puts the angle panel in a dock that a checkable tool bar entry shows and hides. The module
 * factory receives create() while statics are initialised; create() asks for the dock before it
 * makes the action checkable. The dock is looked up by CommandName, so releaseDock() needs no
 * command object to delete it.
 */
#include "quarrow/gui/commands/ShowAngleDirection.h"

#include "quarrow/gui/AngleDirection.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/WorkerDelegate.h"

#include <QDockWidget>
#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace diagram {

const QString ShowAngleDirection::CommandName = QStringLiteral("showangledirection");
bool ShowAngleDirection::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&ShowAngleDirection::create);

namespace {
qel::main::CommandGUIDescriptor *anglesEntry()
{
    auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar,
                                                      ShowAngleDirection::tr("Drawing"), 200,
                                                      ShowAngleDirection::CommandName, ShowAngleDirection::tr("Angles"),
                                                      QIcon(QStringLiteral(":/quarrow/image/viewangles.png")));
    entry->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_N), QKeySequence(Qt::CTRL + Qt::Key_A));
    return entry;
}
} // namespace

qel::main::Command *ShowAngleDirection::create()
{
    auto *command = new ShowAngleDirection();
    command->getWidget();
    command->makeFirstActionCheckable();
    return command;
}

// The base gets a function that makes the panel, not a finished panel, so building the widget is
// left to the base class.
ShowAngleDirection::ShowAngleDirection()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the plane-orientation-gui"), CommandName), anglesEntry(),
                  Kind{tr("Plane Orientation Angles"), Qt::BottomDockWidgetArea,
                       [] { return static_cast<QWidget *>(new qel::gui::diagram::AngleDirection()); }, true, true})
{
}

ShowAngleDirection::~ShowAngleDirection() = default;

void ShowAngleDirection::releaseDock()
{
    // Widgets must be destroyed in the application thread. Deleting a null pointer does nothing,
    // so a lookup that yields null needs no test.
    if (qel::util::WorkerDelegate::isApplicationThread())
        delete existingDock(CommandName);
}

} // namespace diagram
} // namespace commands
} // namespace qel
