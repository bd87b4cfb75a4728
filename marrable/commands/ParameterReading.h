#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/main/parameters/Parameter.h"

namespace qel {
namespace commands {
namespace history {

/// Reads parameter index of the selected set as a T; false when the set or the parameter
/// is missing, of another type, or has no value.
template <class T>
bool readParameter(const qel::main::Command &command, size_t index, T &value)
{
    const qel::main::ParameterSet *set = command.getSelectedParameterSet();
    if (!set || index >= set->size())
        return false;
    const T *stored = set->getParameter(index)->getNativeValue<T>();
    if (!stored)
        return false;
    value = *stored;
    return true;
}

/// A parameter of the history commands: a help text, no question, no panel factory.
template <class T>
qel::main::Parameter<T> *makeParameter(const QString &name, const QString &help)
{
    return new qel::main::Parameter<T>(name, help, QString(), true, nullptr);
}

} // namespace history
} // namespace commands
} // namespace qel
