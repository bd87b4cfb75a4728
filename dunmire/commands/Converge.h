#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/Command.h"
#include "kernel/util/VyrPointer.h"

#include <QCoreApplication>

namespace qel {
namespace scene {
class SceneElement;
}
namespace collision {
class CollisionHandler;
}
namespace commands {
namespace indentation {

/// "converge(model)" (set 0) or the scene tree's "Converge element" on the focused model
/// (set 1): pushes one mesh model of a trajectory group, on its own, in steps of its
/// proper-motion stepping towards contact: along the mean of its contact faces' normals
/// in time step 0, or else towards the nearest element outside its group, until the next
/// step would intersect, the proper-motion radius is reached or the command is aborted.
/// Trial steps leave no time step; when the model moved, the whole group's contacts at
/// the reached place are recorded as one new time step.
///
/// Refusals log their reason and fail the line (qel::Exception). The scene's locks, the
/// collision state, the face threads and "activatecollision" are taken after the checks
/// and given back in reverse order on every way out. Thread: a framework command thread.
class DUNMIRE_EXPORT Converge : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(Converge)

public:
    static const QString CommandName; ///< "converge"

    Converge();
    ~Converge() override;

    void execute() override;
    static qel::main::Command *create();

private:
    void startConverge(qel::util::VyrPointer<qel::scene::SceneElement> model,
                       qel::collision::CollisionHandler *handler);
};

} // namespace indentation
} // namespace commands
} // namespace qel
