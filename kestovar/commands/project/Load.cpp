#include "kestovar/commands/project/Load.h"

#include "kernel/util/Logger.h"
#include "kestovar/commands/project/GeneralCollisionData.h"

namespace qel {
namespace commands {
namespace collision {

const char *const Load::CommandName = "collisionload";

Load::Load(qel::io::VyrTarFile *archive, qel::scene::SceneElement *root, qel::collision::CollisionGroupsMap *results,
           qel::collision::GeneralCollisionData *data)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Load the collision data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive), mp_Root(root), mp_Results(results), mp_Data(data)
{
}

Load::~Load() = default;

qel::main::Command *Load::clone() const
{
    QEL_LOG(log::Error, "Collision", "cloning of this command is not allowed");
    return nullptr;
}

void Load::execute()
{
}

} // namespace collision
} // namespace commands
} // namespace qel
