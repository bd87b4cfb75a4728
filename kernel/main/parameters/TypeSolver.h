#pragma once

#include "kernel/KernelExport.h"

namespace qel {
namespace main {

class AbstractParameter;

/// Copies the value of one parameter into another, converting between types.
class KERNEL_EXPORT TypeSolver
{
public:
    /// Same value type: the target gets a copy of the value. Other types: the source's
    /// text form is converted by the target. False (target unchanged) when the source has
    /// no value or the target refuses the text.
    static bool solve(AbstractParameter &target, const AbstractParameter &source);
    static bool solve(AbstractParameter *target, const AbstractParameter *source);
};

} // namespace main
} // namespace qel
