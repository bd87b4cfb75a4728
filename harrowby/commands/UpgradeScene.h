#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace commands {
namespace project {

/// "upgradescene": converts a scene of the first format (scale mode 0) into the current
/// one: every translation and origin is scaled by the ratio of the smallest to the largest
/// element size, the scene switches to scale mode 1 and "RESCALE_DATA" announces the
/// factor. Sizes that are zero or not finite take no part; without any usable size the
/// matrices stay as they are.
class HARROWBY_EXPORT UpgradeScene : public qel::main::Command
{
public:
    static const QString CommandName;
    static bool m_Registered;

    UpgradeScene();
    void execute() override;

    /// Smallest over largest element size; 1 when no element has a usable size.
    static double upgradeFactor(const qel::scene::Scene::HandleList &elements);
    static qel::main::Command *create();
};

} // namespace project
} // namespace commands
} // namespace qel
