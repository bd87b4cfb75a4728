#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/script/ScriptLine.h"

#include <QString>

#include <vector>

namespace qel {
namespace main {

class Command;

/// Turns script lines into ready commands.
class KERNEL_EXPORT SimpleCommandInterpreter
{
public:
    /// Index of the parameter set that takes the arguments: among the sets with as many
    /// parameters as arguments, the first whose converters accept them all. -1 when none.
    static int chooseParameterSet(const std::vector<ParameterSet> &sets, const std::vector<ScriptArgument> &arguments);

    /// Parses the line, makes the command from the registry and fills the chosen set.
    /// Null, with a reason in error, for a malformed line, an unknown command or
    /// arguments no parameter set accepts. The caller owns the result.
    static Command *interpret(const QString &line, QString *error = nullptr);
};

} // namespace main
} // namespace qel
