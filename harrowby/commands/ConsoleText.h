#pragma once

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"

#include <QString>

namespace qel {
namespace commands {
namespace project {

/// A line for the user on the framework's output console (echoed to standard output in
/// runs without a screen).
inline void toConsole(const QString &text)
{
    if (auto *console = qel::main::Overseer::getInstance()->getOutputConsole())
        console->appendPlainText(text);
}

} // namespace project
} // namespace commands
} // namespace qel
