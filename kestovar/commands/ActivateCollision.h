#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/KestovarExport.h"

namespace qel {
namespace commands {
namespace collision {

/// "activatecollision": the user's on/off switch of the automatic detection, a checkable
/// action. Each run switches detection to the opposite of the controller's state, as a
/// click does, checks the action accordingly and announces the new state with
/// "COLLISION_ACTIVATION_CHANGED" (data: bool*); so a script line switches detection on
/// and a second one off.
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
