/*
 * Makes a command object from a script line in three steps: parse the line, create the command by
 * its lower-cased name, and give it the arguments. The first step that fails ends the work with a
 * null result and its own error text.
 */
#include "kernel/main/script/SimpleCommandInterpreter.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandRegistry.h"

namespace qel {
namespace main {

int SimpleCommandInterpreter::chooseParameterSet(const std::vector<ParameterSet> &sets,
                                                 const std::vector<ScriptArgument> &arguments)
{
    // Order decides when several sets would accept the arguments: if sets 1 and 2 both do, the
    // answer is 1.
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].accepts(arguments))
            return static_cast<int>(i);
    return -1;
}

Command *SimpleCommandInterpreter::interpret(const QString &line, QString *error)
{
    QString name;
    std::vector<ScriptArgument> arguments;
    QString reason;
    if (!ScriptLine::parse(line, &name, &arguments, &reason)) {
        if (error)
            *error = QStringLiteral("Invalid script line '%1': %2").arg(line, reason);
        return nullptr;
    }
    Command *command = CommandRegistry::getInstance()->create(name);
    if (!command) {
        if (error)
            *error = QStringLiteral("Unknown command '%1'").arg(name);
        return nullptr;
    }
    if (!command->setScriptArguments(arguments)) {
        if (error)
            *error = QStringLiteral("No parameter set of '%1' accepts the arguments of '%2'").arg(name, line);
        // The caller gets null and cannot free the command, so it is deleted here.
        delete command;
        return nullptr;
    }
    return command;
}

} // namespace main
} // namespace qel
