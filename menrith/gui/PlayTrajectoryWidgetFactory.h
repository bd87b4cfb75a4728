#pragma once

#include "menrith/MenrithExport.h"

class QWidget;

namespace qel {
namespace main {
class Command;
}
namespace gui {
namespace trajectory {

/// The widget "playtrajectory" shows while it runs: status, progress, stop and "Pause"
/// (application thread; the caller owns it).
MENRITH_EXPORT QWidget *createPlayTrajectoryWidget(qel::main::Command *command);

} // namespace trajectory
} // namespace gui
} // namespace qel
