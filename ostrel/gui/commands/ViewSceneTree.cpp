/*
 * Registers "viewscenetree" and describes a bottom dock with a SceneTree on the global scene. The
 * factory function requests the widget straight after construction, so the tree exists before the
 * command is first executed.
 */
#include "ostrel/gui/commands/ViewSceneTree.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/gui/SceneTree.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace scene {

const char *const ViewSceneTree::CommandName = "viewscenetree";
bool ViewSceneTree::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&ViewSceneTree::create);

qel::main::Command *ViewSceneTree::create()
{
    auto *command = new ViewSceneTree();
    // Done after construction has finished, not inside the constructor; without this call the tree
    // would not be requested here at all.
    command->getWidget();
    return command;
}

ViewSceneTree::ViewSceneTree()
    : DockCommand(new qel::main::CommandDescriptor(tr("Shows the global scene tree"), QString::fromLatin1(CommandName)),
                  nullptr,
                  Kind{tr("Scene Tree"), Qt::BottomDockWidgetArea,
                       [] {
                           auto *tree = new qel::gui::SceneTree(qel::scene::GlobalScene::get(), nullptr);
                           // Fills the tree with what the scene holds already, before the dock
                           // gets it.
                           tree->updateTree();
                           return static_cast<QWidget *>(tree);
                       },
                       false, false})
{
}

} // namespace scene
} // namespace commands
} // namespace qel
