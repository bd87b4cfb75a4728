#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/KestovarExport.h"

namespace qel {
namespace commands {
namespace collision {

/// "activatecollision": the user's on/off switch of the automatic detection. A checkable
/// action; running the command announces the action's state with
/// "COLLISION_ACTIVATION_CHANGED" (data: bool*) and takes the announced value back.
class KESTOVAR_EXPORT ActivateCollision : public qel::main::Command
{
public:
    ActivateCollision();
    ~ActivateCollision() override;

    void execute() override;

    static const bool s_Registered;
};

} // namespace collision
} // namespace commands
} // namespace qel
