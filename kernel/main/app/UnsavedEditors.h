#pragma once

#include "kernel/KernelExport.h"

#include <functional>

namespace qel {
namespace main {

/// The open windows whose unsaved edits no project save keeps (a report form being edited).
/// Before the project as a whole is given up (Exit, New project, Load project), each of them
/// is asked about in turn, as its own close asks, ahead of the project's question: an
/// editor's "Save" then counts as a change of the project.
///
/// Thread-safe registry; the questions run on the application thread.
class KERNEL_EXPORT UnsavedEditors
{
public:
    /// Asks about the owner's unsaved edits (saved, given up or kept); true when nothing of
    /// them stands in the way any more, false when the user cancelled or the save failed.
    /// Runs on the application thread.
    using Ask = std::function<bool()>;

    /// The owner asks with ask until it is removed (before it goes).
    static void add(const void *owner, Ask ask);
    static void remove(const void *owner);

    /// Asks every registered owner in the order they were added, on the application thread
    /// (handed over and awaited from another thread, which the application thread must not
    /// be waiting for); false at the first that is not settled, and the rest are not asked.
    static bool settle();
};

} // namespace main
} // namespace qel
