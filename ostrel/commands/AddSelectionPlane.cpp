/*
 * Adds a selection plane to the global scene from a menu entry or by command name. If the scene
 * holds a SceneVCGModel, the plane is then based at the centre of the first one found.
 */
#include "ostrel/commands/AddSelectionPlane.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/SceneSelectionPlane.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const AddSelectionPlane::CommandName = "addselectionplane";
bool AddSelectionPlane::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddSelectionPlane::create);

qel::main::Command *AddSelectionPlane::create()
{
    return new AddSelectionPlane();
}

AddSelectionPlane::AddSelectionPlane()
    : qel::main::Command(
          new qel::main::CommandDescriptor(QStringLiteral("Add a Selection-Plane"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 18,
                                              QString::fromLatin1(CommandName), tr("Add selection plane"),
                                              QIcon(QStringLiteral(":/ostrel/image/plane.png"))))
{
    m_CommandExecution = InApplicationThread;
    getCommandGUIDescriptors().front()->setShortcut(
        QKeySequence(QStringLiteral("Ctrl+N")), QKeySequence(QStringLiteral("Ctrl+P")));
}

void AddSelectionPlane::execute()
{
    const auto structureChange =
        claimStructureChange("ostrel/commands/addselectionplane", QString::fromLatin1(CommandName));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // The typed pointer is kept beside the handle because setPlaneBase() is called on the plane's
    // own type, while the scene takes the general element handle.
    auto *plane = new qel::scene::SceneSelectionPlane(QStringLiteral("SelectionPlane"));
    const qel::scene::SceneElement::Handle handle(plane);
    scene->addElement(handle);
    // Only the first model of this type counts, however many there are. With none in the scene the
    // plane is still added and keeps the base it was constructed with.
    const qel::scene::SceneElement::Handle model = scene->getFirstSceneElementByType(qel::scene::SceneVCGModel::TypeName);
    if (model)
        plane->setPlaneBase(model->getCenter());
}

} // namespace scene
} // namespace commands
} // namespace qel
