/*
 * Registers the "setuppoints" command during static initialisation and supplies DockCommand with
 * its texts, tool bar entry and a lambda that makes the point list on the global scene. It mirrors
 * SetupLines: each names the other as dock partner in the constructor and as paired command in its
 * factory function.
 */
#include "ostrel/gui/commands/SetupPoints.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/gui/commands/SetupLines.h"
#include "ostrel/gui/panels/SetupPointsGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

// A string literal address is a constant initialiser, so this name is set before the registrations
// run, and SetupLines can use it whichever source file is initialised first.
const char *const SetupPoints::CommandName = "setuppoints";
bool SetupPoints::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetupPoints::create);

qel::main::Command *SetupPoints::create()
{
    auto *command = new SetupPoints();
    command->pairWith(QString::fromLatin1(SetupLines::CommandName));
    return command;
}

SetupPoints::SetupPoints()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the point setup"), QString::fromLatin1(CommandName)),
                  new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Drawing"), 0,
                                                      QString::fromLatin1(CommandName), tr("Setup Points"),
                                                      QIcon(QStringLiteral(":/ostrel/image/setuppoints.png"))),
                  Kind{tr("Setup Points"), Qt::BottomDockWidgetArea,
                       [] { return static_cast<QWidget *>(new qel::gui::SetupPointsGUI(qel::scene::GlobalScene::get())); },
                       true, true, QString::fromLatin1(SetupLines::CommandName)})
{
    // Relies on the descriptor given to the base above being there. The second key must stay
    // different from the L of "setuplines", since both start with Ctrl+G.
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")),
                                                    QKeySequence(QStringLiteral("Ctrl+P")));
    makeFirstActionCheckable();
}

} // namespace scene
} // namespace commands
} // namespace qel
