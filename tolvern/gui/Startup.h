#pragma once

namespace tolvern {

/// The program: the parent relaunches itself from a private copy; the child (that copy)
/// reads its options and runs the update. Returns the exit status.
int startup(int argc, char **argv);

} // namespace tolvern
