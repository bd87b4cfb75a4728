#pragma once

#include "ostrel/commands/Refusal.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace scene {

/// Why a command that changes the scene's elements was refused while a computation runs.
inline QString structureHeldText(const QString &command)
{
    return QCoreApplication::translate("StructureRefusal",
                                       "The scene is in use by a running computation (a trajectory or a search): "
                                       "'%1' changes its elements and is refused; run it when the computation has ended")
        .arg(command);
}

/// For commands that add, remove or re-hang scene elements (or the results a computation
/// writes): waits for the collision passes, then ends the command failed, with the reason
/// on the script line, while a trajectory or a search holds the scene's structure. A model
/// taken away or added under a running computation would crash it or corrupt its steps.
/// The command keeps the returned claim until its change is done: no computation begins
/// meanwhile (one that starts waits for the claim to end).
[[nodiscard]] inline qel::scene::structureholders::ChangeClaim claimStructureChange(const char *category,
                                                                                    const QString &command)
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    qel::scene::structureholders::ChangeClaim claim(*scene);
    if (!claim.granted())
        refuse(category, structureHeldText(command));
    return claim;
}

} // namespace scene
} // namespace commands
} // namespace qel
