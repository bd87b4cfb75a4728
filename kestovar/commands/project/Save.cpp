#include "kestovar/commands/project/Save.h"

#include "kernel/util/Logger.h"

namespace qel {
namespace commands {
namespace collision {

const char *const Save::CommandName = "collisionsave";

Save::Save(qel::io::VyrTarFile *archive, qel::collision::CollisionGroupsMap *results,
           qel::collision::CommentMap *comments)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the collision data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive), mp_Results(results), mp_Comments(comments)
{
}

Save::~Save() = default;

qel::main::Command *Save::clone() const
{
    QEL_LOG(log::Error, "Collision", "cloning of this command is not allowed");
    return nullptr;
}

void Save::execute()
{
}

} // namespace collision
} // namespace commands
} // namespace qel
