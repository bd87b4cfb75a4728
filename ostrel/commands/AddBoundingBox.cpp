/*
 * Registers a command under its name at load time; each run adds one new bounding box to the
 * global scene, with no parameters and no menu entry.
 */
#include "ostrel/commands/AddBoundingBox.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/modules/ModuleFactory.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace scene {

const char *const AddBoundingBox::CommandName = "addboundingbox";
bool AddBoundingBox::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddBoundingBox::create);

qel::main::Command *AddBoundingBox::create()
{
    return new AddBoundingBox();
}

AddBoundingBox::AddBoundingBox()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Add a BoundingBox"),
                                                          QString::fromLatin1(CommandName)))
{
    m_CommandExecution = InApplicationThread;
}

void AddBoundingBox::execute()
{
    // The claim needs a named local: it then lasts until execute() returns, whereas an unnamed
    // result would be gone before the element is added.
    const auto structureChange =
        claimStructureChange("ostrel/commands/addboundingbox", QString::fromLatin1(CommandName));
    qel::scene::GlobalScene::get()->addElement(new qel::scene::SceneBoundingBox());
}

} // namespace scene
} // namespace commands
} // namespace qel
