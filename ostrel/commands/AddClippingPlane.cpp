/*
 * Offers a menu command, also reachable by its name, that adds one clipping plane to the global
 * scene if a slot is free. Loading the library registers create(), and execute() does the work in
 * a single pass.
 */
#include "ostrel/commands/AddClippingPlane.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const AddClippingPlane::CommandName = "addclippingplane";
bool AddClippingPlane::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddClippingPlane::create);

qel::main::Command *AddClippingPlane::create()
{
    return new AddClippingPlane();
}

AddClippingPlane::AddClippingPlane()
    : qel::main::Command(
          new qel::main::CommandDescriptor(tr("Adds a clipping plane"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 10,
                                              QString::fromLatin1(CommandName), tr("Add clipping plane"),
                                              QIcon(QStringLiteral(":/ostrel/image/clippingplane.png"))))
{
    m_CommandExecution = InApplicationThread;
    // front() relies on the GUI descriptor passed to the base class above; without one the list
    // would have no first entry.
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("C")));
}

void AddClippingPlane::execute()
{
    const auto structureChange =
        claimStructureChange("ostrel/commands/addclippingplane", QString::fromLatin1(CommandName));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // -1 means that no slot is free. The test comes before the plane is created, so a full scene
    // is left untouched and no message is given.
    if (scene->findFreeClippingPlaneNumber() == -1)
        return;
    scene->addElement(new qel::scene::ClippingPlane());
}

} // namespace scene
} // namespace commands
} // namespace qel
