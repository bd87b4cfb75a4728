/*
 * Builds script lines from picks, selections and element moves and passes them on for execution.
 * The builders quote or list-wrap element names through ScriptLine; run and runCommand then use
 * the installed runner or, without one, the framework. The runner is the only shared state,
 * guarded by a mutex.
 */
#include "ostrel/gui/PickLines.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/commands/Transform.h"
#include "ostrel/scene/SceneElement.h"

#include <QStringList>

#include <mutex>

namespace qel {
namespace gui {
namespace picklines {

using qel::main::ScriptLine;

QString elementLine(const QString &command, const QString &name)
{
    return ScriptLine::join(command, {ScriptLine::list(QStringList{name})});
}

QString faceLine(const QString &command, const QString &name, long long face)
{
    return ScriptLine::join(command, {ScriptLine::quote(name), QString::number(face)});
}

QString pointLine(const QString &command, const QString &name, double x, double y, double z, long long face)
{
    // For 1.5, 2 and -3 the text is [1.5,2,-3]; it goes in unquoted, as a list.
    const QString point = QStringLiteral("[%1,%2,%3]").arg(x).arg(y).arg(z);
    return ScriptLine::join(command, {ScriptLine::quote(name), point, QString::number(face)});
}

QString transformLine(const qel::scene::SceneElement &element)
{
    return qel::commands::scene::Transform::getCommandString(&element);
}

namespace {
std::mutex g_RunnerMutex;
Runner g_Runner;
} // namespace

bool run(const QString &line)
{
    // Copied under the lock and called after its release, so a runner may itself call run or
    // setRunner without deadlocking on the non-recursive mutex.
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(g_RunnerMutex);
        runner = g_Runner;
    }
    if (runner)
        return runner(line);
    return qel::main::Overseer::getInstance()->executeCommand(line, 0, true);
}

bool runCommand(qel::main::Command *command)
{
    if (!command)
        return false;
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(g_RunnerMutex);
        runner = g_Runner;
    }
    if (runner) {
        // The line must be built before the command is deleted.
        const QString line = command->buildScriptLine();
        delete command;
        return runner(line);
    }
    return qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), true);
}

void setRunner(Runner runner)
{
    std::lock_guard<std::mutex> lock(g_RunnerMutex);
    g_Runner = std::move(runner);
}

} // namespace picklines
} // namespace gui
} // namespace qel
