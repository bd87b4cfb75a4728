/*
 * Clears the face selection on the mesh models of the global scene, whether or not the models
 * themselves are selected. The command is registered during static initialisation, has the
 * shortcut Ctrl+0 and keeps no state of its own between runs. execute clears one model after
 * another and then notifies the scene's observers.
 */
#include "ostrel/commands/ClearSelection.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const ClearSelection::CommandName = "clearselection";
bool ClearSelection::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&ClearSelection::create);

qel::main::Command *ClearSelection::create()
{
    return new ClearSelection();
}

ClearSelection::ClearSelection()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Clears the face selection"),
                                                          QString::fromLatin1(CommandName)),
                         new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar,
                                                             tr("Selection Mode"), 10, QString::fromLatin1(CommandName),
                                                             QStringLiteral("Clear face selection"),
                                                             QIcon(QStringLiteral(":/ostrel/image/deselectallfaces.png"))))
{
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
}

void ClearSelection::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The cast relies on the type name used for the lookup, so the two have to be changed
    // together.
    for (const qel::scene::Scene::Handle &element : scene->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName))
        static_cast<qel::scene::SceneVCGModel *>(element.get())->clearFaceSelection();
    // Placed after the loop so that observers are told once, when the models are done; it also
    // runs when there is no model.
    scene->informObservers(nullptr);
}

} // namespace scene
} // namespace commands
} // namespace qel
