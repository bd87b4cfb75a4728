#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Exception.h"

#include <QString>

#include <memory>

namespace testsupport {

/// Makes the line's command and runs it in this thread; the failure's text, empty when it
/// ran, "refused" when no command takes the line.
inline QString runScriptLine(const QString &line)
{
    std::unique_ptr<qel::main::Command> command(qel::main::SimpleCommandInterpreter::interpret(line));
    if (!command)
        return QStringLiteral("refused");
    try {
        command->execute();
    } catch (const qel::Exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace testsupport
