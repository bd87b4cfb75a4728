#pragma once

#include "kernel/KernelExport.h"

namespace qel {
namespace main {

/// A recorded state that can be brought back. The undo manager keeps mementos: undoing
/// asks the memento for its counterpart (the present state, for redo), then restores it.
class KERNEL_EXPORT Memento
{
public:
    virtual ~Memento() = default;
    /// Brings the recorded state back.
    virtual void restore() = 0;
    /// A new memento of the present state of what this one records, owned by the
    /// caller; null when there is nothing to record.
    virtual Memento *createCounterpart() = 0;
};

} // namespace main
} // namespace qel
