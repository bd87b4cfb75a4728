#pragma once

// Helpers of the project transfer commands.

#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <QString>
#include <QtGlobal>

namespace qel {
namespace commands {
namespace project {

/// The largest project the 32-bit length of the "File" message can carry.
constexpr qint64 MaxTransferSize = Q_INT64_C(0xffffffff);

/// The unit in which the transfer texts give a project's size.
enum class TransferUnit { Bytes, KiB, MiB };

/// Bytes up to 1024, whole KiB up to 1 MiB, whole MiB above; value is the size in that unit.
inline TransferUnit transferUnit(qint64 size, qint64 *value)
{
    if (size <= 1024) {
        *value = size;
        return TransferUnit::Bytes;
    }
    if (size <= 1048576) {
        *value = size / 1024;
        return TransferUnit::KiB;
    }
    *value = size / 1048576;
    return TransferUnit::MiB;
}

/// Ends a transfer command as failed: the reason goes to the log and the console.
[[noreturn]] inline void failTransfer(const QString &reason)
{
    QEL_LOG(qel::log::Warning, "Project", "%s", qPrintable(reason));
    toConsole(reason);
    QEL_THROW(reason);
}

/// Runs the command in the calling thread and deletes it; true when it ended neither
/// failed nor aborted.
inline bool runSynchronously(qel::main::Command *command)
{
    const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
    future->setWait(true);
    if (!qel::main::Overseer::getInstance()->getCommandProcessor()->processCommand(
            command, qel::main::Command::Synchronous, false))
        return false; // the processor deleted it
    const bool succeeded = !(future->getState() & (qel::main::Future::Failed | qel::main::Future::Aborted));
    delete command;
    return succeeded;
}

} // namespace project
} // namespace commands
} // namespace qel
