#pragma once

namespace qel {
namespace gui {
namespace trajectory {

/// Tells the user that a run has ended: two beeps and the main window's alert, on the
/// application thread (handed over without waiting). Nothing without a screen.
void signalRunFinished();

} // namespace trajectory
} // namespace gui
} // namespace qel
