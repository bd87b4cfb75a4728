#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

#include <QString>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace trajectory {

/// "addtrajectorygroup": makes a trajectory group and moves the selected elements into it
/// (in selection order; elements that cannot be moved are left where they are; a model's
/// triangle path is removed as it enters), so that they move as one. With nothing selected
/// the group is made empty. The new group becomes the selection.
///
/// Runs on the application thread holding the scene's structure lock; disabled while the
/// structure is locked.
class MENRITH_EXPORT AddTrajectoryGroup : public qel::main::Command
{
public:
    static const QString CommandName; ///< "addtrajectorygroup"
    static bool m_Registered;

    AddTrajectoryGroup();
    ~AddTrajectoryGroup() override;
    void execute() override;
    static qel::main::Command *create();

private:
    void structureLocked(qel::main::Event *event);
    void structureUnlocked(qel::main::Event *event);
};

} // namespace trajectory
} // namespace commands
} // namespace qel
