#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/KestovarExport.h"

#include <QRunnable>

namespace qel {
namespace commands {
namespace collision {

/// "deletetimesteps": deletes every time step (set 0) or the steps "from" to "to"
/// inclusive (set 1) of all models. Missing data and bad ranges fail the line with their
/// reason and delete nothing. Disabled while another command holds the scene's structure lock.
class KESTOVAR_EXPORT DeleteTimesteps : public qel::main::Command
{
public:
    DeleteTimesteps();
    ~DeleteTimesteps() override;
    void execute() override;
};

/// "deletefacesfromtimesteps": removes the faces selected on each model from its groups
/// of every step (set 0) or of the steps "from" to "to" (set 1), on the global pool's
/// threads. A group left without faces leaves its step; it is destroyed once the
/// predecessors of every model have been recomputed. Holds the controller's GUI delete
/// lock for writing while it works. Missing data and bad ranges fail the line with their
/// reason and change nothing. Disabled while the scene's structure is locked.
class KESTOVAR_EXPORT DeleteFacesFromTimesteps : public qel::main::Command
{
public:
    class ThreadWorker;

    DeleteFacesFromTimesteps();
    ~DeleteFacesFromTimesteps() override;
    void execute() override;
};

/// "createtimestepfromselection": records the face selection of every mesh model as a new
/// time step (an empty one for a model without selection) and clears the selections.
/// Every model is checked first: when one has no collision data, nothing is changed.
class KESTOVAR_EXPORT CreateTimestepFromSelection : public qel::main::Command
{
public:
    CreateTimestepFromSelection();
    ~CreateTimestepFromSelection() override;
    void execute() override;
};

} // namespace collision
} // namespace commands
} // namespace qel
