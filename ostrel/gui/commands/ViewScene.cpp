/*
 * Registers "viewscene", which asks the viewer for another scene window on each run. The
 * constructor offers the command in three places with the same text and icon, and execute() turns
 * a failed request into an exception. The command keeps no window itself, so it has nothing to
 * toggle or close.
 */
#include "ostrel/gui/commands/ViewScene.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "ostrel/gui/Viewer.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const ViewScene::CommandName = "viewscene";
bool ViewScene::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&ViewScene::create);

qel::main::Command *ViewScene::create()
{
    return new ViewScene();
}

ViewScene::ViewScene()
    : qel::main::Command(new qel::main::CommandDescriptor(tr("Shows the global scene"), QString::fromLatin1(CommandName)))
{
    // Asks for execution on the application thread, unlike commands that do their work in a
    // command thread.
    m_CommandExecution = InApplicationThread;
    using qel::main::CommandGUIDescriptor;
    const QString text = tr("New scene window");
    const QIcon icon(QStringLiteral(":/ostrel/image/viewscene.png"));
    auto *menu = new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, tr("Scene"), 20,
                                          QString::fromLatin1(CommandName), text, icon);
    // Only the menu entry gets the key, a plain V without modifier; the tool bar and quick access
    // entries are added without a shortcut.
    menu->setShortcut(QKeySequence(Qt::Key_V));
    addCommandGUIDescriptor(menu);
    addCommandGUIDescriptor(new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar, tr("Scene"), 0,
                                                     QString::fromLatin1(CommandName), text, icon));
    addCommandGUIDescriptor(new CommandGUIDescriptor(CommandGUIDescriptor::QuickAccess, QString(), 30,
                                                     QString::fromLatin1(CommandName), text, icon));
}

// Success is silent: the window is not returned, so a caller that needs it has to get it from
// elsewhere.
void ViewScene::execute()
{
    // A caller waiting for the window (loadmodel) must learn that there is none.
    if (!qel::gui::Viewer::getInstance()->createSceneWindow())
        QEL_THROW(tr("No scene window could be opened"));
}

} // namespace scene
} // namespace commands
} // namespace qel
