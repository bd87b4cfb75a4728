#pragma once

#include "kernel/KernelExport.h"

namespace qel {
namespace main {
class ProgrammDescription;
}

/// Runs the whole application and returns when it ends (the event loop's exit code).
///
/// Arguments the framework understands:
///   --script <file>  runs the script's lines one after another once the modules have
///                    started; each line waits until its command has finished
///   --quit           ends the program after start-up and the script (if any)
/// Without a screen (QT_QPA_PLATFORM offscreen or minimal) a run with --script ends by
/// itself after the script's last command, as if --quit had been given.
/// The description is not taken over; it must live until init returns.
KERNEL_EXPORT int init(int argc, char **argv, main::ProgrammDescription *description);

} // namespace qel
