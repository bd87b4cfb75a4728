#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/KestovarExport.h"

namespace qel {
namespace commands {
namespace collision {

/// "exportcollisiondata": writes the collision groups of the current or of every time
/// step as CSV (modes 0-3, 2 and 3 in the spreadsheet form with ';'), for all models (set
/// 0) or for one element and those bound to it (set 1). The table is the controller's
/// export; the command checks its parameters and reports whether the file was written.
/// Disabled while another command holds the scene's structure lock.
class KESTOVAR_EXPORT ExportCollisionData : public qel::main::Command
{
public:
    ExportCollisionData();
    ~ExportCollisionData() override;
    void execute() override;
};

} // namespace collision
} // namespace commands
} // namespace qel
