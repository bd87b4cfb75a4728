#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/parameters/TypeSolver.h"

namespace qel {
namespace commands {
namespace project {

/// Resolves parameter index of the selected set into value through the type solver;
/// false when the set or parameter is missing or the value does not convert.
template <class T>
bool resolveParameter(qel::main::Command &command, size_t index, T &value)
{
    const qel::main::ParameterSet *set = command.getSelectedParameterSet();
    if (!set || index >= set->size() || !set->getParameter(index)->hasValue())
        return false;
    qel::main::Parameter<T> target(QStringLiteral("noName"), QStringLiteral("noDesc"), QString());
    if (!qel::main::TypeSolver::solve(&target, set->getParameter(index)) || !target.getValue())
        return false;
    value = *target.getValue();
    return true;
}

} // namespace project
} // namespace commands
} // namespace qel
