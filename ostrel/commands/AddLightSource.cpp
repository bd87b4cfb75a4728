/*
 * Offers a menu command, also reachable by its name, that adds one light source to the global
 * scene. The number of lights is bounded by the scene's slots, which execute() asks about before
 * it creates anything.
 */
#include "ostrel/commands/AddLightSource.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>
#include <QKeySequence>

namespace qel {
namespace commands {
namespace scene {

const char *const AddLightSource::CommandName = "addlightsource";
bool AddLightSource::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddLightSource::create);

qel::main::Command *AddLightSource::create()
{
    return new AddLightSource();
}

AddLightSource::AddLightSource()
    : qel::main::Command(
          new qel::main::CommandDescriptor(tr("Adds a light source to the scene"), QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Scene"), 10,
                                              QString::fromLatin1(CommandName), tr("Add light source"),
                                              QIcon(QStringLiteral(":/ostrel/image/lightsource.png"))))
{
    m_CommandExecution = InApplicationThread;
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("L")));
}

void AddLightSource::execute()
{
    // Held until execute() returns, so the claim covers both the search for a slot and the adding
    // of the light.
    const auto structureChange =
        claimStructureChange("ostrel/commands/addlightsource", QString::fromLatin1(CommandName));
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    // -1 reports that all slots are taken; the command then ends quietly, without a refusal.
    if (scene->findFreeLightSourceNumber() == -1)
        return;
    scene->addElement(new qel::scene::LightSource());
}

} // namespace scene
} // namespace commands
} // namespace qel
