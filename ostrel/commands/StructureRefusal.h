#pragma once

#include "ostrel/OstrelExport.h"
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

/// Why a command that moves a model was refused while a computation runs.
inline QString moveHeldText(const QString &command)
{
    return QCoreApplication::translate("StructureRefusal",
                                       "The scene is in use by a running computation (a trajectory or a search): "
                                       "'%1' moves a model and is refused; run it when the computation has ended")
        .arg(command);
}

/// Why a change of the scene's elements made on the application thread was refused while
/// a report reads the scene (that thread never waits for one).
inline QString structureReadText(const QString &command)
{
    return QCoreApplication::translate("StructureRefusal",
                                       "The scene is being read by a report that is being created: "
                                       "'%1' changes its elements and is refused; run it when the report is done")
        .arg(command);
}

/// The same while a project save reads the scene.
inline QString structureSavedText(const QString &command)
{
    return QCoreApplication::translate("StructureRefusal",
                                       "The scene is being read by a project save: "
                                       "'%1' changes its elements and is refused; run it when the save is done")
        .arg(command);
}

/// The reason a claim was refused, in the user's words.
inline QString refusalText(const qel::scene::structureholders::ChangeClaim &claim, const QString &command)
{
    switch (claim.refusal()) {
    case qel::scene::structureholders::Refusal::Report:
        return structureReadText(command);
    case qel::scene::structureholders::Refusal::Save:
        return structureSavedText(command);
    default:
        return structureHeldText(command);
    }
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
        refuse(category, refusalText(claim, command));
    return claim;
}

/// For commands that move elements (translate, turn, place): ends the command failed, with
/// the reason on the script line, while a trajectory or a search holds the scene; a model
/// moved under a running computation corrupts its steps. Waits for nothing (see
/// Claimed::Move). The command keeps the returned claim until its move is done: a
/// computation that begins meanwhile waits for the move to end.
[[nodiscard]] inline qel::scene::structureholders::ChangeClaim claimMove(const char *category, const QString &command)
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    qel::scene::structureholders::ChangeClaim claim(*scene, qel::scene::structureholders::Claimed::Move);
    if (!claim.granted())
        refuse(category, moveHeldText(command));
    return claim;
}

/// What a window's change belongs to: a command (its dialog or menu entry) or an entry of
/// the window's own that runs no command.
enum class ChangeSource
{
    Command,
    Entry,
};

/// For windows that change the scene's elements themselves on the application thread: the
/// same claim, but a refusal does not throw. It is logged for the record and told on the
/// console in one line, the one a refused menu entry gets ("The command '…' failed: …") or,
/// for an entry that runs no command, "'…' failed: …"; the caller leaves the scene as it is
/// when the claim is not granted.
[[nodiscard]] OSTREL_EXPORT qel::scene::structureholders::ChangeClaim
claimStructureChangeOrTell(const char *category, const QString &name, ChangeSource source = ChangeSource::Command);

} // namespace scene
} // namespace commands
} // namespace qel
