/*
 * Provides the two commands that show or hide the collision path windows. Each is a DockCommand
 * made of a descriptor, a menu entry and a function that builds the window for the global scene,
 * and each hands its create() to the module factory during static initialisation. Both execute()
 * methods go through toggle(), which couples a shown dock with the handler's mode.
 */
#include "menrith/gui/commands/SetupPathCommands.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/WorkerDelegate.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/gui/SetupPathGUI.h"
#include "menrith/gui/SetupTrianglePathGUI.h"
#include "ostrel/gui/commands/ViewSceneTree.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QDockWidget>
#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace trajectory {

using qel::commands::scene::DockCommand;
using qel::trajectory::TrajectoryHandler;

namespace {

// Defined above both m_Registered members on purpose of order: statics of one file are initialised
// from top to bottom, so the string is ready for any create() call that registration may lead to.
const QString SceneTree = QString::fromLatin1(qel::commands::scene::ViewSceneTree::CommandName);

/// Shows or hides the kind's dock; a dock that ends up shown selects mode.
void toggle(DockCommand &command, TrajectoryHandler::MODE mode)
{
    // The qualified name bypasses the virtual call. A plain execute() would land in the override
    // that called toggle() and recurse without end.
    command.DockCommand::execute();
    QDockWidget *dock = command.getWidget();
    // Hiding a dock leaves the mode as it was. isHidden() is true only for a widget that is itself
    // hidden, so a dock whose main window is not on screen yet still counts as shown.
    if (dock && !dock->isHidden())
        TrajectoryHandler::getInstance()->switchMode(mode);
}

qel::main::CommandGUIDescriptor *menuEntry(const QString &menu, int order, const char *scriptName, const QString &text,
                                           const char *icon, const char *secondKey)
{
    auto *descriptor = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, menu, order, QString::fromLatin1(scriptName), text,
                                                           QIcon(QString::fromLatin1(icon)));
    // Ctrl+P is common to both commands; the second key, Ctrl+S or Ctrl+C, tells them apart.
    descriptor->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")), QKeySequence(QString::fromLatin1(secondKey)));
    return descriptor;
}

} // namespace

// ---- "setuppath" ------------------------------------------------------------------------

const char *const SetupPath::CommandName = "setuppath";
// The variable exists for its initialiser, which performs the registration before the command is
// first needed.
bool SetupPath::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetupPath::create);

qel::main::Command *SetupPath::create()
{
    auto *command = new SetupPath();
    command->pairWith(SceneTree);
    return command;
}

SetupPath::SetupPath()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the collision path setup"), QString::fromLatin1(CommandName)),
                  menuEntry(tr("Trajectory"), 0, CommandName, tr("Setup collisionpath"), ":/menrith/image/setupscenepath.png", "Ctrl+S"),
                  Kind{tr("Collisionpath"), Qt::BottomDockWidgetArea,
                       [] {
                           // The window is built when this function is called, not with the
                           // command, so the global scene is fetched at that moment. The cast
                           // makes the lambda return a plain QWidget pointer.
                           return static_cast<QWidget *>(
                               new qel::gui::trajectory::SetupPathGUI(qel::scene::GlobalScene::get()));
                       },
                       true, true, SceneTree})
{
    makeFirstActionCheckable();
}

void SetupPath::execute()
{
    toggle(*this, TrajectoryHandler::SIMPLE);
}

// ---- "setuptrianglepath" ----------------------------------------------------------------

const char *const SetupTrianglePath::CommandName = "setuptrianglepath";
bool SetupTrianglePath::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetupTrianglePath::create);

qel::main::Command *SetupTrianglePath::create()
{
    auto *command = new SetupTrianglePath();
    command->pairWith(SceneTree);
    return command;
}

SetupTrianglePath::SetupTrianglePath()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the advanced collision path setup"),
                                                   QString::fromLatin1(CommandName)),
                  menuEntry(tr("Trajectory"), 80, CommandName, tr("Setup advanced collisionpath"),
                            ":/menrith/image/setuptrianglepath.png", "Ctrl+C"),
                  Kind{tr("Advanced collisionpath"), Qt::BottomDockWidgetArea,
                       [] {
                           return static_cast<QWidget *>(
                               new qel::gui::trajectory::SetupTrianglePathGUI(qel::scene::GlobalScene::get()));
                       },
                       true, true, SceneTree})
{
    makeFirstActionCheckable();
}

void SetupTrianglePath::execute()
{
    // Showing this dock selects the advanced mode, while showing the other selects the simple one;
    // with both open, the one shown last decides.
    toggle(*this, TrajectoryHandler::ADVANCED);
}

void releasePathSetupDocks()
{
    // Qt widgets may be deleted only on the application thread, so a call from another thread
    // leaves both docks in place.
    if (!qel::util::WorkerDelegate::isApplicationThread())
        return;
    // Deleting a null pointer does nothing, so the looked-up dock needs no check.
    for (const char *name : {SetupPath::CommandName, SetupTrianglePath::CommandName})
        delete DockCommand::existingDock(QString::fromLatin1(name));
}

} // namespace trajectory
} // namespace commands
} // namespace qel
