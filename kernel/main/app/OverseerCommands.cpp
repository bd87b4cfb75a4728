// The Overseer's part that runs commands.
#include "kernel/main/app/Overseer.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"

namespace qel {
namespace main {

CommandProcessor *Overseer::getCommandProcessor() const
{
    return CommandProcessor::getInstance();
}

// Returns the processor's answer to the request, not the command's result. Callers that need the
// outcome use runScriptLineAndWait.
bool Overseer::executeNativeCommand(const QString &line)
{
    // A line typed or built from a user action: the command's own mode, recorded.
    return CommandProcessor::getInstance()->executeScriptLine(line, -1, true);
}

bool Overseer::executeCommand(const QString &line, int mode, bool flag)
{
    return CommandProcessor::getInstance()->executeScriptLine(line, mode, flag);
}

// Goes through parsing, creating, filling in arguments, starting and waiting, and stops at the
// first step that fails. The caller's thread is blocked until the future ends.
bool Overseer::runScriptLineAndWait(const QString &line, QString *error)
{
    // Returns false so that each failing step can leave with one statement. The error text is
    // optional, and it is left untouched on success.
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    QString scriptName;
    std::vector<ScriptArgument> arguments;
    QString parseError;
    if (!ScriptLine::parse(line, &scriptName, &arguments, &parseError))
        return fail(parseError);
    Command *command = CommandRegistry::getInstance()->create(scriptName);
    if (!command)
        return fail(tr("Unknown command '%1'").arg(scriptName));
    if (!command->setScriptArguments(arguments)) {
        // The command has not been handed to the processor yet, so it is still this method's to
        // delete.
        delete command;
        return fail(tr("The arguments do not fit the command '%1'").arg(scriptName));
    }
    // The future is fetched and set up before the command starts, since afterwards the command may
    // already be running on another thread.
    util::VyrPointer<Future> future = command->getFuture();
    future->setWait(true);
    if (!CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), true)) {
        return fail(tr("The command '%1' could not be started").arg(scriptName));
    }
    future->wait();
    // State and reason are copied out before the command is deleted. The state is a set of bits,
    // and Failed is tested first, so a run marked both failed and aborted is reported as failed.
    const uint32_t state = future->getState();
    const QString reason = future->getFailureReason();
    delete command;
    if (state & Future::Failed)
        return fail(reason.isEmpty() ? tr("The command '%1' failed").arg(scriptName)
                                     : tr("The command '%1' failed: %2").arg(scriptName, reason));
    if (state & Future::Aborted)
        return fail(tr("The command '%1' was aborted").arg(scriptName));
    return true;
}

} // namespace main
} // namespace qel

#include "kernel/util/Worker.h"

namespace qel {
namespace main {

// A null worker is ignored.
void Overseer::transmitWorker(util::Worker *worker)
{
    if (worker)
        util::Worker::runOnApplicationThread(worker, false);
}

} // namespace main
} // namespace qel
