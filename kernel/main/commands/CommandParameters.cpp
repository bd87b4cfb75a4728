/*
 * Looks parameters up by name in the set that was selected when the reader was built; a selection
 * made later is not followed. Without a set, find returns null and has returns false.
 */
#include "kernel/main/commands/CommandParameters.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace main {

CommandParameters::CommandParameters(const Command &command) : mp_Set(command.getSelectedParameterSet()) {}

CommandParameters::CommandParameters(const ParameterSet *set) : mp_Set(set) {}

const AbstractParameter *CommandParameters::find(const QString &name) const
{
    return mp_Set ? mp_Set->findParameter(name) : nullptr;
}

bool CommandParameters::has(const QString &name) const
{
    const AbstractParameter *parameter = find(name);
    return parameter && parameter->hasValue();
}

} // namespace main
} // namespace qel
